#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/document/CBBackups.h"
#include "core/document/CBDatabaseTotalsCount.h"
#include "core/document/CBDocumentError.h"
#include "core/document/CBDocumentPackage.h"
#include "core/document/CBDocumentPreferences.h"
#include "core/document/CBEditObjects.h"
#include "core/document/CBEditSheet.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBKeyValuePair.h"
#include "core/document/CBListChanges.h"
#include "core/document/CBPreloadThread.h"
#include "core/document/CBProxyCache.h"
#include "core/document/CBStoreStack.h"
#include "core/document/CBSubsystemSeams.h"
#include "platform/Date.h"
#include "platform/FileURL.h"
#include "platform/Timer.h"
#include "platform/UndoManager.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/ModelVersions.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace trovex {

class CBApplication;
class CBApplicationDelegate;
class CBWindowController;
class CBCollectible;
class CBSearchResult;

// How the document's add of one on-line result ended.
enum class CBAddOutcome {
    Added,              // at least one item was inserted and the result is marked added
    DeclinedDuplicate,  // the user answered No to "Already in Collection"; nothing inserted
    LoadFailed,         // the details did not load; the new item was deleted again
    NotParsed,          // a box set's details were not XML; nothing inserted, the result left as it was
    Closing,            // the document is closing or closed; nothing inserted
};

// The open database, without its windows: the package on disk, its store stack, its two-level
// preferences, the locks that closing waits on, and the proxy cache of the edit window.
//
// The package is a folder "<name>.tqbx" holding the store "<databaseName>_data", the preferences
// "preferences.plist" and the image folder "Images".
//
// Life: construct (untitled), then either open an existing package (open(), or readFromURL() and
// showWindows()) or make a new one (makeNewDatabase()); save explicitly (saveDocument(); there is no
// autosave); close() when done. Showing the windows makes the document the application's
// mainWindowDocument and closes every other database. Documents are held through std::shared_ptr
// (the application's document list keeps the open one). A closed document stays closed: its store is
// never opened again, every save or write answers the error Closed, and asking for one of its contexts
// raises "DocumentClosed".
//
// The store stack: one coordinator on the product's model, the main context (main queue, with the
// document's undo manager, whose registration is off outside editing) and side contexts made on
// request without undo. An untitled document keeps its objects in a scratch store in the temporary
// folder until it is first written to a package.
//
// Main thread only, except preferenceForKey (the backup thread reads through it), the insert lock,
// the closing lock and shouldStopPreloading.
class CBDocument : public std::enable_shared_from_this<CBDocument> {
public:
    enum class SaveOperation { Save = 0, SaveAs = 1, SaveTo = 2 };
    using ProxyList = CBProxyCache::ProxyList;
    using ProxyMaker = CBProxyCache::ProxyMaker;

    static constexpr const char* kPreferencesFileName = CBDocumentPreferences::kPreferencesFileName;
    static constexpr const char* kImagesFolderName = "Images";
    // Set in a copy made with Save As, which keeps the sync identity of the collection it was saved from, until
    // the person agrees at its first sync that it syncs as the same collection. A package copied as a folder does
    // not carry it.
    static constexpr const char* kSyncSavedAsCopyKey = "kSyncSavedAsCopy";
    // What the sync was sending when it last ended, kept in the package until the next sync has judged it. It
    // belongs to the database that goes on syncing: Save As moves it into the copy, and a copy that is not to sync
    // gives it back (CBSyncRecordHandOver).
    static constexpr const char* kSyncRequestOutFileName = "sync-request-out.plist";
    static constexpr const char* kUserTemplateName = CBDocumentPreferences::kUserTemplateName;

    explicit CBDocument(CBApplication& application);
    CBDocument();  // on the shared application
    virtual ~CBDocument();
    CBDocument(const CBDocument&) = delete;
    CBDocument& operator=(const CBDocument&) = delete;

    CBApplication& application() const { return application_; }

    // ---- Product answers ----
    // The store file's stem and the document type ("Movie"); abstract here.
    virtual std::string databaseName() const;
    // The database version below which the old user fields are converted; 0 here.
    virtual int64_t getUDFDBVersion() const { return 0; }
    // The store model of the product; abstract here.
    virtual std::shared_ptr<const platform::ManagedObjectModel> makeManagedObjectModel() const;
    static std::string windowNibName() { return "Document"; }

    // ---- The package ----
    // The package's path; nullopt while untitled.
    const std::optional<std::string>& fileURL() const { return fileURL_; }
    // Gives the document a location. When its store is open in the package at the current location and
    // the new location differs, the package has moved there: the store is opened again at its new path
    // and later saves go there. That is refused (the document keeps its location and store) when the
    // main context has unsaved changes (UnsavedChanges), or when the new location does not hold this
    // very store file (StoreElsewhere). After a move, objects read before are stale: read them again
    // from managedObjectContext(). Refused with Closed after close.
    [[nodiscard]] bool setFileURL(std::optional<std::string> packagePath, CBDocumentError* error = nullptr);
    // databaseName + "_data".
    std::string storeFileName() const;
    // The store path of a package path; nullopt for no path.
    std::optional<std::string> documentStoreURLFromPath(const std::optional<std::string>& packagePath) const;
    // "<package>/Images" (not created here); "" while untitled.
    std::string internalCoverDirectory() const;
    // The database preference holding the collection's own picture mark.
    static constexpr const char* kPreferencesOwnPictureMark = "kPreferencesOwnPictureMark";
    // The mark the names of the picture files this collection writes into the image folder the user chose begin
    // with (CBModelEnvironment::PictureServices): with make, made at random and written into the preferences when
    // there is none yet; "" when there is none, and while the database may write no picture. Any thread.
    std::string ownPictureMark(bool make = true);
    // Why no picture file may be written for this database now (it is open read-only); nullopt when it may.
    std::optional<std::string> pictureWriteRefusal() const;
    // "Collection - <package file name>".
    std::string theCollectionString() const;
    // Creates a folder with its intermediate folders; answers whether it exists afterwards. Paths shorter
    // than 2 characters are refused. After a first failure the parent is made by the same rule and the
    // folder tried once more.
    [[nodiscard]] static bool createDirectory(const std::string& path) {
        return CBDocumentPackage::createDirectory(path);
    }

