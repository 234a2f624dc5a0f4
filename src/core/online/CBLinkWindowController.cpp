/*
 * Takes a queue of searches from query to linked item. Each search reports to searchDidFinish,
 * which tells queue searches from the two details requests by pointer. Linking saves the item,
 * takes its search out of the queue and may start a details fetch, then an image prefetch, before
 * the new data is merged. The window ends once: with 1 through commit when nothing is left to do,
 * with 0 through cancel. The object must be owned by a shared_ptr, because it hands itself out as
 * delegate and gives its callbacks weak pointers; the view and the document may be null.
 */
#include "core/online/CBLinkWindowController.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "core/browse/CBDetailsRenderer.h"
#include "core/browse/CBTemplateManager.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCoverDownloader.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/online/CBCoreErrorReply.h"
#include "core/online/CBImagePrefetch.h"
#include "core/online/CBLinkRules.h"
#include "core/online/CBMovieMissingBarcodeController.h"
#include "core/online/CBReplyLimits.h"
#include "core/online/CBSearchPreview.h"
#include "core/online/CBURLConnection.h"
#include "core/support/CBDebugger.h"
#include "core/support/NSFileManagerAdditions.h"
#include "platform/FileURL.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

using Online = CBSearchResultMovieOnline;

// Answers nullptr for a null result as well as for a row of another type, so callers test the
// pointer before using it.
Online* onlineRow(const CBSearchResult::Ptr& result) { return dynamic_cast<Online*>(result.get()); }
CBSearchMovie* movieSearch(const std::shared_ptr<CBSearch>& search) {
    return dynamic_cast<CBSearchMovie*>(search.get());
}

std::string itemKindName() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    return delegate ? delegate->collectibleName() : std::string("Movie");
}

// Removes every copy, not just the first: closingStep can put the same search into
// selectedSearches_ more than once.
void eraseAll(std::vector<std::shared_ptr<CBSearch>>& list, const std::shared_ptr<CBSearch>& search) {
    list.erase(std::remove(list.begin(), list.end(), search), list.end());
}

bool contains(const std::vector<std::shared_ptr<CBSearch>>& list, const std::shared_ptr<CBSearch>& search) {
    return std::find(list.begin(), list.end(), search) != list.end();
}

// Clears both levels of the tree, since linking looks at the check marks of results and of their
// editions; a mark left behind on either level could win over the new choice.
void uncheckAll(const CBSearchResult::List& results) {
    for (const auto& result : results) {
        if (!result) continue;
        result->setIsChecked(false);
        for (const auto& child : result->children())
            if (child) child->setIsChecked(false);
    }
}

}  // namespace

CBLinkWindowController::CBLinkWindowController(CBDocument* document) : document_(document) {}

// Stops the requests that still run. Prefetch and download callbacks hold only a weak pointer,
// which can no longer be locked from here on, so a late one does nothing.
CBLinkWindowController::~CBLinkWindowController() {
    for (const auto& search : searches_)
        if (search && search->isSearching()) search->cancelSearching();
    for (Fetch* fetch : {&updateFetch_, &previewFetch_})
        if (fetch->request && fetch->request->isSearching()) fetch->request->cancelSearching();
    if (coverDownload_) coverDownload_->cancel();
}

bool CBLinkWindowController::addFilesMode() const {
    // Read anew at each call, so the titles and the handling of fetched details follow the setting
    // while the window is open.
    return platform::UserDefaults::standard().integerForKey("kAddFilesScreenIsOpen") != 0;
}

std::string CBLinkWindowController::windowTitle() const {
    return addFilesMode() ? "Update " + itemKindName() + "s" : "Link " + itemKindName() + "s";
}

std::string CBLinkWindowController::linkButtonTitle() const { return addFilesMode() ? "Update All" : "Link"; }

// ---- Selection ----

std::shared_ptr<CBSearch> CBLinkWindowController::searchAtRow(size_t row) const {
    // A row past the end, such as one the view still holds after a removal, gives nullptr instead
    // of reading outside the list.
    return row < searches_.size() ? searches_[row] : nullptr;
}

std::vector<std::shared_ptr<CBSearch>> CBLinkWindowController::searchesOfSelectedRows() const {
    std::vector<std::shared_ptr<CBSearch>> out;
    if (!view_) return out;
    for (size_t row : view_->selectedSearchRows())
        if (auto search = searchAtRow(row)) out.push_back(search);
    return out;
}

void CBLinkWindowController::autoSelectSearch(int64_t startIndex) {
    // Nothing to search and nothing to update means the work is done. With only updates left the
    // window stays open without a chosen result, and updateFetchDone commits after the last of
    // them.
    if (searches_.empty() && searchesForUpdate_.empty()) {
        commit();
        return;
    }
    if (searches_.empty()) {
        selectedSearchResult_.reset();
        changed();
        return;
    }
    const auto last = static_cast<int64_t>(searches_.size()) - 1;
    // The index may point past the end after a removal: taking row 2 out of three rows leaves last
    // at 1, so row 1 is chosen.
    const auto index = static_cast<size_t>(std::clamp<int64_t>(startIndex, 0, last));
    selectedSearch_ = searches_[index];
    if (view_) {
        view_->reloadSearches();
        view_->selectSearchRow(index);
    }
    loadSearchResultsFromSelectedSearch();
    showLocalPreview();
    // Moving to a row searches it at once, unless it already has an answer or is waiting for one.
    if (!selectedSearch_->isSearched() && !selectedSearch_->isSearching()) startSearchFor(selectedSearch_);
    changed();
}

void CBLinkWindowController::selectSearch(const std::shared_ptr<CBSearch>& search) {
    selectedSearch_ = search;
    showLocalPreview();
    loadSearchResultsFromSelectedSearch();
}

void CBLinkWindowController::searchSelectionChanged() {
    std::vector<std::shared_ptr<CBSearch>> chosen = searchesOfSelectedRows();
    // Only the first of several selected rows drives the previews. An empty selection keeps the
    // earlier search and its results on show.
    if (!chosen.empty()) {
        selectSearch(chosen.front());
        showSelectedResultPreview(false);
    }
    showMissingSearchLabel_ = !chosen.empty() && searchResults_.empty();
    showPreviewLabel_ = selectedSearch_ != nullptr;
    changed();
}

