#include "core/document/CBDocument.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocumentSupport.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchResult.h"
#include "core/registry/CBAbstractMethod.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Exception.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/Predicate.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"

namespace trovex {

namespace fs = std::filesystem;
using platform::Value;

namespace {

constexpr const char* kPreferencesAutoIncrementIndexNumber = "kPreferencesAutoIncrementIndexNumber";
constexpr const char* kPreferenceJustRestored = "kPreferenceJustRestored";
constexpr const char* kPreferencesAutomaticallyBackup = "kPreferencesAutomaticallyBackup";
constexpr const char* kPreferencesAutoSync = "kPreferencesAutoSync";
constexpr const char* kPreferencesFolderArray0 = "kPreferencesFolderArray_0";

using CBDocumentSupport::defaults;
using CBDocumentSupport::kPreferenceOldBackupsHasMoved;
using CBDocumentSupport::kPreferencesBackupDays;
using CBDocumentSupport::kPreferencesBackupFolder;
using CBDocumentSupport::kPreferencesIndexNumber;
using CBDocumentSupport::kPreferencesLastOpenFileURL;

using CBDocumentSupport::fail;
using CBDocumentSupport::systemLog;

using CBDocumentPackage::existsAt;
using CBDocumentPackage::sameLocation;

// The device and inode of what is at path: the same folder keeps them when it is renamed or moved on its disk,
// another folder put in its place has others.
std::optional<std::pair<uint64_t, uint64_t>> identityAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::pair<uint64_t, uint64_t>(info.st_dev, info.st_ino);
}

}  // namespace

// ---- Life ----

CBDocument::CBDocument(CBApplication& application) : application_(application) {
    // Changes are recorded only while an edit runs; the edit commands switch registration on.
    undoManager_.disableUndoRegistration();
}

CBDocument::CBDocument() : CBDocument(CBApplication::shared()) {}

CBDocument::~CBDocument() {
    preload_.stop();
    CB_DEBUG("Dealloc CBDocument " + fileURL_.value_or(""));
    // A closed document wrote its preferences when it closed; writing them again now could replace what a
    // later session of the same package has written since.
    // No panel runs while the document goes: a failure is told in a later turn.
    if (preferences_.isHeld() && fileURL_ && !closed_)
        (void)writePreferencesFile(CBFailureAlerts::SettingsFailureTold::Later);
    dropStack();
    CB_DEBUG("Dealloc complete!");
}

CBApplicationDelegate* CBDocument::delegate() const { return application_.delegate(); }

std::string CBDocument::databaseName() const { CBAbstractMethod::raise("-[CBDocument databaseName]"); }

std::shared_ptr<const platform::ManagedObjectModel> CBDocument::makeManagedObjectModel() const {
    CBAbstractMethod::raise("-[CBDocument managedObjectModel]");
}

bool CBDocument::refusedWhenClosed(CBDocumentError* error) const {
    if (!closed_) return false;
    fail(error, CBDocumentError::Closed,
         "The database " + fileURL_.value_or("(untitled)") + " is closed; nothing is read or written any more.",
         "it is closed");
    return true;
}

// ---- The package ----

bool CBDocument::setFileURL(std::optional<std::string> packagePath, CBDocumentError* error) {
    if (refusedWhenClosed(error)) return false;
    std::optional<std::string> currentStore = documentStoreURLFromPath(fileURL_);
    bool moving = !packagePath || !fileURL_ || !sameLocation(*fileURL_, *packagePath);
    if (moving && currentStore && hasStoreAt(*currentStore) && !repointStore(packagePath, error)) return false;
    takeLocation(std::move(packagePath));
    return true;
}

void CBDocument::takeLocation(std::optional<std::string> packagePath) {
    fileURL_ = std::move(packagePath);
    packageIdentity_ = fileURL_ ? identityAt(*fileURL_) : std::nullopt;
}

