#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/document/CBConditionLock.h"
#include "core/document/CBDocumentError.h"
#include "core/registry/CBProxyMetadata.h"
#include "platform/UndoManager.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace trovex {

class CBApplication;
class CBApplicationDelegate;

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
// (the application's document list keeps the open one).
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
    using ProxyList = std::vector<platform::ObjectPtr>;
    // Makes the edit proxy of one object for a pick-list kind (the proxy class named by the record).
    using ProxyMaker =
        std::function<platform::ObjectPtr(const CBProxyMetadata&, const platform::ManagedObjectPtr&)>;

    static constexpr const char* kPreferencesFileName = "preferences.plist";
    static constexpr const char* kImagesFolderName = "Images";
    static constexpr const char* kUserTemplateName = "User.plist";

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
    // The package's path (the original's file URL); nullopt while untitled.
    const std::optional<std::string>& fileURL() const { return fileURL_; }
    // Gives the document a location; the store already written there stays the document's store.
    void setFileURL(std::optional<std::string> packagePath);
    // databaseName + "_data".
    std::string storeFileName() const;
    // The store path of a package path; nullopt for no path.
    std::optional<std::string> documentStoreURLFromPath(const std::optional<std::string>& packagePath) const;
    // "<package>/Images" (not created here); "" while untitled.
    std::string internalCoverDirectory() const;
    // "Collection - <package file name>".
    std::string theCollectionString() const;
    // Creates a folder with its intermediate folders; answers whether it exists afterwards. Paths shorter
    // than 2 characters are refused. After a first failure the parent is made by the same rule and the
    // folder tried once more.
    static bool createDirectory(const std::string& path);

    // kPreferencesLastOpenFileURL's form of a package path: a file URL, never ending in "/".
    static std::string fileURLStringForPath(const std::string& path);
    // Back from that form (a plain absolute path is accepted too); nullopt for anything else.
    static std::optional<std::string> pathFromFileURLString(std::string_view text);

    // ---- The store stack (each made on first use) ----
    std::shared_ptr<const platform::ManagedObjectModel> managedObjectModel();
    std::shared_ptr<platform::PersistentStoreCoordinator> persistentStoreCoordinator();
    // The main context: main queue, main thread only, with the document's undo manager.
    std::shared_ptr<platform::ManagedObjectContext> managedObjectContext();
    // A new side context on the same store, without undo manager, owned by the caller.
    std::shared_ptr<platform::ManagedObjectContext> managedObjectContextFromMainStore();
    platform::UndoManager& undoManager() { return undoManager_; }
    // Whether a stack exists and its store is the one at storePath.
    bool hasStoreAt(const std::string& storePath) const;

    // ---- Opening ----
    // Opens the package at packagePath: reads its preferences, compares the database version, adds the
    // store (migrating a store of an older model through migrateStore) and reads the preferences again.
    // Fails with an error when the package has no store file or the store cannot be added.
    bool readFromURL(const std::string& packagePath, std::string_view type, CBDocumentError* error = nullptr);
    // Reads the package at packagePath again: the open store, the objects read from it and the undo
    // actions are dropped, then it is opened as by readFromURL (unsaved changes are lost; preferences held
    // in memory are written first and kept).
    bool revertToContentsOfURL(const std::string& packagePath, std::string_view type,
                               CBDocumentError* error = nullptr);
    // Reads or creates the preferences for the path, then readInitialPreferences.
    bool readFromFileWrapper(const std::string& packagePath, CBDocumentError* error = nullptr);
    // Joins the application's documents and runs the steps of a loaded interface: this becomes the one
    // open database (the others are closed), the last-open location is remembered, the preload starts
    // and the index-number preferences are initialised.
    void showWindows();
    // readFromURL with the document's own type, then showWindows.
    bool open(const std::string& packagePath, CBDocumentError* error = nullptr);
    // The document's part of making a new database: seeds it (initializeDatabase), writes the package at
    // packagePath, shows it and writes its initial preferences. Nothing is shown when the write fails.
    bool makeNewDatabase(const std::string& packagePath, CBDocumentError* error = nullptr);
    // The version found in the preferences at opening, and whether it differs from the program's.
    const std::string& prevDBVersion() const { return prevDBVersion_; }
    bool shouldMigrate() const { return shouldMigrate_; }

    // ---- Saving ----
    // Save as to the document's own path writes nothing. Save as to another path makes a new package
    // there: the store moves to it (copied; the old package keeps its files), the other contents of the
    // old package are copied beside it, and the document's location becomes the new path. Then (and for
    // every other operation) the main context is saved, and "Images" is made when missing.
    // Something other than an empty folder at the new path is never replaced (TargetExists); an opened
    // database with unsaved changes is refused (UnsavedChanges: the store cannot carry them along); a
    // failed write leaves the old package, the new path and the document as they were. After a save as,
    // objects read from the old main context are stale: read them again from managedObjectContext().
    bool writeSafelyToURL(const std::string& packagePath, std::string_view type, SaveOperation operation,
                          CBDocumentError* error = nullptr);
    // Saves the main context into the document's package.
    bool saveDocument(CBDocumentError* error = nullptr);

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
    void startPreload(std::function<void()> work);
    bool shouldStopPreloading() const { return shouldStopPreloading_.load(); }
    void setShouldStopPreloading(bool stop) { shouldStopPreloading_.store(stop); }

    // ---- Two-level preferences ----
    // The database's value, else the user default.
    platform::Value preferenceForKey(std::string_view key) const;
    // The user default, else the database's value.
    platform::Value applicationPreferenceForKey(std::string_view key) const;
    // A value goes into the database's preferences only; null removes the key at both levels.
    void setPreference(const platform::Value& value, std::string_view key);
    // A value goes into the user defaults only; null removes the key at both levels.
    void setApplicationPreference(const platform::Value& value, std::string_view key);
    // Removes the key from the database's preferences only.
    void removePreferenceForKey(std::string_view key);
    // A copy of the database's preferences; nullopt while none are held.
    std::optional<platform::Value::Dictionary> documentPreferences() const;
    // Writes the preferences held so far to the document's current package (not to packagePath), then
    // holds those of "preferences.plist" at packagePath, or a copy of the "User.plist" template when there
    // is no such file or no path. An unreadable file is moved aside and the template used instead.
    void readOrCreateDocumentPreferences(const std::optional<std::string>& packagePath);
    // Records the program's versions, gives a database its sync bookkeeping when missing, takes back the
    // deleted items' sync hashes and writes the preferences file.
    void readInitialPreferences();
    // Writes the held preferences to "preferences.plist" of the package, atomically; false (logged) when
    // untitled, when none are held or when the write fails.
    bool savePreferencesToFile();

    // ---- Items deleted since the last sync ----
    // Sync hashes of removed items not yet deleted on the cloud service. Every change is stored at once
    // as the document preference kPreferencesDeletedGUIDs and written to the preferences file, so the
    // list outlives the session.
    const std::vector<std::string>& deletedCollectibles() const { return deletedCollectibles_; }
    int64_t deletedCollectiblesCount() const { return static_cast<int64_t>(deletedCollectibles_.size()); }
    void addDeletedCollectible(std::string connectHash);
    void removeDeletedCollectible(std::string_view connectHash);
    void setDeletedCollectibles(std::vector<std::string> connectHashes);
    // Stores the list as kPreferencesDeletedGUIDs and writes the preferences file.
    void saveDeletedCollectibles();

    // Items the main window selects after its next reload.
    std::vector<platform::ObjectPtr>& lastCollectiblesToSelect() { return lastCollectiblesToSelect_; }

    // ---- Fetches ----
    // The collectible (entity "Collectible") with this sync hash in context, its user-defined values
    // loaded; null when none (a fetch error is logged).
    platform::ManagedObjectPtr getCollectibleWithConnectHash(std::string_view connectHash,
                                                            platform::ManagedObjectContext& context);
    // Every object of the delegate's collectible entity in the main context: the whole collection.
    std::vector<platform::ManagedObjectPtr> allRootObjects();

    // ---- Edit proxies ----
    // The cached list of the key, else a freshly built one (not kept); nullopt for a key the proxy
    // registry does not know.
    std::optional<ProxyList> proxiesForKey(std::string_view key);
    std::optional<ProxyList> createProxiesForKey(std::string_view key);
    // Keeps a list under key; nullopt removes the key.
    void storeProxies(std::optional<ProxyList> proxies, std::string_view key);
    // Appends to the list proxiesForKey answers and keeps it; a null proxy or empty key is ignored.
    void addProxy(platform::ObjectPtr proxy, std::string_view key);
    void resetProxies() { managedProxies_.clear(); }
    void resetProxyForKey(std::string_view key);
    // How proxies are made; set by the edit window's subsystem. Without one, building proxies raises
    // "ProxyMakerMissing".
    static void setProxyMaker(ProxyMaker maker);

