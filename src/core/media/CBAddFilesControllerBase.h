#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/media/CBAddFilesItem.h"
#include "core/media/CBMediaFolderWalk.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBCollectible;
class CBDocument;

// What the add-or-link files window shows; the window layer implements it, tests record it.
class CBAddFilesView {
public:
    virtual ~CBAddFilesView() = default;
    virtual void reloadList() = 0;
    virtual void setExpanded(bool expanded) = 0;
    // The selected rows of the file list, in row order.
    virtual std::vector<CBAddFilesItem*> selectedRows() const = 0;
    virtual void deselectAll() = 0;
    // Buttons, counts and the unreadable-folder note are read from the controller again.
    virtual void updateButtons() = 0;
    virtual void showLinkingWindow(bool shown) = 0;
    virtual void reloadLinkingTable() = 0;
    virtual std::optional<size_t> selectedLinkingRow() const = 0;
    virtual void setSearchText(const std::string& text) = 0;
    virtual void showEpisodeLinkingWindow(bool shown) = 0;
    virtual void reloadEpisodeTables() = 0;
    virtual void selectEpisodeFileRows(const std::vector<size_t>& rows) = 0;
    virtual void closeWindow() = 0;
};

// A scan of the chosen folder on a worker thread: the walk and the test of every entry run there, the window
// polls the progress and hands the finished scan back to the controller on the main thread.
class CBAddFilesScan {
public:
    struct Outcome {
        std::vector<CBAddFilesItem::Ptr> items;
        std::vector<std::string> unreadableFolders;
        std::vector<std::string> tooDeepFolders;
        bool cancelled = false;
    };
    struct Progress {
        int64_t count = 0;  // entries directly in the folder seen so far
        int64_t total = 0;  // entries directly in the folder
        std::string entry;  // the last of them
    };
    using Work = std::function<Outcome(const std::atomic<bool>& cancel, CBAddFilesScan& scan)>;

    explicit CBAddFilesScan(Work work);
    ~CBAddFilesScan();  // cancels and waits
    CBAddFilesScan(const CBAddFilesScan&) = delete;
    CBAddFilesScan& operator=(const CBAddFilesScan&) = delete;

    void cancel() { cancel_.store(true); }
    bool isFinished() const { return finished_.load(); }
    void wait();
    Progress progress() const;
    // The result once finished (moved out).
    Outcome takeOutcome();

    // From the worker.
    void report(int64_t count, int64_t total, const std::string& entry);

private:
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    Progress progress_;
    Outcome outcome_;
    std::thread thread_;
};

// The media-independent part of the add-or-link files window: the folder and its scan, grouping by folder,
// hiding files already linked, titles from file or folder names, the checks and buttons, adding new items or
// linking to an existing one with the warning and the duplicate question, and the small linking window. The
// media layer decides which entries count and how a file joins an item. Main thread only, except for
// scanFolder, which only reads what was set before the scan began.
class CBAddFilesControllerBase {
public:
    explicit CBAddFilesControllerBase(CBDocument& document);
    virtual ~CBAddFilesControllerBase();
    CBAddFilesControllerBase(const CBAddFilesControllerBase&) = delete;
    CBAddFilesControllerBase& operator=(const CBAddFilesControllerBase&) = delete;

    void setView(CBAddFilesView* view) { view_ = view; }
    CBDocument& document() const { return document_; }