bool CBDocument::isStillAtItsLocation() {
    if (!fileURL_ || !packageIdentity_) return true;
    std::optional<std::pair<uint64_t, uint64_t>> now = identityAt(*fileURL_);
    if (now == packageIdentity_) return true;
    // Its disk taken away and mounted again gives the folder another identity: the package whose store file is the
    // open store (as its last save left it) and whose settings name the collection's own sync identity is the same
    // collection. A copy of it put in its place under another identity is not.
    std::optional<std::string> storePath = documentStoreURLFromPath(fileURL_);
    if (!now || !stack_ || !storePath || !hasStoreAt(*storePath)) return false;
    std::optional<Value::Dictionary> held = preferences_.documentPreferences();
    const auto identityIn = [](const Value::Dictionary& settings) {
        auto found = settings.find(CBDocumentSupport::kSyncPersistDBGUID);
        return found == settings.end() ? Value() : found->second;
    };
    platform::PropertyList::ReadResult there =
        platform::PropertyList::readFromFile((fs::path(*fileURL_) / kPreferencesFileName).string());
    if (!held || !there.ok() || !there.value.isDictionary() ||
        identityIn(*held) != identityIn(there.value.dictionary()) || !stack_->store()->holdsFileAtItsPath())
        return false;
    packageIdentity_ = now;
    return true;
}

std::string CBDocument::storeFileName() const { return databaseName() + "_data"; }

std::optional<std::string> CBDocument::documentStoreURLFromPath(const std::optional<std::string>& packagePath) const {
    if (!packagePath) return std::nullopt;
    return (fs::path(*packagePath) / storeFileName()).string();
}

std::string CBDocument::internalCoverDirectory() const {
    if (!fileURL_) return std::string();
    return (fs::path(*fileURL_) / kImagesFolderName).string();
}

std::string CBDocument::theCollectionString() const {
    std::string name;
    if (fileURL_) {
        std::string path = *fileURL_;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        name = fs::path(path).filename().string();
    }
    return "Collection - " + name;
}

// ---- The store stack ----

std::shared_ptr<const platform::ManagedObjectModel> CBDocument::managedObjectModel() {
    if (!model_) model_ = makeManagedObjectModel();
    return model_;
}

std::unique_ptr<CBStoreStack> CBDocument::openStack(const std::string& storePath, CBDocumentError* error,
                                                    platform::StoreCreation creation) {
    auto migrate = [this](const std::string& path, int64_t version, CBDocumentError* e) {
        return migrateStore(path, version, e);
    };
    auto keepCopy = [this](const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator,
                           std::string* reason) { return backUpBeforeDaysConversion(coordinator, reason); };
    return CBStoreStack::open(managedObjectModel(), storePath, migrate, &undoManager_, error, creation, keepCopy);
}

CBStoreStack& CBDocument::stack() {
    // A closed document's package may belong to another session by now: its store is never opened again.
    if (closed_)
        throw platform::Exception("DocumentClosed", "The database " + fileURL_.value_or("(untitled)") +
                                                        " is closed; its store is not opened again.");
    if (stack_) return *stack_;
    std::unique_ptr<CBStoreStack> made;
    if (std::optional<std::string> storePath = documentStoreURLFromPath(fileURL_); storePath && existsAt(*storePath))
        made = openStack(*storePath, nullptr);
    // Untitled: the objects wait in a scratch store until the database is first written.
    if (!made) made = CBStoreStack::scratch(managedObjectModel(), storeFileName(), &undoManager_);
    std::lock_guard lock(stackMutex_);
    stack_ = std::move(made);
    return *stack_;
}

void CBDocument::dropStack() {
    waitForBackup();  // it copies from this stack's store
    std::unique_ptr<CBStoreStack> dropped;
    {
        std::lock_guard lock(stackMutex_);
        dropped = std::move(stack_);
    }
    dropped.reset();
    proxies_.reset();
    lastCollectiblesToSelect_.clear();
}

void CBDocument::replaceStack(std::unique_ptr<CBStoreStack> made) {
    dropStack();
    std::lock_guard lock(stackMutex_);
    stack_ = std::move(made);
}