void CBLinkWindowController::loadSearchResultsFromSelectedSearch() {
    searchResults_ = selectedSearch_ ? selectedSearch_->searchResults() : CBSearchResult::List{};
    showMissingSearchLabel_ = view_ && !view_->selectedSearchRows().empty() && searchResults_.empty();
    selectedSearchResult_.reset();
    // The loop has no break, so if several results were checked the last would be the chosen one;
    // checkResult keeps it to one by clearing all marks first.
    for (const auto& result : searchResults_)
        if (result && result->isChecked()) selectedSearchResult_ = result;
    if (!selectedSearchResult_ && !searchResults_.empty() && searchResults_.front()) {
        searchResults_.front()->setIsChecked(true);
        selectedSearchResult_ = searchResults_.front();
    }
    // Preview details are fetched without a click only for the first non-empty list since the
    // window opened. The flag outlives empty lists, so a first search that is still running does
    // not use it up.
    showSelectedResultPreview(windowJustOpened_ && selectedSearchResult_ && !searchResults_.empty());
    if (!searchResults_.empty()) windowJustOpened_ = false;
    if (view_) {
        view_->reloadSearches();
        view_->reloadResults();
    }
}

void CBLinkWindowController::searchDoubleClicked(size_t row) {
    std::shared_ptr<CBSearch> search = searchAtRow(row);
    if (!search) return;
    selectSearch(search);
    // A finished search is only shown again; searching it anew needs a reset through resetSelected
    // or changed criteria.
    if (!search->isSearched() && !search->isSearching()) {
        changed();
        startSearchFor(search);
    }
}

void CBLinkWindowController::checkResult(const CBSearchResult::Ptr& row) {
    // Clearing first leaves at most one mark in the list. A null row, a loading row or a row
    // without a check box therefore only clears the marks, and selectedSearchResult_ stays as it
    // was.
    uncheckAll(searchResults_);
    if (row && !row->shouldHideCheckBox() && !row->isLoadingCell()) {
        row->setIsChecked(true);
        selectedSearchResult_ = row;
    }
    showPreviewLabel_ = row != nullptr;
    if (view_) {
        view_->reloadResults();
        view_->reloadSearches();
    }
    changed();
}

void CBLinkWindowController::resultClicked(const CBSearchResult::Ptr& row) {
    // A single click chooses the row for the preview but does not check it, so what would be
    // linked is unchanged.
    selectedSearchResult_ = row;
    showSelectedResultPreview(false);
}

void CBLinkWindowController::resultDoubleClicked(const CBSearchResult::Ptr& row) {
    if (!row || row->isLoadingCell()) return;
    selectedSearchResult_ = row;
    showSelectedResultPreview(true);
}

// ---- Batch searching ----

void CBLinkWindowController::searchSelected() {
    // The flag marks a running batch: linkSearchFinished sees it and calls searchNextUnsearched
    // after each report, so the batch runs one search after another. With nothing to search, that
    // method clears the flag again straight away.
    searching_ = true;
    selectedSearches_ = searchesOfSelectedRows();
    searchNextUnsearched();
    changed();
}

void CBLinkWindowController::searchAll() {
    // A second call works as Stop. It empties the batch but leaves the running search alone; when
    // that one reports, searchNextUnsearched finds nothing more and clears searching_.
    if (searching_) {
        // The running search ends the batch.
        selectedSearches_.clear();
        return;
    }
    searching_ = true;
    selectedSearches_ = searches_;
    searchNextUnsearched();
    changed();
}

void CBLinkWindowController::searchNextUnsearched() {
    // The stop request is used up here: it ends this batch and is cleared, so that a later batch
    // can run.
    if (shouldStop_) {
        shouldStop_ = false;
        searching_ = false;
        return;
    }
    for (const auto& search : selectedSearches_) {
        // Starts at most one search per call and passes over those done or under way: with the
        // first done and the second running, the third is started.
        if (search->isSearched() || search->isSearching()) continue;
        startSearchFor(search);
        return;
    }
    searching_ = false;
}

void CBLinkWindowController::startSearchFor(const std::shared_ptr<CBSearch>& search) {
    // A search that is already running is not turned away here; the callers test isSearching
    // before they call.
    if (!search || search->isSearched()) return;
    // The delegate is set before the start so that the first report of the search already reaches
    // this window.
    search->setDelegate(shared_from_this());
    search->startSearching();
}

// ---- Removing ----

void CBLinkWindowController::skipSelected() {
    if (selectedSearch_) removeFromSearchQueue(selectedSearch_);
}

void CBLinkWindowController::removeFromSearchQueue(const std::shared_ptr<CBSearch>& search) {
    auto it = std::find(searches_.begin(), searches_.end(), search);
    // A search that has left the list already changes nothing.
    if (it == searches_.end()) return;
    // The place is kept so that the selection moves on to the row that slides into it: removing B
    // from A, B, C gives index 1, which is then C.
    const auto index = static_cast<int64_t>(it - searches_.begin());
    searches_.erase(it);
    eraseAll(selectedSearches_, search);
    if (selectedSearch_ == search) selectedSearch_.reset();
    if (!searches_.empty() || !searchesForUpdate_.empty())
        autoSelectSearch(index);
    else
        commit();
}

void CBLinkWindowController::resetSelected() {
    for (const auto& search : searchesOfSelectedRows()) search->resetQueueSearch();
    searchResults_.clear();
    selectedSearchResult_.reset();
    if (view_) view_->reloadResults();
}

void CBLinkWindowController::removeSelected() {
    // The searches are collected before anything is erased, because the view's rows are indexes
    // into searches_ and would name other searches after the first removal.
    std::vector<std::shared_ptr<CBSearch>> chosen = searchesOfSelectedRows();
    resetSelected();
    for (const auto& search : chosen) {
        eraseAll(searches_, search);
        eraseAll(selectedSearches_, search);
    }
    selectedSearch_.reset();
    if (view_) view_->reloadSearches();
    autoSelectSearch(0);
}

