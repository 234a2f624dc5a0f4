#include "core/online/CBAddController.h"

#include <algorithm>
#include <cctype>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBImageFiles.h"
#include "core/online/CBAddWindowRules.h"
#include "core/online/CBImagePrefetch.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A box set's image addresses are fetched with the time-out of a cover download.

}  // namespace

CBAddController::CBAddController(CBAddWindow& window, std::weak_ptr<CBDocument> document)
    : window_(window), document_(std::move(document)) {}

CBAddController::~CBAddController() {
    oneItemValue_.clear();
    allItemsValue_.clear();
    if (imagePrefetch_) imagePrefetch_->cancel();
}

void CBAddController::changed() { window_.progressChanged(); }

void CBAddController::addToQueue(const CBSearchResult::Ptr& result) {
    // Once a run. A result that an earlier run added is handed over again like any other: the document then asks
    // whether the movie it already holds is to be added once more.
    if (!result || result == currentResult_ ||
        std::find(searchResults_.begin(), searchResults_.end(), result) != searchResults_.end())
        return;
    ++totalAdds_;
    searchResults_.push_back(result);
    result->setDidAdd(true);
}

void CBAddController::startAdding() {
    std::shared_ptr<CBDocument> doc = document();
    CBApplicationDelegate* delegate = doc ? doc->application().delegate() : nullptr;
    const std::string one = lowercase(delegate ? delegate->collectibleName() : "Movie");
    const std::string many = lowercase(delegate ? delegate->collectiblesName() : "Movies");
    if (searchResults_.empty()) {
        CBAlert alert;
        alert.message = "Could not add this " + one + ".";
        alert.informativeText = "No valid selection.\nPlease try searching/adding again. ";
        alert.buttons = {"OK"};
        alert.sheet = true;
        (void)CBMessageService::shared().runAlert(alert);
        return;
    }
    oneItemValue_ = allItemsValue_ = "Idle";
    oneItemProgress_ = allItemsProgress_ = 0;
    shouldStop_ = false;
    saveFailureTold_ = false;
    running_ = true;
    imageCache_ = std::make_shared<CBCachedCoverDownloader>();
    window_.beginProgressSheet("Adding " + many);
    itemProcessed_ = 0;
    totalAdds_ = static_cast<int64_t>(searchResults_.size());
    currentResult_ = searchResults_.front();
    searchResults_.pop_front();
    changed();
    scheduleCurrentResult();
}

void CBAddController::scheduleCurrentResult() {
    // In a later turn, so that it runs inside the sheet's and the window's modal loops.
    std::weak_ptr<CBAddController> weak = weak_from_this();
    CBSearchResult::Ptr expected = currentResult_;
    platform::MainQueue::async([weak, expected] {
        std::shared_ptr<CBAddController> self = weak.lock();
        if (self && self->currentResult_ == expected) self->addCurrentResult();
    });
}

bool CBAddController::addNext() {
    if (searchResults_.empty()) return false;
    currentResult_ = searchResults_.front();
    searchResults_.pop_front();
    scheduleCurrentResult();
    return true;
}

void CBAddController::addCurrentResult() {
    if (shouldStop_) return;
    if (!currentResult_) {
        CB_DEBUG("Result is NIL!!!!");
        return;
    }
    std::optional<std::string> title = currentResult_->addDescription();
    allItemsValue_ = title ? "Adding " + *title : "Adding item";
    currentResult_->clearImagesNotStored();
    changed();
    auto row = std::dynamic_pointer_cast<CBSearchResultMovieOnline>(currentResult_);
    if (!row) {
        // A result without the on-line side has nothing to fetch: its details are all it brings.
        resultIsReady(currentResult_);
        return;
    }
    // Details that came with a list reply (an exact match) are an item's details: they load as such.
    const auto type = static_cast<int32_t>(row->queryType());
    if (row->detailXML() && (type == 15 || type == 16 || type == 18)) row->setQueryType(CBQueryType::Add);
    auto self = shared_from_this();
    row->setProgressDelegate(self);
    row->setSearchDelegate(self);
    row->fetchResultWithDelegates();
}

void CBAddController::searchDidStartSearching(const std::string&, const std::shared_ptr<CBSearch>&) {
    oneItemValue_ = "Downloading details...";
    changed();
}

void CBAddController::setOneItemValue(const std::string& text) {
    oneItemValue_ = text;
    changed();
}

void CBAddController::setOneItemProgress(double progress) {
    oneItemProgress_ = progress;
    changed();
}

