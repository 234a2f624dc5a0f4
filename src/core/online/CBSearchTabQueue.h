#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/online/CBSearchTab.h"

namespace trovex {

// A search tab with a queue of requests above its outline. With the queue shown the search button queues the
// criteria and the user runs the queue; with it hidden the button runs the request at once. One request runs
// at a time; a queued request keeps its own results.
class CBSearchTabQueue : public CBSearchTab {
public:
    explicit CBSearchTabQueue(CBSearchTabHost& host);

    // ---- The queue ----
    const std::vector<std::shared_ptr<CBSearch>>& searchQueue() const { return queue_; }
    int64_t searchQueueCount() const { return static_cast<int64_t>(queue_.size()); }
    bool searchAllHidden() const { return searchAllHidden_; }
    const std::string& searchButtonTitle() const { return searchButtonTitle_; }
    void showQueue();
    void hideQueue();
    void toggleQueue();
    // The divider between the queue and the outline moved: a queue pane dragged shut is single-search mode,
    // one dragged open is queue mode, as with the toggle, but the rows shown stay.
    void splitViewDidResizeSubviews(double queuePaneHeight);
    // At an opening: the queue shown or hidden as kSearchPreferencesShowQueue remembers it (1 shown), once; the
    // key goes.
    void applyRememberedQueueVisibility();
    // Queues one request; false (debug line "Search already in queue") for a duplicate.
    virtual bool addSearch(const std::string& title, const std::string& barcode, const std::string& imdb) = 0;
    // More than one barcode, or the queue shown: the queue opens and each is queued; one barcode with the
    // queue hidden is searched at once.
    virtual void processBarcodes(const std::vector<std::string>& barcodes);

    // ---- Running the queue ----
    void searchAll();
    void searchSelected();
    void searchItems(const std::vector<std::shared_ptr<CBSearch>>& searches);
    bool performSearchAll() const { return performSearchAll_; }
    bool performSearchSelected() const { return performSearchSelected_; }

    // ---- Adding ----
    void addSelected() override;
    void addSelectedSearches();
    void addAll();
    bool addNextSearch() override;
    void removeLastSearch(const std::shared_ptr<CBSearch>& search) override;
    // The Delete key of the queue table: only while the table has the focus.
    void removeSearch();
    void removeAddedSearches();
    void resetSearch();
    void resetAllSearches();
    // The queue menu's Add Selected: every selected request has results, one of them checked at the top level
    // (also with nothing selected).
    bool canAddSelectedSearches() const;
    // Edit Criteria: exactly one queued request selected, one whose criteria can change.
    bool canEditSearchCriteria() const;
    // Queue rows are chosen by hand only while no request runs.
    bool queueRowsSelectable() const { return !isSearching(); }

    // ---- The queue table's selection ----
    std::shared_ptr<CBSearch> selectedSearch() const override;
    void queueSelectionDidChange();
    void setSelectedSearchAndRow(const std::shared_ptr<CBSearch>& search);
    bool isAddingAll() const { return isAddingAll_; }

    // ---- Requests ----
    void searchDidStart(const std::shared_ptr<CBSearch>& search) override;
    // A row's details or editions fetched while a queued request is on its way (a result looked at during a
    // run) report to their row; the request stays the tab's, so that its answer moves the run on.
    void setTheSearch(const std::shared_ptr<CBSearch>& search) override;
    // The add window passes a start on when it is this tab's request.
    void searchDidStartSearching();
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) override;
    void cancelSearching();

    // ---- Persistence: the "_searches" archive, read once per window ----
    [[nodiscard]] bool saveSearchQueue(std::string* reason) override;
    void restoreSearchQueue() override;

    void addWindowWillClose() override;
    std::string placeholderText(const std::string& column) const override;
    // The queue's own rule: one child, and a request that matched exactly.
    bool choosesFirstChildOnExpand(const CBSearchResult& item) const override;

protected:
    // The tab starts with its queue shown, in "Add To Queue" mode.
    void startWithQueueShown();
    void appendToQueue(std::shared_ptr<CBSearch> search);
    void setSearchButtonTitle(std::string title);
    // The queue's search that is about to run, or is run, by itself.
    void startSingleSearch(const std::shared_ptr<CBSearch>& search);
    virtual void openSubmissionWindowWithSearch(const std::shared_ptr<CBSearch>& search) {}
    bool parentAddFirst_ = true;

private:
    std::vector<std::shared_ptr<CBSearch>> selectedQueued() const;
    void handOverChecked(const std::shared_ptr<CBSearch>& search);

    std::vector<std::shared_ptr<CBSearch>> queue_;
    std::string searchButtonTitle_ = "Search KWO Core";
    bool searchAllHidden_ = true;
    std::optional<std::vector<std::shared_ptr<CBSearch>>> selectedSearches_;
    bool performSearchSelected_ = false;
    bool performSearchAll_ = false;
    bool isAddingAll_ = false;
    int64_t firstSelectedRowBeforeAdding_ = -1;
    bool restoringQueue_ = false;
    bool queueRestored_ = false;
};

}  // namespace trovex