protected:
    // ---- Steps the product and the later subsystems supply ----
    // Seeds a new database (pick lists, first collection); empty here.
    virtual void initializeDatabase() {}
    // Brings a store written by an older model version at storePath up to the current model. The
    // migration subsystem supplies it; here it fails with MigrationFailed.
    virtual bool migrateStore(const std::string& storePath, int64_t storeVersion, CBDocumentError* error);
    // The main window's automatic sync is held while a database opens; empty until the main window exists.
    virtual void blockAutoSync() {}
    virtual void unblockAutoSync() {}
    // The application's loading panel ("Updating collection..." when migrating); empty until it exists.
    virtual void showLoadingPanel(bool migrating) { (void)migrating; }
    virtual void hideLoadingPanel() {}
    // Whether the application has finished launching (a database opened later switches automatic sync
    // off); false until the launch sequence reports it.
    virtual bool applicationHasFinishedLaunching() const { return false; }
    // Automatic backups at opening: moving old backups out of the package, then updating the backups
    // (which starts its own background thread). Empty until the backup subsystem supplies them.
    virtual void moveOldBackups(const std::string& packagePath) { (void)packagePath; }
    virtual void updateBackups(const std::string& packagePath) { (void)packagePath; }
    // Loads the "Document" interface (main window and its controller); empty without windows.
    virtual void makeWindowControllers() {}
    // The steps run when the interface has loaded, in this order.
    virtual void awakeFromNib();
    virtual void windowControllerDidLoadNib();
    // Starts the preload of the pick lists (through startPreload); nothing is preloaded here.
    virtual void initCoreDataCache() {}

    CBApplicationDelegate* delegate() const;