void CBAddController::didFinishDownloading(const std::shared_ptr<CBSearchResultMovieOnline>& result) {
    // After a cancel, or for a result that is not the current one, nothing more is added.
    if (shouldStop_ || !result || result != currentResult_) return;
    ++itemProcessed_;
    if (totalAdds_ > 0) allItemsProgress_ = static_cast<double>(itemProcessed_) / static_cast<double>(totalAdds_);
    changed();
    if (!result->hasUsableDetails()) {
        const std::string why = result->fetchFailure().value_or("The details could not be read");
        CB_DEBUG("Not added: " + why);
        window_.setStatusMessage(why);
        result->setDidAdd(false);
        goOn();
        return;
    }
    // An image that failed leaves the result addable without it; the status line says which.
    if (result->fetchFailure()) window_.setStatusMessage(*result->fetchFailure());
    checkImagesAhead(result);
}

void CBAddController::checkImagesAhead(const std::shared_ptr<CBSearchResultMovieOnline>& result) {
    std::vector<std::string> files;
    for (const std::optional<std::string>& file :
         {result->localFrontCover(), result->localBackCover(), result->localPreviewArt(), result->localMoviePoster(),
          result->localBackdrop(), result->localSeriesBackdrop()})
        if (file && !file->empty()) files.push_back(*file);
    if (files.empty()) {
        resultIsReady(result);
        return;
    }
    if (!imageChecks_) imageChecks_ = std::make_unique<platform::OperationQueue>(1);
    // The worker holds no result: a result let go there would end its downloads off the main thread.
    std::weak_ptr<CBAddController> weak = weak_from_this();
    std::weak_ptr<CBSearchResultMovieOnline> weakResult = result;
    imageChecks_->addOperation([weak, weakResult, files = std::move(files)] {
        for (const std::string& file : files) CBImageFiles::checkFileAhead(file);
        platform::MainQueue::async([weak, weakResult] {
            std::shared_ptr<CBAddController> self = weak.lock();
            std::shared_ptr<CBSearchResultMovieOnline> result = weakResult.lock();
            // As when the images arrive: after a cancel, or for a result no longer current, nothing is added.
            if (!self || !result || self->shouldStop_ || result != self->currentResult_) return;
            self->resultIsReady(result);
        });
    });
}

void CBAddController::resultIsReady(const CBSearchResult::Ptr& result) {
    auto row = std::dynamic_pointer_cast<CBSearchResultMovieOnline>(result);
    if (!row || !row->isBoxsetDetails()) {
        insert(result);
        return;
    }
    std::weak_ptr<CBAddController> weak = weak_from_this();
    imagePrefetch_ = CBImagePrefetch::start(row->imageAddressesOfDetails(), imageCache_, [weak, result] {
        std::shared_ptr<CBAddController> self = weak.lock();
        if (!self || self->shouldStop_ || self->currentResult_ != result) return;
        self->imagePrefetch_.reset();
        self->insert(result);
    });
}

void CBAddController::insert(const CBSearchResult::Ptr& result) {
    std::shared_ptr<CBDocument> doc = document();
    CBAddOutcome outcome = CBAddOutcome::Closing;
    if (doc) {
        // The insert downloads nothing: covers come from the result's files or from what the run fetched.
        CBCoverDownloader::ThreadOverride covers(imageCache_);
        outcome = doc->addRootItemWithResultMain(*result);
    }
    if (imageCache_) imageCache_->clear();  // the item has taken its images; the run holds one item's at a time
    auto row = std::dynamic_pointer_cast<CBSearchResultMovieOnline>(result);
    // What the insert did not take (a box set's movies read their images from the cache) goes now; a row
    // handed over again downloads afresh.
    if (row) row->removeDownloadedFiles();
    std::shared_ptr<CBSearch> search = row ? row->theSearch() : nullptr;
    switch (outcome) {
        case CBAddOutcome::Added:
            saveAddedItem(*doc);
            if (search) search->setIsAdded(true);
            if (row) {
                row->setSearchDelegate(nullptr);
                row->reloadOutlineViewCell();
            }
            window_.setTitleAddSelected(result.get());
            notePicturesNotSaved(*result);
            break;
        case CBAddOutcome::DeclinedDuplicate:
            if (search) search->setIsAdded(false);
            if (row) row->setSearchDelegate(nullptr);
            window_.setStatusMessage("Already in Collection");
            break;
        case CBAddOutcome::LoadFailed:
        case CBAddOutcome::NotParsed:
            result->setDidAdd(false);
            window_.setStatusMessage("Could not add " + result->addDescription().value_or("item"));
            break;
        case CBAddOutcome::Closing:
            // The document is going: nothing more is added.
            CB_DEBUG("The document is closing; the run stops");
            cancel();
            return;
    }
    if (search && search->isAdded()) window_.removeLastSearch(search);
    goOn();
}

void CBAddController::goOn() {
    if (shouldStop_) return;
    if (!addNext()) finishRun();
}