bool CBDocument::isReadOnly() const {
    std::lock_guard lock(stackMutex_);
    return stack_ && stack_->isReadOnly();
}

std::string CBDocument::readOnlyReason() const {
    std::lock_guard lock(stackMutex_);
    return stack_ ? stack_->readOnlyReason() : std::string();
}

std::shared_ptr<platform::PersistentStoreCoordinator> CBDocument::persistentStoreCoordinator() {
    return stack().coordinator();
}

std::shared_ptr<platform::ManagedObjectContext> CBDocument::managedObjectContext() { return stack().mainContext(); }

std::shared_ptr<platform::ManagedObjectContext> CBDocument::openManagedObjectContext() const {
    std::lock_guard lock(stackMutex_);
    return stack_ && !closed_ ? stack_->mainContext() : nullptr;
}

std::shared_ptr<platform::ManagedObjectContext> CBDocument::managedObjectContextFromMainStore() {
    return std::make_shared<platform::ManagedObjectContext>(
        persistentStoreCoordinator(), platform::ManagedObjectContext::ConcurrencyType::Confinement);
}

bool CBDocument::hasStoreAt(const std::string& storePath) const { return stack_ && stack_->hasStoreAt(storePath); }

bool CBDocument::configurePersistentStoreCoordinator(const std::string& storePath, CBDocumentError* error) {
    std::unique_ptr<CBStoreStack> made = openStack(storePath, error);
    if (!made) return false;
    replaceStack(std::move(made));
    return true;
}

bool CBDocument::repointStore(const std::optional<std::string>& packagePath, CBDocumentError* error) {
    // The open contexts cannot follow the store; changes that only they hold would be lost.
    if (stack_->mainContext()->hasChanges()) {
        fail(error, CBDocumentError::UnsavedChanges,
             "The database has unsaved changes; save them before it takes another location.");
        return false;
    }
    std::optional<std::string> newStore = documentStoreURLFromPath(packagePath);
    if (!newStore || !stack_->isStoreFileAt(*newStore)) {
        fail(error, CBDocumentError::StoreElsewhere,
             "The database's store is not at " + newStore.value_or("(no location)") + "; it keeps its location.");
        return false;
    }
    // One connection per store file: the old one closes before the store opens at its new place. Should that
    // fail, the document is left without a store and says why.
    dropStack();
    std::unique_ptr<CBStoreStack> made = openStack(*newStore, error);
    if (!made) return false;
    std::lock_guard lock(stackMutex_);
    stack_ = std::move(made);
    return true;
}

// ---- Opening ----

