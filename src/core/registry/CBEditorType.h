#pragma once

#include <cstdint>

namespace trovex {

// Which panel of the pick-list manager edits the values of a pick-list kind (an edit-lookup record's
// editorType). A value without a name here has no panel.
enum class CBEditorType : int32_t {
    None = 0,
    Lookup = 1,     // name, article, sort name and images: the plain movie pick lists
    Series = 2,     // as Lookup, for the series
    LookupURL = 3,  // a pick list with a web address
    Loaner = 4,     // the loaners
    Person = 5,     // the owners and the user-defined pick lists
    Character = 7,
    Credit = 8,  // actors and credit persons
    Boxset = 9,  // box sets, with covers, prices and their movies
};

}  // namespace trovex