    // ---- The folder and its scan ----
    // kAddFilesLatestPathToScan.
    std::string scannedFolder() const;
    // The open panel's OK: the lists are cleared and the folder remembered; nothing is scanned yet.
    void chooseFolder(const std::string& folder);
    // "<folder>/<filename>" (the folder itself for an empty filename).
    std::string fullPath(const CBAddFilesItem& item) const;
    // Starts the scan of scannedFolder() on a worker thread.
    std::shared_ptr<CBAddFilesScan> startScan();
    // The scan itself, on the calling thread.
    CBAddFilesScan::Outcome scanFolder(const std::string& folder, const std::atomic<bool>* cancel,
                                       CBAddFilesScan* progress) const;
    // Takes a finished scan's rows: sorted by title, linked ones hidden when asked, grouped, all checked. A
    // cancelled scan lists nothing.
    void finishScan(CBAddFilesScan::Outcome outcome);
    const std::vector<std::string>& unreadableFolders() const { return unreadableFolders_; }
    // Folders lying deeper than the scan goes (CBMediaFolderWalk::kMaxDepth levels), named and not entered.
    const std::vector<std::string>& tooDeepFolders() const { return tooDeepFolders_; }
    // Why Scan cannot start (no folder, or not a folder); nullopt when it can.
    std::optional<std::string> scanRefusal() const;
    bool scanWasCancelled() const { return scanCancelled_; }

    // ---- The list ----
    bool fromFileName() const { return fromFileName_; }
    const std::vector<CBAddFilesItem::Ptr>& items() const { return items_; }
    const std::optional<std::vector<CBAddFilesItem::Ptr>>& filteredItems() const { return filteredItems_; }
    const std::vector<CBAddFilesItem::Ptr>& folderItems() const { return folderItems_; }
    // The files shown: the unlinked ones while linked files are hidden, else all.
    const std::vector<CBAddFilesItem::Ptr>& shownFiles() const;
    // The list's top level: the files (titles from file names) or the folder rows.
    const std::vector<CBAddFilesItem::Ptr>& topLevelRows() const;
    std::string filesFoundText() const { return filesFound_; }
    bool hideLinkedFiles() const;
    void toggleHideLinkedFiles(bool hide);
    // 0: titles from file names, a flat list; anything else: titles from folder names, files under folders.
    void switchGetTitleFrom(int64_t row);
    bool selectAllState() const { return selectAllState_; }
    void selectAll(bool checked);
    void expand();
    void collapse();
    bool isExpanded() const { return isExpanded_; }
    // Cell edits.
    void setChecked(CBAddFilesItem& row, bool checked);
    void setTitle(CBAddFilesItem& row, const std::string& title);
    void selectionChanged() { updateButtons(); }

    struct Buttons {
        bool add = false;
        bool link = false;
        bool addChecked = false;
    };
    virtual Buttons buttons() const;

    // The files of the selected rows (titles from file names), or every file of each selected folder row.
    std::vector<CBAddFilesItem::Ptr> selectionList() const;

    // ---- Adding and linking ----
    virtual void addSelectedFiles();
    virtual void addCheckedFiles();
    // The warning, then the rows added or linked leave the list, the database is saved and the main window
    // shows the new items; false when nothing was added.
    bool proceedAdding(const std::vector<CBAddFilesItem::Ptr>& list, const platform::ManagedObjectPtr& target);
    // Every item created or linked while the window is open.
    const std::vector<platform::ManagedObjectPtr>& justAddedCollectibles() const { return justAddedCollectibles_; }

    // ---- The linking window ----
    virtual void openLinkingWindow();
    void searchTitle(const std::string& text);
    const std::vector<platform::ManagedObjectPtr>& filteredCollectibles() const { return filteredCollectibles_; }
    virtual void selectItemToLink();
    void cancelLinkingWindow();
    virtual std::string linkingWindowTitle() const { return "Select Existing Movie"; }
    virtual std::string linkingButtonTitle() const { return "Select Movie"; }
    // The window's own close button: kAddFilesScreenIsOpen goes back to NO.
    void closeWindow();

