#pragma once

#include "core/model/CBNameRow.h"

namespace trovex {

// The name row of a pick-list value (entity "LookupItemDelegate"): the shared names and Name, the display
// name without its leading article.
class CBLookupItemDelegate : public CBNameRow {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(name, setName, "Name")
};

}  // namespace trovex
