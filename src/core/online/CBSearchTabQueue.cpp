/*
 * Holds a list of search requests and runs them one after another, or runs a single request while
 * the queue pane is hidden; searchAllHidden_ says which of the two applies and so where
 * selectedSearch looks. A run sets performSearchAll_ or performSearchSelected_ and calls
 * searchItems, which starts one request and returns. When that request's reply comes in,
 * searchDidFinish stores its rows with it and starts the next round, until no unsearched request
 * is left. The tab's own result lists hold just what the outline shows at the moment; the queued
 * requests keep their results themselves. Ticked results go to the host's add pipeline, which
 * comes back through addNextSearch.
 */
#include "core/online/CBSearchTabQueue.h"

#include <algorithm>

#include "core/online/CBSearch.h"
#include "core/support/CBDebugger.h"
#include "platform/MainQueue.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {
using platform::Value;
}

CBSearchTabQueue::CBSearchTabQueue(CBSearchTabHost& host) : CBSearchTab(host) {}

// Sets the fields directly instead of going through toggleQueue, so no list is cleared and the
// view is not told.
void CBSearchTabQueue::startWithQueueShown() {
    searchAllHidden_ = false;
    searchButtonTitle_ = "Add To Queue";
}

void CBSearchTabQueue::setSearchButtonTitle(std::string title) {
    searchButtonTitle_ = std::move(title);
    if (view()) view()->queueModeChanged();
}

// Toggles only from the hidden state, so a second call in a row changes nothing; hideQueue mirrors
// this.
void CBSearchTabQueue::showQueue() {
    if (!searchAllHidden_) return;
    toggleQueue();
}

void CBSearchTabQueue::hideQueue() {
    if (searchAllHidden_) return;
    toggleQueue();
}

void CBSearchTabQueue::toggleQueue() {
    searchAllHidden_ = !searchAllHidden_;
    // The rows shown belong to the mode being left. Queued requests keep their own results, so
    // emptying the tab's lists loses nothing from the queue.
    setSearchResults({});
    setUnfilteredResults({});
    if (!isSearching())
        setSearchButtonTitle(searchAllHidden_ ? "Search KWO Core" : "Add To Queue");
    else if (view())
        view()->queueModeChanged();
    // With the pane now open, the outline is filled from the selected queue row; with it closed,
    // the emptied lists leave just the placeholder row.
    if (!searchAllHidden_)
        setSelectedSearchAndRow(selectedSearch());
    else
        reloadOutlineView();
}

// A height of 0 or less counts as hidden. Repeated resizes in the same state return early, and
// unlike toggleQueue this leaves the outline's rows alone.
void CBSearchTabQueue::splitViewDidResizeSubviews(double queuePaneHeight) {
    const bool hidden = queuePaneHeight <= 0;
    if (hidden == searchAllHidden_) return;
    searchAllHidden_ = hidden;
    // A running request keeps its Cancel title.
    if (!isSearching())
        setSearchButtonTitle(searchAllHidden_ ? "Search KWO Core" : "Add To Queue");
    else if (view())
        view()->queueModeChanged();
}

// The remembered choice works once: 1 shows the queue, another value such as 0 hides it, and the
// key is then removed. Without a stored value the pane stays as it is.
void CBSearchTabQueue::applyRememberedQueueVisibility() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    Value remembered = defaults.objectForKey("kSearchPreferencesShowQueue");
    if (remembered.isNull()) return;
    if (remembered.integerValue() == 1)
        showQueue();
    else
        hideQueue();
    defaults.removeObjectForKey("kSearchPreferencesShowQueue");
}

void CBSearchTabQueue::appendToQueue(std::shared_ptr<CBSearch> search) {
    queue_.push_back(std::move(search));
    if (view()) view()->reloadQueue();
}

void CBSearchTabQueue::processBarcodes(const std::vector<std::string>& barcodes) {
    if (barcodes.empty()) return;
    // One barcode with the queue hidden is not queued here. Two barcodes open the pane first and
    // then both go in; with the pane already open, even one does. Duplicates are not filtered out
    // at this point.
    if (barcodes.size() > 1 || !searchAllHidden_) {
        showQueue();
        for (const std::string& barcode : barcodes) (void)addSearch("", barcode, "");
    }
}

