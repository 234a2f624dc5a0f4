#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/CBDetailsView.h"
#include "core/browse/CBTemplateManager.h"
#include "core/online/CBSearchResultMovieOnline.h"
#include "platform/PropertyList.h"

namespace trovex {

class CBDocument;
class CBSearch;
class CBSearchMovie;

// What a tab asks of its add window: the status line, the search callbacks' delegate, the add pipeline, the
// add buttons and closing.
class CBSearchTabHost : public CBSearchResultStatusDisplay {
public:
    virtual void setShowIndicator(bool show) = 0;
    // The delegate of the tabs' searches (the window passes their callbacks on to the tab that started them).
    virtual std::shared_ptr<CBSearchDelegate> searchDelegate() = 0;
    virtual void addToQueue(const CBSearchResult::Ptr& result) = 0;
    virtual void startAdding() = 0;
    // The tab's rows or selection changed ("resultsSelectionChanged"); the queue tab showed another search
    // ("queueResultsSelectionChanged").
    virtual void resultsSelectionChanged() = 0;
    virtual void queueResultsSelectionChanged() {}
    virtual CBDocument* document() const = 0;
    // Closes the add window (before the account sheet opens, or after a submitted barcode's movie was added).
    virtual void closeAddWindow() {}
    // The missing-barcode window for a request that found nothing, modal; its return code (1 submitted). A host
    // without that window submits nothing (logged, 0).
    virtual int64_t runSubmissionWindow(const std::shared_ptr<CBSearchMovie>& search);
};

// The tab's outline, preview and queue table as the tab drives them. Rows are results; the placeholder row is
// a null result.
class CBSearchTabView {
public:
    virtual ~CBSearchTabView() = default;
    // Reloads every row and scrolls to the top.
    virtual void reloadOutline() = 0;
    // One row and its children changed.
    virtual void reloadItem(const CBSearchResult* item) = 0;
    // The row the user clicked (the current mouse action); null when none.
    virtual CBSearchResult::Ptr clickedItem() const = 0;
    virtual std::vector<CBSearchResult::Ptr> selectedItems() const = 0;
    virtual size_t selectedRowCount() const = 0;
    virtual void selectItem(const CBSearchResult::Ptr& item) = 0;
    virtual void expandItem(const CBSearchResult::Ptr& item) = 0;
    virtual void showPreviewPage(const CBDetailsPage& page) = 0;
    // The outline's busy display (a retry's indicator) ends.
    virtual void outlineBusyEnded() {}
    // The outline's context menu offers its items only while the selected result has children.
    virtual void setMenuEnabled(bool enabled) {}
    // ---- The queue table (queue tabs) ----
    virtual void reloadQueue() {}
    virtual std::vector<size_t> selectedQueueRows() const { return {}; }
    virtual void selectQueueRows(const std::vector<size_t>& rows) {}
    virtual bool queueHasFocus() const { return false; }
    // The queue pane shown or hidden, and the search button's title, changed.
    virtual void queueModeChanged() {}
};

// One pane of the add window: the result outline of its last request, the preview of the selected result and
// the hand-over of checked results to the add pipeline. Subclasses start the requests (performSearch). Main
// thread; hold it through std::shared_ptr (results keep a weak link to their owner).
class CBSearchTab : public CBSearchResultOwner, public std::enable_shared_from_this<CBSearchTab> {
public:
    explicit CBSearchTab(CBSearchTabHost& host);
    ~CBSearchTab() override;

    void setView(CBSearchTabView* view) { view_ = view; }
    CBSearchTabView* view() const { return view_; }
    CBSearchTabHost& host() const { return host_; }
    // The tab's name in its archive files ("MovieSearchController").
    virtual std::string tabName() const = 0;

    // ---- Commands ----
    virtual void performSearch();
    virtual std::shared_ptr<CBSearch> selectedSearch() const { return theSearch_; }
    // The add window opens: the empty preview, an empty list.
    virtual void configure();
    virtual void didSelectTab() {}
    virtual void addWindowWillClose();
    virtual void removeLastSearch(const std::shared_ptr<CBSearch>& search);
    virtual void addSelected();
    // The add pipeline is done; false: no further request was started.
    virtual bool addNextSearch() { return false; }
    // Hands the checked results (or, with none, the selected row's) to the add pipeline and starts it.
    void addResults(const CBSearchResult::List& results);