    // kPreferencesLastOpenFileURL's form of a package path: a file URL, never ending in "/".
    static std::string fileURLStringForPath(const std::string& path) { return platform::FileURL::fromPath(path); }
    // Back from that form (a plain absolute path is accepted too); nullopt for anything else.
    static std::optional<std::string> pathFromFileURLString(std::string_view text) {
        return platform::FileURL::toPath(text);
    }

    // ---- The store stack (each made on first use; after close each raises "DocumentClosed") ----
    std::shared_ptr<const platform::ManagedObjectModel> managedObjectModel();
    std::shared_ptr<platform::PersistentStoreCoordinator> persistentStoreCoordinator();
    // The main context: main queue, main thread only, with the document's undo manager.
    std::shared_ptr<platform::ManagedObjectContext> managedObjectContext();
    // The main context while the store is open; null before its first use and once closed (nothing is opened).
    std::shared_ptr<platform::ManagedObjectContext> openManagedObjectContext() const;
    // A new side context on the same store, without undo manager, owned by the caller.
    std::shared_ptr<platform::ManagedObjectContext> managedObjectContextFromMainStore();
    platform::UndoManager& undoManager() { return undoManager_; }
    // Whether a stack exists and its store is the one at storePath.
    bool hasStoreAt(const std::string& storePath) const;
    // Whether the database is open read-only (its store's file or folder cannot be written), and why. Such a
    // database is read as it is and nothing is written to its package: saves are refused (ReadOnly), the
    // preferences file is not written and no side files are made.
    // Callable from any thread (the model's picture services ask from workers while close() drops the stack).
    bool isReadOnly() const;
    std::string readOnlyReason() const;
    // The models of the store versions this database can open: the current one, and the older ones that a
    // migration leads from; null for any other version. Usable on any thread.
    platform::SQLiteStore::ModelForVersion storeModels() const;

    // ---- Opening ----
    // Opens the package at packagePath: reads its preferences, compares the database version, adds the
    // store (migrating a store of an older model through migrateStore) and reads the preferences again.
    // Fails with an error when the package has no store file or the store cannot be added. A store that
    // cannot be written opens read-only, and the user is told so once.
    [[nodiscard]] bool readFromURL(const std::string& packagePath, std::string_view type,
                                   CBDocumentError* error = nullptr);
    // Reads the package at packagePath again: the open store, the objects read from it and the undo
    // actions are dropped, then it is opened as by readFromURL (unsaved changes are lost; preferences held
    // in memory are written first and kept).
    [[nodiscard]] bool revertToContentsOfURL(const std::string& packagePath, std::string_view type,
                                             CBDocumentError* error = nullptr);
    // Reads or creates the preferences for the path (unless the opening under way read them already: a file read
    // twice could fail the first time and be read the second, after the person was told it was left as it is),
    // then readInitialPreferences.
    [[nodiscard]] bool readFromFileWrapper(const std::string& packagePath, CBDocumentError* error = nullptr);
    // Joins the application's documents and runs the steps of a loaded interface: this becomes the one
    // open database (the others are closed), the last-open location is remembered, the preload starts
    // and the index-number preferences are initialised.
    void showWindows();
    // readFromURL with the document's own type, then showWindows.
    [[nodiscard]] bool open(const std::string& packagePath, CBDocumentError* error = nullptr);
    // The title of a new database's first collection: the seeded one ("MyCollection", the database made at
    // start-up), or the file's name without its extension (File › New Database…).
    enum class FirstCollectionTitle { Seeded, FileName };
    // The document's part of making a new database: seeds it (initializeDatabase), writes the package at
    // packagePath, shows it and writes its initial preferences. Nothing is shown when the write fails.
    [[nodiscard]] bool makeNewDatabase(const std::string& packagePath, CBDocumentError* error = nullptr,
                                       FirstCollectionTitle firstCollectionTitle = FirstCollectionTitle::Seeded);
    // The version found in the preferences at opening, and whether it differs from the program's. An earlier
    // opening's conversion whose steps were never saved counts from the version it started at.
    const std::string& prevDBVersion() const { return prevDBVersion_; }
    bool shouldMigrate() const { return shouldMigrate_; }
    // Whether the steps that depend on the version found at opening wait to be saved; their mark stays in the
    // preferences file until they are, so a crash before that lets the next opening run them again.
    bool isConversionPending() const { return conversionPending_; }

    // ---- Saving ----
    // Save as to the document's own path writes nothing. Save as to another path makes a new package
    // there: the store's committed state is copied to it through the open connection (whatever became of the old
    // package's disk), the other contents of the old package are copied beside it, and the document goes on in the
    // copy: its store reads and writes the new file, keeping the objects and unsaved changes of the main context,
    // and its location becomes the new path. What of the old package could not be read is left out and named by
    // lastCopyLeftOut(). The package is built whole beside the new path and renamed into it
    // (CBDocumentPackage::PendingPackage); a copy of a saved database is written with its own preferences: a
    // backup identity of its own and the sync's mark kSyncSavedAsCopyKey; the sync's record kSyncRequestOutFileName
    // is moved into it (marked first as handed over, CBSyncRecordHandOver; the old package's goes once the copy is in
    // place). Then (and for every other operation) the main context is saved, and "Images" is made when missing: a
    // failure of that save after a save as leaves the document in the copy with its changes still pending.
    // Something other than an empty folder at the new path is never replaced (TargetExists); a failed write of
    // the copy leaves the old package, the new path and the document as they were.
    [[nodiscard]] bool writeSafelyToURL(const std::string& packagePath, std::string_view type, SaveOperation operation,
                                        CBDocumentError* error = nullptr);
    // What the last save as to another place could not bring from the old package (each named, with why); empty
    // when everything came.
    const std::vector<std::string>& lastCopyLeftOut() const { return leftOutOfLastCopy_; }
    // Saves the main context into the document's package. A failure is logged ("Save error: " with the
    // detailed error text) and leaves the changes pending.
    [[nodiscard]] bool saveDocument(CBDocumentError* error = nullptr);