void CBLinkWindowController::cancel() {
    // Set before the searches are cancelled, so that a report arriving while a batch is on makes
    // searchNextUnsearched end it instead of starting another search.
    shouldStop_ = true;
    CB_DEBUG("Stopping!!!");
    for (const auto& search : searches_)
        if (search->isSearching()) search->cancelSearching();
    // Items already linked keep their update: what is still to fetch is fetched now.
    std::vector<PendingUpdate> pending = std::move(pendingUpdates_);
    pendingUpdates_.clear();
    for (PendingUpdate& update : pending) {
        update.prefetch->cancel();
        update.merge();
    }
    if (!ended_) {
        // Set before the view is told, so that a commit reached from within endWindow returns at
        // once and the window does not end twice.
        ended_ = true;
        if (view_) view_->endWindow(0);
    }
    searches_.clear();
    searchesForUpdate_.clear();
}

void CBLinkWindowController::commit() {
    if (ended_) return;
    // Images for linked items are still on their way. The wish to close is only noted, and the
    // prefetch callback that empties pendingUpdates_ calls commit again.
    if (!pendingUpdates_.empty()) {
        commitWhenUpdated_ = true;
        return;
    }
    ended_ = true;
    if (view_) view_->endWindow(1);
}

// ---- Search reports ----

void CBLinkWindowController::searchDidStartSearching(const std::string& description,
                                                     const std::shared_ptr<CBSearch>& search) {
    showStatus_ = true;
    isSpinning_ = true;
    isSearching_ = true;
    // Only searches of the queue show their own description. A details request keeps the
    // "Retrieving details" text that startFetch set just before starting it.
    if (contains(searches_, search)) statusValue_ = description + "...";
    changed();
}

void CBLinkWindowController::searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    isSpinning_ = false;
    showStatus_ = false;
    isSearching_ = false;
    // The busy flags are cleared first, even for a window that has ended or a null search; nothing
    // else may happen after the end.
    if (ended_ || !search) return;
    // The order matters: linkSearchFinished sets the search status that missingBarcodeTrigger
    // reads, and either of them can end the window, hence the test before closingStep.
    if (contains(searches_, search)) {
        linkSearchFinished(search, returnCode);
        missingBarcodeTrigger(search);
        if (!ended_) closingStep();
        return;
    }
    // A details request: the record it was started under says which kind it is.
    if (search == updateFetch_.request) {
        updateFetchFinished(returnCode);
        return;
    }
    // A preview request that a newer one has replaced matches neither record, so its late report
    // is dropped here.
    if (search == previewFetch_.request) {
        previewFetchFinished(returnCode);
        closingStep();
    }
}

// Makes a failure visible as a row of the result list. The hidden check box keeps checkResult from
// marking it and showSelectedResultPreview from fetching details for it.
CBSearchResult::Ptr CBLinkWindowController::messageResult(int32_t returnCode) const {
    auto row = std::make_shared<Online>();
    row->setReturnCode(returnCode);
    row->setShouldHideCheckBox(true);
    row->setIsLoaded(true);
    row->setRetrieved(true);
    row->setIsLoadingCell(false);
    row->setDetail("seriesTitle", CBLinkRules::failureText(returnCode));
    return row;
}

void CBLinkWindowController::linkSearchFinished(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    if (returnCode != kSearchDecoded) {
        // The message row replaces whatever results the search had, so an earlier list does not
        // stay on show beside a failure.
        search->setSearchResults({messageResult(returnCode)});
        setStatus("Search failed");
    } else if (const std::string xml = search->resultXML().value_or(""); CBSearch::isCoreV2ErrorResponse(xml)) {
        std::weak_ptr<CBLinkWindowController> weak = weak_from_this();
        // A refused login closes this window, not another, before the account sheet.
        setStatus(CBCoreErrorReply::show(xml, [weak] {
            if (auto self = weak.lock()) self->cancel();
        }));
        // The callback given to show may already have run cancel(), which empties the queue; going
        // on would work on a window that is closed.
        if (ended_) return;
    } else {
        CBSearchResult::List parsed = search->searchResultsFromXML(xml, search->queryType(), search);
        if (!parsed.empty()) {
            std::shared_ptr<CBLinkWindowController> self = shared_from_this();
            int64_t countable = 0;
            for (const auto& result : parsed) {
                if (Online* row = onlineRow(result)) {
                    row->setOwnerForAll(self);
                    row->setTheSearch(search);
                    for (const auto& child : result->children())
                        if (Online* c = onlineRow(child)) c->setTheSearch(search);
                }
                // Rows without a check box are messages rather than candidates and do not count:
                // three rows with one of them hidden give "2 results".
                if (!result->shouldHideCheckBox()) ++countable;
            }
            if (countable > 0) {
                search->setSearchResults(parsed);
                uncheckAll(parsed);
                parsed.front()->setIsChecked(true);
                const std::string suffix = countable == 1 ? "" : "s";
                search->setSearchStatus(std::to_string(countable) + " result" + suffix);
                setStatus(std::to_string(countable) + " result" + suffix + " found");
            } else {
                // This exact text is also a signal: missingBarcodeTrigger and
                // openSubmissionWindowWithSearch compare it, so a new wording has to be changed in
                // all three places.
                search->setSearchStatus("No Results");
                setStatus("No Results");
            }
            if (view_) view_->reloadSearches();
        }
    }
    // Only the search on show refreshes the result list; others in a batch keep their results
    // until they are selected.
    if (search == selectedSearch_) loadSearchResultsFromSelectedSearch();
    if (searching_) {
        if (view_) view_->reloadSearches();
        searchNextUnsearched();
    }
}

void CBLinkWindowController::closingStep() {
    // The selected rows join the batch list without a test for duplicates, which is why removals
    // from that list go through eraseAll.
    for (const auto& search : searchesOfSelectedRows()) selectedSearches_.push_back(search);
    changed();
}

