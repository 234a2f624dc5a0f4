#pragma once

#include "core/model/CBNameRow.h"

namespace trovex {

// The name row of a person (entity "PersonDelegate"): the shared names and the two name parts.
class CBPersonDelegate : public CBNameRow {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(firstName, setFirstName, "FirstName")
    CB_TEXT_PROPERTY(lastName, setLastName, "LastName")
};

}  // namespace trovex