bool CBDocument::readFromURL(const std::string& packagePath, std::string_view type, CBDocumentError* error) {
    if (refusedWhenClosed(error)) return false;
    blockAutoSync();
    CB_DEBUG("readFromURL: " + packagePath + " ofType: " + std::string(type));
    bool result = false;
    std::optional<std::string> previousLocation = fileURL_;
    std::optional<std::pair<uint64_t, uint64_t>> previousIdentity = packageIdentity_;
    std::string storePath = *documentStoreURLFromPath(packagePath);
    if (!existsAt(storePath)) {
        fail(error, CBDocumentError::NoStoreFile,
             "The database " + packagePath + " holds no store file \"" + storeFileName() + "\".",
             "it holds no store file \"" + storeFileName() + "\"");
        unblockAutoSync();
        return false;
    }
    // A restore cut short before its copy took the store's place leaves that copy beside it, which nothing uses.
    CBDocumentPackage::removeUnfinishedRestore(storePath);
    // Preferences still held from an earlier location go back there, not into the package being opened.
    readOrCreateDocumentPreferences(packagePath);
    preferencesReadAtOpening_ = packagePath;
    takeLocation(packagePath);

    noteVersionFoundAtOpening();
    CBDocumentError storeError;
    // A collection made by a newer version is left as it is, nothing in its package moved.
    bool newer = refusedAsNewer(storePath, &storeError);
    // The copies are filed under the identity the preferences file holds: without it none is made or pruned.
    if (!newer && defaults().boolForKey(kPreferencesAutomaticallyBackup) && !preferencesLeftUnread()) {
        if (!preferenceForKey(kPreferenceOldBackupsHasMoved).boolValue()) moveOldBackups(packagePath);
        if (!preferenceForKey(kPreferenceJustRestored).boolValue()) updateBackups(packagePath);
        removePreferenceForKey(kPreferenceJustRestored);
    }

    showLoadingPanel(shouldMigrate_);
    if (!newer && configurePersistentStoreCoordinator(storePath, &storeError)) {
        result = readFromFileWrapper(packagePath, error);
        // The copy is taken from the open store, whose consistent copy never sees a save half-written.
        if (result && backupDue_) startBackupThread();
        if (result && isReadOnly()) tellReadOnly();
    } else {
        CB_DEBUG("Error: " + storeError.message);
        CB_DEBUG("Error: " + storeError.storeMessage);
        if (error) *error = storeError;
    }
    backupDue_ = false;
    preferencesReadAtOpening_.reset();
    hideLoadingPanel();
    if (!result) {
        // The package stays as it was: nothing more is written to it by this document.
        fileURL_ = previousLocation;
        packageIdentity_ = previousIdentity;
        preferences_.forget();
    }
    if (applicationHasFinishedLaunching()) defaults().setObject(Value(0), kPreferencesAutoSync);
    unblockAutoSync();
    return result;
}

void CBDocument::tellReadOnly() const {
    CBAlert alert;
    alert.message = "The collection is open read-only.";
    alert.informativeText = "\"" + fileURL_.value_or("") + "\" cannot be changed (" + readOnlyReason() +
                            "). You can look at it, but changes to it cannot be saved.";
    alert.buttons = {"OK"};
    CBMessageService::shared().runAlert(alert);
}

bool CBDocument::revertToContentsOfURL(const std::string& packagePath, std::string_view type, CBDocumentError* error) {
    if (refusedWhenClosed(error)) return false;
    // The store is read afresh: the open one and everything read from it go, and so do the undo actions.
    if (hasStoreAt(*documentStoreURLFromPath(packagePath))) dropStack();
    undoManager_.removeAllActions();
    return readFromURL(packagePath, type, error);
}

bool CBDocument::readFromFileWrapper(const std::string& packagePath, CBDocumentError* error) {
    if (refusedWhenClosed(error)) return false;
    if (preferencesReadAtOpening_ != packagePath) readOrCreateDocumentPreferences(packagePath);
    readInitialPreferences();
    return true;
}

void CBDocument::showWindows() {
    application_.addDocument(shared_from_this());
    // From the hand-over on, the list waits for the loading, which builds it once; a list built at the
    // hand-over would read every item before the window's first paint.
    listLoadingPending_ = true;
    makeWindowControllers();
    awakeFromNib();
    windowControllerDidLoadNib();
    std::weak_ptr<CBDocument> weak = weak_from_this();
    CBModelEnvironment::setInternalCoverDirectoryProvider([weak]() -> std::optional<std::string> {
        std::shared_ptr<CBDocument> document = weak.lock();
        if (!document || document->isClosed() || !document->fileURL()) return std::nullopt;
        return document->internalCoverDirectory();
    });
    CBModelEnvironment::setTemplateContextProvider([weak]() -> std::optional<CBModelEnvironment::TemplateContext> {
        std::shared_ptr<CBDocument> document = weak.lock();
        if (!document || document->isClosed() || !document->delegate()) return std::nullopt;
        return CBModelEnvironment::TemplateContext{document->delegate()->baseXMLTag(),
                                                   document->localizedTemplateTextXML().value_or(""),
                                                   document->metadataXML().value_or("")};
    });
    installRecordServices();
    installPictureServices();
    installExistsResolver();
}

std::function<std::shared_ptr<CBDocument>()> CBDocument::whileOpen() {
    return [weak = weak_from_this()]() -> std::shared_ptr<CBDocument> {
        std::shared_ptr<CBDocument> document = weak.lock();
        return document && !document->isClosed() ? document : nullptr;
    };
}