void CBLinkWindowController::missingBarcodeTrigger(const std::shared_ptr<CBSearch>& search) {
    if (ended_) return;
    std::vector<std::shared_ptr<CBSearch>> over;
    // The search on show is judged alone. Another one is judged together with its batch, and a
    // search in neither place triggers nothing.
    if (search == selectedSearch_)
        over = {search};
    else if (contains(selectedSearches_, search))
        over = selectedSearches_;
    else
        return;
    int64_t notFound = 0;
    for (const auto& entry : over) {
        // One unsearched entry postpones the decision to a later report. Once all have answered,
        // the submission window is offered only for exactly one miss: one in a batch of four opens
        // it, two do not.
        if (!entry->isSearched()) return;
        if (entry->searchStatus() == "No Results") ++notFound;
    }
    if (notFound == 1) openSubmissionWindowWithSearch(search);
}

void CBLinkWindowController::openSubmissionWindowWithSearch(const std::shared_ptr<CBSearch>& search) {
    auto movie = std::dynamic_pointer_cast<CBSearchMovie>(search);
    // Only a search without a title gets through, that is, one made by barcode alone. The status
    // is tested again because the caller passes the search that reported last, not the one it
    // counted.
    if (!movie || !view_ || movie->searchStatus() != "No Results" || !movie->title().empty()) return;
    if (view_->runSubmissionWindow(movie) != 1 || !document_) return;
    if (!CBMovieMissingBarcodeController::addMovieFromSubmission(*document_, *movie)) return;
    // The new movie is saved before its search leaves the queue, because removing the last search
    // can close the window.
    saveContext();
    removeFromSearchQueue(search);
}

// ---- Linking ----

bool CBLinkWindowController::isLinkable(const std::shared_ptr<CBSearch>& search) const {
    return search && CBLinkRules::isLinkable(*search);
}

std::shared_ptr<CBSearch> CBLinkWindowController::firstLinkableSearch() const {
    // The first search with a checked candidate is returned. Null entries fail isLinkable and are
    // passed over like searches without a choice.
    for (const auto& search : selectedSearches_) {
        if (isLinkable(search)) return search;
        CB_DEBUG("not linkable");
    }
    CB_DEBUG("no linkable searches");
    return nullptr;
}

void CBLinkWindowController::linkSelected() {
    selectedSearches_ = searchesOfSelectedRows();
    linkSearches();
}

void CBLinkWindowController::linkAll() {
    selectedSearches_ = searches_;
    linkSearches();
}

void CBLinkWindowController::linkSearches() {
    while (std::shared_ptr<CBSearch> search = firstLinkableSearch()) {
        // A search that cannot be linked (it has no item) leaves the batch so that it is not offered again.
        const bool linked = linkSearch(search);
        eraseAll(selectedSearches_, search);
        // A search that could not be linked leaves the batch only and stays visible in the queue.
        // Each pass shortens the batch, so the loop comes to an end.
        if (linked) eraseAll(searches_, search);
        if (ended_) return;
    }
    selectedSearch_.reset();
    // Selects the first search that is left. With an empty queue this call instead waits for the
    // running updates or commits.
    autoSelectSearch(0);
}

bool CBLinkWindowController::linkSearch(const std::shared_ptr<CBSearch>& search) {
    if (!search || !CBLinkRules::linkSearch(*search)) return false;
    // The link is saved before any update starts, so it holds even if fetching the details fails
    // later.
    saveContext();
    if (!shouldLinkAndUpdate_) return true;
    // Walks the results in the order CBLinkRules::linkSearch uses, so the update comes from the
    // same candidate. A checked movie is passed on itself; otherwise its first checked edition is.
    for (const auto& result : search->searchResults()) {
        if (!result) continue;
        if (result->isChecked()) {
            updateLinkedSearch(search, result);
            break;
        }
        auto child = std::find_if(result->children().begin(), result->children().end(),
                                  [](const CBSearchResult::Ptr& c) { return c && c->isChecked(); });
        if (child != result->children().end()) {
            updateLinkedSearch(search, *child);
            break;
        }
    }
    return true;
}

void CBLinkWindowController::applyUpdate(const std::shared_ptr<CBSearch>& search, const CBSearchResult::Ptr& result) {
    // An exact match without editions carries its details itself.
    CBSearchResult::Ptr source = !result->children().empty() ? result->children().front() : result;
    if (!source || !source->detailXML()) {
        CB_DEBUG("Nothing to update the item from");
        return;
    }
    // Details already at hand are applied in add-files mode too.
    source->setQueryType(CBQueryType::Update);
    updateWithImagesFetched(search, source, nullptr);
}

void CBLinkWindowController::updateWithImagesFetched(const std::shared_ptr<CBSearch>& search,
                                                     const CBSearchResult::Ptr& source, std::function<void()> next) {
    // The cache is made on first use and then shared by all later updates of this window.
    if (!imageCache_) imageCache_ = std::make_shared<CBCachedCoverDownloader>();
    std::weak_ptr<CBLinkWindowController> weak = weak_from_this();
    std::shared_ptr<CBCachedCoverDownloader> cache = imageCache_;
    // The closure owns the cache, the search and the source, so they live until the merge has run,
    // but it holds the window only weakly and does nothing once that is gone.
    auto merge = [weak, cache, search, source] {
        auto self = weak.lock();
        if (!self) return;
        {
            // The inner block limits the override to the merge; it has ended by the time
            // saveContext runs.
            CBCoverDownloader::ThreadOverride covers(cache);
            search->updateCollectibleWithSearchResult(source);
        }
        self->saveContext();
    };
    Online* row = onlineRow(source);
    std::vector<std::string> addresses = row ? row->imageAddressesOfDetails() : std::vector<std::string>{};
    // Without images to wait for, the merge and the next step run before this method returns, so
    // callers must be ready for next to be called at once.
    if (addresses.empty()) {
        merge();
        if (next) next();
        return;
    }
    // The number ties the callback to its record, as the record's position in pendingUpdates_
    // shifts when others finish first.
    const uint64_t id = ++lastUpdateID_;
    std::shared_ptr<CBImagePrefetch> prefetch =
        CBImagePrefetch::start(std::move(addresses), cache, [weak, merge, next, id] {
            auto self = weak.lock();
            if (!self) return;
            auto& pending = self->pendingUpdates_;
            auto it = std::find_if(pending.begin(), pending.end(), [id](const PendingUpdate& p) { return p.id == id; });
            if (it == pending.end()) return;  // applied already by a cancel
            // The record goes before merge and next run. next can start another update that
            // appends to pendingUpdates_ and would invalidate the iterator, and a commit made from
            // there must not find this finished update still waiting.
            pending.erase(it);
            merge();
            if (next) next();
            if (self->pendingUpdates_.empty() && self->commitWhenUpdated_) {
                self->commitWhenUpdated_ = false;
                self->commit();
            }
        });
    // The callback looks for this record by its id, so it has to be stored before the callback
    // runs; one that ran within start would find nothing and return.
    pendingUpdates_.push_back(PendingUpdate{id, std::move(prefetch), merge});
}