    // ---- Closing ----
    // Waits for the preload and for a running insert, then answers YES.
    bool canCloseDocument();
    // Writes the preferences, waits for a running insert and for a running preload, leaves the
    // application's documents and closes the store. A second close does nothing.
    void close();
    bool isClosed() const { return closed_; }

    // ---- Locks and background work ----
    // Held by an insert of search results for its whole run; closing takes it to wait for such an insert.
    std::mutex& insertLock() { return insertLock_; }
    // Runs work on the preload thread, which holds the closing lock until work returns (closing waits for
    // it). One preload per document; later calls are ignored.
    void startPreload(std::function<void()> work) {
        if (!closed_) preload_.start(std::move(work));
    }
    bool shouldStopPreloading() const { return preload_.shouldStop(); }
    void setShouldStopPreloading(bool stop) { preload_.setShouldStop(stop); }

    // ---- Automatic backups (see CBBackups) ----
    // The package's file name without its extension; "" while untitled.
    std::string displayName() const;
    // The backup folder, read by one rule everywhere: the preference kPreferencesBackupFolder (database,
    // else user default), else getDefaultBackupfolder.
    std::string backupFolder() const;
    // "<Documents>/Vantoria/<applicationName> Trovex/Backup/", stored as the user default
    // kPreferencesBackupFolder.
    std::string getDefaultBackupfolder() const;
    // The same folder, without storing it.
    std::string defaultBackupFolderPath() const;
    // Whether folder may be made when nothing is there: only the default folder is. A folder the person chose that
    // is not there is on a disk that is away (or was removed), and is told, not made anew.
    bool mayMakeBackupFolder(const std::string& folder) const;
    static int64_t daysBetweenDate(const platform::Date& from, const platform::Date& to) {
        return CBBackups::daysBetweenDate(from, to);
    }
    // How many days copies are kept: kPreferencesBackupDays (two-level), else kDefaultBackupDays.
    int64_t backupDays() const;
    // "<support folder>/backups.xml"; nullopt without a support folder.
    std::optional<std::string> backupRegisterPath() const;
    // The stable identifier the register keys this database by: its own backup identity (a copy made with Save As
    // is given one), else its sync identity.
    std::string backupDatabaseID() const;
    // This database's copies in the register, oldest first (empty when none or unreadable).
    std::vector<CBBackupEntry> backups() const;
    // Takes a backup now, on this thread (copy, verify, record, prune); keep is never pruned, and with
    // pruneOnlyAfterCopy nothing is pruned when the copy fails. Waits for a backup already running first.
    CBBackups::Outcome updateBackupsNow(const std::string& keep = std::string(), bool pruneOnlyAfterCopy = false);
    // Waits for the backup thread of an opening, if one runs.
    void waitForBackup();
    // Restores the copy named filename: the copy is checked fully (SQLite's integrity check, then the model
    // of its version), the current state is backed up first (never pruning that copy), the copy is renamed
    // "<menu title>-RESTORED" (count and collection word included, made a safe file name within the limit) in the
    // folder and the register,
    // together with any side files of the store beside it, and the
    // application delegate swaps it in as the package's store and opens the package again
    // (closeAndOpenDocument). This document is closed afterwards. Fails (RestoreFailed) without a delegate,
    // for a copy that is not this database's, not in the folder or not sound, when the current state
    // cannot be backed up, or when the copy cannot be renamed; the database then stays open as it was.
    [[nodiscard]] bool restoreBackup(const std::string& filename, CBDocumentError* error = nullptr);
    // The clock backups read (tests set their own; empty puts the real one back).
    static void setBackupClock(std::function<platform::Date()> clock);

    // ---- Preload and post-loading (CBDocumentLoading.cpp) ----
    // The entities whose objects the preload fetches into the store's cache, in order; none here.
    virtual std::vector<std::string> entitiesToLoadToCache() const { return {}; }
    // prevDBVersion as a whole number (0 when missing or not a number, as for a new database).
    int64_t previousDatabaseVersion() const;
    // The main thread's part after the preload: the user-defined fields, the post-loading processing,
    // then the main window's set-up and the alphabet bar (through the subsystem seams). Nothing for a
    // closed document.
    void continueInitCoreData();
    // The window that shows this database holds the continuation back until it has been painted once, so a
    // person sees it (with its progress line) before the long turns of loading run. Held only when asked
    // before the preload ends; windowIsShown lets a held continuation run (in the caller's turn).
    void holdContinuationUntilWindowIsShown() { holdingForWindow_ = true; }
    void windowIsShown();
    bool isHoldingContinuationForWindow() const { return holdingForWindow_; }
    // From the preload's start until the continuation hands the loaded database to the main window: a list
    // built before then is built again by that hand-over, so the window waits for it.
    bool isListLoadingPending() const { return listLoadingPending_; }
    // Repairs and conversions that depend on the database version found at opening. When a conversion is
    // pending (or a step left a mark to record), the store is saved at the end of the steps, and only then do
    // their marks reach the preferences file; other changes are saved by the next save of the document.
    virtual void performPostLoadingProcessing();
    // Records value under key in the preferences once the post-loading steps are saved: a mark that says a
    // step was done never reaches the disk before that step's work.
    void setPreferenceOnceSaved(const platform::Value& value, std::string_view key);
    // Turns the old user pick lists into user-defined values; nothing here.
    virtual void removeOldUserFields(const platform::Value::Dictionary& captions) { (void)captions; }
    // Rebuilds every item's search text; with alert the user is asked first ("Yes" goes ahead).
    void regenerateSearchStringsWithAlert(bool alert);
    // The rebuild runs in chunks on the main queue, so the progress window repaints between them.
    // kCheckForOldSearchStrings is cleared (and written) at the start and set after the last chunk and the
    // save, so a rebuild that a close stops (or a crash ends) runs again at the next opening.
    void regenerateSearchStrings();
    bool isRegeneratingSearchStrings() const { return regenerating_; }
    // Runs next now, or after the last chunk of a running rebuild (never when a close stops it).
    void whenSearchStringsAreReady(std::function<void()> next);
    void emptyAllSearchStrings();
    // Nothing when the collection is empty or its first item has a search text; else each item's text is
    // made chunk by chunk, the progress shown, and the main context saved (a failure is logged).
    void generateSearchStrings();
    double regenerateStringsProgress() const { return regenerateStringsProgress_; }
    // Items per chunk of the rebuild.
    static constexpr size_t kSearchStringsChunk = 200;

