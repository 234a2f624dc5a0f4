/*
 * Runs queued update searches one after another and ends with a save, an optional report and the
 * closing of the progress window. Callbacks carry the chain: searchNext starts a search,
 * searchDidFinish takes its answer, merge fetches the images it names, and mergeDone updates the
 * item and calls searchNext again. running_ is the gate: saveAndClose and windowWillClose clear
 * it, and searchDidFinish, mergeDone and saveMerged give up when they find it false. Delayed work
 * holds this object weakly, so a shared_ptr must own it before startSearching is called.
 */
#include "core/online/CBUpdateAutomatically.h"

#include <utility>

#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCoverDownloader.h"
#include "core/online/CBCoreErrorReply.h"
#include "core/online/CBImagePrefetch.h"
#include "core/online/CBSearchResultMovieOnline.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
#include "platform/Timer.h"

namespace trovex {

namespace {

// The text of a failed search's return code; nullopt for a code that lets the run go on.
std::optional<std::string> updateFailureText(int32_t returnCode) {
    // A code not listed here counts as an answer to merge, so a further failure code has to be
    // added to this switch before it can stop a run.
    switch (returnCode) {
        case kSearchNoConnection: return "Search failed";
        case kSearchTimedOut: return "Search timed out";
        case kSearchCancelled: return "Search cancelled";
        case kSearchUndecodable: return "Server error";
        case kSearchNoRequest: return "Search failed (No request to send)";
        default: return std::nullopt;
    }
}

}  // namespace

CBUpdateAutomatically::CBUpdateAutomatically() = default;

CBUpdateAutomatically::~CBUpdateAutomatically() {
    if (prefetch_) prefetch_->cancel();
}

void CBUpdateAutomatically::changed() {
    if (view_) view_->progressChanged();
}

// A search added while a run is going raises the total as well, which keeps the progress fraction
// below or at 1. startSearching counts afresh from the queue.
void CBUpdateAutomatically::addToSearchQueue(const std::shared_ptr<CBSearch>& search) {
    if (!search) return;
    searches_.push_back(search);
    ++totalSearches_;
}

void CBUpdateAutomatically::startSearching() {
    CBSearch::beginSearchRun();
    running_ = true;
    closed_ = false;
    if (searches_.empty()) {
        // An empty queue still ends through saveAndClose, so the document is saved and the report
        // appears. The timer lets startSearching return first, and running_ has to be set already
        // because saveAndClose does nothing without it.
        shouldStop_ = true;
        std::weak_ptr<CBUpdateAutomatically> weak = weak_from_this();
        platform::Timer::scheduled(0.01, false, [weak] {
            if (auto self = weak.lock()) self->saveAndClose(true);
        });
        return;
    }
    showRunStarting();
    shouldStop_ = false;
    saveEachMerge_ = true;
    saveFailureTold_ = false;
    resetCounters();
    // Taken before searchNext removes the first entry. With 4 searches queued the total is 4, and
    // each merge adds 0.25 to the overall progress.
    totalSearches_ = static_cast<int64_t>(searches_.size());
    imageCache_ = std::make_shared<CBCachedCoverDownloader>();
    for (const auto& search : searches_) search->setDelegate(shared_from_this());
    changed();
    searchNext();
}

void CBUpdateAutomatically::resetCounters() {
    itemsProcessed_ = 0;
    itemsUpdated_ = 0;
    runFailure_.reset();
    picturesNotStored_.clear();
}

void CBUpdateAutomatically::showRunStarting() {
    oneItemValue_ = "Searching";
    allItemsValue_ = "Searching";
    oneItemProgress_ = 0;
    allItemsProgress_ = 0;
}

// False means that nothing further was started, because of a stop or an empty queue, and mergeDone
// takes it as the sign to close the run. A search leaves the queue before it starts, so searches_
// holds just those still waiting.
bool CBUpdateAutomatically::searchNext() {
    if (shouldStop_) {
        CB_DEBUG("Stopping!!!");
        return false;
    }
    if (searches_.empty()) return false;
    // Has to be set before the search starts, since searchDidFinish drops an answer from any
    // search but this one.
    currentSearch_ = searches_.front();
    searches_.pop_front();
    showNextSearch();
    changed();
    // Set again for a search that joined the queue after startSearching had handed out the
    // delegate.
    currentSearch_->setDelegate(shared_from_this());
    currentSearch_->startSearching();
    return true;
}

void CBUpdateAutomatically::showNextSearch() {
    oneItemValue_ = "Searching";
    // The one-item progress moves in thirds: 0.33 here, 0.66 once the search reports its start,
    // 1.0 when its answer is being merged.
    oneItemProgress_ = 0.33;
}

void CBUpdateAutomatically::searchDidStartSearching(const std::string& description,
                                                    const std::shared_ptr<CBSearch>& search) {
    showStatus_ = showIndicator_ = isSpinning_ = true;
    statusValue_ = description + "...";
    if (search) showSearchStarted(description, *search);
    changed();
}

void CBUpdateAutomatically::showSearchStarted(const std::string&, const CBSearch& search) {
    oneItemValue_ = search.collectible() ? "Downloading details for: " + search.collectible()->outlineTitle()
                                         : "Downloading details";
    oneItemProgress_ = 0.66;
}

void CBUpdateAutomatically::showFailure(const std::string& text) { oneItemValue_ = text; }

void CBUpdateAutomatically::showUpdating() {
    statusValue_ = "Updating";
    oneItemValue_ = "Updating details";
    oneItemProgress_ = 1.0;
}

void CBUpdateAutomatically::showErrorTitle(const std::string& title) {
    statusValue_ = title;
    oneItemValue_ = title;
}

// A late answer, or one from a search that is no longer current, is dropped before any shown value
// changes. Otherwise there are three ways on: a failure code ends the run with the report, an
// error reply ends it without one, and anything else is merged.
void CBUpdateAutomatically::searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    if (!running_ || !search || search != currentSearch_) return;
    isSpinning_ = showStatus_ = showIndicator_ = false;
    if (std::optional<std::string> failure = updateFailureText(returnCode)) {
        showFailure(*failure);
        // Has to be set before saveAndClose, whose report would otherwise read like that of a run
        // that reached its end.
        runFailure_ = failure;
        changed();
        saveAndClose(true);
        return;
    }
    showUpdating();
    changed();
    if (search->resultXML() && CBSearch::isCoreV2ErrorResponse(*search->resultXML())) {
        std::weak_ptr<CBUpdateAutomatically> weak = weak_from_this();
        std::string title = CBCoreErrorReply::panelFor(*search->resultXML()).title;
        showErrorTitle(title);
        changed();
        (void)CBCoreErrorReply::show(*search->resultXML(), [weak] {
            if (auto self = weak.lock()) self->closeView();
        });
        // No report, since the error panel already gives the reason. This call and the panel's
        // callback both lead to closeView, where closed_ turns the later of the two into a no-op.
        saveAndClose(false);
        return;
    }
    merge(search);
}