    // ---- A request of the tab ----
    void searchDidStart(const std::shared_ptr<CBSearch>& search) override;
    virtual void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode);

    // ---- The outline ----
    // Top-level rows (the placeholder when the list is empty) or a result's children.
    CBSearchResult::List rowsUnder(const CBSearchResult* parent) const;
    bool isExpandable(const CBSearchResult* item) const;
    // The placeholder row's text of a column, and whether its check box shows checked.
    virtual std::string placeholderText(const std::string& column) const;
    bool placeholderChecked() const;
    // A row's text of a column: title, details, error messages.
    std::string cellText(const CBSearchResult& item, const std::string& column) const;
    static int64_t badgeValue(const CBSearchResult& item);
    void reloadOutlineView();
    void filterResult(CBSearchResult& result) const;
    // Opens the clicked row, else the first checked result, else the selected row: its details are fetched
    // or its preview shown.
    void doubleClicked();
    // Fetches the result's details (its preview follows when they arrive) or shows its preview now.
    void openResult(const CBSearchResult::Ptr& row);
    static CBSearchResult::Ptr firstCheckedResult(const CBSearchResult::List& results);
    // The outline's selection changed.
    void selectionDidChange();
    // Before a row expands, and after.
    virtual void willExpand(const CBSearchResult::Ptr& item);
    void didExpand(const CBSearchResult::Ptr& item);
    // Whether the lone top-level row, just expanded, has its first child chosen: one child, or a request that
    // matched exactly.
    virtual bool choosesFirstChildOnExpand(const CBSearchResult& item) const;
    // The check box of a row was toggled by the user.
    void toggleChecked(const CBSearchResult::Ptr& item);
    // A column header click: ascending the first time, then flipping; children keep their order.
    void sortByColumn(const std::string& column);
    static bool mayMoveColumn(int64_t from, int64_t to) { return from > 1 && to > 1; }

    // ---- Preview ----
    void showPreviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>& item) override;
    void showPreview(const CBSearchResult* item);
    // The preview's context menu: the preview templates, the one in the user defaults ticked, then "Find Cover
    // Image" (action "searchImages:").
    std::vector<CBTemplateMenuItem> previewMenuItems() const;
    // A template chosen in that menu becomes the preview template and the user defaults' choice; the selected
    // result's preview is shown again with it.
    void didSelectTemplate(std::shared_ptr<const CBTemplateSubItem> variant);

    // ---- Persistence (the application folder) ----
    // False, with the reason, when a file could not be written (logged; telling the person is the caller's).
    // Files that could not be read when they were restored are not written (archivesLeftUnread): false, with why.
    [[nodiscard]] virtual bool saveSearchQueue(std::string* reason);
    virtual void restoreSearchQueue();
    // Why the files restoreSearchQueue read could not be read (they are there, but a read failed: a disk error,
    // no permission); nullopt when they were read or are not there. Such files may hold the person's searches:
    // they are left as they are, never written over by what this tab holds. Telling the person is the caller's.
    const std::optional<std::string>& archivesLeftUnread() const { return archivesLeftUnread_; }

    // ---- CBSearchResultOwner ----
    void reloadOutlineviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>& item,
                                  bool clearSelectedItem) override;
    bool hasSearchButton() const override { return true; }
    void setEnableSearchButton(bool enabled) override { enableSearchButton_ = enabled; }
    CBSearchResultStatusDisplay* addController() override { return &host_; }
    void setTheSearch(const std::shared_ptr<CBSearch>& search) override { theSearch_ = search; }

    // ---- Fields ----
    const std::shared_ptr<CBSearch>& theSearch() const { return theSearch_; }
    const CBSearchResult::List& searchResults() const { return searchResults_; }
    void setSearchResults(CBSearchResult::List results) { searchResults_ = std::move(results); }
    virtual const CBSearchResult::List& unfilteredResults() const { return unfilteredResults_; }
    void setUnfilteredResults(CBSearchResult::List results) { unfilteredResults_ = std::move(results); }
    const CBSearchResult::Ptr& selectedSearchResult() const { return selectedSearchResult_; }
    bool enableSearchButton() const { return enableSearchButton_; }
    bool isSearching() const { return isSearching_; }
    bool isDownloadingCover() const { return isDownloadingCover_; }
    void setIsDownloadingCover(bool on) { isDownloadingCover_ = on; }
    bool shouldShowSubmissionPanel() const { return shouldShowSubmissionPanel_; }

    // "%@/%@_<suffix>.kwo" in the application folder; nullopt without one.
    std::optional<std::string> archivePath(const std::string& suffix) const;

