#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/browse/CBDetailsView.h"
#include "core/browse/CBTemplateManager.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBSearchResultMovieOnline.h"

namespace trovex {

class CBCachedCoverDownloader;
class CBDocument;
class CBImagePrefetch;
class CBURLDownload;

// What the link window's controller asks of its window. The window layer implements it; tests record it.
class CBLinkWindowView {
public:
    virtual ~CBLinkWindowView() = default;
    // The items table's rows changed.
    virtual void reloadSearches() = 0;
    virtual void selectSearchRow(size_t row) = 0;
    virtual std::vector<size_t> selectedSearchRows() const = 0;
    // The results outline's rows changed.
    virtual void reloadResults() = 0;
    virtual void showLocalPage(const CBDetailsPage& page) = 0;
    virtual void showResultPage(const CBDetailsPage& page) = 0;
    // Buttons, status line and labels.
    virtual void stateChanged() = 0;
    // The missing-barcode window for the search, modal; its return code (1 submitted).
    virtual int64_t runSubmissionWindow(const std::shared_ptr<CBSearchMovie>& search) = 0;
    // Ends the window: 1 when nothing is left to link or update, 0 when cancelled.
    virtual void endWindow(int64_t returnCode) = 0;
};

// The link window without its window: one link search per unlinked item, batch searches, the candidates of
// the selected item with a single check, linking (and in link-and-update mode the update queue that fills each
// linked item from its details, one request at a time), the missing-barcode submission of a barcode nobody
// knows, and the texts and button states the window shows. Main thread only; hold it through std::shared_ptr.
class CBLinkWindowController : public CBSearchDelegate,
                               public CBSearchResultOwner,
                               public std::enable_shared_from_this<CBLinkWindowController> {
public:
    struct Buttons {
        bool search = true;
        bool skip = true;
        bool link = false;
        bool linkAll = false;
        bool stop = false;
        std::string searchAllTitle = "Search All";
    };

    explicit CBLinkWindowController(CBDocument* document);
    ~CBLinkWindowController() override;

    void setView(CBLinkWindowView* view) { view_ = view; }
    CBDocument* document() const { return document_; }

    // ---- Opening ----
    void addToSearchQueue(const std::shared_ptr<CBSearch>& search) { searches_.push_back(search); }
    void setShouldLinkAndUpdate(bool on) { shouldLinkAndUpdate_ = on; }
    bool shouldLinkAndUpdate() const { return shouldLinkAndUpdate_; }
    // Add-files mode: the add-files window is open (its updates fetch details but change no field).
    bool addFilesMode() const;
    std::string windowTitle() const;
    std::string linkButtonTitle() const;
    void autoSelectSearch(int64_t startIndex = 0);

    // ---- Commands ----
    void searchSelected();
    void searchAll();
    void stopAction() { shouldStop_ = true; }
    void skipSelected();
    void linkSelected();
    void linkAll();
    void removeSelected();
    void resetSelected();
    void cancel();
    // A row of the items table was chosen (by click or selection change).
    void searchSelectionChanged();
    void searchDoubleClicked(size_t row);
    // The outline's selection: the row becomes the single checked candidate.
    void checkResult(const CBSearchResult::Ptr& row);
    // A click in the outline: the clicked candidate (none for a click beside the rows) is shown in the result
    // pane, without fetching its details.
    void resultClicked(const CBSearchResult::Ptr& row);
    // A double click on a candidate: its details are fetched and shown.
    void resultDoubleClicked(const CBSearchResult::Ptr& row);
    // A click on a link in a pane: the image inside the link is looked up in the page the pane shows.
    void linkClicked(const std::string& address, bool resultPane);
    // The same with the clicked link's image given.
    void paneLinkClicked(const std::string& link, const std::string& image, bool resultPane);
    // A link of either pane that asks for a window of its own.
    void newWindowRequested(const std::string& address);
    // The local file the item's own preview may load for an address: the template's files and the item's own
    // images; nullopt for anything else.
    std::optional<std::string> localPaneFile(std::string_view address) const;
    bool isDownloadingCover() const { return isDownloadingCover_; }
    // Template choice: the variant becomes the preview template (and the user's default); the search form
    // refreshes the item's own preview, the result form the candidate's, the plain form both.
    void didSelectSearchTemplate(std::shared_ptr<const CBTemplateSubItem> variant);
    void didSelectResultTemplate(std::shared_ptr<const CBTemplateSubItem> variant);
    void didSelectTemplate(std::shared_ptr<const CBTemplateSubItem> variant);
    // The context menu of both panes: the view templates, the current one ticked.
    std::vector<CBTemplateMenuItem> templateMenuItems() const;
    // Linking the selected rows needs a result list on show; every other command is always there.
    bool validateMenuItem(std::string_view action) const;
    // Criteria panel: the values to fill it with, and its OK (true when the search changed and was reset).
    std::pair<std::string, std::string> searchCriteria() const;
    bool updateSearchCriteria(const std::string& title, const std::string& barcode);
    void reportErrorToCore();
    void reportMissingResults();

    // ---- What the window shows ----
    const std::vector<std::shared_ptr<CBSearch>>& searches() const { return searches_; }
    const std::vector<std::shared_ptr<CBSearch>>& selectedSearches() const { return selectedSearches_; }
    const std::vector<std::shared_ptr<CBSearch>>& searchesForUpdate() const { return searchesForUpdate_; }
    const CBSearchResult::List& shownResults() const { return searchResults_; }
    const std::shared_ptr<CBSearch>& selectedSearch() const { return selectedSearch_; }
    const CBSearchResult::Ptr& selectedSearchResult() const { return selectedSearchResult_; }
    // The items table's cell: "Title", "Barcode" or "Matches".
    std::string searchCellText(size_t row, const std::string& column) const;
    // The outline's rows under a row (null: the top; the placeholder row is a null result).
    CBSearchResult::List rowsUnder(const CBSearchResult* parent) const;
    std::string resultCellText(const CBSearchResult* row, const std::string& column) const;
    bool resultChecked(const CBSearchResult* row) const;
    // Before a row expands: its editions are asked for once.
    void willExpand(const CBSearchResult::Ptr& row);
    Buttons buttons() const;
    bool isLinkable(const std::shared_ptr<CBSearch>& search) const;
    std::shared_ptr<CBSearch> firstLinkableSearch() const;
    bool showMissingSearchLabel() const { return showMissingSearchLabel_; }
    bool showPreviewLabel() const { return showPreviewLabel_; }
    const std::string& statusValue() const { return statusValue_; }
    bool showStatus() const { return showStatus_; }
    bool isSpinning() const { return isSpinning_; }
    bool isSearching() const { return isSearching_; }
    bool isBatchSearching() const { return searching_; }

    // ---- Linking and updating ----
    // Links the search's item to its checked candidate and saves; in link-and-update mode the update follows.
    bool linkSearch(const std::shared_ptr<CBSearch>& search);
    void linkSearches();

    // CBSearchDelegate
    void searchDidStartSearching(const std::string& description, const std::shared_ptr<CBSearch>& search) override;
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) override;
    bool isLinkWindow() const override { return true; }