void CBDocument::installRecordServices() {
    // The collectible record numbers new items and rebuilds edit lists through the open database.
    auto open = whileOpen();
    CBModelEnvironment::RecordServices services;
    services.indexNumber = [open]() -> std::optional<int64_t> {
        std::shared_ptr<CBDocument> document = open();
        if (!document) return std::nullopt;
        Value counter = document->preferenceForKey(kPreferencesIndexNumber);
        if (!counter.isNumber() && !counter.isString()) return std::nullopt;
        return counter.integerValue();
    };
    services.setIndexNumber = [open](int64_t number) {
        if (std::shared_ptr<CBDocument> document = open())
            document->setPreference(Value(number), kPreferencesIndexNumber);
    };
    services.autoIncrementIndexNumber = [open]() {
        std::shared_ptr<CBDocument> document = open();
        if (!document) return defaults().boolForKey(kPreferencesAutoIncrementIndexNumber);
        return document->preferenceForKey(kPreferencesAutoIncrementIndexNumber).boolValue();
    };
    services.resetProxyForKey = [open](std::string_view key) {
        if (std::shared_ptr<CBDocument> document = open()) document->resetProxyForKey(key);
    };
    CBModelEnvironment::setRecordServices(std::move(services));
}

void CBDocument::awakeFromNib() {
    // One database at a time.
    application_.closeDocumentsExcept(this);
}

void CBDocument::windowControllerDidLoadNib() {
    CB_DEBUG("theURL: " + fileURL_.value_or(""));
    if (fileURL_) {
        const std::string here = fileURLStringForPath(*fileURL_);
        // The collection standing in for the last one while that cannot be opened, opened again (a restore into
        // it), leaves the last one the one the next start tries; any other collection opened takes its place.
        const std::optional<std::string> last = defaults().stringForKey(kPreferencesLastOpenFileURL);
        if (defaults().stringForKey(CBDocumentSupport::kPreferencesStandInFileURL) != here || !last || *last == here) {
            defaults().setObject(Value(here), kPreferencesLastOpenFileURL);
            defaults().removeObjectForKey(CBDocumentSupport::kPreferencesStandInFileURL);
        }
        // On disk at once: after a crash, or for a second start while this one runs, the next start must find
        // this collection rather than make a new one.
        (void)CBFailureAlerts::synchronizeProgramSettings();
    }
    initCoreDataCache();
    initialiseIndexNumbers();
    Value folders = applicationPreferenceForKey(kPreferencesFolderArray0);
    if (folders.isArray() && folders.count() > 0) setApplicationPreference(Value(), kPreferencesFolderArray0);
}

void CBDocument::initialiseIndexNumbers() {
    // The delegate keeps the index numbers at the level it reads them from; it answers for this document
    // only while this is its open database.
    CBApplicationDelegate* d = delegate();
    if (d && d->currentDocument() != this) d = nullptr;

    std::optional<Value::Dictionary> preferences = documentPreferences();
    if (!preferences || !preferences->count(kPreferencesAutoIncrementIndexNumber)) {
        // Preferences held already (the sync identity, the database version) are kept; only a database
        // without any starts from the template.
        // Not in place of a file that could not be read: the template would then be written over it.
        if (!preferences && !preferencesLeftUnread()) readOrCreateDocumentPreferences(std::nullopt);
        if (d)
            d->setAutoIncrementIndexNumber(true);
        else
            setPreference(Value(true), kPreferencesAutoIncrementIndexNumber);
    }
    int64_t current = d ? d->currentIndexNumber() : preferenceForKey(kPreferencesIndexNumber).integerValue();
    if (current == 0) {
        if (d)
            d->setCurrentIndexNumber(0);
        else
            setPreference(Value(0), kPreferencesIndexNumber);
    }
    // The counter reaches the package's preferences only when they are written; after a crash the store may hold
    // numbers the file's counter has not passed yet. None is handed out again.
    if (preferenceForKey(kPreferencesAutoIncrementIndexNumber).boolValue()) numberNewItemsAfterHighestIndex();
}