// Follows the order in which the view reports its rows. A row number at or past the queue's end is
// skipped, since the table may not have been reloaded yet after a removal. Without a view nothing
// counts as selected.
std::vector<std::shared_ptr<CBSearch>> CBSearchTabQueue::selectedQueued() const {
    std::vector<std::shared_ptr<CBSearch>> out;
    if (!view()) return out;
    for (size_t row : view()->selectedQueueRows())
        if (row < queue_.size()) out.push_back(queue_[row]);
    return out;
}

// With several queue rows selected the last one reported decides what the outline shows: rows 1, 3
// and 4 give the request at index 4.
std::shared_ptr<CBSearch> CBSearchTabQueue::selectedSearch() const {
    if (searchAllHidden_) return theSearch();
    std::vector<std::shared_ptr<CBSearch>> selected = selectedQueued();
    return selected.empty() ? nullptr : selected.back();
}

// ---- Running ----

void CBSearchTabQueue::startSingleSearch(const std::shared_ptr<CBSearch>& search) {
    // Goes round this class's setTheSearch, which can refuse a new request while a queued one is
    // running. The delegate is set before the start so that the reply has somewhere to go.
    setTheSearchOnly(search);
    search->setDelegate(host().searchDelegate());
    search->startSearching();
    setIsSearching(true);
    setSearchButtonTitle("Cancel Search");
}

void CBSearchTabQueue::searchAll() {
    // Must be set before the requests are walked: searchDidFinish reads it to decide whether to go
    // on, and searchItems clears it at the end of the run.
    performSearchAll_ = true;
    searchItems(queue_);
}

void CBSearchTabQueue::searchSelected() {
    setIsSearching(true);
    performSearchSelected_ = true;
    // Taken on the first round alone. Later rounds come from searchDidFinish, by which time
    // searchItems has moved the table's selection, so reading it again would lose requests.
    if (!selectedSearches_) selectedSearches_ = selectedQueued();
    // The run goes through the requests selected when it began, whatever the table's selection shows meanwhile;
    // a request removed from the queue since is left out.
    std::vector<std::shared_ptr<CBSearch>> current;
    for (const auto& search : *selectedSearches_)
        if (std::find(queue_.begin(), queue_.end(), search) != queue_.end()) current.push_back(search);
    searchItems(current);
    // searchItems selected the single row it started, so the rows still to be searched are
    // selected again. With rows 0, 1 and 2 chosen and row 0 done, row 1 is started and rows 1 and
    // 2 end up selected.
    std::vector<std::shared_ptr<CBSearch>> rest;
    for (const auto& search : current)
        if (!search->isSearched()) rest.push_back(search);
    if (rest.empty() && selectedSearches_) rest = *selectedSearches_;
    std::vector<size_t> rows;
    for (const auto& search : rest) {
        auto at = std::find(queue_.begin(), queue_.end(), search);
        if (at != queue_.end()) rows.push_back(static_cast<size_t>(at - queue_.begin()));
    }
    if (view()) view()->selectQueueRows(rows);
}

// One call starts at most one request. With three requests of which two are searched, it passes
// those two, starts the third and returns with the run's flags still set; the next call passes all
// three and reaches the clean-up below the loop. An empty list goes straight to that clean-up.
void CBSearchTabQueue::searchItems(const std::vector<std::shared_ptr<CBSearch>>& searches) {
    setIsSearching(true);
    std::vector<std::shared_ptr<CBSearch>> notFound;
    for (const auto& search : searches) {
        auto at = std::find(queue_.begin(), queue_.end(), search);
        if (at != queue_.end() && view()) view()->selectQueueRows({static_cast<size_t>(at - queue_.begin())});
        if (!search->isSearched()) {
            CB_DEBUG("Searching \"" + search->description() + "\"...");
            setTheSearchOnly(search);
            search->setDelegate(host().searchDelegate());
            search->startSearching();
            return;
        }
        // Compared as text, so this literal must match the request's status wording exactly;
        // otherwise unmatched requests are no longer collected.
        if (search->searchStatus() == "No Results") {
            CB_DEBUG("No match found");
            notFound.push_back(search);
        }
        CB_DEBUG("\"" + search->description() + "\" already searched");
    }
    // The submission window is offered for exactly one unmatched request. Two or more open none,
    // so a long run does not end in a series of windows.
    if (notFound.size() == 1 && notFound.front()->canSubmitMissing()) openSubmissionWindowWithSearch(notFound.front());
    performSearchAll_ = false;
    performSearchSelected_ = false;
    setIsSearching(false);
    CB_DEBUG("QUEUE CLEARED notfound: " + std::to_string(notFound.size()));
    selectedSearches_.reset();
    setSearchButtonTitle(searchAllHidden_ ? "Search KWO Core" : "Add To Queue");
}