    // ---- Collections ----
    // Every collection, by rank; abstract here.
    virtual std::vector<platform::ManagedObjectPtr> getCollections();
    // The first of getCollections; none here.
    virtual platform::ManagedObjectPtr defaultCollection() { return nullptr; }
    // Makes sure the database has a collection and every item is in one; nothing here.
    virtual void initCollections() {}

    // ---- Template input document ----
    // The two fragments every template input document carries: the captions of the template headings and the
    // field names and labels. nullopt in the base document.
    virtual std::optional<std::string> localizedTemplateTextXML() const { return std::nullopt; }
    virtual std::optional<std::string> metadataXML() const { return std::nullopt; }

    // ---- Two-level preferences (see CBDocumentPreferences) ----
    platform::Value preferenceForKey(std::string_view key) const { return preferences_.preferenceForKey(key); }
    platform::Value applicationPreferenceForKey(std::string_view key) const {
        return preferences_.applicationPreferenceForKey(key);
    }
    void setPreference(const platform::Value& value, std::string_view key) { preferences_.setPreference(value, key); }
    void setApplicationPreference(const platform::Value& value, std::string_view key) {
        preferences_.setApplicationPreference(value, key);
    }
    void removePreferenceForKey(std::string_view key) { preferences_.removePreferenceForKey(key); }
    std::optional<platform::Value::Dictionary> documentPreferences() const {
        return preferences_.documentPreferences();
    }
    // Writes the preferences held so far to the document's current package (not to packagePath), then
    // holds those of "preferences.plist" at packagePath, or a copy of the "User.plist" template when there
    // is no such file or no path. A file that was read and holds no settings is moved aside and the template used
    // instead. A file that could not be read is left as it is (preferencesLeftUnread).
    void readOrCreateDocumentPreferences(const std::optional<std::string>& packagePath);
    // Whether the package's preferences file could not be read at opening (a disk error, no permission). It may
    // hold every setting of the database, its sync identity and version among them, so until the collection is
    // opened again: the file is not written; reads answer the user defaults and the database's own settings
    // changed now are not kept; no step that depends on the version found runs; no automatic backup is made
    // (copies are filed under the identity in that file) and the collection is not synced.
    bool preferencesLeftUnread() const { return preferences_.isLeftUnread(); }
    // Records the program's versions, gives a database its sync bookkeeping when missing, takes back the
    // deleted items' sync hashes and writes the preferences file.
    void readInitialPreferences();
    // Writes the held preferences to "preferences.plist" of the package, atomically; false (logged) when
    // untitled, closed, when none are held or when the write fails. A failed write is also told to the person,
    // once until a write succeeds again. Any thread. why, when given, gets the reason of a failure.
    [[nodiscard]] bool savePreferencesToFile(std::string* why = nullptr);

    // ---- Items deleted since the last sync ----
    // Sync hashes of removed items not yet deleted on the cloud service. Every change is stored at once
    // as the document preference kPreferencesDeletedGUIDs and written to the preferences file, so the
    // list outlives the session.
    const std::vector<std::string>& deletedCollectibles() const { return preferences_.deletedCollectibles(); }
    int64_t deletedCollectiblesCount() const { return static_cast<int64_t>(deletedCollectibles().size()); }
    void addDeletedCollectible(std::string connectHash) {
        if (preferences_.addDeletedCollectible(std::move(connectHash))) (void)savePreferencesToFile();
    }
    // Records several at once, with one write of the preferences.
    void addDeletedCollectibles(std::vector<std::string> connectHashes) {
        if (preferences_.addDeletedCollectibles(std::move(connectHashes))) (void)savePreferencesToFile();
    }
    // The title a removed item had when the remove command recorded it; "" when unknown.
    std::string deletedCollectibleTitle(std::string_view connectHash) const {
        return preferences_.deletedTitle(connectHash);
    }
    void removeDeletedCollectible(std::string_view connectHash) {
        if (preferences_.removeDeletedCollectible(connectHash)) (void)savePreferencesToFile();
    }
    void setDeletedCollectibles(std::vector<std::string> connectHashes) {
        preferences_.setDeletedCollectibles(std::move(connectHashes));
        (void)savePreferencesToFile();
    }
    // Stores the list as kPreferencesDeletedGUIDs and writes the preferences file.
    void saveDeletedCollectibles() {
        preferences_.storeDeletedCollectibles();
        (void)savePreferencesToFile();
    }

    // Items the main window selects after its next reload.
    std::vector<platform::ObjectPtr>& lastCollectiblesToSelect() { return lastCollectiblesToSelect_; }

