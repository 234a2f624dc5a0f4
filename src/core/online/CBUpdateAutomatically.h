#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBSearchResult.h"
#include "core/online/CBSearch.h"

namespace trovex {

class CBDocument;
class CBImagePrefetch;
class CBCachedCoverDownloader;

// What an update run asks of its progress window. The window layer implements it; tests record it.
class CBUpdateProgressView {
public:
    virtual ~CBUpdateProgressView() = default;
    // A shown value changed (read them from the controller).
    virtual void progressChanged() {}
    // The run is over: the window goes (and then calls the controller's windowWillClose).
    virtual void closeWindow() = 0;
};

// The update from the on-line database: runs a queue of update searches one at a time, lets each merge its
// answer into its item, counts the items that changed, saves the document and reports the count. Before a
// merge the images its details name are fetched asynchronously into a cache, so the merge itself waits for no
// network; each merged item is saved in a turn of its own while the next search runs. Main thread only; hold it through std::shared_ptr (searches keep it as a weak delegate).
class CBUpdateAutomatically : public CBSearchDelegate, public std::enable_shared_from_this<CBUpdateAutomatically> {
public:
    CBUpdateAutomatically();
    ~CBUpdateAutomatically() override;

    void setView(CBUpdateProgressView* view) { view_ = view; }
    CBDocument* rootDocument() const { return rootDocument_; }
    void setRootDocument(CBDocument* document) { rootDocument_ = document; }

    // ---- The queue and the run ----
    void addToSearchQueue(const std::shared_ptr<CBSearch>& search);
    void startSearching();
    // Stop: the running search still merges, no further one starts, the report follows.
    void cancel();
    void setStatusMessage(const std::string& text);
    // Every queued search clears its result selection.
    void removeAddedSearches();
    // The window is closing: the document is saved again, its proxies reset and the outline reloaded.
    void windowWillClose();
    bool isRunning() const { return running_; }

    // ---- Shown values ----
    const std::deque<std::shared_ptr<CBSearch>>& searches() const { return searches_; }
    int64_t totalSearches() const { return totalSearches_; }
    bool shouldStop() const { return shouldStop_; }
    int64_t itemsProcessed() const { return itemsProcessed_; }
    int64_t itemsUpdated() const { return itemsUpdated_; }
    const std::shared_ptr<CBSearch>& currentSearch() const { return currentSearch_; }
    bool showIndicator() const { return showIndicator_; }
    bool showStatus() const { return showStatus_; }
    bool isSpinning() const { return isSpinning_; }
    const std::string& statusValue() const { return statusValue_; }
    const std::string& oneItemValue() const { return oneItemValue_; }
    double oneItemProgress() const { return oneItemProgress_; }
    const std::string& allItemsValue() const { return allItemsValue_; }
    double allItemsProgress() const { return allItemsProgress_; }

    // "%ld Item%@ retrieved" / "%ld item%@ updated successfully.": nothing for 1, "s" otherwise.
    static std::string pluralS(int64_t count) { return count == 1 ? "" : "s"; }

    // CBSearchDelegate
    void searchDidStartSearching(const std::string& description, const std::shared_ptr<CBSearch>& search) override;
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) override;

protected:
    // ---- Steps the IMDb window shows in its own way ----
    virtual void showRunStarting();
    virtual void showNextSearch();
    virtual void showSearchStarted(const std::string& description, const CBSearch& search);
    // A search ended with a failure code: its text, then the run ends with the report.
    virtual void showFailure(const std::string& text);
    virtual void showUpdating();
    virtual void showErrorTitle(const std::string& title);
    // After the merge: the counters and the run line.
    virtual void countMerged(CBSearch& search);
    virtual void resetCounters();
    // The report's title and text.
    virtual std::pair<std::string, std::string> reportTexts() const;
    virtual bool shouldRefreshDetailsAfterReport() const { return itemsUpdated_ > 0; }

    void changed();

    std::string statusValue_ = "Idle";
    std::string oneItemValue_ = "Initializing";
    double oneItemProgress_ = 0;
    std::string allItemsValue_ = "Initializing";
    double allItemsProgress_ = 0;
    int64_t totalSearches_ = 0;
    int64_t itemsProcessed_ = 0;
    int64_t itemsUpdated_ = 0;
    // Why a search stopped the run before its end; the report says so instead of "up to date".
    std::optional<std::string> runFailure_;
    // The pictures the merged items did not get, and why; the report lists them.
    std::vector<CBSearchResult::MissingImage> picturesNotStored_;
    std::deque<std::shared_ptr<CBSearch>> searches_;

private:
    bool searchNext();
    void merge(const std::shared_ptr<CBSearch>& search);
    void mergeDone(const std::shared_ptr<CBSearch>& search);
    // The items merged so far are saved; the run's closing save then has little left to write.
    void saveMerged();
    // Saves, resets the proxies, reloads the outline; with the report an alert first; then the window goes.
    void saveAndClose(bool withReport);
    void saveAndReload();
    void closeView();

    CBUpdateProgressView* view_ = nullptr;
    CBDocument* rootDocument_ = nullptr;
    std::shared_ptr<CBSearch> currentSearch_;
    std::shared_ptr<CBCachedCoverDownloader> imageCache_;
    std::shared_ptr<CBImagePrefetch> prefetch_;
    bool shouldStop_ = false;
    bool saveEachMerge_ = true;
    bool saveFailureTold_ = false;
    bool running_ = false;
    bool closed_ = false;
    bool showIndicator_ = false;
    bool showStatus_ = false;
    bool isSpinning_ = false;
};

}  // namespace trovex