    // CBSearchResultOwner
    void reloadOutlineviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>& item,
                                  bool clearSelectedItem) override;

private:
    // A details request of the window: the result it is for and, for an update, the search it links.
    struct Fetch {
        std::shared_ptr<CBSearch> request;
        CBSearchResult::Ptr result;
        std::shared_ptr<CBSearch> search;
    };

    std::shared_ptr<CBSearch> searchAtRow(size_t row) const;
    std::vector<std::shared_ptr<CBSearch>> searchesOfSelectedRows() const;
    void selectSearch(const std::shared_ptr<CBSearch>& search);
    void loadSearchResultsFromSelectedSearch();
    void searchNextUnsearched();
    void startSearchFor(const std::shared_ptr<CBSearch>& search);
    void removeFromSearchQueue(const std::shared_ptr<CBSearch>& search);
    void linkSearchFinished(const std::shared_ptr<CBSearch>& search, int32_t returnCode);
    void updateFetchFinished(int32_t returnCode);
    void updateFetchDone();
    // Updates the item from the result once the pictures its details name are fetched off the main thread, so a
    // slow picture host never freezes the window; then runs next.
    void updateWithImagesFetched(const std::shared_ptr<CBSearch>& search, const CBSearchResult::Ptr& source,
                                 std::function<void()> next);
    void previewFetchFinished(int32_t returnCode);
    void closingStep();
    void missingBarcodeTrigger(const std::shared_ptr<CBSearch>& search);
    void openSubmissionWindowWithSearch(const std::shared_ptr<CBSearch>& search);
    void updateLinkedSearch(const std::shared_ptr<CBSearch>& search, const CBSearchResult::Ptr& result);
    void applyUpdate(const std::shared_ptr<CBSearch>& search, const CBSearchResult::Ptr& result);
    void searchNextUnsearchedForUpdate();
    // Starts the details request of the result; the record tells its reply from the other kind's.
    void startFetch(Fetch& fetch, const CBSearchResult::Ptr& result, const std::shared_ptr<CBSearch>& search);
    void showLocalPreview();
    void showSelectedResultPreview(bool fetch);
    void chooseTemplate(std::shared_ptr<const CBTemplateSubItem> variant);
    void openLocalImage(const std::string& image);
    void downloadCover(const std::string& image, const std::string& kind);
    void coverDownloadFinished(CBURLDownload& download, const std::optional<std::string>& path);
    void saveContext();
    void setStatus(const std::string& text);
    void changed();
    void commit();
    CBSearchResult::Ptr messageResult(int32_t returnCode) const;

    CBDocument* document_;
    CBLinkWindowView* view_ = nullptr;
    std::vector<std::shared_ptr<CBSearch>> searches_;
    std::vector<std::shared_ptr<CBSearch>> selectedSearches_;
    std::vector<std::shared_ptr<CBSearch>> searchesForUpdate_;
    CBSearchResult::List searchResults_;
    std::shared_ptr<CBSearch> selectedSearch_;
    CBSearchResult::Ptr selectedSearchResult_;
    Fetch updateFetch_;
    Fetch previewFetch_;
    bool shouldStop_ = false;
    bool searching_ = false;
    bool isSearching_ = false;
    bool shouldLinkAndUpdate_ = false;
    bool windowJustOpened_ = true;
    bool showStatus_ = false;
    bool isSpinning_ = false;
    bool showMissingSearchLabel_ = false;
    bool showPreviewLabel_ = false;
    bool ended_ = false;
    bool saveFailureTold_ = false;
    bool isDownloadingCover_ = false;
    std::string statusValue_;
    std::shared_ptr<CBURLDownload> coverDownload_;
    // Updates waiting for their pictures; OK ends the window once they are applied.
    struct PendingUpdate {
        uint64_t id = 0;
        std::shared_ptr<CBImagePrefetch> prefetch;
        std::function<void()> merge;
    };
    std::vector<PendingUpdate> pendingUpdates_;
    uint64_t lastUpdateID_ = 0;
    std::shared_ptr<CBCachedCoverDownloader> imageCache_;
    bool commitWhenUpdated_ = false;
    // The shown pages: the image inside each of their links, and the local page's folder.
    std::map<std::string, std::string> localImages_;
    std::map<std::string, std::string> resultImages_;
    std::string localFolder_;
};

}  // namespace trovex