    // ---- Adding on-line results (CBDocumentAdding.cpp) ----
    // Inserts the item (for a box set, its movies) a downloaded result describes, in the main context on the
    // main thread. A result equal to a stored item is asked about first ("Already in Collection"), before the
    // insert lock is taken; the insert itself holds the lock and waits for nothing (its covers come from the
    // result's files or from CBCoverDownloader, which the caller points at what it fetched beforehand). Sets
    // the result's didAdd, existsInDatabase, isChecked and detailXML; the caller does the search's and the
    // window's bookkeeping from the outcome. A load that fails deletes what it inserted. Every 300th call saves
    // the main context.
    CBAddOutcome addRootItemWithResultMain(CBSearchResult& result);
    // Whether a stored item is one the user would call the same (the duplicate question).
    virtual bool equivalentInDatabase(const CBSearchResult* result);
    // Whether a stored item is linked to the same on-line entry.
    virtual bool resultExistsInDatabase(const CBSearchResult* result);
    // Gives an item without a barcode the details' "barcode" (the one searched for).
    static void addSearchValues(const platform::Value::Dictionary& details, CBCollectible& item);
    // Called by the add pipeline after each added result; nothing here.
    virtual void performOperationsAfterAdd() {}
    // Calls of addRootItemWithResultMain since the last periodic save, for every document of the process.
    static int32_t addCount();
    static void setAddCount(int32_t count);
    // Set by closing: an insert that finds it set leaves without inserting.
    bool shouldStopInserting() const { return shouldStopInserting_.load(); }
    void setShouldStopInserting(bool stop) { shouldStopInserting_.store(stop); }
    int64_t insertThreadCount() const { return insertThreadCount_.load(); }
    // ---- Barcode intake ----
    // Queues the barcodes (every space removed) and waits 1.0 s more for others before the batch goes to one
    // taker.
    void receiveBarcodes(const std::vector<std::string>& barcodes);
    // Hands the queued batch to the first taker that takes it: the quick search (a single barcode of a stored
    // item, no modal window running), the edit window, the loan manager, the add window. The queue is emptied.
    void processBarcodes();
    // Whether an item of the collectible entity has this barcode (asked of the store, no item read).
    bool holdsBarcode(const std::string& barcode);
    const std::vector<std::string>& newBarcodes() const { return newBarcodes_; }
    bool hasPendingBarcodeBatch() const;
    // Opening the add window: ends in-place list editing, asks about the example database, then runs the
    // add window modally; afterwards the main window selects what was added and the sync suggestion may
    // follow.
    void addItemsAutomatically();
    // A blank item of the collectible entity: numbered, identified, given the field defaults and the shown
    // collection (else the first), shown alone and selected in the main window, remembered for selection.
    std::shared_ptr<CBCollectible> addCollectible();
    // Moves the next index number past the highest one the collection holds, so that items that brought their
    // own numbers (an import) are never given a number again.
    void numberNewItemsAfterHighestIndex();
    // Hook right after addCollectible inserts; nothing here.
    virtual void updateNewObject(CBCollectible& item) { (void)item; }

    // ---- What the item commands hand on between them ----
    // The XML import under way: its file, its cover folder, its start (for the log) and the cancel request
    // of its progress sheet (read by the import while it runs).
    bool cancelXMLImport() const { return cancelXMLImport_.load(); }
    void setCancelXMLImport(bool cancel) { cancelXMLImport_.store(cancel); }
    const std::string& xmlFilePath() const { return xmlFilePath_; }
    void setXmlFilePath(std::string path) { xmlFilePath_ = std::move(path); }
    const std::string& xmlCoverPath() const { return xmlCoverPath_; }
    void setXmlCoverPath(std::string path) { xmlCoverPath_ = std::move(path); }
    const platform::Date& timingStartDate() const { return timingStartDate_; }
    void setTimingStartDate(platform::Date date) { timingStartDate_ = date; }
    // Work on other threads that closing stops and waits for first (an XML import installs it while it runs; an
    // empty function removes it). Main thread only.
    void setStopBackgroundWork(std::function<void()> stop) { stopBackgroundWork_ = std::move(stop); }
    // How the pick-list manager opens next: the value (or the display name of the value) to open, whether
    // merging values is allowed (YES at start) and the tab to show (0 at start).
    const platform::ManagedObjectPtr& lookupItemToEdit() const { return lookupItemToEdit_; }
    void setLookupItemToEdit(platform::ManagedObjectPtr item) { lookupItemToEdit_ = std::move(item); }
    const std::string& displayNameOfItemToEdit() const { return displayNameOfItemToEdit_; }
    void setDisplayNameOfItemToEdit(std::string name) { displayNameOfItemToEdit_ = std::move(name); }
    bool allowLookupItemMerge() const { return allowLookupItemMerge_; }
    void setAllowLookupItemMerge(bool allow) { allowLookupItemMerge_ = allow; }
    int64_t jumpToTabWithIndex() const { return jumpToTabWithIndex_; }
    void setJumpToTabWithIndex(int64_t index) { jumpToTabWithIndex_ = index; }

    // ---- The main window's small item commands (CBDocumentCommands.cpp) ----
    // The main window selects every item of the list (of the folder group shown).
    void selectAllItems();
    // Appends every stored item of the collection, for the quick search's suggestion list (rows read a batch of
    // this many at a time, as they are used).
    void getQuickSearchItemsForArray(std::vector<platform::ManagedObjectPtr>& array);
    static constexpr size_t kQuickSearchItemBatchSize = 64;
    // The quick search's mouse monitor, one for the whole program: setting one removes the one before (by calling
    // its remover); closing a document removes the one set. An empty remover just removes the one before.
    static void setQuickSearchMouseEvent(std::function<void()> removeMonitor);
    // The quick-search field shows this placeholder.
    void setQuickSearchPlaceHolderString(const std::string& text);