bool CBDocument::open(const std::string& packagePath, CBDocumentError* error) {
    if (!readFromURL(packagePath, databaseName(), error)) return false;
    showWindows();
    return true;
}

bool CBDocument::makeNewDatabase(const std::string& packagePath, CBDocumentError* error,
                                 FirstCollectionTitle firstCollectionTitle) {
    if (refusedWhenClosed(error)) return false;
    initializeDatabase();
    CBDocumentError writeError;
    if (!writeSafelyToURL(packagePath, databaseName(), SaveOperation::SaveAs, &writeError) ||
        !setFileURL(packagePath, &writeError)) {
        systemLog("error writing new document: " + writeError.message);
        if (error) *error = writeError;
        return false;
    }
    if (platform::ManagedObjectPtr first =
            firstCollectionTitle == FirstCollectionTitle::FileName ? defaultCollection() : nullptr) {
        first->setValueForKey(Value(displayName()), "title");
        (void)saveDocument();  // a failure is logged by the save
    }
    showWindows();
    readInitialPreferences();
    return true;
}

// ---- Saving ----

bool CBDocument::saveMainContext(CBDocumentError* error) {
    if (!stack_) return true;  // nothing was ever read or changed
    platform::ManagedObjectContext& context = *stack_->mainContext();
    bool packageStore = fileURL_ && hasStoreAt(*documentStoreURLFromPath(fileURL_));
    if (!packageStore) {
        if (!context.hasChanges()) return true;
        fail(error, CBDocumentError::NoStore,
             "The database has no store in its package; its changes cannot be saved there.");
        return false;
    }
    if (isReadOnly()) {
        if (!context.hasChanges()) return true;
        fail(error, CBDocumentError::ReadOnly,
             "The collection " + *fileURL_ + " is open read-only (" + readOnlyReason() +
                 "); its changes cannot be saved.");
        return false;
    }
    platform::StoreError storeError;
    if (context.save(&storeError)) return true;
    std::string detailed = CBApplicationDelegate::detailedErrorString(storeError);
    systemLog("Save error: " + detailed);
    CB_DEBUG("Unresolved error " + storeError.message + ", " + storeError.key);
    if (error) {
        *error = CBDocumentError(CBDocumentError::SaveFailed, "The database could not be saved: " + detailed);
        error->reason = "its changes could not be saved: " + (storeError.reason.empty() ? detailed : storeError.reason);
        error->storeMessage = storeError.message;
        error->storeCode = storeError.code;
    }
    return false;
}

void CBDocument::finishSave(const std::string& packagePath) {
    std::string images = (fs::path(packagePath) / kImagesFolderName).string();
    std::error_code ec;
    if (!fs::is_directory(images, ec) && !createDirectory(images)) systemLog("Failed to create directory at " + images);
}

bool CBDocument::writeSafelyToURL(const std::string& packagePath, std::string_view type, SaveOperation operation,
                                  CBDocumentError* error) {
    (void)type;
    if (refusedWhenClosed(error)) return false;
    if (operation == SaveOperation::SaveAs) {
        if (fileURL_ && sameLocation(*fileURL_, packagePath)) return true;
        if (!saveAsToNewPackage(packagePath, error)) return false;
    }
    if (!saveMainContext(error)) return false;
    if (!isReadOnly()) finishSave(packagePath);
    return true;
}

bool CBDocument::saveDocument(CBDocumentError* error) {
    if (refusedWhenClosed(error)) return false;
    if (!fileURL_) {
        fail(error, CBDocumentError::NoStore, "The database has not been written to a package yet.");
        return false;
    }
    if (editController_) gatherEditListChanges();
    return writeSafelyToURL(*fileURL_, databaseName(), SaveOperation::Save, error);
}

// ---- Closing ----

void CBDocument::waitForInsert() { std::lock_guard<std::mutex> wait(insertLock_); }

