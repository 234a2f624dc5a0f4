#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/document/CBApplicationDelegate.h"
#include "core/online/CBSearch.h"

namespace trovex {

// The link window's rules that need no window: the status column of an item, the text of a failed search,
// whether a search has a candidate to link, linking an item to its checked candidate, and what a click in one
// of the two previews does.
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

// What a click on a link of the item's own preview (the local pane) or of the candidate's (the result pane) does.
enum class PaneLinkAction {
    Ignore,
    OpenImage,      // local pane: the image (address) opens in the image viewer the system assigns
    DownloadCover,  // result pane: the image (address) is downloaded as the cover kind ("Front", "Back", "None")
    FetchSelected,  // the chosen candidate's details are fetched and shown
    OpenInBrowser,  // address: the link, a web address
};
struct PaneLink {
    PaneLinkAction action = PaneLinkAction::Ignore;
    std::string address;
    std::string kind;
};
// link: the clicked address; image: the address of the image inside the link ("" when none); downloading: a
// cover download runs. Nothing but a web address ever leaves for the browser.
PaneLink decidePaneLink(std::string_view link, std::string_view image, bool resultPane, bool downloading);
// A link that asks for a window of its own: only a web page opens, in the browser.
PaneLink decideNewWindowLink(std::string_view link);

}  // namespace CBLinkRules

}  // namespace trovex
