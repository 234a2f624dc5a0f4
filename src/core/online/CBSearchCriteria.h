#pragma once

#include <string>

namespace trovex {

class CBSearchMovie;

// The criteria of a queued movie request as the criteria sheet shows and edits them.
struct CBSearchCriteria {
    std::string title;
    std::string barcode;
    std::string imdb;
    bool operator==(const CBSearchCriteria&) const = default;

    static CBSearchCriteria of(const CBSearchMovie& search);
    // Sets on the request each criterion whose edited text differs from the one the sheet opened with;
    // answers whether one was set (the request must then be searched again).
    static bool update(CBSearchMovie& search, const CBSearchCriteria& initial, const CBSearchCriteria& edited);
};

}  // namespace trovex