bool CBDocument::canCloseDocument() {
    setShouldStopPreloading(true);
    preload_.waitUntilDone();
    waitForInsert();
    CB_DEBUG("Calling super canclosedocument");
    CB_DEBUG("deleged Calling super canclosedocument");
    return true;
}

void CBDocument::close() {
    if (closed_) return;
    std::shared_ptr<CBDocument> keepAlive = weak_from_this().lock();  // leaving the list may release us
    stopRegeneratingSearchStrings();
    (void)savePreferencesToFile();  // a failure is logged and told
    // An add under way finishes its item; none starts after it.
    setShouldStopInserting(true);
    if (pindleTimer_) pindleTimer_->invalidate();
    if (std::function<void()> stop = std::exchange(stopBackgroundWork_, nullptr)) stop();
    stopCountingDatabaseTotals();
    waitForInsert();
    CBSearchResult::setExistsInDatabaseResolver(nullptr);
    setShouldStopPreloading(true);
    preload_.waitUntilDone();
    setQuickSearchMouseEvent(nullptr);
    closed_ = true;
    application_.removeDocument(this);
    dropStack();
    CB_DEBUG("CLOSED");
}

// ---- Two-level preferences ----

void CBDocument::readOrCreateDocumentPreferences(const std::optional<std::string>& packagePath) {
    CB_DEBUG("Trying to open preferences file: " +
             (packagePath ? (fs::path(*packagePath) / kPreferencesFileName).string() : std::string()));
    if (preferences_.isHeld()) {
        (void)savePreferencesToFile();  // a failure is logged and told
        preferences_.forget();
    }
    std::optional<CBDocumentPreferences::SetAside> aside =
        preferences_.readOrCreate(packagePath, application_.getVersionString());
    if (!aside || !aside->leftAsItIs) {
        preferencesUnreadTold_.clear();
        if (aside) CBFailureAlerts::tellSettingsUnreadable(aside->file, aside->why, aside->aside, aside->asideFailure);
    } else if (preferencesUnreadTold_ != aside->file) {
        preferencesUnreadTold_ = aside->file;
        CBFailureAlerts::tellSettingsLeftUnread(aside->file, aside->why);
    }
}

bool CBDocument::savePreferencesToFile(std::string* why) {
    return writePreferencesFile(CBFailureAlerts::SettingsFailureTold::Now, why);
}

bool CBDocument::writePreferencesFile(CBFailureAlerts::SettingsFailureTold when, std::string* why) {
    CB_DEBUG("Writing preference file");
    std::string file = fileURL_ ? (fs::path(*fileURL_) / kPreferencesFileName).string() : std::string();
    systemLog("Writing preference file: " + file);
    std::string reason;
    bool writeFailed = false;  // rather than nothing to write to
    if (!fileURL_) {
        reason = "the database has no package yet";
    } else if (closed_) {
        reason = "the database is closed";
    } else if (isReadOnly()) {
        // Nothing is written into a package that cannot be written; the user was told so at opening.
        CB_DEBUG("Not writing the preference file: the database is open read-only");
        if (why) *why = "the database is open read-only";
        return false;
    } else if (preferences_.isLeftUnread()) {
        // The file the collection opened with could not be read; what it holds is not replaced. Told at opening.
        CB_DEBUG("Not writing the preference file: it could not be read when the collection was opened");
        if (why) *why = "the settings file could not be read when the collection was opened, and is not written over";
        return false;
    } else if (!preferences_.isHeld()) {
        reason = "no preferences are held";
    } else if (!isStillAtItsLocation()) {
        // Another collection may stand where this one was: its settings and sync identity are not replaced.
        systemLog("Not writing the preference file: " + *fileURL_ + " is no longer the package that was opened");
        if (!preferencesFailureTold_.exchange(true)) CBFailureAlerts::tellSettingsNotWrittenElsewhere(*fileURL_, when);
        if (why) *why = "\"" + *fileURL_ + "\" is no longer the collection that was opened";
        return false;
    } else if (preferences_.writeToFile(file, &reason)) {
        CB_DEBUG("Writing preference file OK");
        preferencesFailureTold_ = false;
        return true;
    } else {
        writeFailed = true;
    }
    systemLog(fs::path(__FILE__).filename().string() + " [" + std::to_string(__LINE__) +
              "]: Writing preference file failed!");
    CB_DEBUG("Writing preference file failed: " + reason);
    CB_DEBUG("Writing preference file NOT OK");
    // Told once: every later change would otherwise bring the same panel until the file can be written again.
    if (writeFailed && !preferencesFailureTold_.exchange(true)) CBFailureAlerts::tellSettingsSaveFailure(reason, when);
    if (why) *why = reason;
    return false;
}

