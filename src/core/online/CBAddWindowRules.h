#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBWindowGeometry.h"
#include "core/model/CBSearchResult.h"

namespace trovex {

// What the movie add window decides without its window: status and scanner texts, the window title of a tab,
// the result filter by edition, whether and how its add buttons offer an add, and its report queries.
namespace CBAddWindowRules {

// ---- Status line ----
// "%@..." with the search's description.
std::string statusForSearchStart(const std::string& description);
// By the finished search's return code: 1 "Search failed", 2 "Search timed out", 3 "Search cancelled",
// 5 "Server error", any other "Idle".
std::string statusForSearchFinish(int32_t returnCode);

// ---- Scanner status ----
// The phone link is active only while connected (status 1); else the USB scanner's name when one is found
// (type other than 0); else none.
std::string scannerStatusText(int64_t phoneStatus, int64_t scannerType, const std::string& scannerName);
// The phone-link icon of a status 0 to 3; nullopt keeps the icon as it is.
std::optional<std::string> phoneLinkIcon(int64_t phoneStatus);

// ---- Tabs ----
// 1 title, 2 barcode, 3 IMDb number, 4 new releases, 5 most popular; any other index is the title tab.
std::string windowTitleForTab(int64_t index);
// The frame stored under a window-frame key when it has exactly 9 parts (its first four: x, y, width,
// height); nullopt otherwise.
std::optional<CBRect> savedFrame(const std::string& text);
// The text stored for a frame: its four numbers, then the screen's (unknown here: zeros), each followed by a
// space, as savedFrame reads it.
std::string frameText(const CBRect& frame);
// After an edit the add window closes when the preference says so and its current tab (a queue tab: hidden
// is set) has its queue hidden or empty.
bool shouldCloseAfterEdit(std::optional<bool> searchAllHidden, int64_t searchQueueCount, bool automaticallyClose);
// After an add (or a submitted barcode's movie) the add window closes when the preference says so and its
// current tab (a queue tab: hidden is set) has its queue shown and empty, or hidden while the edit window is
// not to open (openEditScreen 0).
bool shouldCloseAfterAdd(std::optional<bool> searchAllHidden, int64_t searchQueueCount, bool automaticallyClose,
                         int64_t openEditScreen);

// ---- Edition filter ----
// The rows the tab shows for the filter value (0 none, 1 all, 2 to 5 regions), each top-level row given the
// filter's region set and hasChildren by its editions that pass (or, on tabs 1 to 3, when its search was not an
// exact match: exactMatch tells). Rows are CBSearchResultMovie; others are kept as they are.
CBSearchResult::List filterResults(const CBSearchResult::List& unfiltered, int64_t editionFilter, int64_t tabIndex,
                                   bool exactMatch);

// ---- Add buttons ----
// Checked top-level rows and checked children, each counted once.
int64_t nrCheckedResults(const CBSearchResult::List& results);
struct AddButtonTitles {
    std::string addSelected;
    std::string addButton;
    // The "as one entry" button's title; nullopt: hidden.
    std::optional<std::string> boxsetAsMovie;
};
// By the number checked and, with none checked, the selected row (a box set offers both ways).
AddButtonTitles addButtonTitles(int64_t checked, const CBSearchResult* selected);
// The box set that is the only checked row of results, else null: checking a box set's row adds the set, so it
// offers the box set's buttons as a selected box set does.
CBSearchResult::Ptr onlyCheckedBoxSet(const CBSearchResult::List& results);
// The titles for the rows of a tab: a lone checked box set counts as the row the titles are about.
AddButtonTitles addButtonTitles(const CBSearchResult::List& results, const CBSearchResult* selected);
// Whether a row is a box set (its details' category).
bool isBoxSet(const CBSearchResult& result);
// The search tab's state that decides whether an add is possible.
struct SearchTabState {
    const CBSearchResult* selectedResult = nullptr;  // the selected row's result
    bool anyResultOfSelectedSearchChecked = false;
    size_t selectedRows = 0;
    bool queuePaneHidden = true;
    bool selectedSearchHasResults = false;
};
bool isAddSelectedButtonEnabled(const SearchTabState& tab);
// The new-releases and most-popular tabs: with a result outline, nothing or one row with its check box
// hidden selected disables; then the selected result's check box decides.
bool isAddSelectedButtonEnabledOnListTab(bool hasOutline, size_t selectedRows, const CBSearchResult* selectedResult);

// ---- Reports to the on-line database ----
// "movie?movieid=&mediaid=" of the selected result (wrong data).
CBReportQuery reportErrorQuery(const std::string& kwoID, const std::string& kwoMediaID);
// "movie?title=&imdbnr=" with a title, else "barcode?barcode=&title=&imdbnr=0" with a barcode, else empty.
CBReportQuery reportMissingQuery(const std::string& title, const std::string& barcode);

}  // namespace CBAddWindowRules

}  // namespace trovex