void CBLinkWindowController::updateLinkedSearch(const std::shared_ptr<CBSearch>& search,
                                                const CBSearchResult::Ptr& result) {
    if (result->returnCode() != 0) return;
    // Details at hand are applied at once. Only a result that is not loaded goes on to a fetch,
    // and a loaded one without details or editions is left with its link alone.
    if (search->isResultExactMatch() || (result->isLoaded() && !result->children().empty())) {
        applyUpdate(search, result);
        return;
    }
    if (result->isLoaded() && result->detailXML()) {
        applyUpdate(search, result);
        return;
    }
    if (result->isLoaded()) return;
    searchesForUpdate_.push_back(search);
    // One details fetch runs at a time. When three unloaded results are linked in a row, the first
    // finds the size at 1 and starts; the others raise it to 2 and 3 and wait for updateFetchDone.
    if (searchesForUpdate_.size() == 1) startFetch(updateFetch_, result, search);
}

void CBLinkWindowController::startFetch(Fetch& fetch, const CBSearchResult::Ptr& result,
                                        const std::shared_ptr<CBSearch>& search) {
    Online* row = onlineRow(result);
    // A row of another type starts nothing and leaves the record as it was, which is why
    // updateFetchDone checks afterwards whether a request exists.
    if (!row) return;
    std::shared_ptr<CBSearchMovie> request = row->fetchResultSearch();
    // The record is written before the request starts, because searchDidFinish recognises a
    // details request only by this pointer. For a preview, search is null.
    fetch = Fetch{request, result, search};
    request->setDelegate(shared_from_this());
    setStatus("Retrieving details for '" + result->resultDescription().value_or("") + "'");
    request->startSearching();
    changed();
}

void CBLinkWindowController::updateFetchFinished(int32_t returnCode) {
    // A copy keeps the request, the row and the search alive even when updateFetch_ is reset or
    // overwritten.
    Fetch fetch = updateFetch_;
    if (returnCode == kSearchDecoded && fetch.request->resultXML()) {
        CBSearchResult::List children =
            fetch.request->searchResultsFromXML(*fetch.request->resultXML(), fetch.request->queryType(), fetch.request);
        for (const auto& child : children) child->setParent(fetch.result);
        fetch.result->setChildren(children);
        // Marked as loaded, the row takes the direct way through updateLinkedSearch next time
        // instead of being fetched again.
        fetch.result->setIsLoaded(true);
        fetch.result->setReturnCode(0);
        if (fetch.result->loadingChild()) fetch.result->loadingChild()->setLoadingFailed(false);
        if (!children.empty()) {
            children.front()->setQueryType(CBQueryType::Update);
            // Outside add-files mode the details are merged after their images, and
            // updateFetchDone runs as the next step; the return keeps it from running twice. In
            // add-files mode the fetched details are not merged here.
            if (!addFilesMode()) {
                std::weak_ptr<CBLinkWindowController> weak = weak_from_this();
                updateWithImagesFetched(fetch.search, children.front(), [weak] {
                    if (auto self = weak.lock()) self->updateFetchDone();
                });
                return;
            }
            saveContext();
        }
    }
    // A failed fetch comes here too: the link stays as saved and the queue moves on to the next
    // search.
    updateFetchDone();
}

void CBLinkWindowController::updateFetchDone() {
    setStatus("Details retrieved");
    // The front entry is the search whose fetch just ended. The list can already be empty when a
    // cancel has cleared it in the meantime.
    if (!searchesForUpdate_.empty()) searchesForUpdate_.erase(searchesForUpdate_.begin());
    updateFetch_ = Fetch{};
    if (!searchesForUpdate_.empty()) {
        searchNextUnsearchedForUpdate();
        // A new fetch is under way and will come back to this method. Without one, the list has
        // run out and the tests below decide whether the window can close.
        if (updateFetch_.request) return;
    }
    if (searchesForUpdate_.empty() && searches_.empty()) {
        commit();
        return;
    }
    closingStep();
}

void CBLinkWindowController::searchNextUnsearchedForUpdate() {
    // A stop drops all waiting fetches and is then cleared; the items concerned keep their links.
    if (shouldStop_) {
        searchesForUpdate_.clear();
        shouldStop_ = false;
        return;
    }
    // An entry without a checked result has nothing to fetch and is dropped, so it cannot block
    // those behind it.
    while (!searchesForUpdate_.empty()) {
        const std::shared_ptr<CBSearch> next = searchesForUpdate_.front();
        CBSearchResult::Ptr checked;
        for (const auto& result : next->searchResults())
            if (result && result->isChecked()) checked = result;
        if (checked) {
            startFetch(updateFetch_, checked, next);
            return;
        }
        searchesForUpdate_.erase(searchesForUpdate_.begin());
    }
}