void CBSearchTabQueue::cancelSearching() {
    CB_DEBUG("Should stop searching");
    // The run's flags and its selection are dropped before the request is cancelled, so a finish
    // reported during the cancel cannot start the next request.
    performSearchAll_ = false;
    performSearchSelected_ = false;
    selectedSearches_.reset();
    if (theSearch()) theSearch()->cancelSearching();
    setIsSearching(false);
}

void CBSearchTabQueue::searchDidStart(const std::shared_ptr<CBSearch>& search) {
    setIsSearching(true);
    setSearchButtonTitle("Cancel Search");
    CBSearchTab::searchDidStart(search);
}

// A queued request that is still running keeps its place. searchDidFinish compares the finished
// request with theSearch(), so letting another one replace it would make its reply go unrecognised
// and stop the run.
void CBSearchTabQueue::setTheSearch(const std::shared_ptr<CBSearch>& search) {
    const std::shared_ptr<CBSearch>& running = theSearch();
    if (running && running != search && running->isSearching() &&
        std::find(queue_.begin(), queue_.end(), running) != queue_.end())
        return;
    CBSearchTab::setTheSearch(search);
}

void CBSearchTabQueue::searchDidStartSearching() {
    setSearchButtonTitle(searchAllHidden_ ? "Cancel Search" : "Cancel Search All");
}

void CBSearchTabQueue::searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    // Read before the base class handles the reply, so the comparison below uses the request that
    // was current when the reply arrived. A finish of some other request ends after the base
    // handling and leaves the run untouched.
    std::shared_ptr<CBSearch> request = theSearch();
    CBSearchTab::searchDidFinish(search, returnCode);
    if (!request || request != search) return;
    // Stored with the request so that selecting its queue row later can show the rows again
    // without another search.
    request->setSearchResults(unfilteredResults());
    setIsSearching(false);
    setSearchButtonTitle(searchAllHidden_ ? "Search KWO Core" : "Add To Queue");
    CBSearchResult::Ptr first = searchResults().empty() ? nullptr : searchResults().front();
    if (request->isExactMatch() && first) {
        if (request->autoExpand() && view()) view()->expandItem(first);
        if (view()) view()->selectItem(first);
        first->setDetailXML(request->resultXML());
        first->setQueryType(request->queryType());
        // The first row is ticked without asking when the queue is shown; with the queue hidden
        // the request has to agree. The query type is tested and copied to the row here, before it
        // is overwritten with Add below.
        if (request->queryType() != CBQueryType{51} && (!searchAllHidden_ || request->canAutoCheckResult(*first)))
            first->setIsChecked(true);
        request->setQueryType(CBQueryType::Add);
        // The first row takes the reply as its details in a later turn, after the window's own finish work.
        std::weak_ptr<CBSearchResult> weakFirst = first;
        // Weak links, because the row or the request may be gone by the time the block runs; it
        // then does nothing, as it does for a row that is not a CBSearchResultMovieOnline.
        std::weak_ptr<CBSearch> weakRequest = request;
        platform::MainQueue::async([weakFirst, weakRequest, returnCode] {
            auto row = std::dynamic_pointer_cast<CBSearchResultMovieOnline>(weakFirst.lock());
            std::shared_ptr<CBSearch> req = weakRequest.lock();
            if (row && req) row->searchDidFinish(req, returnCode);
        });
    } else if (first) {
        if (view()) view()->selectItem(first);
        host().resultsSelectionChanged();
    }
    if (performSearchAll_ || performSearchSelected_) {
        // During a run the request keeps the rows as the tab shows them, in place of the
        // unfiltered list stored above. This has to happen before the next request reuses the
        // tab's lists.
        request->setSearchResults(searchResults());
        if (performSearchAll_)
            searchAll();
        else
            searchSelected();
        // Leaving here keeps the submission and error windows below from opening between two
        // requests of a run.
        return;
    }
    if (!request->anyResultReturnedCoreV2Error()) {
        if (request->canSubmitMissing()) openSubmissionWindowWithSearch(request);
    } else if (std::shared_ptr<CBSearchResult> failed = request->firstResultWithCoreV2Error()) {
        showCoreErrorMessage(*failed);
    }
}