void CBAddController::finishRun() {
    CB_DEBUG("All Done!");
    currentResult_.reset();
    running_ = false;
    (void)window_.addNextSearch();
    totalAdds_ = 0;
    window_.endProgressSheet();
    tellPicturesNotSaved();
    std::shared_ptr<CBDocument> doc = document();
    if (!doc || doc->isClosed()) return;
    doc->performOperationsAfterAdd();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::optional<bool> queueHidden = window_.searchAllHidden();
    const bool directMode = queueHidden.value_or(true);
    const bool openEdit = defaults.integerForKey("kSearchPreferencesAutomaticallyOpenEditScreen") == 1;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (!doNotOpenEditScreen_ && directMode && openEdit) {
        (void)doc->saveDocument();
        if (seams.sourceListSelectionDidChange) seams.sourceListSelectionDidChange();
        platform::ObjectPtr last =
            doc->lastCollectiblesToSelect().empty() ? nullptr : doc->lastCollectiblesToSelect().back();
        if (auto item = std::dynamic_pointer_cast<platform::ManagedObject>(last); item && seams.selectItem)
            seams.selectItem(item);
        // The list shows a new movie only once its reload has run, later than this: until then it cannot be
        // selected, and the edit window opens on it directly (after an add only the item added last is edited).
        bool listed = false;
        if (last && seams.selectedRootItems) {
            const std::vector<platform::ObjectPtr> selected = seams.selectedRootItems().selected;
            listed = std::find(selected.begin(), selected.end(), last) != selected.end();
        }
        if (last && !listed && seams.openEditSheet) {
            if (seams.endEditInList) seams.endEditInList();
            doc->openEditSheet({last}, nullptr);
        } else {
            doc->editSelectedRootItems();
        }
    }
    if (!doNotCloseScreen_ &&
        CBAddWindowRules::shouldCloseAfterAdd(queueHidden, window_.searchQueueCount(),
                                              defaults.boolForKey("kSearchPreferencesAutomaticallyCloseScreen"),
                                              defaults.integerForKey("kSearchPreferencesAutomaticallyOpenEditScreen")))
        window_.close();
}

void CBAddController::saveAddedItem(CBDocument& document) {
    // One small save per added item: a movie shown as added is in the store, with its cover files.
    platform::StoreError error;
    std::shared_ptr<platform::ManagedObjectContext> context = document.managedObjectContext();
    if (!context || context->save(&error)) return;
    CB_DEBUG("Save error: " + error.message);
    // The changes stay pending; the next add or the window's close saves them again. Told once a run.
    window_.setStatusMessage("The added movie could not be saved");
    if (saveFailureTold_) return;
    saveFailureTold_ = true;
    CBAlert alert;
    alert.message = "The added movie could not be saved";
    alert.informativeText =
        "The collection could not be saved: " + (error.reason.empty() ? error.message : error.reason) +
        "\nThe movie stays in the list; it is saved again with the next change.";
    alert.buttons = {"OK"};
    alert.sheet = true;
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

void CBAddController::notePicturesNotSaved(const CBSearchResult& result) {
    const auto& missing = result.imagesNotStored();
    picturesNotSaved_.insert(picturesNotSaved_.end(), missing.begin(), missing.end());
}

void CBAddController::tellPicturesNotSaved() {
    if (picturesNotSaved_.empty()) return;
    std::vector<CBSearchResult::MissingImage> missing = std::move(picturesNotSaved_);
    picturesNotSaved_.clear();
    const std::string text = CBSearchResult::describeImagesNotStored(missing, "added");
    CB_DEBUG("Pictures not saved: " + std::to_string(missing.size()));
    window_.setStatusMessage("Some pictures could not be saved");
    CBAlert alert;
    alert.message = "Some pictures could not be saved";
    alert.informativeText = text;
    alert.buttons = {"OK"};
    alert.sheet = true;
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

void CBAddController::stopFetching() {
    if (auto row = std::dynamic_pointer_cast<CBSearchResultMovieOnline>(currentResult_)) row->cancelFetch();
    if (imagePrefetch_) imagePrefetch_->cancel();
    imagePrefetch_.reset();
}

void CBAddController::cancel() {
    shouldStop_ = true;
    CB_DEBUG("Stopping!!!");
    stopFetching();
    if (currentResult_) currentResult_->setDidAdd(false);
    for (const CBSearchResult::Ptr& queued : searchResults_) queued->setDidAdd(false);
    currentResult_.reset();
    totalAdds_ = 0;
    searchResults_.clear();
    const bool wasRunning = running_;
    running_ = false;
    if (wasRunning) window_.endProgressSheet();
    tellPicturesNotSaved();
    if (CBSubsystemSeams::shared().reloadOutlineView) CBSubsystemSeams::shared().reloadOutlineView();
}

}  // namespace trovex
