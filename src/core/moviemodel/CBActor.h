#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBPerson.h"

namespace trovex {

class CBCast;

// An actor (entity "Actor"), a person credited in Casts.
class CBActor : public CBPerson {
    TROVEX_CLASS_INFO
public:
    CB_TO_MANY_DECL(CBCast, casts)
};

}  // namespace trovex