// Both conditions must hold: a lone child of an inexact request is not chosen, and neither is the
// first of several children of an exact one.
bool CBSearchTabQueue::choosesFirstChildOnExpand(const CBSearchResult& item) const {
    return item.childrenCount() == 1 && theSearch() && theSearch()->isExactMatch();
}

// ---- Adding ----

void CBSearchTabQueue::addSelected() {
    CBSearchResult::List candidates;
    if (searchAllHidden_) {
        candidates = searchResults();
    } else {
        std::vector<size_t> rows = view() ? view()->selectedQueueRows() : std::vector<size_t>{};
        // Remembers the row above the first selected one for addNextSearch. A first row of 3 gives
        // 2; row 0 and an empty selection both give -1, which selects nothing afterwards.
        firstSelectedRowBeforeAdding_ = rows.empty() ? -1 : static_cast<int64_t>(rows.front()) - 1;
        for (const auto& search : selectedQueued())
            if (search->isSearched())
                candidates.insert(candidates.end(), search->searchResults().begin(), search->searchResults().end());
    }
    int64_t counted = 0;
    for (const CBSearchResult::Ptr& candidate : candidates) {
        bool childChecked = std::any_of(candidate->children().begin(), candidate->children().end(),
                                        [](const CBSearchResult::Ptr& c) { return c->isChecked(); });
        // Decides between a row and its children. An unticked row hands over its ticked children.
        // A ticked row goes in itself, unless it has ticked children and parentAddFirst_ is off:
        // with two of three children ticked, those two are added instead of the row, and with
        // parentAddFirst_ on the row alone is.
        if (!candidate->isChecked() || (!candidate->children().empty() && !parentAddFirst_ && childChecked)) {
            for (const CBSearchResult::Ptr& child : candidate->children())
                if (child->isChecked() && !child->shouldHideCheckBox()) {
                    host().addToQueue(child);
                    ++counted;
                }
        } else {
            host().addToQueue(candidate);
            ++counted;
        }
    }
    // The selected row only when nothing is ticked: the add button's title counts the ticked results alone.
    if (counted == 0) handOverSelectedRow();
    host().startAdding();
}

// A ticked row is handed over by itself and its children are passed over; just an unticked row is
// looked through for ticked children. This differs from addSelected, where ticked children can
// take their parent's place.
void CBSearchTabQueue::handOverChecked(const std::shared_ptr<CBSearch>& search) {
    for (const CBSearchResult::Ptr& result : search->searchResults()) {
        if (result->isChecked()) {
            host().addToQueue(result);
            continue;
        }
        for (const CBSearchResult::Ptr& child : result->children())
            if (child->isChecked() && !child->shouldHideCheckBox()) host().addToQueue(child);
    }
}

void CBSearchTabQueue::addSelectedSearches() {
    std::vector<size_t> rows = view() ? view()->selectedQueueRows() : std::vector<size_t>{};
    firstSelectedRowBeforeAdding_ = rows.empty() ? -1 : static_cast<int64_t>(rows.front());
    for (const auto& search : selectedQueued())
        if (search->isSearched()) handOverChecked(search);
    // Stays set while the pipeline works; addNextSearch clears it.
    isAddingAll_ = true;
    host().startAdding();
}

// Each selected request needs at least one ticked top-level result. A ticked child alone does not
// count, a request without results answers false, and an empty selection answers true.
bool CBSearchTabQueue::canAddSelectedSearches() const {
    for (const auto& search : selectedQueued()) {
        const auto& results = search->searchResults();
        if (std::none_of(results.begin(), results.end(),
                         [](const CBSearchResult::Ptr& result) { return result->isChecked(); }))
            return false;
    }
    return true;
}

