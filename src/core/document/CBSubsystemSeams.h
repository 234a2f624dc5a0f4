#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/CBBackups.h"
#include "platform/Object.h"
#include "platform/Predicate.h"
#include "platform/SortDescriptor.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

namespace platform {
class ManagedObject;
class ManagedObjectContext;
}  // namespace platform
class CBDocument;
struct CBListChanges;
class CBEditSheet;

// What the main window's item list has selected: the selected items in order, the items of the list they
// are in (a folder's items, else the whole top level), and the index path of the last selected row.
struct CBRootItemSelection {
    std::vector<platform::ObjectPtr> selected;
    std::vector<platform::ObjectPtr> listed;
    std::vector<int64_t> lastIndexPath;
    // The command came from a double click on the list outside every row.
    bool clickedOutsideRows = false;
    // The list's folder row the last selected row lies in (the layouts whose list shows folders); null
    // otherwise. The edit keeps it selected afterwards when the list does not follow the edited item.
    platform::ObjectPtr folder;
};

// Modifier flags of a key event or of the keys held at launch, device-independent bits.
enum CBModifierFlags : uint64_t {
    kModifierCapsLock = 0x10000,
    kModifierShift = 0x20000,
    kModifierControl = 0x40000,
    kModifierOption = 0x80000,    // Alt
    kModifierCommand = 0x100000,  // Meta / Super
    kModifierDeviceIndependentMask = 0xFFFF0000,
};

// A key event (or a mouse press) as the application object sees it before any window does.
struct CBKeyEvent {
    bool keyDown = true;
    // A mouse event rather than a key (a press, a release, a move, a wheel turn): it types nothing but ends a
    // scan under way.
    bool mouseEvent = false;
    uint64_t modifierFlags = 0;
    std::string characters;  // UTF-8 text the key types; may be empty
    int keyCode = 0;         // the window system's key number
};

// The pane the preferences window opens on: its first pane, or the pane of one of the show entry points.
enum class CBPreferencesPane { Default, OnlineSearch, AutoCapitalization, RecognizedArticles, Folders };

// The stored account of the on-line services, in plain text as the account keeps it.
struct CBAccountCredentials {
    std::string name;
    std::string password;
};

// The calls the application shell makes into subsystems that come later (scanners, the account, the
// main window). Each is empty until its subsystem installs it; an empty seam does nothing, which is
// what those steps do while their subsystem does not exist. Main thread only.
struct CBSubsystemSeams {
    // Offered every key event first; answering true consumes it (the USB scanner swallows the
    // keystrokes of a scan).
    std::function<bool(const CBKeyEvent&)> scannerHandleEvent;
    // The scanner manager prepares its scanners at launch.
    std::function<void()> initializeScanners;
    // Connects the phone-scanner link with its setting text.
    std::function<void(const std::string& settings)> connectPhoneScanner;
    // Loads the stored account credentials.
    std::function<void()> retrieveLogin;
    // The stored account; nullopt (or an empty seam) while none is stored. Unlike the other seams it may be
    // called from any thread (the synchronous searches of the cloud sync run on its queue).
    std::function<std::optional<CBAccountCredentials>()> accountCredentials;
    // The main window's automatic-sync counter: raised by every modal dialog and long command, lowered
    // afterwards (syncNow asks for a sync at once instead of restarting the timer).
    std::function<void()> blockAutoSync;
    std::function<void(bool syncNow)> unblockAutoSync;
    // The main window stores its layout and selection at quit.
    std::function<void()> terminateMainWindow;
    // The main window stops its details timer (before a new database replaces the open one).
    std::function<void()> invalidateDetailsViewTimer;
    // After a database has loaded: loadUserDefinedFields follows the filling of the delegate's list of
    // user-defined fields (the document fills it); the icon images of the pick lists are resolved in a context; the main window builds its columns, sorting,
    // item list and menus; the alphabet bar is shown or hidden.
    std::function<void()> loadUserDefinedFields;
    std::function<void(platform::ManagedObjectContext& context)> resolveIconImages;
    std::function<void()> mainWindowDidLoadDatabase;
    std::function<void(bool shown)> showAlphabetBar;
    // The progress window of the search-text rebuild: shown, its progress (0 to 1), hidden.
    std::function<void(bool shown)> showRegenerateStringsWindow;
    std::function<void(double progress)> setRegenerateStringsProgress;
    // The progress sheet of long work such as an import, window-modal on the main window: begun with its first
    // message and what Cancel does (run on the main thread once the sheet has gone); progress reports
    // {"progress": the bar's value from 0 to 100, "message": the message line, "indeterminate": a bar without a
    // value}; ended. Main thread only: other threads go through callSetProgress and callEndProgressSheet.
    std::function<void(const std::string& message, std::function<void()> cancel)> beginProgressSheet;
    std::function<void(const platform::Value::Dictionary& report)> setProgress;
    std::function<void()> endProgressSheet;
    // The application's backups menu is rebuilt with the open database's copies, oldest first.
    std::function<void(const std::vector<CBBackupEntry>& backups)> updateBackupsMenu;
    // User-defined fields: the main window's presets are archives only it reads. When a field is removed,
    // the application delegate asks it for a column or sort preset's archive without the column of that key
    // (with the preset's UUID), and for the archive of a list of folder-group presets without every group
    // for which shouldRemove(folderKey, displayName) holds. nullopt: the archive could not be read.
    using PresetColumnRemoval = std::optional<std::pair<std::string, platform::Value>>;
    std::function<PresetColumnRemoval(const platform::Value& archive, const std::string& columnKey)>
        removeColumnFromPresetArchive;
    using FolderGroupTest = std::function<bool(const std::string& folderKey, const std::string& displayName)>;
    std::function<std::optional<platform::Value>(const platform::Value& archive, const FolderGroupTest& shouldRemove)>
        removeFolderGroupsFromPresetsArchive;

