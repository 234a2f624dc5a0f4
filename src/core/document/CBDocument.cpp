#include "core/document/CBDocument.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDebugger.h"
#include "core/document/CBResources.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBString.h"
#include "core/registry/CBAbstractMethod.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/Predicate.h"
#include "platform/PropertyList.h"
#include "platform/SortDescriptor.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

namespace fs = std::filesystem;
using platform::Value;

namespace {

constexpr const char* kPreferencesLastOpenFileURL = "kPreferencesLastOpenFileURL";
constexpr const char* kPreferencesDatabaseVersion = "kPreferencesDatabaseVersion";
constexpr const char* kPreferencesApplicationVersion = "kPreferencesApplicationVersion";
constexpr const char* kSyncPersistLastUpdateCount = "kSyncPersistLastUpdateCount";
constexpr const char* kSyncPersistDBGUID = "kSyncPersistDBGUID";
constexpr const char* kPreferencesDeletedGUIDs = "kPreferencesDeletedGUIDs";
constexpr const char* kPreferencesAutoIncrementIndexNumber = "kPreferencesAutoIncrementIndexNumber";
constexpr const char* kPreferencesIndexNumber = "kPreferencesIndexNumber";
constexpr const char* kPreferenceOldBackupsHasMoved = "kPreferenceOldBackupsHasMoved";
constexpr const char* kPreferenceJustRestored = "kPreferenceJustRestored";
constexpr const char* kPreferencesAutomaticallyBackup = "kPreferencesAutomaticallyBackup";
constexpr const char* kPreferencesAutoSync = "kPreferencesAutoSync";
constexpr const char* kPreferencesFolderArray0 = "kPreferencesFolderArray_0";

// Lines the original sends to the system log go to the standard error stream.
void systemLog(const std::string& text) { std::cerr << text << std::endl; }

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

void fail(CBDocumentError* error, int64_t code, std::string message) {
    if (error) *error = CBDocumentError(code, std::move(message));
}

bool existsAt(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool sameLocation(const std::string& a, const std::string& b) {
    std::error_code ec;
    fs::path pa = fs::weakly_canonical(a, ec);
    if (ec) pa = fs::path(a).lexically_normal();
    fs::path pb = fs::weakly_canonical(b, ec);
    if (ec) pb = fs::path(b).lexically_normal();
    std::string sa = pa.string(), sb = pb.string();
    while (sa.size() > 1 && sa.back() == '/') sa.pop_back();
    while (sb.size() > 1 && sb.back() == '/') sb.pop_back();
    return sa == sb;
}

std::string timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    return buffer;
}

bool isUnreservedInFileURL(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

CBDocument::ProxyMaker& proxyMaker() {
    static CBDocument::ProxyMaker maker;
    return maker;
}

}  // namespace

// ---- Life ----

CBDocument::CBDocument(CBApplication& application) : application_(application) {
    // Changes are recorded only while an edit runs; the edit commands switch registration on.
    undoManager_.disableUndoRegistration();
}

CBDocument::CBDocument() : CBDocument(CBApplication::shared()) {}

CBDocument::~CBDocument() {
    if (preloadThread_.joinable()) {
        setShouldStopPreloading(true);
        preloadThread_.join();
    }
    CB_DEBUG("Dealloc CBDocument " + fileURL_.value_or(""));
    bool holdsPreferences;
    {
        std::lock_guard<std::mutex> lock(preferencesMutex_);
        holdsPreferences = documentPreferences_.has_value();
    }
    // A closed document wrote its preferences when it closed; writing them again now could replace what a
    // later session of the same package has written since.
    if (holdsPreferences && fileURL_ && !closed_) savePreferencesToFile();
    dropStack();
    CB_DEBUG("Dealloc complete!");
}

CBApplicationDelegate* CBDocument::delegate() const { return application_.delegate(); }

std::string CBDocument::databaseName() const { CBAbstractMethod::raise("-[CBDocument databaseName]"); }

std::shared_ptr<const platform::ManagedObjectModel> CBDocument::makeManagedObjectModel() const {
    CBAbstractMethod::raise("-[CBDocument managedObjectModel]");
}

// ---- The package ----

void CBDocument::setFileURL(std::optional<std::string> packagePath) { fileURL_ = std::move(packagePath); }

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

bool CBDocument::createDirectory(const std::string& path) {
    if (path.size() < 2) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    if (fs::is_directory(path, ec)) return true;
    std::string parent = fs::path(path).parent_path().string();
    if (parent == path || !createDirectory(parent)) return false;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

std::string CBDocument::fileURLStringForPath(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (isUnreservedInFileURL(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

std::optional<std::string> CBDocument::pathFromFileURLString(std::string_view text) {
    std::string_view rest;
    if (text.rfind("file://", 0) == 0) {
        rest = text.substr(7);
        if (rest.rfind("localhost/", 0) == 0) rest.remove_prefix(9);
    } else {
        rest = text;
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            if (i + 2 >= rest.size()) return std::nullopt;
            int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            path.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// ---- The store stack ----

std::shared_ptr<const platform::ManagedObjectModel> CBDocument::managedObjectModel() {
    if (!model_) model_ = makeManagedObjectModel();
    return model_;
}

std::optional<CBDocument::Stack> CBDocument::makeStack(const std::optional<std::string>& storePath,
                                                      CBDocumentError* error, platform::StoreCreation creation) {
    Stack made;
    made.coordinator = std::make_shared<platform::PersistentStoreCoordinator>(managedObjectModel());
    if (storePath) {
        platform::StoreError storeError;
        bool added = made.coordinator->addStore(*storePath, creation, &storeError);
        if (!added && storeError.code == platform::StoreError::ModelVersionMismatch) {
            // A store of another model version: migrate it, then add it again.
            if (!migrateStore(*storePath, storeError.storeVersion, error)) return std::nullopt;
            storeError = platform::StoreError();
            added = made.coordinator->addStore(*storePath, &storeError);
        }
        if (!added) {
            if (error) {
                *error = CBDocumentError(CBDocumentError::StoreNotOpened,
                                         "The store " + *storePath + " could not be opened: " + storeError.message);
                error->storeMessage = storeError.message;
                error->storeCode = storeError.code;
                error->storeVersion = storeError.storeVersion;
            }
            return std::nullopt;
        }
    }
    made.mainContext = std::make_shared<platform::ManagedObjectContext>(
        made.coordinator, platform::ManagedObjectContext::ConcurrencyType::MainQueue);
    made.mainContext->setUndoManager(&undoManager_);
    return made;
}

CBDocument::Stack& CBDocument::stack() {
    if (stack_) return *stack_;
    std::optional<Stack> made;
    if (std::optional<std::string> storePath = documentStoreURLFromPath(fileURL_); storePath && existsAt(*storePath))
        made = makeStack(storePath, nullptr);
    if (!made) {
        // Untitled: the objects wait in a scratch store until the database is first written.
        scratchFolder_ = platform::Paths::temporaryFilePath();
        std::error_code ec;
        fs::create_directories(scratchFolder_, ec);
        made = makeStack((fs::path(scratchFolder_) / storeFileName()).string(), nullptr,
                         platform::StoreCreation::IfMissing);
        if (!made) {
            fs::remove_all(scratchFolder_, ec);
            scratchFolder_.clear();
            made = makeStack(std::nullopt, nullptr);
        }
    }
    stack_ = std::move(made);
    return *stack_;
}

void CBDocument::dropStack() {
    if (stack_) {
        // A caller may still hold the main context; it must not reach this document's undo manager.
        if (stack_->mainContext) {
            undoManager_.removeAllActionsWithTarget(stack_->mainContext.get());
            stack_->mainContext->setUndoManager(nullptr);
        }
        if (stack_->coordinator) stack_->coordinator->removeStore();
        stack_.reset();
    }
    managedProxies_.clear();
    lastCollectiblesToSelect_.clear();
    if (!scratchFolder_.empty()) {
        std::error_code ec;
        fs::remove_all(scratchFolder_, ec);
        scratchFolder_.clear();
    }
}

std::shared_ptr<platform::PersistentStoreCoordinator> CBDocument::persistentStoreCoordinator() {
    return stack().coordinator;
}

std::shared_ptr<platform::ManagedObjectContext> CBDocument::managedObjectContext() { return stack().mainContext; }

std::shared_ptr<platform::ManagedObjectContext> CBDocument::managedObjectContextFromMainStore() {
    return std::make_shared<platform::ManagedObjectContext>(
        persistentStoreCoordinator(), platform::ManagedObjectContext::ConcurrencyType::Confinement);
}

bool CBDocument::hasStoreAt(const std::string& storePath) const {
    if (!stack_ || !stack_->coordinator || !stack_->coordinator->store()) return false;
    return sameLocation(stack_->coordinator->store()->path(), storePath);
}

bool CBDocument::configurePersistentStoreCoordinator(const std::string& storePath, CBDocumentError* error) {
    std::optional<Stack> made = makeStack(storePath, error);
    if (!made) return false;
    dropStack();
    stack_ = std::move(made);
    return true;
}

bool CBDocument::migrateStore(const std::string& storePath, int64_t storeVersion, CBDocumentError* error) {
    if (error) {
        *error = CBDocumentError(CBDocumentError::MigrationFailed,
                                 "The store " + storePath + " was written with model version " +
                                     std::to_string(storeVersion) + "; this program cannot migrate it.");
        error->storeVersion = storeVersion;
    }
    return false;
}

// ---- Opening ----

bool CBDocument::readFromURL(const std::string& packagePath, std::string_view type, CBDocumentError* error) {
    blockAutoSync();
    CB_DEBUG("readFromURL: " + packagePath + " ofType: " + std::string(type));
    bool result = false;
    std::optional<std::string> previousLocation = fileURL_;
    std::string storePath = *documentStoreURLFromPath(packagePath);
    if (!existsAt(storePath)) {
        fail(error, CBDocumentError::NoStoreFile, "The database " + packagePath + " holds no store file \"" +
                                                      storeFileName() + "\".");
        unblockAutoSync();
        return false;
    }
    // Preferences still held from an earlier location go back there, not into the package being opened.
    readOrCreateDocumentPreferences(packagePath);
    fileURL_ = packagePath;

    prevDBVersion_ = preferenceForKey(kPreferencesDatabaseVersion).stringValue();
    shouldMigrate_ = prevDBVersion_ != CBApplication::databaseVersion();

    if (defaults().boolForKey(kPreferencesAutomaticallyBackup)) {
        if (!preferenceForKey(kPreferenceOldBackupsHasMoved).boolValue()) moveOldBackups(packagePath);
        if (!preferenceForKey(kPreferenceJustRestored).boolValue()) updateBackups(packagePath);
        removePreferenceForKey(kPreferenceJustRestored);
    }

    showLoadingPanel(shouldMigrate_);
    CBDocumentError storeError;
    if (configurePersistentStoreCoordinator(storePath, &storeError)) {
        result = readFromFileWrapper(packagePath, error);
    } else {
        CB_DEBUG("Error: " + storeError.message);
        CB_DEBUG("Error: " + storeError.storeMessage);
        if (error) *error = storeError;
    }
    hideLoadingPanel();
    if (!result) {
        // The package stays as it was: nothing more is written to it by this document.
        fileURL_ = previousLocation;
        std::lock_guard<std::mutex> lock(preferencesMutex_);
        documentPreferences_.reset();
    }
    if (applicationHasFinishedLaunching()) defaults().setObject(Value(0), kPreferencesAutoSync);
    unblockAutoSync();
    return result;
}

bool CBDocument::revertToContentsOfURL(const std::string& packagePath, std::string_view type,
                                      CBDocumentError* error) {
    // The store is read afresh: the open one and everything read from it go, and so do the undo actions.
    if (hasStoreAt(*documentStoreURLFromPath(packagePath))) dropStack();
    undoManager_.removeAllActions();
    return readFromURL(packagePath, type, error);
}

bool CBDocument::readFromFileWrapper(const std::string& packagePath, CBDocumentError* error) {
    (void)error;
    readOrCreateDocumentPreferences(packagePath);
    readInitialPreferences();
    return true;
}

void CBDocument::showWindows() {
    application_.addDocument(shared_from_this());
    makeWindowControllers();
    awakeFromNib();
    windowControllerDidLoadNib();
    std::weak_ptr<CBDocument> weak = weak_from_this();
    CBModelEnvironment::setInternalCoverDirectoryProvider([weak]() -> std::optional<std::string> {
        std::shared_ptr<CBDocument> document = weak.lock();
        if (!document || document->isClosed() || !document->fileURL()) return std::nullopt;
        return document->internalCoverDirectory();
    });
}

void CBDocument::awakeFromNib() {
    // One database at a time.
    application_.closeDocumentsExcept(this);
}

void CBDocument::windowControllerDidLoadNib() {
    CB_DEBUG("theURL: " + fileURL_.value_or(""));
    if (fileURL_) defaults().setObject(Value(fileURLStringForPath(*fileURL_)), kPreferencesLastOpenFileURL);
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
        if (!preferences) readOrCreateDocumentPreferences(std::nullopt);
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
}

bool CBDocument::open(const std::string& packagePath, CBDocumentError* error) {
    if (!readFromURL(packagePath, databaseName(), error)) return false;
    showWindows();
    return true;
}

bool CBDocument::makeNewDatabase(const std::string& packagePath, CBDocumentError* error) {
    initializeDatabase();
    CBDocumentError writeError;
    if (!writeSafelyToURL(packagePath, databaseName(), SaveOperation::SaveAs, &writeError)) {
        systemLog("error writing new document: " + writeError.message);
        if (error) *error = writeError;
        return false;
    }
    setFileURL(packagePath);
    showWindows();
    readInitialPreferences();
    return true;
}

// ---- Saving ----

bool CBDocument::saveMainContext(CBDocumentError* error) {
    if (!stack_) return true;  // nothing was ever read or changed
    platform::ManagedObjectContext& context = *stack_->mainContext;
    bool packageStore = fileURL_ && stack_->coordinator->store() && hasStoreAt(*documentStoreURLFromPath(fileURL_));
    if (!packageStore) {
        if (!context.hasChanges()) return true;
        fail(error, CBDocumentError::NoStore,
             "The database has no store in its package; its changes cannot be saved there.");
        return false;
    }
    platform::StoreError storeError;
    if (context.save(&storeError)) return true;
    systemLog("Save error: " + storeError.message);
    CB_DEBUG("Unresolved error " + storeError.message + ", " + storeError.key);
    if (error) {
        *error = CBDocumentError(CBDocumentError::SaveFailed, "The database could not be saved: " + storeError.message);
        error->storeMessage = storeError.message;
        error->storeCode = storeError.code;
    }
    return false;
}

bool CBDocument::saveAsToNewPackage(const std::string& target, CBDocumentError* error) {
    std::error_code ec;
    bool existed = existsAt(target);
    if (existed && (!fs::is_directory(fs::symlink_status(target, ec)) || !fs::is_empty(target, ec))) {
        fail(error, CBDocumentError::TargetExists, "Something is already at " + target + "; it is not replaced.");
        return false;
    }

    // The store the new package starts from: the open store's saved state (an untitled database's scratch
    // store is saved first: it belongs to nobody else).
    std::optional<std::string> sourceStore;
    if (stack_ && stack_->coordinator->store()) {
        if (fileURL_) {
            if (stack_->mainContext->hasChanges()) {
                fail(error, CBDocumentError::UnsavedChanges,
                     "The database has unsaved changes; save it before writing it to a new place.");
                return false;
            }
        } else {
            platform::StoreError storeError;
            if (!stack_->mainContext->save(&storeError)) {
                fail(error, CBDocumentError::SaveFailed, "The new database could not be saved: " + storeError.message);
                return false;
            }
        }
        sourceStore = stack_->coordinator->store()->path();
    } else if (stack_ && stack_->mainContext->hasChanges()) {
        fail(error, CBDocumentError::NoStore, "The database's changes have no store to be written from.");
        return false;
    } else if (fileURL_) {
        fail(error, CBDocumentError::NoStore, "The database " + *fileURL_ + " has no open store to write.");
        return false;
    }

    if (!createDirectory(target)) {
        fail(error, CBDocumentError::PackageNotWritten, "The folder " + target + " could not be created.");
        return false;
    }
    auto undoPackage = [&] {
        std::error_code ignored;
        if (!existed) {
            fs::remove_all(target, ignored);
        } else {
            for (const auto& entry : fs::directory_iterator(target, ignored)) fs::remove_all(entry.path(), ignored);
        }
    };
    const std::string storeName = storeFileName();
    const std::string newStore = (fs::path(target) / storeName).string();

    if (sourceStore) {
        std::lock_guard<std::recursive_mutex> lock(stack_->coordinator->store()->mutex());
        for (const char* suffix : {"", "-wal"}) {
            std::string from = *sourceStore + suffix;
            if (!existsAt(from)) continue;
            fs::copy_file(from, newStore + suffix, fs::copy_options::none, ec);
            if (ec) {
                undoPackage();
                fail(error, CBDocumentError::PackageNotWritten, "The store could not be copied to " + target + ": " +
                                                                    ec.message());
                return false;
            }
        }
    }
    // The other contents of the old package come along as copies; the old package keeps them.
    if (fileURL_ && fs::is_directory(*fileURL_, ec)) {
        for (const auto& entry : fs::directory_iterator(*fileURL_, ec)) {
            std::string name = entry.path().filename().string();
            if (name == storeName || name == storeName + "-wal" || name == storeName + "-shm" ||
                name == storeName + "-journal")
                continue;
            // A new package inside the old one must not be copied into itself.
            if (sameLocation(entry.path().string(), target)) continue;
            std::error_code copyError;
            fs::copy(entry.path(), fs::path(target) / name,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
            if (copyError) {
                undoPackage();
                fail(error, CBDocumentError::PackageNotWritten,
                     "\"" + name + "\" could not be copied to " + target + ": " + copyError.message());
                return false;
            }
        }
    }

    std::optional<Stack> made = makeStack(newStore, error, platform::StoreCreation::IfMissing);
    if (!made) {
        undoPackage();
        return false;
    }
    dropStack();
    stack_ = std::move(made);
    fileURL_ = target;
    return true;
}

void CBDocument::finishSave(const std::string& packagePath) {
    std::string images = (fs::path(packagePath) / kImagesFolderName).string();
    std::error_code ec;
    if (!fs::is_directory(images, ec) && !createDirectory(images))
        systemLog("Failed to create directory at " + images);
}

bool CBDocument::writeSafelyToURL(const std::string& packagePath, std::string_view type, SaveOperation operation,
                                  CBDocumentError* error) {
    (void)type;
    if (operation == SaveOperation::SaveAs) {
        if (fileURL_ && sameLocation(*fileURL_, packagePath)) return true;
        if (!saveAsToNewPackage(packagePath, error)) return false;
    }
    if (!saveMainContext(error)) return false;
    finishSave(packagePath);
    return true;
}

bool CBDocument::saveDocument(CBDocumentError* error) {
    if (!fileURL_) {
        fail(error, CBDocumentError::NoStore, "The database has not been written to a package yet.");
        return false;
    }
    return writeSafelyToURL(*fileURL_, databaseName(), SaveOperation::Save, error);
}

// ---- Closing ----

void CBDocument::waitForInsert() {
    std::lock_guard<std::mutex> wait(insertLock_);
}

void CBDocument::waitForPreload() {
    // Without a preload nothing holds the closing lock, and its first condition would never change.
    if (!preloadStarted_) return;
    CB_DEBUG("Lock when condition: CAN_CLOSE");
    closingLock_.lockWhenCondition(0);
    CB_DEBUG("Lock acquired");
    closingLock_.unlockWithCondition(0);
    CB_DEBUG("Lock release");
    if (preloadThread_.joinable()) preloadThread_.join();
}

bool CBDocument::canCloseDocument() {
    setShouldStopPreloading(true);
    waitForPreload();
    waitForInsert();
    CB_DEBUG("Calling super canclosedocument");
    CB_DEBUG("deleged Calling super canclosedocument");
    return true;
}

void CBDocument::close() {
    if (closed_) return;
    std::shared_ptr<CBDocument> keepAlive = weak_from_this().lock();  // leaving the list may release us
    savePreferencesToFile();
    waitForInsert();
    setShouldStopPreloading(true);
    waitForPreload();
    closed_ = true;
    application_.removeDocument(this);
    dropStack();
    CB_DEBUG("CLOSED");
}

void CBDocument::startPreload(std::function<void()> work) {
    if (preloadStarted_ || closed_) return;
    preloadStarted_ = true;
    preloadThread_ = std::thread([this, work = std::move(work)] {
        closingLock_.lock();
        try {
            if (work) work();
        } catch (const std::exception& e) {
            CB_DEBUG(std::string("Preload failed: ") + e.what());
        }
        closingLock_.unlockWithCondition(0);
    });
}

// ---- Two-level preferences ----

Value CBDocument::preferenceForKey(std::string_view key) const {
    {
        std::lock_guard<std::mutex> lock(preferencesMutex_);
        if (documentPreferences_) {
            auto it = documentPreferences_->find(key);
            if (it != documentPreferences_->end()) return it->second;
        }
    }
    return defaults().objectForKey(key);
}

Value CBDocument::applicationPreferenceForKey(std::string_view key) const {
    Value value = defaults().objectForKey(key);
    if (!value.isNull()) return value;
    std::lock_guard<std::mutex> lock(preferencesMutex_);
    if (documentPreferences_) {
        auto it = documentPreferences_->find(key);
        if (it != documentPreferences_->end()) return it->second;
    }
    return Value();
}

void CBDocument::setPreference(const Value& value, std::string_view key) {
    if (value.isNull()) {
        defaults().removeObjectForKey(key);
        removePreferenceForKey(key);
        return;
    }
    std::lock_guard<std::mutex> lock(preferencesMutex_);
    if (documentPreferences_) (*documentPreferences_)[std::string(key)] = value;
}

void CBDocument::setApplicationPreference(const Value& value, std::string_view key) {
    if (value.isNull()) {
        removePreferenceForKey(key);
        defaults().removeObjectForKey(key);
        return;
    }
    defaults().setObject(value, key);
}

void CBDocument::removePreferenceForKey(std::string_view key) {
    std::lock_guard<std::mutex> lock(preferencesMutex_);
    if (!documentPreferences_) return;
    auto it = documentPreferences_->find(key);
    if (it != documentPreferences_->end()) documentPreferences_->erase(it);
}

std::optional<Value::Dictionary> CBDocument::documentPreferences() const {
    std::lock_guard<std::mutex> lock(preferencesMutex_);
    return documentPreferences_;
}

Value::Dictionary CBDocument::templatePreferences() const {
    std::string path = (fs::path(CBResources::resourcesFolder()) / kUserTemplateName).string();
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(path);
    if (read.ok() && read.value.isDictionary()) return read.value.dictionary();
    return Value::Dictionary();
}

void CBDocument::readOrCreateDocumentPreferences(const std::optional<std::string>& packagePath) {
    std::string file = packagePath ? (fs::path(*packagePath) / kPreferencesFileName).string() : std::string();
    CB_DEBUG("Trying to open preferences file: " + file);
    bool held;
    {
        std::lock_guard<std::mutex> lock(preferencesMutex_);
        held = documentPreferences_.has_value();
    }
    if (held) {
        savePreferencesToFile();
        std::lock_guard<std::mutex> lock(preferencesMutex_);
        documentPreferences_.reset();
    }

    std::optional<Value::Dictionary> read;
    if (packagePath && existsAt(file)) {
        platform::PropertyList::ReadResult result = platform::PropertyList::readFromFile(file);
        if (result.ok() && result.value.isDictionary()) {
            read = result.value.dictionary();
        } else {
            // Without preferences the database would never record its version, and its conversions would
            // run again at every opening; keep the bad file for inspection and start from the template.
            std::string aside = file + ".corrupt-" + timeStamp();
            std::error_code ec;
            fs::rename(file, aside, ec);
            std::string what = result.ok() ? std::string("not a dictionary") : result.error;
            std::string message = "Preference file unreadable (" + what + "): " + file +
                                  (ec ? "; it could not be moved aside: " + ec.message() : "; moved to " + aside) +
                                  "; starting from the template";
            CBDebugger::addDebugAt(__FILE__, __LINE__, message);
            systemLog(message);
        }
    } else {
        CB_DEBUG("Preference file not found! Create one!");
    }
    if (!read) {
        read = templatePreferences();
        (*read)[kPreferencesApplicationVersion] = Value(application_.getVersionString());
    }
    std::lock_guard<std::mutex> lock(preferencesMutex_);
    documentPreferences_ = std::move(read);
}

void CBDocument::readInitialPreferences() {
    CB_DEBUG("Set DB Version: " + preferenceForKey(kPreferencesDatabaseVersion).stringValue());
    setPreference(Value(CBApplication::databaseVersion()), kPreferencesDatabaseVersion);
    setPreference(Value(application_.getVersionString()), kPreferencesApplicationVersion);
    if (preferenceForKey(kSyncPersistLastUpdateCount).isNull()) setPreference(Value(-1), kSyncPersistLastUpdateCount);
    if (preferenceForKey(kSyncPersistDBGUID).isNull()) setPreference(Value(CBString::UUID()), kSyncPersistDBGUID);

    // The hashes of deleted items not yet synchronised come back from the database's own preferences.
    Value stored;
    {
        std::lock_guard<std::mutex> lock(preferencesMutex_);
        if (documentPreferences_) {
            auto it = documentPreferences_->find(kPreferencesDeletedGUIDs);
            if (it != documentPreferences_->end()) stored = it->second;
        }
    }
    if (stored.isArray()) {
        for (const Value& hash : stored.array()) {
            if (!hash.isString() || hash.string().empty()) continue;
            if (std::find(deletedCollectibles_.begin(), deletedCollectibles_.end(), hash.string()) ==
                deletedCollectibles_.end())
                deletedCollectibles_.push_back(hash.string());
        }
    }
    savePreferencesToFile();
}

bool CBDocument::savePreferencesToFile() {
    CB_DEBUG("Writing preference file");
    std::optional<Value::Dictionary> preferences = documentPreferences();
    std::string file = fileURL_ ? (fs::path(*fileURL_) / kPreferencesFileName).string() : std::string();
    systemLog("Writing preference file: " + file);
    std::string reason;
    if (!fileURL_) {
        reason = "the database has no package yet";
    } else if (!preferences) {
        reason = "no preferences are held";
    } else {
        platform::PropertyList::WriteResult written = platform::PropertyList::writeToFile(Value(*preferences), file);
        if (!written.ok()) reason = written.error.empty() ? std::string("the write failed") : written.error;
    }
    if (!reason.empty()) {
        systemLog(fs::path(__FILE__).filename().string() + " [" + std::to_string(__LINE__) +
                  "]: Writing preference file failed!");
        CB_DEBUG("Writing preference file failed: " + reason);
        CB_DEBUG("Writing preference file NOT OK");
        return false;
    }
    CB_DEBUG("Writing preference file OK");
    return true;
}

// ---- Items deleted since the last sync ----

void CBDocument::addDeletedCollectible(std::string connectHash) {
    if (connectHash.empty()) return;
    deletedCollectibles_.push_back(std::move(connectHash));
    saveDeletedCollectibles();
}

void CBDocument::removeDeletedCollectible(std::string_view connectHash) {
    auto it = std::find(deletedCollectibles_.begin(), deletedCollectibles_.end(), connectHash);
    if (it == deletedCollectibles_.end()) return;
    deletedCollectibles_.erase(it);
    saveDeletedCollectibles();
}

void CBDocument::setDeletedCollectibles(std::vector<std::string> connectHashes) {
    deletedCollectibles_ = std::move(connectHashes);
    saveDeletedCollectibles();
}

void CBDocument::saveDeletedCollectibles() {
    Value::Array hashes;
    hashes.reserve(deletedCollectibles_.size());
    for (const std::string& hash : deletedCollectibles_) hashes.emplace_back(hash);
    setPreference(Value(std::move(hashes)), kPreferencesDeletedGUIDs);
    savePreferencesToFile();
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

// ---- Edit proxies ----

void CBDocument::setProxyMaker(ProxyMaker maker) { proxyMaker() = std::move(maker); }

std::optional<CBDocument::ProxyList> CBDocument::createProxiesForKey(std::string_view key) {
    CBApplicationDelegate* d = delegate();
    if (!d) return std::nullopt;
    CBProxyMetadata metadata = d->registries().proxyMetadataForKey(key);
    if (CBProxyMetadataIsNull(metadata)) return std::nullopt;
    ProxyList proxies;
    std::string entity = metadata.entityName.value_or("");
    if (!managedObjectModel()->entity(entity)) {
        systemLog("Entity with name " + entity + " does not exist!");
        return proxies;
    }
    platform::FetchRequest request(entity, std::nullopt, {platform::SortDescriptor("Delegate.DisplayName", true)});
    std::vector<platform::ManagedObjectPtr> objects = managedObjectContext()->executeFetchRequest(request);
    if (objects.empty()) return proxies;
    if (!proxyMaker())
        throw platform::Exception("ProxyMakerMissing", "No maker of edit proxies is installed for " +
                                                           metadata.proxyClassName.value_or(std::string(key)));
    for (const platform::ManagedObjectPtr& object : objects)
        if (platform::ObjectPtr proxy = proxyMaker()(metadata, object)) proxies.push_back(std::move(proxy));
    return proxies;
}

std::optional<CBDocument::ProxyList> CBDocument::proxiesForKey(std::string_view key) {
    auto it = managedProxies_.find(key);
    if (it != managedProxies_.end()) return it->second;
    return createProxiesForKey(key);
}

void CBDocument::storeProxies(std::optional<ProxyList> proxies, std::string_view key) {
    if (!proxies) {
        resetProxyForKey(key);
        return;
    }
    managedProxies_[std::string(key)] = std::move(*proxies);
}

void CBDocument::addProxy(platform::ObjectPtr proxy, std::string_view key) {
    if (!proxy || key.empty()) return;
    std::optional<ProxyList> list = proxiesForKey(key);
    if (!list) list = ProxyList();
    list->push_back(std::move(proxy));
    managedProxies_[std::string(key)] = std::move(*list);
}

void CBDocument::resetProxyForKey(std::string_view key) {
    auto it = managedProxies_.find(key);
    if (it != managedProxies_.end()) managedProxies_.erase(it);
}

}  // namespace trovex