protected:
    // Hooks: the list shown after a finish, what a top-level row counts in the status, after each new list,
    // and the preview text of a result that cannot be previewed.
    virtual CBSearchResult::List addMoreResults(const CBSearchResult::List& results) { return results; }
    virtual int64_t getResultCount(const CBSearchResult& result) const { return 1; }
    virtual void updateFilteredResults() {}
    virtual std::string addNoResultsPreviewText(const CBSearchResult* result) const { return ""; }
    // An error reply of the service in the message window; answers the window's code (4: the account link of a
    // refused login was followed).
    int32_t popupURLMessageForCoreErrorResult(const CBSearchResult& result);
    // The message window for the error row; following its account link closes the window for the account sheet.
    void showCoreErrorMessage(const CBSearchResult& result);
    // With nothing handed over: the selected row, unless it shows no check box.
    void handOverSelectedRow();
    // One error row for a failed request.
    CBSearchResult::Ptr makeErrorRow(const std::shared_ptr<CBSearch>& search, int32_t code, const std::string& message,
                                     bool errorReply);
    void setTheSearchOnly(std::shared_ptr<CBSearch> search) { theSearch_ = std::move(search); }
    void setIsSearching(bool on) { isSearching_ = on; }
    void setOwnerOfAll(const CBSearchResult::List& results);
    void setSelectedSearchResult(CBSearchResult::Ptr result) { selectedSearchResult_ = std::move(result); }
    static platform::Value archiveOfResults(const CBSearchResult::List& results);
    static CBSearchResult::List resultsOfArchive(const platform::Value& archive);
    static platform::Value archiveOfSearch(const std::shared_ptr<CBSearch>& search);
    // The search an archive holds (null for an archive of nothing), reporting to delegate.
    static std::shared_ptr<CBSearch> searchOfArchive(const platform::Value& archive,
                                                     const std::shared_ptr<CBSearchDelegate>& delegate);

private:
    CBSearchTabHost& host_;
    CBSearchTabView* view_ = nullptr;
    CBSearchResult::Ptr selectedSearchResult_;
    std::shared_ptr<CBSearch> theSearch_;
    // The request of the last error row.
    std::shared_ptr<CBSearch> failedSearch_;
    bool enableSearchButton_ = true;
    bool isSearching_ = false;
    CBSearchResult::List searchResults_;
    CBSearchResult::List unfilteredResults_;
    bool shouldShowSubmissionPanel_ = false;
    bool isDownloadingCover_ = false;
    std::map<std::string, bool> lastSorts_;
    // A row opened while it was busy fetching its editions: it opens once that fetch has reported.
    std::weak_ptr<CBSearchResult> pendingOpen_;
    // The row whose lone child was chosen on its expansion: the outline expands it again after every reload, and
    // that must not choose the child again over what the person chose since.
    std::weak_ptr<CBSearchResult> autoExpanded_;
    // A row expanded while it was busy fetching its details: its editions are asked for once they are in.
    std::weak_ptr<CBSearchResult> pendingExpand_;

protected:
    void expandWhenFetched(const CBSearchResult::Ptr& item) { pendingExpand_ = item; }
    // Notes what a restore's reads found: the reason of the first that failed to read, else none.
    void noteArchiveReads(std::initializer_list<const platform::PropertyList::ReadResult*> reads);
    // Whether the files are left unread; then, with why, when reason is given.
    bool keptUnwritten(std::string* reason) const;

private:
    std::optional<std::string> archivesLeftUnread_;
};

// The search status of a finished request: "%ld Result%@" over the countable rows, else its error message,
// else "No Results".
std::string searchStatusText(int64_t count, const std::string& errorMessage);
// The error row's message for a failed request's code.
std::string failedSearchMessage(int32_t code);

}  // namespace trovex