bool CBSearchTabQueue::canEditSearchCriteria() const {
    if (searchAllHidden_) return false;
    std::vector<std::shared_ptr<CBSearch>> selected = selectedQueued();
    return selected.size() == 1 && selected.front()->canCriteriaBeUpdated();
}

void CBSearchTabQueue::addAll() {
    for (const auto& search : queue_)
        if (search->isSearched()) handOverChecked(search);
    isAddingAll_ = true;
    host().startAdding();
}

bool CBSearchTabQueue::addNextSearch() {
    isAddingAll_ = false;
    reloadOutlineView();
    // The queue may have shrunk while results were being added, so the remembered row is checked
    // against its present size. If it no longer fits, or was -1, the table's selection is cleared.
    if (!searchAllHidden_ && firstSelectedRowBeforeAdding_ >= 0 &&
        firstSelectedRowBeforeAdding_ < static_cast<int64_t>(queue_.size())) {
        if (view()) view()->selectQueueRows({static_cast<size_t>(firstSelectedRowBeforeAdding_)});
        setSelectedSearchAndRow(queue_[static_cast<size_t>(firstSelectedRowBeforeAdding_)]);
    } else if (view()) {
        view()->selectQueueRows({});
    }
    return false;
}

void CBSearchTabQueue::removeLastSearch(const std::shared_ptr<CBSearch>& search) {
    if (searchAllHidden_) return;
    auto at = std::find(queue_.begin(), queue_.end(), search);
    if (at == queue_.end()) return;
    queue_.erase(at);
    setSearchResults({});
    setUnfilteredResults({});
    if (view()) view()->reloadQueue();
}

void CBSearchTabQueue::removeSearch() {
    // Acts just while the queue table has the focus, so a delete command meant for another control
    // removes no request.
    if (!view() || !view()->queueHasFocus()) return;
    std::vector<std::shared_ptr<CBSearch>> selected = selectedQueued();
    if (selected.empty()) return;
    queue_.erase(
        std::remove_if(queue_.begin(), queue_.end(),
                       [&](const auto& s) { return std::find(selected.begin(), selected.end(), s) != selected.end(); }),
        queue_.end());
    setSearchResults({});
    setUnfilteredResults({});
    view()->reloadQueue();
    // The old row numbers would now point at different requests, so the selection is cleared after
    // the reload.
    view()->selectQueueRows({});
    reloadOutlineView();
}

// A searched request counts as added when a child of one of its results is ticked. A tick on a
// top-level result alone keeps the request in the queue, as does not having been searched.
void CBSearchTabQueue::removeAddedSearches() {
    if (view()) view()->selectQueueRows({});
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [](const std::shared_ptr<CBSearch>& search) {
                                    if (!search->isSearched()) return false;
                                    for (const CBSearchResult::Ptr& result : search->searchResults())
                                        for (const CBSearchResult::Ptr& child : result->children())
                                            if (child->isChecked()) return true;
                                    return false;
                                }),
                 queue_.end());
    if (view()) view()->reloadQueue();
}

// The selected requests are reset first because removeAddedSearches clears the table's selection.
// That removal then goes over the whole queue, not just the rows that were reset.
void CBSearchTabQueue::resetSearch() {
    for (const auto& search : selectedQueued()) search->resetQueueSearch();
    removeAddedSearches();
    setSearchResults({});
    setUnfilteredResults({});
    reloadOutlineView();
}

void CBSearchTabQueue::resetAllSearches() {
    for (const auto& search : queue_) search->resetQueueSearch();
    removeAddedSearches();
    setSearchResults({});
    setUnfilteredResults({});
    reloadOutlineView();
}

// ---- Selection ----

void CBSearchTabQueue::queueSelectionDidChange() {
    // While the queue is being read back it is only partly filled, so selection changes are
    // ignored until that is done.
    if (restoringQueue_) return;
    setSelectedSearchAndRow(selectedSearch());
}

