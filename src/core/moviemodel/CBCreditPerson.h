#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBPerson.h"

namespace trovex {

class CBCrew;

// A crew member (entity "CreditPerson"), a person credited in Crew.
class CBCreditPerson : public CBPerson {
    TROVEX_CLASS_INFO
public:
    CB_TO_MANY_DECL(CBCrew, crew)
};

}  // namespace trovex