void CBLinkWindowController::previewFetchFinished(int32_t returnCode) {
    Fetch fetch = previewFetch_;
    // The record is freed before the reply is handled, so that a fetch started from here on is not
    // wiped out afterwards.
    previewFetch_ = Fetch{};
    if (returnCode == kSearchDecoded && fetch.request->resultXML()) {
        fetch.result->setDetailXML(fetch.request->resultXML());
        fetch.result->setReturnCode(0);
        if (fetch.result->loadingChild()) fetch.result->loadingChild()->setLoadingFailed(false);
        // The details stay with their row in any case, but the page is redrawn only if that row is
        // still chosen. Passing false matters: true would fetch the same details again.
        if (fetch.result == selectedSearchResult_) showSelectedResultPreview(false);
    }
    setStatus("Details retrieved");
}

// ---- Previews ----

void CBLinkWindowController::showLocalPreview() {
    // An item is needed for this page; without one, the page of the earlier item stays on show.
    if (!view_ || !selectedSearch_ || !selectedSearch_->collectible()) return;
    const auto& variant = CBTemplateManager::sharedManager().previewTemplate();
    if (!variant) return;
    std::string error;
    if (std::optional<CBDetailsPage> page =
            CBSearchPreview::previewRenderer().render(*selectedSearch_->collectible(), *variant, "", &error)) {
        // The image list and the folder are replaced only together with the page, so clicks are
        // resolved against what is visible. After a failed rendering the old page and its data
        // still match.
        localImages_ = CBSearchPreview::imagesInLinks(page->html);
        localFolder_ = page->baseFolder;
        view_->showLocalPage(*page);
    } else {
        CB_DEBUG("The preview could not be made: " + error);
    }
}

void CBLinkWindowController::showSelectedResultPreview(bool fetch) {
    // The fetch starts before the page is made. Until its reply arrives the fallback page is
    // shown, and previewFetchFinished calls this method again to draw the details.
    if (fetch && selectedSearchResult_ && !selectedSearchResult_->shouldHideCheckBox())
        startFetch(previewFetch_, selectedSearchResult_, nullptr);
    if (!view_) return;
    const auto& variant = CBTemplateManager::sharedManager().previewTemplate();
    if (!variant) return;
    const CBTemplateItem* base = variant->parent();
    if (!base) {
        CB_DEBUG("parentTemplate is nil!");
        return;
    }
    const CBSearchResult* item = selectedSearchResult_.get();
    if (item && item->detailXML()) {
        CBSearchPreview::DocumentParts parts{base->basePath(), base->xslFile(), variant->cssFile(), "", ""};
        // Without a document the page is still made, with the template texts and the metadata left
        // empty.
        if (document_) {
            parts.templateTextXML = document_->localizedTemplateTextXML().value_or("");
            parts.metadataXML = document_->metadataXML().value_or("");
        }
        std::optional<std::string> text = CBSearchPreview::previewDocument(*item, "movie", parts);
        if (!text) return;
        std::string error;
        if (std::optional<CBDetailsPage> page =
                CBSearchPreview::previewRenderer().renderDocument(*text, *variant, &error)) {
            resultImages_ = CBSearchPreview::imagesInLinks(page->html);
            view_->showResultPage(*page);
        } else {
            CB_DEBUG("The preview could not be made: " + error);
        }
        return;
    }
    // The fallback page replaces the earlier one, so the images of that page must not answer
    // clicks any more.
    resultImages_.clear();
    view_->showResultPage(CBDetailsPage{CBSearchPreview::fallbackPage(item, variant->cssFile(), ""), base->basePath()});
}

// ---- Links in the panes ----

void CBLinkWindowController::linkClicked(const std::string& address, bool resultPane) {
    paneLinkClicked(address, CBSearchPreview::imageOfLink(resultPane ? resultImages_ : localImages_, address),
                    resultPane);
}

void CBLinkWindowController::paneLinkClicked(const std::string& link, const std::string& image, bool resultPane) {
    using Action = CBLinkRules::PaneLinkAction;
    // The running download is part of the decision because coverDownload_ has room for only one at
    // a time.
    CBLinkRules::PaneLink decision = CBLinkRules::decidePaneLink(link, image, resultPane, isDownloadingCover_);
    switch (decision.action) {
        case Action::OpenImage: openLocalImage(decision.address); break;
        case Action::DownloadCover: downloadCover(decision.address, decision.kind); break;
        case Action::FetchSelected: showSelectedResultPreview(true); break;
        case Action::OpenInBrowser: CBApplicationDelegate::openWebPage(decision.address); break;
        case Action::Ignore: break;
    }
}

void CBLinkWindowController::newWindowRequested(const std::string& address) {
    CBLinkRules::PaneLink decision = CBLinkRules::decideNewWindowLink(address);
    if (decision.action == CBLinkRules::PaneLinkAction::OpenInBrowser)
        CBApplicationDelegate::openWebPage(decision.address);
}

// Answers with a path only for a file the local page may use: one in the template's folder, or one
// of the item's four pictures. Every other address gives nullopt.
std::optional<std::string> CBLinkWindowController::localPaneFile(std::string_view address) const {
    namespace fs = std::filesystem;
    if (localFolder_.empty()) return std::nullopt;
    if (std::optional<std::string> file = CBSearchPreview::localResource(address, {localFolder_})) return file;
    const CBCollectible* item = selectedSearch_ ? selectedSearch_->collectible().get() : nullptr;
    if (!item) return std::nullopt;
    std::string_view bare = address.substr(0, address.find_first_of("?#"));
    std::optional<std::string> path = platform::FileURL::toPath(bare);
    if (!path) return std::nullopt;
    std::error_code error;
    // Both sides are made canonical before they are compared, so "/c/x/../a.jpg" and "/c/a.jpg"
    // count as the same file, as do two ways through a symbolic link.
    const fs::path wanted = fs::weakly_canonical(*path, error);
    if (error) return std::nullopt;
    // Beside the template's files only the item's own pictures, wherever they are kept.
    for (const std::optional<std::string>& own : {item->frontCoverImageLocation(), item->backCoverImageLocation(),
                                                  item->moviePosterImageLocation(), item->backdropImageLocation()}) {
        if (!own || own->empty()) continue;
        fs::path ownPath = fs::weakly_canonical(*own, error);
        // A picture whose path cannot be resolved is passed over, and the remaining ones are still
        // compared.
        if (!error && ownPath == wanted) return wanted.string();
    }
    return std::nullopt;
}

