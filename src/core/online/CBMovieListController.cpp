/*
 * Runs a search tab whose content is one list request of a fixed query type rather than something
 * the user types. performSearch sends the request, searchDidFinish selects the first row or shows
 * its error, and addSelected passes the chosen rows to the host's queue.
 */
#include "core/online/CBMovieListController.h"

#include "core/online/CBSearchMovie.h"
#include "core/support/CBDebugger.h"
#include "platform/Date.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

using platform::Value;

// Seconds from 1 January 1970 to 1 January 2001, both UTC.
constexpr double kReferenceDate = 978307200;

// Unix time 978307260 gives 60 here, the same scale the stored last check is compared on.
double secondsSinceReferenceDate() { return platform::Date::now().timeIntervalSince1970() - kReferenceDate; }

}  // namespace

CBMovieListController::CBMovieListController(CBSearchTabHost& host, CBQueryType listType, std::string tabName)
    : CBSearchTab(host), listType_(listType), tabName_(std::move(tabName)) {}

// Strict comparison: a time equal to the last check requests nothing.
bool CBMovieListController::shouldRequestList(double now, double lastCheck) { return now > lastCheck; }

void CBMovieListController::performSearch() {
    if (isSearching()) return;
    double lastCheck = static_cast<double>(platform::UserDefaults::standard().integerForKey("kNewReleasesLastCheck"));
    if (!shouldRequestList(secondsSinceReferenceDate(), lastCheck)) return;
    std::shared_ptr<CBSearchMovie> search = CBSearchMovie::newSearchWithType(listType_, {{"language", Value("en")}});
    search->setDelegate(host().searchDelegate());
    setTheSearchOnly(search);
    // Set before the start, so a reply delivered during startSearching() isn't overwritten and the
    // tab left busy.
    setIsSearching(true);
    search->startSearching();
}

void CBMovieListController::searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    // Compared before the base handler runs, so nothing it does to theSearch() can alter the
    // answer.
    bool ours = search && search == theSearch();
    CBSearchTab::searchDidFinish(search, returnCode);
    setIsSearching(false);
    if (!ours) return;
    if (searchResults().empty()) return;
    const CBSearchResult::Ptr& first = searchResults().front();
    if (first->returnCode() == 6) {
        showCoreErrorMessage(*first);
        return;
    }
    if (view()) view()->selectItem(first);
    host().resultsSelectionChanged();
}

void CBMovieListController::addSelected() {
    int64_t counted = 0;
    for (const CBSearchResult::Ptr& result : searchResults())
        if (result->isChecked()) {
            host().addToQueue(result);
            ++counted;
        }
    // Checked rows win; the selected row is handed over only when none is checked.
    if (counted == 0) handOverSelectedRow();
    host().startAdding();
}

void CBMovieListController::removeAddedSearches() {
    for (const CBSearchResult::Ptr& result : searchResults()) result->clearSelection();
    reloadOutlineView();
}

}  // namespace trovex