void CBUpdateAutomatically::merge(const std::shared_ptr<CBSearch>& search) {
    // The images the details name are fetched first, off the main thread; the merge then takes them from the
    // cache.
    std::vector<std::string> addresses;
    // Parsed just when the search has no results yet. They are stored in the search because
    // mergeDone later reads from the same rows which pictures were not kept.
    if (search->searchResults().empty() && search->resultXML())
        search->setSearchResults(search->searchResultsFromXML(*search->resultXML(), CBQueryType::Update, search));
    for (const auto& result : search->searchResults())
        if (auto row = std::dynamic_pointer_cast<CBSearchResultMovieOnline>(result))
            for (std::string& address : row->imageAddressesOfDetails()) addresses.push_back(std::move(address));
    // With nothing to fetch, the merge happens within this call instead of in a callback.
    if (addresses.empty()) {
        mergeDone(search);
        return;
    }
    std::weak_ptr<CBUpdateAutomatically> weak = weak_from_this();
    // Kept in a member so that saveAndClose and the destructor can cancel it. The callback holds
    // the search strongly but this object weakly.
    prefetch_ = CBImagePrefetch::start(std::move(addresses), imageCache_, [weak, search] {
        if (auto self = weak.lock()) self->mergeDone(search);
    });
}

void CBUpdateAutomatically::mergeDone(const std::shared_ptr<CBSearch>& search) {
    prefetch_.reset();
    // A fetch that completes after windowWillClose has cleared running_ arrives here, and its
    // answer is not merged.
    if (!running_) return;
    {
        // The inner braces end the override right after the update, so the cache stands in for the
        // downloader during this one call.
        CBCoverDownloader::ThreadOverride covers(imageCache_);
        search->updateCollectible();
    }
    if (imageCache_) imageCache_->clear();  // the item has taken its images; the run holds one item's at a time
    for (const auto& result : search->searchResults())
        if (result)
            picturesNotStored_.insert(picturesNotStored_.end(), result->imagesNotStored().begin(),
                                      result->imagesNotStored().end());
    if (search->hasBeenUpdated()) ++itemsUpdated_;
    // Has to come before searchNext. CBUpdateIMDb works out its progress from the queue's length,
    // and a search taken off by then would count as answered although it has only started.
    countMerged(*search);
    changed();
    if (!searchNext()) {
        saveAndClose(true);
        return;
    }
    // Written in a turn of its own while the next search is on the wire, so neither the merge's turn nor the
    // run's closing save has to write the whole run.
    std::weak_ptr<CBUpdateAutomatically> weak = weak_from_this();
    platform::MainQueue::async([weak] {
        if (auto self = weak.lock()) self->saveMerged();
    });
}

// The run may have ended between the queuing and this turn. The first failed save clears
// saveEachMerge_, which stops further attempts until startSearching sets it again.
void CBUpdateAutomatically::saveMerged() {
    // After the run its closing save has written everything.
    if (!running_ || !rootDocument_ || !saveEachMerge_) return;
    CBDocumentError error;
    if (rootDocument_->saveDocument(&error)) return;
    // The closing save tries again and logs alike; one line per run is enough.
    CB_DEBUG("Save error: " + error.message);
    saveEachMerge_ = false;
}

