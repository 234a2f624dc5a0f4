#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBCoverDownloader.h"
#include "core/online/CBSearchResultMovieOnline.h"
#include "platform/OperationQueue.h"
#include "platform/net/HttpClient.h"

namespace trovex {

class CBDocument;
class CBImagePrefetch;

// What the add pipeline asks of its add window. The window layer implements it; tests record it.
class CBAddWindow {
public:
    virtual ~CBAddWindow() = default;
    // The progress sheet over the add window, titled; and taking it down.
    virtual void beginProgressSheet(const std::string& title) = 0;
    virtual void endProgressSheet() = 0;
    // The sheet's texts or bars changed (read them from the pipeline).
    virtual void progressChanged() {}
    // The window's status line.
    virtual void setStatusMessage(const std::string& text) = 0;
    // A search whose result was added leaves the queue tab's queue.
    virtual void removeLastSearch(const std::shared_ptr<CBSearch>& search) = 0;
    // The end of a run: the queue tab reselects the search selected before; false when it did nothing.
    virtual bool addNextSearch() = 0;
    // The add buttons' titles follow the checked results.
    virtual void setTitleAddSelected(const CBSearchResult* result) = 0;
    // The current tab's searchAllHidden (whether its queue pane is hidden); nullopt for tabs that do not
    // answer it (new releases, most popular).
    virtual std::optional<bool> searchAllHidden() const = 0;
    // The number of searches in the current tab's queue.
    virtual int64_t searchQueueCount() const = 0;
    // Closes the add window (which saves the document).
    virtual void close() = 0;
};

// The add window's pipeline: the results the user chose are added one at a time, each from the callback of the
// step before: details fetched when missing, images downloaded into temporary files, a box set's image
// addresses fetched into a cache for the run, then the document inserts the item on the main thread. A result
// whose details fail or do not parse is reported on the status line and the run goes on; Cancel stops the
// request in flight and adds nothing more. Main thread only; hold it through std::shared_ptr.
class CBAddController : public CBSearchResultProgressDelegate,
                        public CBSearchResultQueueDelegate,
                        public std::enable_shared_from_this<CBAddController> {
public:
    CBAddController(CBAddWindow& window, std::weak_ptr<CBDocument> document);
    ~CBAddController() override;
    CBAddController(const CBAddController&) = delete;
    CBAddController& operator=(const CBAddController&) = delete;

    // ---- The queue and the run ----
    // Queued once: a result already queued or being added is ignored.
    void addToQueue(const CBSearchResult::Ptr& result) override;
    // With nothing queued the user is told; else the sheet shows and the first result starts in a later turn.
    void startAdding();
    // Takes the next queued result and starts it in a later turn; false when the queue is empty.
    bool addNext() override;
    // The sheet's Cancel: the queue is emptied, the request in flight stopped, the sheet taken down.
    void cancel();
    bool isRunning() const { return running_; }

    // ---- What the sheet shows ----
    double oneItemProgress() const { return oneItemProgress_; }
    double allItemsProgress() const { return allItemsProgress_; }
    const std::string& oneItemValue() const { return oneItemValue_; }
    const std::string& allItemsValue() const { return allItemsValue_; }
    int64_t totalAdds() const { return totalAdds_; }
    int64_t itemProcessed() const { return itemProcessed_; }
    bool shouldStop() const { return shouldStop_; }
    const CBSearchResult::Ptr& currentResult() const { return currentResult_; }
    size_t queuedCount() const { return searchResults_.size(); }

    // ---- Set by the document each time it opens the add window ----
    bool doNotOpenEditScreen() const { return doNotOpenEditScreen_; }
    void setDoNotOpenEditScreen(bool on) { doNotOpenEditScreen_ = on; }
    bool doNotCloseScreen() const { return doNotCloseScreen_; }
    void setDoNotCloseScreen(bool on) { doNotCloseScreen_ = on; }

    // CBSearchResultProgressDelegate
    void didFinishDownloading(const std::shared_ptr<CBSearchResultMovieOnline>& result) override;
    void setOneItemValue(const std::string& text) override;
    void setOneItemProgress(double progress) override;

    // CBSearchDelegate: the details request of the current result.
    void searchDidStartSearching(const std::string& description, const std::shared_ptr<CBSearch>& search) override;
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) override {}
    bool wantsProgress() const override { return true; }
    void searchDidUpdate(double progress) override { setOneItemProgress(progress); }

private:
    void scheduleCurrentResult();
    void addCurrentResult();
    // Its downloaded images are checked on a worker before the insert on the main queue, which then does not
    // decode them again; then resultIsReady.
    void checkImagesAhead(const std::shared_ptr<CBSearchResultMovieOnline>& result);
    // The current result's images are done: a box set fetches its image addresses first, then the insert.
    void resultIsReady(const CBSearchResult::Ptr& result);
    void insert(const CBSearchResult::Ptr& result);
    // The current result is done (added or not): the next one, else the end of the run.
    void goOn();
    void finishRun();
    // Saves the item just added; a failure is told (once a run) and the changes stay pending.
    void saveAddedItem(CBDocument& document);
    // The added items that lack pictures, told once at the end of a run (also a cancelled one).
    void notePicturesNotSaved(const CBSearchResult& result);
    void tellPicturesNotSaved();
    void stopFetching();
    void changed();
    std::shared_ptr<CBDocument> document() const { return document_.lock(); }

    CBAddWindow& window_;
    std::weak_ptr<CBDocument> document_;
    std::deque<CBSearchResult::Ptr> searchResults_;
    double oneItemProgress_ = 0;
    double allItemsProgress_ = 0;
    std::string oneItemValue_ = "Idle";
    std::string allItemsValue_ = "Idle";
    bool shouldStop_ = false;
    bool saveFailureTold_ = false;
    bool running_ = false;
    int64_t totalAdds_ = 0;
    int64_t itemProcessed_ = 0;
    CBSearchResult::Ptr currentResult_;
    bool doNotOpenEditScreen_ = false;
    bool doNotCloseScreen_ = false;
    // Box-set images fetched for this run; the insert's cover downloads answer from it.
    std::shared_ptr<CBCachedCoverDownloader> imageCache_;
    std::shared_ptr<CBImagePrefetch> imagePrefetch_;
    // What the run's added items lack, in the order they were added.
    std::vector<CBSearchResult::MissingImage> picturesNotSaved_;
    // One result's image checks at a time, in the run's order.
    std::unique_ptr<platform::OperationQueue> imageChecks_;
};

}  // namespace trovex