    static constexpr const char* kAddFilesLatestPathToScan = "kAddFilesLatestPathToScan";
    static constexpr const char* kAddFilesHideLinkedFile = "kAddFilesHideLinkedFile";
    static constexpr const char* kAddFilesShowAddFilesWarning = "kAddFilesShowAddFilesWarning";
    static constexpr const char* kAddFilesScreenIsOpen = "kAddFilesScreenIsOpen";

protected:
    // ---- Steps of the media layer ----
    // Asked for every entry of the scan (on the scanning thread): true passes the entry over. May add rows.
    virtual bool checkFolderPath(const CBMediaFolderWalk::Entry& entry, const std::string& folder,
                                 std::vector<CBAddFilesItem::Ptr>& items) const;
    virtual void checkAndAddFile(const CBMediaFolderWalk::Entry& entry, std::vector<CBAddFilesItem::Ptr>& items) const;
    virtual void linkItem(const CBAddFilesItem& file, CBCollectible& item) { (void)file, (void)item; }
    virtual void setValuesForCollectible(CBCollectible& item, const CBAddFilesItem& row, bool isAdding);
    virtual std::vector<CBAddFilesItem::Ptr> addItems(const std::vector<CBAddFilesItem::Ptr>& list,
                                                      const platform::ManagedObjectPtr& target);
    virtual void additionalFilteredItems(std::vector<std::string>& linkedPaths) { (void)linkedPaths; }
    virtual std::string informativeText() const { return "Make sure titles are correct before adding. Continue?"; }
    // The warning's text when the files go to an item that exists.
    virtual std::string linkingInformativeText(const platform::ManagedObject& target) const;
    // How the duplicate question names the row: its title in quotes, and a file's name after it.
    virtual std::string alreadyInCollectionItem(const CBAddFilesItem& row) const;

    // ---- Shared steps ----
    void updateFilteredItems();
    void generateFolders(bool useFilteredItems);
    // Asks whether a row whose title is in the collection already is to be added anyway; false for no title.
    bool checkAlreadyInCollection(const CBAddFilesItem& row);
    // The rows not to add: those without a title, and, when the person says No to the one question about every
    // row whose title is in the collection already, those too. nullopt when the person cancels: nothing is added.
    std::optional<std::vector<const CBAddFilesItem*>> rowsToSkip(const std::vector<const CBAddFilesItem*>& rows);
    std::shared_ptr<CBCollectible> newCollectible(const CBAddFilesItem& row);
    void remember(const platform::ManagedObjectPtr& item);
    // Rows that were added or linked leave every list.
    void removeFromLists(const std::vector<CBAddFilesItem::Ptr>& done, bool includingFolders);
    // Saves and reloads the main list; with newItems the list selects the items made from position madeFrom of
    // justAddedCollectibles() on, and the link-and-update window follows.
    void saveAndShow(bool newItems, size_t madeFrom = 0);
    // Opens the link-and-update window on the list's selection once the list has selected the new items.
    static void linkAndUpdateOnceSelected(std::weak_ptr<CBDocument> document, bool listReloads, int attempt = 0);
    // Tells the person which rows of this add were not added (declined or without a title), once per add.
    void tellNotAdded();
    // "\"Title\" (folder/file)" for each row, five at most and how many more.
    std::string namedRows(const std::vector<const CBAddFilesItem*>& rows) const;
    std::string rowWithPath(const CBAddFilesItem& row) const;
    void updateButtons();
    void reload();
    platform::ManagedObjectPtr selectedLinkTarget() const;
    CBAddFilesView* view() const { return view_; }

    std::vector<CBAddFilesItem::Ptr> items_;
    std::optional<std::vector<CBAddFilesItem::Ptr>> filteredItems_;
    std::vector<CBAddFilesItem::Ptr> folderItems_;

private:
    bool showWarningBeforeAdding(const platform::ManagedObjectPtr& target);
    // The items the linking window offers: those whose title holds the text (all for none), by title.
    void fillLinkingList(const std::string& text);
    std::vector<CBAddFilesItem::Ptr> checkedList() const;
    void closeLater();

    CBDocument& document_;
    CBAddFilesView* view_ = nullptr;
    bool fromFileName_ = true;
    bool isExpanded_ = true;
    bool selectAllState_ = true;
    bool scanCancelled_ = false;
    std::string filesFound_ = "0";
    std::vector<std::string> unreadableFolders_;
    std::vector<std::string> tooDeepFolders_;
    std::vector<platform::ManagedObjectPtr> filteredCollectibles_;
    std::vector<platform::ManagedObjectPtr> justAddedCollectibles_;
    std::vector<const CBAddFilesItem*> notAdded_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace trovex