    // ---- Fetches ----
    // The collectible (entity "Collectible") with this sync hash in context, its user-defined values
    // loaded; null when none (a fetch error is logged).
    platform::ManagedObjectPtr getCollectibleWithConnectHash(std::string_view connectHash,
                                                             platform::ManagedObjectContext& context);
    // Every object of the delegate's collectible entity in the main context: the whole collection.
    std::vector<platform::ManagedObjectPtr> allRootObjects();
    // The same objects in the same order, those not read yet left as faults whose rows are read batchSize at a
    // time as they are used: a walk over the collection that reads little of each item fills none of them.
    std::vector<platform::ManagedObjectPtr> allRootObjectsInBatches(size_t batchSize);

    // ---- Database totals ----
    // The rows of the totals window (label, formatted value) for the main window's current collection; the
    // movie document answers them.
    virtual std::vector<CBKeyValuePair> databaseTotalsKeyValues();
    // The same rows handed to done on the main thread: read from the store on a thread of its own where the store
    // holds what the main context shows (databaseTotalsFromStore), otherwise (or when that read fails) counted as
    // databaseTotalsKeyValues counts them, before this returns or when the read failed. A count under way is
    // stopped first.
    void countDatabaseTotals(std::function<void(std::vector<CBKeyValuePair>)> done);
    // Stops a count under way; its rows are never handed over.
    void stopCountingDatabaseTotals() { totalsCount_.reset(); }
    // The open totals window: at most one per database, forgotten when it closes.
    const std::shared_ptr<CBWindowController>& dbTotalsWindow() const { return dbTotalsWindow_; }
    void setDbTotalsWindow(std::shared_ptr<CBWindowController> window) { dbTotalsWindow_ = std::move(window); }
    void releaseDatabaseTotalsWindow() { dbTotalsWindow_.reset(); }

    // ---- Editing, adding and removing items (CBDocumentEditing.cpp) ----
    // The main window reaches these through CBSubsystemSeams; a command whose seam is empty is logged and does
    // nothing.
    CBEditObjects& editObjectsArrayController() { return editObjects_; }
    const std::shared_ptr<CBEditSheet>& editController() const { return editController_; }
    bool didAddBeforeEdit() const { return didAddBeforeEdit_; }
    // Whether the edit command takes the object: a collectible (the movie document adds discs and episodes).
    virtual bool isEditableItem(const platform::ObjectPtr& object) const;
    // Opens the edit window on the main window's selection (discs and episodes stand for their movie); right
    // after an add only the item added last is edited.
    void editSelectedRootItems();
    // The same on the item Add manually has just made; its cancel gives the index number back.
    void addItemManually();
    // Opens the edit window on items: the list's selection (when given) becomes the edit set, else the items
    // alone.
    void openEditSheet(const std::vector<platform::ObjectPtr>& items, CBRootItemSelection* selection);
    // Fills the edit set with the list the selection is in, the selection selected.
    void loadEditItems(const CBRootItemSelection& selection);
    // The end of the edit sheet: 1 keeps the edit (the undo history is cleared), 0 undoes it back to where it
    // began; then the document is saved and the main window refreshed.
    void didEndEditSheetWithReturnCode(int64_t returnCode);
    // The undo depth an edit of the window began at; the cancel undoes back to it. A manual add keeps the
    // depth from before the add.
    void noteEditBegan(size_t undoDepth);
    // Reselects the item edited last in the main list.
    void expandFolder();
    // Removes the selected items after the user's confirmation (kPreferencesConfirmOnRemove 1), keeping
    // their sync hashes for the cloud, and selects a neighbour.
    void removeSelectedRootItems();
    // Whether the Remove menu and toolbar items are enabled: the main window's selection is reachable and holds
    // an item, and no edit window is open.
    bool canRemoveSelectedRootItems() const;
    // The question removeSelectedRootItems asks for these items ("Are you sure ...").
    std::string removeQuestionForItems(const std::vector<platform::ObjectPtr>& items) const;
    // The sync keys of the stored collectibles changed since the last sync ("" for one without a key), in the
    // store's order. The collectibles changed here answer from memory; the others from the store's columns,
    // without being made: a collection of 100,000 is not read into memory to be counted.
    std::vector<std::string> dirtyCollectibleKeys();
    int64_t dirtyCollectiblesCount() { return static_cast<int64_t>(dirtyCollectibleKeys().size()); }
    // Manual add: a blank item inside an undo group of its own, then (after the current event) the edit
    // window on it. On the example database the user is asked first.
    void addRootItem();
    bool isAddingToExampleDB() const;
    // Whether an add may go on: not the example database, or the user chose to add to it anyway (Yes makes a
    // new database instead, and the add stops).
    bool mayAddToThisDatabase();
    // After an add (the add window's, or a manual add kept by OK): suggests syncing with the cloud once the
    // database holds 5 items, naming the number of items this add added.
    void showSynchronizeSuggestionMessage(size_t added);