void CBLinkWindowController::openLocalImage(const std::string& image) {
    std::optional<std::string> file = localPaneFile(image);
    bool isFolder = false;
    // The link has to pass localPaneFile first; the opener then gets a path only if it is openable
    // and not a folder.
    std::optional<std::string> path =
        file ? CBFileOpener::openablePath(platform::FileURL::fromPath(*file), &isFolder) : std::nullopt;
    std::shared_ptr<CBFileOpener> opener = CBFileOpener::shared();
    if (!path || isFolder || !opener) {
        CB_DEBUG("Not opening \"" + image + "\": not one of the item's images");
        return;
    }
    opener->openFile(*path);
}

void CBLinkWindowController::downloadCover(const std::string& image, const std::string& kind) {
    std::optional<std::string> folder = NSFileManagerAdditions::previewTempFolder();
    // Leaving here comes before any busy flag is set, so the buttons do not stay locked.
    if (!folder) {
        CB_DEBUG("Preview image download failed!");
        return;
    }
    platform::net::HttpRequest request;
    request.url = image;
    request.timeoutSeconds = 10;
    request.maxBodyBytes = CBReplyLimits::kImageBytes;
    std::weak_ptr<CBLinkWindowController> weak = weak_from_this();
    // The file gets the address's name made safe, numbered when taken: an earlier download is never replaced.
    coverDownload_ = CBURLDownload::downloadWithRequest(
        request, *folder, [weak](CBURLDownload& download, std::optional<std::string> path, const auto& error) {
            // An error turns the path into nullopt, so coverDownloadFinished has a single test for
            // failure.
            if (auto self = weak.lock()) self->coverDownloadFinished(download, error ? std::nullopt : path);
        });
    coverDownload_->metaData()["coverType"] = platform::Value(kind);
    // The row is stored with the download, so the cover goes to the row it was asked for even if
    // another one is chosen before it arrives.
    if (selectedSearchResult_) coverDownload_->metaData()["searchResult"] = platform::Value(selectedSearchResult_);
    statusValue_ = "Downloading image";
    showStatus_ = true;
    isSpinning_ = true;
    // The flags and the metadata are in place before start, because coverDownloadFinished reads
    // the metadata and takes the flags back.
    isDownloadingCover_ = true;
    changed();
    coverDownload_->start();
}

void CBLinkWindowController::coverDownloadFinished(CBURLDownload& download, const std::optional<std::string>& path) {
    // download refers to the object the member owns. Moving the owner into a local keeps it alive
    // to the end of this method while the member is already free for the next download.
    std::shared_ptr<CBURLDownload> keep = std::move(coverDownload_);
    if (!path) {
        CB_DEBUG("Preview image download failed!");
    } else {
        platform::Value::Dictionary& meta = download.metaData();
        meta["path"] = platform::Value(*path);
        const std::string kind = meta["coverType"].stringValue();
        std::shared_ptr<CBSearchResult> result = meta["searchResult"].objectAs<CBSearchResult>();
        if (result && kind == "Front") result->setLocalFrontCover(*path);
        if (result && kind == "Back") result->setLocalBackCover(*path);
        if (CBSubsystemSeams& seams = CBSubsystemSeams::shared(); seams.showSingleImagePopup)
            seams.showSingleImagePopup(*path);
        else
            CB_DEBUG("No image pop-up yet: " + *path);
    }
    // Reached on success and on failure alike, so a failed download does not leave the window
    // busy.
    showStatus_ = false;
    isSpinning_ = false;
    isDownloadingCover_ = false;
    changed();
}

// ---- Template choice ----

void CBLinkWindowController::chooseTemplate(std::shared_ptr<const CBTemplateSubItem> variant) {
    // The choice is stored before the pointer is moved away in the next call. variant must not be
    // null here; the three callers test it.
    CBTemplateManager::storeChoice(*variant, "kPreferencesDefaultPreviewTemplate",
                                   "kPreferencesDefaultPreviewTemplateVariant");
    CBTemplateManager::sharedManager().setPreviewTemplate(std::move(variant));
}

void CBLinkWindowController::didSelectSearchTemplate(std::shared_ptr<const CBTemplateSubItem> variant) {
    if (!variant) return;
    chooseTemplate(std::move(variant));
    // Both panes share one preview template, but only the local page is redrawn here; the result
    // page takes the new template when it is next drawn.
    showLocalPreview();
}

void CBLinkWindowController::didSelectResultTemplate(std::shared_ptr<const CBTemplateSubItem> variant) {
    if (!variant) return;
    chooseTemplate(std::move(variant));
    showSelectedResultPreview(false);
}

void CBLinkWindowController::didSelectTemplate(std::shared_ptr<const CBTemplateSubItem> variant) {
    if (!variant) return;
    chooseTemplate(std::move(variant));
    showLocalPreview();
    showSelectedResultPreview(false);
}

std::vector<CBTemplateMenuItem> CBLinkWindowController::templateMenuItems() const {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    return CBTemplateManager::sharedManager().templatesMenuWithType(
        "view", defaults.stringForKey("kPreferencesDefaultPreviewTemplate").value_or(""),
        defaults.stringForKey("kPreferencesDefaultPreviewTemplateVariant").value_or(""));
}

bool CBLinkWindowController::validateMenuItem(std::string_view action) const {
    if (action == "linkSelected:") return !searchResults_.empty();
    return true;
}

// ---- Criteria and reports ----

std::pair<std::string, std::string> CBLinkWindowController::searchCriteria() const {
    CBSearchMovie* search = movieSearch(selectedSearch_);
    if (!search) return {};
    return {search->title(), search->barcode()};
}