private:
    struct Stack {
        std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
        std::shared_ptr<platform::ManagedObjectContext> mainContext;
    };

    Stack& stack();
    // A new store is made at storePath only when creation says so (a new or untitled database).
    std::optional<Stack> makeStack(const std::optional<std::string>& storePath, CBDocumentError* error,
                                   platform::StoreCreation creation = platform::StoreCreation::Never);
    void dropStack();
    bool configurePersistentStoreCoordinator(const std::string& storePath, CBDocumentError* error);
    bool saveMainContext(CBDocumentError* error);
    bool saveAsToNewPackage(const std::string& target, CBDocumentError* error);
    void finishSave(const std::string& packagePath);
    void initialiseIndexNumbers();
    void mirrorDeletedCollectibles();
    platform::Value::Dictionary templatePreferences() const;
    void waitForPreload();
    void waitForInsert();

    CBApplication& application_;
    std::optional<std::string> fileURL_;
    std::shared_ptr<const platform::ManagedObjectModel> model_;
    std::optional<Stack> stack_;
    std::string scratchFolder_;  // the untitled document's scratch store lives here
    platform::UndoManager undoManager_;

    mutable std::mutex preferencesMutex_;
    std::optional<platform::Value::Dictionary> documentPreferences_;

    CBConditionLock closingLock_{1};
    std::mutex insertLock_;
    std::atomic<bool> shouldStopPreloading_{false};
    bool preloadStarted_ = false;
    std::thread preloadThread_;
    bool closed_ = false;

    std::map<std::string, ProxyList, std::less<>> managedProxies_;
    std::vector<platform::ObjectPtr> lastCollectiblesToSelect_;
    std::vector<std::string> deletedCollectibles_;
    std::string prevDBVersion_;
    bool shouldMigrate_ = false;
};

}  // namespace trovex