    // ---- Edit proxies ----
    // The cached list of the key, else a freshly built one (not kept); nullopt for a key the proxy
    // registry does not know.
    std::optional<ProxyList> proxiesForKey(std::string_view key);
    std::optional<ProxyList> createProxiesForKey(std::string_view key);
    // Keeps a list under key; nullopt removes the key.
    void storeProxies(std::optional<ProxyList> proxies, std::string_view key) {
        proxies_.store(std::move(proxies), key);
    }
    // Appends to the list proxiesForKey answers and keeps it; a null proxy or empty key is ignored.
    void addProxy(platform::ObjectPtr proxy, std::string_view key);
    void resetProxies() { proxies_.reset(); }
    void resetProxyForKey(std::string_view key) { proxies_.resetKey(key); }
    // How proxies are made; set by the edit window's subsystem. Without one, building proxies raises
    // "ProxyMakerMissing".
    static void setProxyMaker(ProxyMaker maker) { CBProxyCache::setProxyMaker(std::move(maker)); }

protected:
    // The count of the totals rows from the store, to run on another thread; null where the store cannot answer for
    // what the main context shows (unsaved changes among the items counted). None here.
    virtual CBDatabaseTotalsCount::Work databaseTotalsFromStore() { return nullptr; }
    // ---- Steps the product and the later subsystems supply ----
    // Seeds a new database (pick lists, first collection); empty here.
    virtual void initializeDatabase() {}
    // Brings a store written by another model version at storePath up to the current model through
    // modelVersions(); fails with MigrationFailed (the old store left as it was) when that cannot be done.
    [[nodiscard]] virtual bool migrateStore(const std::string& storePath, int64_t storeVersion, CBDocumentError* error);
    // The model versions the product's stores may have been written with and the migrations between them;
    // none here.
    virtual const platform::ModelVersionHistory* modelVersions() const { return nullptr; }
    // The database version of the program that wrote stores of model version modelVersion (the newest one, when
    // several kept that model); nullopt when unknown.
    virtual std::optional<int64_t> databaseVersionOfModel(int64_t modelVersion) const {
        (void)modelVersion;
        return std::nullopt;
    }
    // The main window's automatic sync is held while a database opens; empty until the main window exists.
    virtual void blockAutoSync() {}
    virtual void unblockAutoSync() {}
    // The application's loading panel ("Updating collection..." when migrating); empty until it exists.
    virtual void showLoadingPanel(bool migrating) { (void)migrating; }
    virtual void hideLoadingPanel() {}
    // Whether the application has finished launching (a database opened later switches automatic sync
    // off); false until the launch sequence reports it.
    virtual bool applicationHasFinishedLaunching() const { return false; }
    // Automatic backups at opening: moving old backups out of the package (once), then updating the
    // backups. The update is taken once the store is open, through its consistent copy, on a thread of
    // its own; closing waits for it.
    virtual void moveOldBackups(const std::string& packagePath);
    virtual void updateBackups(const std::string& packagePath);
    // When this opening's backup is due and the store is to be migrated: the copy of the store as it is,
    // taken before the migration, stands for the opening's backup. Without that copy the person is asked whether
    // to convert the store all the same; false (with the reason in refusal) when it is to stay as it is.
    [[nodiscard]] bool backUpBeforeMigration(const std::string& storePath, int64_t storeVersion, std::string* refusal);
    // Before the opening rewrites the store's day values in their whole-day form: this opening's copy, taken
    // through the open store's coordinator and listed with the backups; false with the reason (the person is told).
    [[nodiscard]] bool backUpBeforeDaysConversion(
        const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator, std::string* reason);
    // The copy both take, listed with the collection's backups.
    CBBackups::Outcome keepCopyBeforeConversion(
        const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator);
    // Loads the "Document" interface (main window and its controller); empty without windows.
    virtual void makeWindowControllers() {}
    // The steps run when the interface has loaded, in this order.
    virtual void awakeFromNib();
    virtual void windowControllerDidLoadNib();
    // Starts the preload of entitiesToLoadToCache (through startPreload) in a side context of its own;
    // when it ends, continueInitCoreData runs on the main thread.
    virtual void initCoreDataCache();

    CBApplicationDelegate* delegate() const;

    // ---- Steps of an add (CBDocumentAdding.cpp) ----
    // Asks, before the insert lock, about the parts of a result that are stored already; false when the
    // whole result is declined. The plain item has no parts.
    virtual bool confirmDuplicateParts(CBSearchResult& result);
    // Inserts and loads the items of one result under the insert lock; the plain item here.
    virtual CBAddOutcome insertResult(CBSearchResult& result);
    // The "Already in Collection" question; true when the person answers Yes.
    static bool confirmDuplicate(const std::string& informativeText);
    // A new collectible in the main context with its index number and unique id; null when the entity is
    // unknown.
    std::shared_ptr<CBCollectible> insertNewCollectible();
    // The item joins the collection the main window shows, else the default one.
    void joinShownCollection(CBCollectible& item);
    // The loaded item joins the collection shown (else the default one) and the items to select.
    void acceptAddedItem(CBCollectible& item);
    // The result was handed in: details dropped, added, in the database, unchecked.
    static void markResultAdded(CBSearchResult& result);
    // An item whose load failed goes again (no undo: the undo stack may hold unrelated groups).
    void deleteFailedItem(CBCollectible& item);
    // Installs / clears the model's question whether a result is stored already.
    void installExistsResolver();

private:
    CBStoreStack& stack();
    std::unique_ptr<CBStoreStack> openStack(const std::string& storePath, CBDocumentError* error,
                                            platform::StoreCreation creation = platform::StoreCreation::Never);
    void dropStack();
    void replaceStack(std::unique_ptr<CBStoreStack> made);
    [[nodiscard]] bool refusedWhenClosed(CBDocumentError* error) const;
    [[nodiscard]] bool configurePersistentStoreCoordinator(const std::string& storePath, CBDocumentError* error);
    [[nodiscard]] bool repointStore(const std::optional<std::string>& packagePath, CBDocumentError* error);
    [[nodiscard]] bool saveMainContext(CBDocumentError* error);
    [[nodiscard]] bool saveAsToNewPackage(const std::string& target, CBDocumentError* error);
    // Once the copy holds the sync's record, flushed with it, the old package's goes.
    void leaveSyncRecordToTheCopy(const std::string& oldPackage, const std::string& copy);
    void finishSave(const std::string& packagePath);
    void initialiseIndexNumbers();
    // This document while it lives and is not closed, else null: what the services given to the model hold.
    std::function<std::shared_ptr<CBDocument>()> whileOpen();
    // Gives the collectible record the open database's index counter and edit-list reset (CBModelEnvironment).
    void installRecordServices();
    // Gives the model the open database's picture mark and write refusal (CBModelEnvironment).
    void installPictureServices();
    // Before a copy of the package is made: the pictures in the shared image folder are named by both databases
    // from then on, so neither keeps a mark that would let it replace or remove them; each makes a new one when
    // it next writes a picture there. The package's preferences file is written at once, so it is copied so.
    void forgetPictureMarkForCopy();
    void waitForInsert();
    // The item changes the saves of an open edit sheet made (its OK, Next and Previous), gathered before each
    // save for the list to show in place when the sheet ends; nullopt once one of them could not be shown so.
    void gatherEditListChanges();
    std::optional<CBListChanges> takeEditListChanges();
    // Tells the user once that the database opened read-only, and why.
    void tellReadOnly() const;
    // savePreferencesToFile; a failure is told in a later turn of the main thread where a panel must not run now.
    [[nodiscard]] bool writePreferencesFile(CBFailureAlerts::SettingsFailureTold when, std::string* why = nullptr);
    CBBackups::Request backupRequest(const std::string& keep) const;
    void startBackupThread();
    // ---- Conversions at opening (CBDocumentConversion.cpp) ----
    // prevDBVersion and the pending conversion, from the preferences just read.
    void noteVersionFoundAtOpening();
    // A store of model version storeVersion was converted at this opening: when the preferences named a later
    // database version (a restored copy of the store from before a conversion, whose preferences stayed), the
    // version found is the one that wrote the store, so every step from there runs again.
    void noteStoreVersionConverted(int64_t storeVersion);
    // Whether the store at storePath was written by a newer version of the program, which no conversion leads
    // back from; error says so for the person.
    [[nodiscard]] bool refusedAsNewer(const std::string& storePath, CBDocumentError* error) const;
    // Saves what the post-loading steps changed, then writes the marks that record them done.
    void saveConversionSteps();
    // The document is at packagePath (none: untitled) from now on; the package there is the one it keeps writing.
    void takeLocation(std::optional<std::string> packagePath);
    // Whether the folder at fileURL_ is still the package the document took (not moved away and replaced). One whose
    // store file is the open store is, though its identity changed (its disk mounted again); it is taken as it is.
    bool isStillAtItsLocation();