    // ---- The main window's core (src/core/browse fills these at hand-over, empties them at tear-down) ----
    // The folder tree and list are rebuilt with the current filters.
    std::function<void()> reloadOutlineView;
    // The list shows the saved changes of a few items in place (their rows go, or are placed again by the list's
    // order and filters), keeping the rest of the list and its order; false when it cannot (a grouped list, a
    // search or letter shown), and the caller reloads instead.
    std::function<bool(const CBListChanges& changes)> reloadOutlineViewForChanges;
    // The list selects that item (its row, after its folder where grouped).
    std::function<void(const platform::ManagedObjectPtr& item)> selectItem;
    // The collection the window shows; null without one.
    std::function<platform::ManagedObjectPtr()> currentCollection;
    // The collectible whose details the window shows; null without one.
    std::function<platform::ManagedObjectPtr()> currentSelectedCollectible;
    // The list's sort descriptors for a list type (0 the main list and folder tree, 1 lists in the list's
    // order); nullopt: none.
    std::function<std::optional<std::vector<platform::SortDescriptor>>(int32_t type)> currentSortDescriptors;
    // Puts items in the order the main list shows them (its sort preset, its column sort or by title).
    std::function<void(std::vector<platform::ObjectPtr>& items)> sortAsMainList;
    // The main list's top-level items in the order it shows them, once its reload has finished; nullopt where its
    // top-level rows are folders.
    std::function<std::optional<std::vector<platform::ObjectPtr>>()> mainListItems;
    // The store order that gives the main list's order wherever every item has a value at its key; nullopt where
    // the store cannot give it.
    std::function<std::optional<platform::SortDescriptor>()> mainListStoreOrder;
    // The quick-search popup's predicate for a typed text (the on-line popups use it too).
    std::function<platform::Predicate(const std::string& text)> quickSearchPredicate;
    // The main window selects every item of its list; its quick-search field shows a placeholder.
    std::function<void()> selectAllItems;
    std::function<void(const std::string& text)> setQuickSearchPlaceholder;
    // The main window rebuilds its list columns, its collection buttons; restarts its automatic-sync timer.
    std::function<void()> setupTableColumns;
    std::function<void()> updateCollectionButtons;
    std::function<void()> startAutoSync;
    // Runs the preferences window modally on a pane (filled by the window layer); returns when it has closed.
    std::function<void(CBPreferencesPane pane)> runPreferencesWindow;
    // Runs the add and update settings window modally (filled by the on-line database's windows); empty: the
    // preferences' button says what it waits for.
    std::function<void()> openAddUpdateSettings;
    // Opens the pick-list manager on a list key (filled by the pick-list subsystem); empty: the commands that
    // need it stay hidden.
    std::function<void(const std::string& listKey)> editLookupLists;