// ---- Fetches ----

platform::ManagedObjectPtr CBDocument::getCollectibleWithConnectHash(std::string_view connectHash,
                                                                     platform::ManagedObjectContext& context) {
    std::optional<platform::Predicate> predicate =
        platform::Predicate::parse("ConnectHash == %@", {Value(std::string(connectHash))});
    platform::FetchRequest request("Collectible", predicate, {}, 1);
    platform::StoreError storeError;
    std::vector<platform::ManagedObjectPtr> found = context.executeFetchRequest(request, &storeError);
    if (storeError.code != platform::StoreError::None) {
        systemLog(storeError.message);
        return nullptr;
    }
    if (found.empty()) return nullptr;
    platform::ManagedObjectPtr item = found.front();
    if (item->respondsToSelector("loadFromUDFXML")) item->perform("loadFromUDFXML");
    return item;
}

std::vector<platform::ManagedObjectPtr> CBDocument::allRootObjects() {
    CBApplicationDelegate* d = delegate();
    std::string entity = d ? d->collectibleEntityName() : std::string("Collectible");
    return managedObjectContext()->objectsOfEntity(entity);
}

std::vector<platform::ManagedObjectPtr> CBDocument::allRootObjectsInBatches(size_t batchSize) {
    CBApplicationDelegate* d = delegate();
    platform::FetchRequest request(d ? d->collectibleEntityName() : std::string("Collectible"));
    request.setFetchBatchSize(batchSize);
    return managedObjectContext()->executeFetchRequest(request);
}

std::vector<CBKeyValuePair> CBDocument::databaseTotalsKeyValues() {
    CBAbstractMethod::raise("-[CBDocument databaseTotalsKeyValues]");
}

void CBDocument::countDatabaseTotals(std::function<void(std::vector<CBKeyValuePair>)> done) {
    stopCountingDatabaseTotals();
    CBDatabaseTotalsCount::Work work = closed_ ? nullptr : databaseTotalsFromStore();
    if (!work) {
        done(databaseTotalsKeyValues());
        return;
    }
    totalsCount_ = std::make_unique<CBDatabaseTotalsCount>(
        std::move(work), [this, done = std::move(done)](CBDatabaseTotalsCount::Rows rows) {
            // A read that failed (told as the store tells it) is counted here, as without a store.
            done(rows ? rows() : databaseTotalsKeyValues());
        });
}

// ---- Edit proxies ----

std::optional<CBDocument::ProxyList> CBDocument::createProxiesForKey(std::string_view key) {
    CBApplicationDelegate* d = delegate();
    if (!d) return std::nullopt;
    return CBProxyCache::build(d->registries().proxyMetadataForKey(key), key, *managedObjectContext());
}

std::optional<CBDocument::ProxyList> CBDocument::proxiesForKey(std::string_view key) {
    if (const ProxyList* kept = proxies_.find(key)) return *kept;
    return createProxiesForKey(key);
}

void CBDocument::addProxy(platform::ObjectPtr proxy, std::string_view key) {
    if (!proxy || key.empty()) return;
    ProxyList list = proxiesForKey(key).value_or(ProxyList());
    list.push_back(std::move(proxy));
    proxies_.store(std::move(list), key);
}

}  // namespace trovex