    CBApplication& application_;
    std::optional<std::string> fileURL_;
    // The device and inode of the package at fileURL_ when the document took it.
    std::optional<std::pair<uint64_t, uint64_t>> packageIdentity_;
    std::vector<std::string> leftOutOfLastCopy_;
    std::shared_ptr<const platform::ManagedObjectModel> model_;
    std::unique_ptr<CBStoreStack> stack_;
    // Held while stack_ is replaced or dropped (main thread) and while another thread reads through it.
    mutable std::mutex stackMutex_;
    platform::UndoManager undoManager_;

    CBDocumentPreferences preferences_;
    // The collection's picture mark as read from its preferences ("" for none yet; nullopt: not read yet), held
    // under its lock so that two threads never make two.
    std::mutex pictureMarkMutex_;
    std::optional<std::string> pictureMark_;
    // The person was told that the preferences file could not be written; a successful write clears it.
    std::atomic<bool> preferencesFailureTold_{false};
    // The preferences file named here could not be read, and the person was told (once while it stays unread).
    std::string preferencesUnreadTold_;
    // The package whose preferences the opening under way has read (the file is read once per opening).
    std::optional<std::string> preferencesReadAtOpening_;

    std::mutex insertLock_;
    std::atomic<bool> shouldStopInserting_{false};
    std::vector<std::string> newBarcodes_;
    std::shared_ptr<platform::Timer> pindleTimer_;
    std::atomic<int64_t> insertThreadCount_{0};
    CBPreloadThread preload_;
    // Read from worker threads (whileOpen) while close() sets it on the main thread.
    std::atomic<bool> closed_{false};

    CBProxyCache proxies_;
    CBEditObjects editObjects_;
    std::shared_ptr<CBEditSheet> editController_;
    platform::ObjectPtr selectedItem_;
    platform::ObjectPtr folderBeforeEditing_;
    bool didAddBeforeEdit_ = false;
    // The list's selection when a manual add began: a cancelled add gives it back.
    std::vector<platform::ObjectPtr> selectionBeforeAdd_;
    void selectAgainWhatWasSelectedBeforeTheAdd();
    bool editUndoRegistration_ = false;
    size_t editUndoDepth_ = 0;
    void setEditUndoRegistration(bool on);
    std::vector<platform::ObjectPtr> lastCollectiblesToSelect_;
    std::string prevDBVersion_;
    bool shouldMigrate_ = false;
    bool conversionPending_ = false;
    std::vector<std::pair<std::string, platform::Value>> marksOnceSaved_;
    bool backupDue_ = false;
    double regenerateStringsProgress_ = 0.0;
    bool regenerating_ = false;
    bool holdingForWindow_ = false;
    bool listLoadingPending_ = false;
    bool continuationHeld_ = false;
    void continueInitCoreDataWhenWindowIsShown();
    std::vector<platform::ManagedObjectPtr> regenerateItems_;
    std::vector<std::function<void()>> afterRegenerating_;
    void finishRegeneratingSearchStrings(bool save);
    // A close stops the rebuild where it is; the flag stays cleared.
    void stopRegeneratingSearchStrings();
    std::thread backupThread_;

    std::atomic<bool> cancelXMLImport_{false};
    std::function<void()> stopBackgroundWork_;
    std::shared_ptr<CBWindowController> dbTotalsWindow_;
    std::unique_ptr<CBDatabaseTotalsCount> totalsCount_;
    std::string xmlFilePath_;
    std::string xmlCoverPath_;
    platform::Date timingStartDate_;
    platform::ManagedObjectPtr lookupItemToEdit_;
    std::string displayNameOfItemToEdit_;
    bool allowLookupItemMerge_ = true;
    int64_t jumpToTabWithIndex_ = 0;
    std::optional<CBListChanges> editListChanges_ = CBListChanges{};
    // The first letters of the edit sheet's selected items as of its opening or its last save.
    CBListChanges::Letters editFormerLetters_;
};

}  // namespace trovex
