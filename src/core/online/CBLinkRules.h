#pragma once

#include <cstdint>
#include <string>

#include "core/document/CBApplicationDelegate.h"
#include "core/online/CBSearch.h"

namespace trovex {

// The link window's rules that need no window: the status column of an item, the text of a failed search,
// whether a search has a candidate to link, and linking an item to its checked candidate.
namespace CBLinkRules {

// The "Matches" column: "Not searched yet", then "0 matches", "1 match found and auto-selected",
// "%ld matches found and 1 selected" or "%ld matches found and none selected". Empty for no search.
std::string matchesText(const CBSearch* search);

// The text a message result stands for with a failed search's return code.
std::string failureText(int32_t returnCode);

// A search is linkable when one of its results, or a child of one, is checked.
bool isLinkable(const CBSearch& search);

// Links the search's item to the first result that is checked or has a checked child: a checked movie gives
// its on-line id and its media id, a checked edition its parent's id and its own media id. Every link updates
// the item's last-edit date (and so marks it for the sync). False when nothing qualifies or there is no item;
// the caller saves.
bool linkSearch(CBSearch& search);

// The report of results the database lacks for a search: by title when there is one, else by barcode, else
// the empty query.
CBReportQuery missingResultsQuery(const std::string& title, const std::string& barcode);
// Sends that report (isMissing) through the application delegate.
void reportMissingResults(const std::string& title, const std::string& barcode);

}  // namespace CBLinkRules

}  // namespace trovex