void CBSearchTabQueue::setSelectedSearchAndRow(const std::shared_ptr<CBSearch>& search) {
    // Empties the preview first, so that nothing of the previously selected request stays visible
    // if this one has no rows.
    showPreview(nullptr);
    if (search) {
        setSearchResults(search->searchResults());
        setUnfilteredResults(search->searchResults());
        reloadOutlineView();
        // With an exact match or a single result there is one obvious choice: the first row is
        // expanded if the request wants it, and the last row is previewed. The empty check matters
        // because an exact match may still hold no rows, and front() and back() need one.
        if ((search->isExactMatch() || search->searchResults().size() == 1) && !search->searchResults().empty()) {
            if (search->autoExpand() && view()) view()->expandItem(search->searchResults().front());
            showPreview(search->searchResults().back().get());
        }
        doubleClicked();
        host().queueResultsSelectionChanged();
    } else {
        setSearchResults({});
        setUnfilteredResults({});
        reloadOutlineView();
    }
}

// ---- Persistence ----

bool CBSearchTabQueue::saveSearchQueue(std::string* reason) {
    std::optional<std::string> path = archivePath("searches");
    // Without an application folder there is nowhere to save, which counts as success rather than
    // as an error to report.
    if (!path) return true;
    if (keptUnwritten(reason)) return false;
    Value::Array array;
    for (const auto& search : queue_) {
        Value archive = archiveOfSearch(search);
        // Results go under their own key beside the request's own entries, and restoreSearchQueue
        // reads the same key. An empty queue still writes an empty array, so removed requests do
        // not come back.
        archive.mutableDictionary()["searchResults"] = archiveOfResults(search->searchResults());
        array.push_back(std::move(archive));
    }
    platform::PropertyList::WriteResult written = platform::PropertyList::writeToFile(Value(std::move(array)), *path);
    if (written.ok()) return true;
    CB_DEBUG("The search queue could not be saved: " + written.error);
    if (reason) *reason = written.error;
    return false;
}

void CBSearchTabQueue::restoreSearchQueue() {
    // The window's set-up runs twice; the queue is read back only once.
    if (queueRestored_) return;
    queueRestored_ = true;
    std::optional<std::string> path = archivePath("searches");
    if (!path) return;
    restoringQueue_ = true;
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(*path);
    // Noted before the result is looked at, so a failed read is remembered and saveSearchQueue
    // later refuses to write over that file.
    noteArchiveReads({&read});
    if (read.ok() && read.value.isArray()) {
        std::shared_ptr<CBSearchTab> self = shared_from_this();
        for (const Value& entry : read.value.array()) {
            std::shared_ptr<CBSearch> search = searchOfArchive(entry, host().searchDelegate());
            if (!search) continue;
            CBSearchResult::List results = resultsOfArchive(entry.objectForKey("searchResults"));
            // The rows are tied to this tab and to their request before the list is moved into the
            // request; after the move the local list can no longer be relied on.
            setOwnerOfAll(results);
            for (const CBSearchResult::Ptr& result : results)
                if (auto* row = dynamic_cast<CBSearchResultMovieOnline*>(result.get())) row->setTheSearch(search);
            search->setSearchResults(std::move(results));
            queue_.push_back(search);
        }
    }
    // Cleared before the table is touched, so that selecting row 0 below is not ignored by
    // queueSelectionDidChange and fills the outline.
    restoringQueue_ = false;
    if (view()) {
        view()->reloadQueue();
        if (!queue_.empty()) view()->selectQueueRows({0});
    }
}

void CBSearchTabQueue::addWindowWillClose() { CBSearchTab::addWindowWillClose(); }

std::string CBSearchTabQueue::placeholderText(const std::string& column) const {
    std::shared_ptr<CBSearch> search = selectedSearch();
    // The placeholder stands for an empty list, so a selected request that does have results means
    // its rows have yet to be put into the outline.
    if (column == "description" && search && !search->searchResults().empty()) return "Loading";
    // The hint is given just with the queue shown; with it hidden, an unsearched request falls
    // through to the base class's text.
    if (!searchAllHidden_ && search && !search->isSearched() && (column == "description" || column == "artist"))
        return "Not searched yet. Select a row from the queue and click 'Search' to search.";
    return CBSearchTab::placeholderText(column);
}

}  // namespace trovex