bool CBLinkWindowController::updateSearchCriteria(const std::string& title, const std::string& barcode) {
    CBSearchMovie* search = movieSearch(selectedSearch_);
    if (!search) return false;
    // The old values are copied before the setters run, so the comparisons below see what the
    // search held at the start.
    const auto [initialTitle, initialBarcode] = searchCriteria();
    bool changedCriteria = false;
    // An emptied field is stored but does not count as a change by itself. Going from "Alien" to
    // "Aliens" resets the search and returns true; clearing the title alone keeps the results and
    // returns false.
    if (title.empty()) {
        search->setTitle("");
    } else if (title != initialTitle) {
        search->setTitle(title);
        changedCriteria = true;
    }
    if (barcode.empty()) {
        search->setBarcode("");
    } else if (barcode != initialBarcode) {
        search->setBarcode(barcode);
        changedCriteria = true;
    }
    if (changedCriteria) {
        selectedSearch_->resetQueueSearch();
        loadSearchResultsFromSelectedSearch();
    }
    return changedCriteria;
}

void CBLinkWindowController::reportErrorToCore() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    // The report names the chosen result by its ids, with empty text for one that is unknown;
    // without a chosen result nothing is sent.
    if (!delegate || !selectedSearchResult_) return;
    delegate->reportToCoreWithQueryString(
        CBReportQuery{"movie",
                      {{"movieid", selectedSearchResult_->kwoID().value_or("")},
                       {"mediaid", selectedSearchResult_->detail("kwoMediaID").value_or("")}}},
        false);
}

void CBLinkWindowController::reportMissingResults() {
    if (CBSearchMovie* search = movieSearch(selectedSearch_))
        CBLinkRules::reportMissingResults(search->title(), search->barcode());
}

// ---- What the window shows ----

std::string CBLinkWindowController::searchCellText(size_t row, const std::string& column) const {
    std::shared_ptr<CBSearch> search = searchAtRow(row);
    CBSearchMovie* movie = movieSearch(search);
    if (column == "Title") return movie ? movie->title() : "";
    if (column == "Barcode") return movie ? movie->barcode() : "";
    if (column == "Matches") return CBLinkRules::matchesText(search.get());
    return "";
}

CBSearchResult::List CBLinkWindowController::rowsUnder(const CBSearchResult* parent) const {
    // An empty list still yields one null row. resultCellText and resultChecked take null as this
    // placeholder and fill it with a hint.
    if (!parent) return searchResults_.empty() ? CBSearchResult::List{nullptr} : searchResults_;
    // A row that has children but has not received them yet shows its loading row, if there is
    // one, in their place.
    if (parent->hasChildren() && parent->children().empty())
        return parent->loadingChild() ? CBSearchResult::List{parent->loadingChild()} : CBSearchResult::List{};
    return parent->children();
}

std::string CBLinkWindowController::resultCellText(const CBSearchResult* row, const std::string& column) const {
    // From here on the row is the placeholder; only its description column has text, chosen by how
    // far the selected search has come.
    if (row) return row->detail(column).value_or("");
    if (column != "description") return "";
    if (!selectedSearch_ || !selectedSearch_->isSearched())
        return "Not searched yet. Select a " + itemKindName() + " from the queue and click 'Search' to search.";
    if (selectedSearch_->searchResults().empty()) return "No results found. Change the search criteria and try again.";
    return "Loading";
}

bool CBLinkWindowController::resultChecked(const CBSearchResult* row) const {
    if (row) return row->isChecked();
    if (!selectedSearch_) return false;
    const CBSearchResult::List& hidden = selectedSearch_->searchResults();
    // For the placeholder, the selected search may hold results the list does not show yet; its
    // box is on when there are such results and none of them is checked.
    return !hidden.empty() &&
           std::none_of(hidden.begin(), hidden.end(), [](const CBSearchResult::Ptr& r) { return r && r->isChecked(); });
}

void CBLinkWindowController::willExpand(const CBSearchResult::Ptr& row) {
    auto* movie = dynamic_cast<Online*>(row.get());
    // Editions that were retrieved once are not asked for again, so closing and opening a row
    // costs no new request.
    if (!movie || movie->mediaRetrieved()) return;
    movie->setIsLoaded(false);
    movie->fetchResultMedia();
}

void CBLinkWindowController::reloadOutlineviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>& item,
                                                      bool clearSelectedItem) {
    if (item)
        for (const auto& child : item->children())
            if (child) child->setIsChecked(false);
    // This drops only the choice for the preview; the check mark of the row itself is not touched.
    if (clearSelectedItem) selectedSearchResult_.reset();
    if (view_) view_->reloadResults();
    changed();
}

CBLinkWindowController::Buttons CBLinkWindowController::buttons() const {
    Buttons b;
    // Any running search, batch, cover download or waiting details fetch locks the actions and
    // leaves Stop as the only one.
    if (isSearching_ || searching_ || isDownloadingCover_ || !searchesForUpdate_.empty()) {
        b.search = b.skip = b.link = b.linkAll = false;
        b.searchAllTitle = "Stop";
        b.stop = true;
        return b;
    }
    b.link = isLinkable(selectedSearch_);
    b.linkAll = std::any_of(searches_.begin(), searches_.end(), [this](const auto& s) { return isLinkable(s); });
    return b;
}

void CBLinkWindowController::saveContext() {
    if (!document_) return;
    platform::StoreError error;
    // Without a managed object context nothing is saved and nothing is reported. Callers get no
    // result back, so a failed save does not halt linking.
    if (auto context = document_->managedObjectContext(); context && !context->save(&error)) {
        CB_DEBUG("Save error: " + error.message);
        // Linking goes on and the next link saves again; the person is told once a window.
        if (!std::exchange(saveFailureTold_, true)) CBFailureAlerts::tellSaveFailure(error);
    }
}

void CBLinkWindowController::setStatus(const std::string& text) {
    statusValue_ = text;
    changed();
}

void CBLinkWindowController::changed() {
    // After the end the view hears nothing more, so late reports can still go through setStatus
    // without reaching a closed window.
    if (view_ && !ended_) view_->stateChanged();
}

}  // namespace trovex
