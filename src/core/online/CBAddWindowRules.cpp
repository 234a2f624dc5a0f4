/*
 * Decides texts, button states, closing and row filtering for an add window from plain values
 * passed in, keeping no state between calls. The exception to pure calculation is the result
 * filter, which also writes the region filter and the has-children flag into the shared result
 * objects. Button titles build on the count of checked rows and the box-set test, and a lone
 * checked box set is routed through the same branch as a selected one. Frame text and its parser
 * form a pair, so their formats must change together.
 */
#include "core/online/CBAddWindowRules.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/moviemodel/CBSearchResultMovie.h"
#include "platform/Value.h"

namespace trovex::CBAddWindowRules {

std::string statusForSearchStart(const std::string& description) { return description + "..."; }

std::string statusForSearchFinish(int32_t returnCode) {
    switch (returnCode) {
        case 1: return "Search failed";
        case 2: return "Search timed out";
        case 3: return "Search cancelled";
        case 5: return "Server error";
        default: return "Idle";
    }
}

// A connected phone wins even when a USB scanner is present, because it is tested first.
std::string scannerStatusText(int64_t phoneStatus, int64_t scannerType, const std::string& scannerName) {
    if (phoneStatus == 1) return "Scanner: KWO Pindle active";
    if (scannerType != 0) return "Scanner: " + scannerName + " active";
    return "Scanner: none active";
}

std::optional<std::string> phoneLinkIcon(int64_t phoneStatus) {
    switch (phoneStatus) {
        case 1: return "connection-full-16x16";
        case 3: return "connection-half-16x16";
        case 0:
        case 2: return "connection-empty-16x16";
        default: return std::nullopt;
    }
}

std::string windowTitleForTab(int64_t index) {
    if (index == 4) return "Add Movies from KWO Core - New Releases";
    if (index == 5) return "Add Movies from KWO Core - Most Popular";
    return "Add Movies from KWO Core - Search";
}

// Rounds to whole numbers, halves away from zero, so fractions are lost on the way back. A frame
// of 10.4, 20.5, 300, 200 becomes "10 21 300 200 0 0 0 0 ", and the trailing space is needed for
// savedFrame to accept it.
std::string frameText(const CBRect& frame) {
    std::string text;
    for (double part : {frame.x, frame.y, frame.width, frame.height, 0.0, 0.0, 0.0, 0.0})
        text += std::to_string(static_cast<int64_t>(std::lround(part))) + " ";
    return text;
}

bool shouldCloseAfterEdit(std::optional<bool> searchAllHidden, int64_t searchQueueCount, bool automaticallyClose) {
    return automaticallyClose && searchAllHidden && (*searchAllHidden || searchQueueCount == 0);
}

bool shouldCloseAfterAdd(std::optional<bool> searchAllHidden, int64_t searchQueueCount, bool automaticallyClose,
                         int64_t openEditScreen) {
    // The optional is tested before it is dereferenced below; a tab without a queue pane leaves
    // the window open.
    if (!automaticallyClose || !searchAllHidden) return false;
    // While the queue is hidden its count is ignored, so three waiting searches do not keep the
    // window open if no edit screen follows.
    return *searchAllHidden ? openEditScreen == 0 : searchQueueCount == 0;
}

std::optional<CBRect> savedFrame(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at every single space and keeps empty parts, so eight numbers each followed by a
    // space give nine parts, the last one empty. A doubled space would add a part and make the
    // text invalid, and an empty text gives just one part.
    while (true) {
        size_t space = text.find(' ', start);
        parts.push_back(text.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    if (parts.size() != 9) return std::nullopt;
    CBRect frame;
    double* fields[] = {&frame.x, &frame.y, &frame.width, &frame.height};
    for (size_t i = 0; i < 4; ++i) *fields[i] = platform::Value(parts[i]).doubleValue();
    return frame;
}

// Returns a new list in the original order, but its rows are the same objects as in the unfiltered
// list, so the changes made to them are seen there too.
CBSearchResult::List filterResults(const CBSearchResult::List& unfiltered, int64_t editionFilter, int64_t tabIndex,
                                   bool exactMatch) {
    const std::optional<std::vector<int64_t>> set = CBSearchResultMovie::regionFilterForEditionFilter(editionFilter);
    CBSearchResult::List shown;
    for (const CBSearchResult::Ptr& result : unfiltered) {
        auto* movie = dynamic_cast<CBSearchResultMovie*>(result.get());
        if (!movie) {
            shown.push_back(result);
            continue;
        }
        if (editionFilter == 1) {
            movie->setRegionFilter(set);
            shown.push_back(result);
        } else if (editionFilter == 0) {
            // The filter is set even on rows that are then left out. Only rows without region IDs
            // of their own stay.
            movie->setRegionFilter(set);
            if (!movie->regionIDs() || movie->regionIDs()->empty()) shown.push_back(result);
        } else if (!set) {
            shown.push_back(result);
        } else {
            // Must come before passFilter, which is asked about the filter just set. A row with no
            // media ID, or "0", stays without that test.
            movie->setRegionFilter(set);
            const std::string media = movie->detail("kwoMediaID").value_or("");
            if (media.empty() || media == "0" || movie->passFilter()) shown.push_back(result);
        }
    }
    // Editions still to fetch may show, except under "No Editions", which hides every one of them.
    const bool editionsToFetch = editionFilter != 0 && tabIndex != 4 && tabIndex != 5 && !exactMatch;
    // Runs after the region filters are set, since the filtered count is read here. A row with no
    // passing editions can still be expandable while editions may yet be fetched.
    for (const CBSearchResult::Ptr& result : shown)
        result->setHasChildren(result->filteredCount() > 0 || editionsToFetch);
    return shown;
}

// Looks one level down only. A checked row with two checked children counts as three.
int64_t nrCheckedResults(const CBSearchResult::List& results) {
    int64_t count = 0;
    for (const CBSearchResult::Ptr& result : results) {
        if (result->isChecked()) ++count;
        for (const CBSearchResult::Ptr& child : result->children())
            if (child->isChecked()) ++count;
    }
    return count;
}

// The selected row matters only when nothing is checked. A box set whose "nummovies" is missing
// counts as one movie, giving "Add box set (1 movie)", while "3" gives "Add box set (3 movies)".
AddButtonTitles addButtonTitles(int64_t checked, const CBSearchResult* selected) {
    if (checked >= 2) {
        std::string title = "Add " + std::to_string(checked) + " movies";
        return {title, title, std::nullopt};
    }
    if (checked == 1) return {"Add one movie", "Add movie", std::nullopt};
    if (selected && isBoxSet(*selected)) {
        std::optional<std::string> count = selected->detail("nummovies");
        const int64_t movies = count ? platform::Value(*count).integerValue() : 1;
        std::string title = "Add box set (" + std::to_string(movies) + " movie" + (movies == 1 ? "" : "s") + ")";
        return {title, title, std::string("Add box set as 1 entry")};
    }
    return {"Add this movie", "Add this movie", std::nullopt};
}

bool isBoxSet(const CBSearchResult& result) {
    return result.detail("category") == std::optional<std::string>("boxset");
}

CBSearchResult::Ptr onlyCheckedBoxSet(const CBSearchResult::List& results) {
    // The single check may sit on a child; the loop then finds no checked top-level row and the
    // result is null.
    if (nrCheckedResults(results) != 1) return nullptr;
    for (const CBSearchResult::Ptr& result : results)
        if (result->isChecked()) return isBoxSet(*result) ? result : nullptr;
    return nullptr;
}

AddButtonTitles addButtonTitles(const CBSearchResult::List& results, const CBSearchResult* selected) {
    // Passes 0 rather than 1, because a count of 1 would return "Add one movie" before the box-set
    // branch is reached.
    if (CBSearchResult::Ptr boxSet = onlyCheckedBoxSet(results)) return addButtonTitles(0, boxSet.get());
    return addButtonTitles(nrCheckedResults(results), selected);
}

bool isAddSelectedButtonEnabled(const SearchTabState& tab) {
    // Comes first, so a selected row with a hidden check box disables the button even when other
    // results are checked.
    if (tab.selectedResult && tab.selectedResult->shouldHideCheckBox()) return false;
    if (tab.anyResultOfSelectedSearchChecked) return true;
    if (tab.selectedRows == 0) return false;
    return tab.queuePaneHidden || tab.selectedSearchHasResults;
}

// Without an outline the row count is not consulted. In either case a null selected result gives
// false.
bool isAddSelectedButtonEnabledOnListTab(bool hasOutline, size_t selectedRows, const CBSearchResult* selectedResult) {
    if (hasOutline) {
        if (selectedRows == 0) return false;
        if (selectedRows == 1 && selectedResult && selectedResult->shouldHideCheckBox()) return false;
    }
    return selectedResult && !selectedResult->shouldHideCheckBox();
}

CBReportQuery reportErrorQuery(const std::string& kwoID, const std::string& kwoMediaID) {
    return {"movie", {{"movieid", kwoID}, {"mediaid", kwoMediaID}}};
}

// The title wins when both are given, and the barcode is then not sent.
CBReportQuery reportMissingQuery(const std::string& title, const std::string& barcode) {
    if (!title.empty()) return {"movie", {{"title", title}, {"imdbnr", ""}}};
    if (!barcode.empty()) return {"barcode", {{"barcode", barcode}, {"title", ""}, {"imdbnr", "0"}}};
    return {};
}

}  // namespace trovex::CBAddWindowRules