    // ---- The cloud-sync engine (filled by the sync subsystem). Empty: no sync runs, nothing waits to sync,
    // and the main window arms no automatic-sync timer. ----
    struct CloudSyncEngine {
        std::function<bool()> isRunning;
        std::function<bool()> syncingChanges;
        std::function<bool()> shouldSync;
        std::function<bool()> hasChanges;
        // numLocalChanges + 1 (an item was just marked changed).
        std::function<void()> addLocalChange;
        std::function<void()> determineLocalSyncStatus;
        std::function<void(bool full, bool fast)> determineCloudSyncStatus;
        std::function<void()> syncChanges;
        // silently: no cloudSyncCancelled callback follows.
        std::function<void(bool silently)> cancel;
        // Seconds until an automatic sync (the engine's autoSyncTime).
        std::function<int64_t()> autoSyncTime;
    } cloudSync;
    // The engine's callbacks into the main window (filled by src/core/browse): a status was determined; a loud
    // cancel ended; a sync run starts and ends.
    std::function<void()> returnWithSyncStatus;
    std::function<void()> cloudSyncCancelled;
    std::function<void()> syncServiceWillSync;
    std::function<void()> syncServiceDidSync;
    // A run ended with uploads that may have replaced another computer's changes; the text names them.
    std::function<void(const std::string& message)> syncReplacedChangesElsewhere;
    // Runs the sync window modally on the document; returns once it has closed (filled by the sync windows).
    std::function<void(CBDocument& document)> runCloudSyncWindow;