// After the first of 4 searches this shows "1 Item retrieved" and 0.25, after the second "2 Items
// retrieved" and 0.5. A total of 0, as cancel leaves it, keeps the progress where it was and
// avoids a division by zero.
void CBUpdateAutomatically::countMerged(CBSearch&) {
    ++itemsProcessed_;
    allItemsValue_ = std::to_string(itemsProcessed_) + " Item" + pluralS(itemsProcessed_) + " retrieved";
    if (totalSearches_ > 0)
        allItemsProgress_ = static_cast<double>(itemsProcessed_) / static_cast<double>(totalSearches_);
}

void CBUpdateAutomatically::cancel() {
    shouldStop_ = true;
    CB_DEBUG("Stopping!!!");
    totalSearches_ = 0;
    changed();
}

void CBUpdateAutomatically::setStatusMessage(const std::string& text) {
    showStatus_ = true;
    statusValue_ = text;
    changed();
}

// The queue itself keeps its entries. The current search is not reached, since searchNext has
// already taken it off the queue.
void CBUpdateAutomatically::removeAddedSearches() {
    for (const auto& search : searches_)
        for (const auto& result : search->searchResults())
            if (result) result->clearSelection();
}

// Can run twice for one run, from saveAndClose and again from windowWillClose. The proxies are
// reset and the outline reloaded whether or not the save succeeded.
void CBUpdateAutomatically::saveAndReload() {
    if (rootDocument_) {
        CBDocumentError error;
        if (!rootDocument_->saveDocument(&error)) {
            CB_DEBUG("Save error: " + error.message);
            // The closing save runs again when the window goes: the person is told once.
            if (!std::exchange(saveFailureTold_, true)) CBFailureAlerts::tellSaveFailure(error);
        }
        rootDocument_->resetProxies();
    }
    if (const auto& reload = CBSubsystemSeams::shared().reloadOutlineView) reload();
}

// With 2 items updated before a timeout, the title is "Update Stopped" and the text "Search timed
// out. 2 items updated successfully."
std::pair<std::string, std::string> CBUpdateAutomatically::reportTexts() const {
    std::string updated = std::to_string(itemsUpdated_) + " item" + pluralS(itemsUpdated_) + " updated successfully.";
    // Pictures an item did not get are named with their reason, whatever else the report says.
    const std::string pictures =
        picturesNotStored_.empty()
            ? std::string()
            : "\n\n" + CBSearchResult::describeImagesNotStored(picturesNotStored_, itemsUpdated_ ? "updated" : "left");
    if (runFailure_)
        return {"Update Stopped", *runFailure_ + ". " + (itemsUpdated_ == 0 ? "Nothing updated." : updated) + pictures};
    if (itemsUpdated_ == 0) return {"No Items Updated", "All items up to date. Nothing updated." + pictures};
    return {"Items Updated", updated + pictures};
}

void CBUpdateAutomatically::saveAndClose(bool withReport) {
    if (!running_) return;
    // Cleared before the save and the alert, so a callback that arrives during either finds the
    // run over and cannot close it a second time.
    running_ = false;
    if (prefetch_) prefetch_->cancel();
    prefetch_.reset();
    saveAndReload();
    // Taken into a local because closeView hands control to the window layer; the refresh after it
    // then needs nothing from this object.
    const bool refresh = shouldRefreshDetailsAfterReport();
    if (withReport) {
        auto [title, text] = reportTexts();
        CBAlert alert;
        alert.message = title;
        alert.informativeText = text;
        alert.buttons = {"OK"};
        alert.sheet = true;
        if (!picturesNotStored_.empty()) {
            CB_DEBUG("Pictures not saved: " + std::to_string(picturesNotStored_.size()));
            alert.style = CBAlertStyle::Warning;
        }
        (void)CBMessageService::shared().runAlert(alert);
    }
    // After a failure or a stop the queue can still hold searches that never started; they are
    // dropped here.
    totalSearches_ = 0;
    searches_.clear();
    changed();
    closeView();
    if (refresh) {
        if (const auto& details = CBSubsystemSeams::shared().refreshDetailView) details();
    }
}

void CBUpdateAutomatically::closeView() {
    if (closed_) return;
    // Set before the call, because closing the window leads back into this object through
    // windowWillClose.
    closed_ = true;
    if (view_) view_->closeWindow();
}

void CBUpdateAutomatically::windowWillClose() {
    // The window may go by the close button while a search runs: nothing further starts.
    shouldStop_ = true;
    // Comes before running_ is cleared, so a cancelled code delivered during this call is still
    // handled by searchDidFinish.
    if (currentSearch_ && currentSearch_->isSearching()) currentSearch_->cancelSearching();
    running_ = false;
    saveAndReload();
}

}  // namespace trovex