    // ---- The main window's list, for the document's edit and remove commands ----
    std::function<CBRootItemSelection()> selectedRootItems;
    // Selects the row at the index path; answers the object selected, null when the path names no row.
    std::function<platform::ObjectPtr(const std::vector<int64_t>& indexPath)> selectIndexPath;
    // The items an edit is about to open on become the list's selection (a disc row gives way to its movie).
    std::function<void(const std::vector<platform::ObjectPtr>& items)> updateSelectionWhenEdit;
    std::function<void()> sourceListSelectionDidChange;
    // Whether the list shows the folders itself (grouped, in a layout without a separate folder panel).
    std::function<bool()> foldersInListPane;
    // ---- Editing ----
    // Opens the edit window as a sheet on the main window for the document's edit set; null when it
    // cannot be opened. The window ends by calling the document's didEndEditSheetWithReturnCode.
    std::function<std::shared_ptr<CBEditSheet>(CBDocument& document)> openEditSheet;
    // The edit window's update from the on-line database for the linked items among these.
    std::function<void(const std::vector<platform::ObjectPtr>& items)> updateItems;
    // The find-cover window for an item (a movie or a box set) and an image kind (1 front, 2 back, 3 preview
    // art, 4 poster, 5 to 7 backdrop); answers the path of the chosen picture, nullopt when none was chosen.
    std::function<std::optional<std::string>(const platform::ObjectPtr& item, int64_t kind)> findCover;
    // Sends a movie of the collection to the on-line database (the submission window, as a sheet).
    std::function<void(const platform::ObjectPtr& item)> submitMovie;
    // Uploads the picture at path as the item's front cover to the cloud account; false with the service's
    // reason in error. Empty until the cloud account exists (the edit window's upload button is then off).
    std::function<bool(const platform::ObjectPtr& item, const std::string& path, std::string* error)> uploadCover;
    // The account window, after a refused login's panel link was followed. Empty: signing in is not available.
    std::function<void()> showAccountSheet;
    // ---- Adding ----
    // The main window's item list shows only this new item, selected.
    std::function<void(const platform::ManagedObjectPtr& item)> showNewItem;
    // The main window ends the editing of a list cell in place (before the add window opens).
    std::function<void()> endEditInList;
    // The takers of a batch of scanned barcodes, asked in this order; each answers whether it took the batch.
    // The quick search gets a single barcode of a stored item (it shows that item); the edit window takes any
    // batch while it is visible, the loan manager while it is open, the add window any non-empty batch.
    std::function<bool(const std::string& barcode)> quickSearchTakesBarcodes;
    std::function<bool(const std::vector<std::string>& barcodes)> editWindowTakesBarcodes;
    std::function<bool(const std::vector<std::string>& barcodes)> loanManagerTakesBarcodes;
    // Runs the loan manager modally on the document, then saves it and refreshes the main window (filled by the
    // loans subsystem; the main window's overdue notice opens the manager through it).
    std::function<void(CBDocument& document)> showLoanManager;
    // The document's add window queues the batch (made when the document has none); when no modal window
    // runs it is then run modally.
    std::function<bool(CBDocument& document, const std::vector<std::string>& barcodes)> addWindowTakesBarcodes;
    // The on-line link window in its link-and-update mode over the database's unlinked items, then their update
    // (filled by the on-line database's commands; the add-or-link files window calls it after adding).
    std::function<void(CBDocument& document)> linkAndUpdateSelectedRootItems;
    // Prepares and runs the document's add window modally (made on first use); false when it cannot be had.
    std::function<bool(CBDocument& document)> runAddWindow;
    // The system's alert sound (after a batch of scanned barcodes, when the user wants it).
    std::function<void()> beep;
    // Starts a sync with the cloud service.
    std::function<void()> syncWithConnect;
    // The phone scanner link's status (0 none, 1 connected, ...).
    std::function<int64_t()> scannerStatus;
    // The name of the USB scanner the scanner manager has found; nullopt (or an empty seam) while there is none.
    std::function<std::optional<std::string>()> usbScannerName;
    // After an edit: the add window closes when its preference says so and its queue is done.
    std::function<void()> closeAddWindowAfterEdit;
    // The main window's webcam scanner (the scanners subsystem); empty until it exists.
    std::function<void()> activateWebcam;
    // The details pane: shows the current item again (the main window); the cover image search of the
    // selected item (on-line database), the item's image viewer with the image at path chosen, and one image
    // shown large (editing). Empty: the debug log says what is missing, nothing else happens.
    std::function<void()> refreshDetailView;
    // The main window redraws its list and its thumbnail and cover-flow views (after a link panel of the edit
    // window ended).
    std::function<void()> refreshList;
    std::function<void()> searchImages;
    std::function<void(const std::string& path)> showImagePopup;
    std::function<void(const std::string& url)> showSingleImagePopup;

    // ---- The main window's commands that later subsystems provide ----
    // By the action of their menu items ("editItem:", "tableMenuLinkItems:") or the identifier of their toolbar
    // item ("addItem", "loanItem"). A registered command replaces the window's "Waits for …" placeholder; when
    // it is enabled still comes from the window's validation table. Registered once at start-up, before the
    // main window takes a database, by the subsystem's own install function.
    std::map<std::string, std::function<void()>, std::less<>> windowCommands;
    void registerWindowCommand(const std::string& action, std::function<void()> perform);
    bool hasWindowCommand(const std::string& action) const;
    // Runs the registered command; false when none is registered.
    bool performWindowCommand(const std::string& action) const;

    static CBSubsystemSeams& shared();

    // Calls that tolerate an empty seam.
    bool offerKeyEventToScanner(const CBKeyEvent& event) const;
    void callBlockAutoSync() const;
    void callUnblockAutoSync(bool syncNow) const;
    // From any thread: performed on the main thread, the caller waiting until it is done (so a worker never runs
    // ahead of what the sheet shows). The main thread must be turning its loop.
    void callSetProgress(const platform::Value::Dictionary& report) const;
    void callEndProgressSheet() const;
};

}  // namespace trovex
