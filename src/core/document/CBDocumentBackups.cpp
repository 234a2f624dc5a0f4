// Automatic backups of the database's store, the register of copies, and the restore of a copy.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentSupport.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

namespace fs = std::filesystem;
using platform::Value;

namespace {

using CBDocumentSupport::kPreferenceOldBackupsHasMoved;
using CBDocumentSupport::kPreferencesBackupDays;
using CBDocumentSupport::kPreferencesBackupFolder;
using CBDocumentSupport::kPreferencesBackupIdentity;
using CBDocumentSupport::kSyncPersistDBGUID;

std::function<platform::Date()>& backupClock() {
    static std::function<platform::Date()> clock;
    return clock;
}

platform::Date backupNow() { return backupClock() ? backupClock()() : platform::Date::now(); }

using CBDocumentSupport::defaults;

using CBDocumentPackage::existsAt;

// "-journal", the longest name a store's side file adds to the store's.
constexpr size_t kLongestSideFileSuffix = 8;
using CBDocumentPackage::sameLocation;
using CBDocumentSupport::fail;
using CBDocumentSupport::systemLog;

}  // namespace

// ---- Automatic backups ----

void CBDocument::setBackupClock(std::function<platform::Date()> clock) { backupClock() = std::move(clock); }

std::string CBDocument::displayName() const {
    if (!fileURL_) return std::string();
    std::string path = *fileURL_;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return fs::path(path).stem().string();
}

std::string CBDocument::defaultBackupFolderPath() const {
    CBApplicationDelegate* d = delegate();
    std::string name = d ? d->applicationName() : databaseName();
    return (fs::path(platform::Paths::expandTilde(platform::Paths::documentsFolder())) / "Vantoria" /
            (name + " Trovex") / "Backup")
               .string() +
           "/";
}

std::string CBDocument::getDefaultBackupfolder() const {
    std::string folder = defaultBackupFolderPath();
    defaults().setObject(Value(folder), kPreferencesBackupFolder);
    return folder;
}

bool CBDocument::mayMakeBackupFolder(const std::string& folder) const {
    return sameLocation(folder, defaultBackupFolderPath());
}

std::string CBDocument::backupFolder() const {
    Value folder = preferenceForKey(kPreferencesBackupFolder);
    if (folder.isString() && !folder.stringValue().empty()) return folder.stringValue();
    return getDefaultBackupfolder();
}

int64_t CBDocument::backupDays() const {
    Value days = preferenceForKey(kPreferencesBackupDays);
    if (days.isNull()) return CBBackups::kDefaultBackupDays;
    return std::max<int64_t>(0, days.integerValue());
}

std::optional<std::string> CBDocument::backupRegisterPath() const {
    std::optional<std::string> support = application_.supportFolder();
    if (!support) return std::nullopt;
    return (fs::path(*support) / CBBackups::kRegisterFileName).string();
}

std::string CBDocument::backupDatabaseID() const {
    // Databases that have none of their own file their copies under their sync identity, as they always did.
    std::string own = preferenceForKey(kPreferencesBackupIdentity).stringValue();
    return own.empty() ? preferenceForKey(kSyncPersistDBGUID).stringValue() : own;
}

std::vector<CBBackupEntry> CBDocument::backups() const {
    std::optional<std::string> path = backupRegisterPath();
    if (!path || backupDatabaseID().empty()) return {};
    return CBBackups::entries(*path, backupDatabaseID()).value_or(std::vector<CBBackupEntry>());
}

CBBackups::Request CBDocument::backupRequest(const std::string& keep) const {
    CBBackups::Request request;
    request.registerPath = backupRegisterPath().value_or("");
    request.folder = backupFolder();
    request.mayMakeFolder = mayMakeBackupFolder(request.folder);
    request.databaseID = backupDatabaseID();
    request.displayName = displayName();
    request.dayLimit = backupDays();
    request.appVersion = application_.getVersionString();
    request.now = backupNow();
    request.keep = keep;
    request.modelForVersion = storeModels();
    if (stack_ && stack_->store()) {
        std::shared_ptr<platform::PersistentStoreCoordinator> coordinator = stack_->coordinator();
        request.copyStore = [coordinator](const std::string& target, std::string* reason) {
            platform::StoreError storeError;
            if (coordinator->copyStoreTo(target, &storeError)) return true;
            *reason = storeError.message;
            return false;
        };
    }
    return request;
}

namespace {

// The number of items, counted in a context of its own (any thread).
int64_t countItems(const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator,
                   const std::string& entity) {
    if (!coordinator->model().entity(entity)) return 0;
    platform::ManagedObjectContext context(coordinator, platform::ManagedObjectContext::ConcurrencyType::Confinement);
    platform::StoreError error;
    return static_cast<int64_t>(context.countForFetchRequest(platform::FetchRequest(entity), &error));
}

void announceBackups(std::vector<CBBackupEntry> entries) {
    // The menu belongs to the main thread.
    platform::MainQueue::async([entries = std::move(entries)] {
        if (CBSubsystemSeams::shared().updateBackupsMenu) CBSubsystemSeams::shared().updateBackupsMenu(entries);
    });
}

// For each collection (by its backup identity), why its openings' backups were not made, as the person was last
// told, since the last one that was: the same failure comes back at every opening, and is told once until a backup
// of that collection works again or fails for another reason. Another collection's failure is its own.
struct BackupFailuresTold {
    std::mutex mutex;
    std::map<std::string, std::string> reasons;
};

BackupFailuresTold& backupFailuresTold() {
    static BackupFailuresTold told;
    return told;
}

// Tells the person, once until it works again or fails otherwise, that an opening's backup of collection (whose
// backup identity is id) was not made.
void tellOpeningBackup(const std::string& id, const std::string& collection, const CBBackups::Outcome& outcome) {
    BackupFailuresTold& told = backupFailuresTold();
    std::unique_lock<std::mutex> lock(told.mutex);
    if (outcome.copied && outcome.failure.empty()) {
        told.reasons.erase(id);
        return;
    }
    std::string reason = outcome.failure.empty() ? std::string("the reason is unknown") : outcome.failure;
    auto [at, added] = told.reasons.try_emplace(id, reason);
    if (!added && at->second == reason) return;
    at->second = reason;
    lock.unlock();
    CBFailureAlerts::tellBackupFailure(collection, reason);
}

}  // namespace

CBBackups::Outcome CBDocument::updateBackupsNow(const std::string& keep, bool pruneOnlyAfterCopy) {
    waitForBackup();
    CBBackups::Request request = backupRequest(keep);
    request.pruneOnlyAfterCopy = pruneOnlyAfterCopy;
    CBBackups::Outcome outcome;
    if (request.registerPath.empty() || request.databaseID.empty() || !stack_) {
        outcome.failure = "the database has no backup register or identity";
        return outcome;
    }
    CBApplicationDelegate* d = delegate();
    request.itemCount = countItems(stack_->coordinator(), d ? d->collectibleEntityName() : std::string("Collectible"));
    outcome = CBBackups::update(request);
    if (outcome.registerUsable) announceBackups(outcome.entries);
    return outcome;
}

void CBDocument::waitForBackup() {
    if (backupThread_.joinable()) backupThread_.join();
}

void CBDocument::updateBackups(const std::string& packagePath) {
    (void)packagePath;  // the package being opened: the copy is taken once its store is open
    backupDue_ = true;
}

void CBDocument::startBackupThread() {
    waitForBackup();
    CBBackups::Request request = backupRequest(std::string());
    if (request.registerPath.empty() || request.databaseID.empty() || !stack_ || !stack_->store()) {
        CB_DEBUG("No backup taken: the database has no backup register or identity.");
        CBBackups::Outcome outcome;
        outcome.failure = request.registerPath.empty()
                              ? "the program's data folder, which holds the list of backups, cannot be used"
                          : request.databaseID.empty() ? "the collection has no identity to file its copies under"
                                                       : "its store is not open";
        tellOpeningBackup(request.databaseID, displayName(), outcome);
        return;
    }
    CBApplicationDelegate* d = delegate();
    std::string entity = d ? d->collectibleEntityName() : std::string("Collectible");
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator = stack_->coordinator();
    std::string collection = displayName();
    backupThread_ = std::thread([request = std::move(request), coordinator, entity, collection]() mutable {
        CBBackups::Outcome outcome;
        try {
            request.itemCount = countItems(coordinator, entity);
            outcome = CBBackups::update(request);
            if (outcome.registerUsable) announceBackups(outcome.entries);
        } catch (const std::exception& e) {
            CB_DEBUG(std::string("Backup failed: ") + e.what());
            outcome = CBBackups::Outcome();
            outcome.failure = e.what();
        }
        tellOpeningBackup(request.databaseID, collection, outcome);
    });
}

CBBackups::Outcome CBDocument::keepCopyBeforeConversion(
    const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator) {
    // The register keys copies by the database's identity, which an older database may not have been given. A
    // new one reaches the preferences file before the copy is made, so that a copy never outlives a crash under an
    // identity no collection has.
    bool hadIdentity = !backupDatabaseID().empty();
    preferences_.giveSyncIdentity();
    if (!hadIdentity) (void)savePreferencesToFile();  // a failure is logged and told
    CBBackups::Request request = backupRequest(std::string());
    CBBackups::Outcome outcome;
    if (request.registerPath.empty()) {
        outcome.failure = "the program's data folder, which holds the list of backups, cannot be used";
        return outcome;
    }
    CBApplicationDelegate* d = delegate();
    request.itemCount = countItems(coordinator, d ? d->collectibleEntityName() : std::string("Collectible"));
    request.copyStore = [coordinator](const std::string& target, std::string* reason) {
        platform::StoreError copyError;
        if (coordinator->copyStoreTo(target, &copyError)) return true;
        *reason = copyError.message;
        return false;
    };
    outcome = CBBackups::update(request);
    if (outcome.registerUsable) announceBackups(outcome.entries);
    return outcome;
}

bool CBDocument::backUpBeforeDaysConversion(const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator,
                                            std::string* reason) {
    CBBackups::Outcome outcome = keepCopyBeforeConversion(coordinator);
    tellOpeningBackup(backupDatabaseID(), displayName(), outcome);
    if (!outcome.copied) {
        if (reason) *reason = outcome.failure;
        return false;
    }
    // This opening's copy is this one: nothing after the conversion may prune it.
    backupDue_ = false;
    return true;
}

bool CBDocument::backUpBeforeMigration(const std::string& storePath, int64_t storeVersion, std::string* refusal) {
    // This opening's copy is this one: nothing after the migration may prune it.
    backupDue_ = false;
    std::shared_ptr<const platform::ManagedObjectModel> model = storeModels()(storeVersion);
    if (!model) return true;  // no migration leads from it, so the store stays as it is
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    platform::StoreError storeError;
    CBBackups::Outcome outcome;
    if (!coordinator->addStore(storePath, &storeError)) {
        outcome.failure =
            "the store could not be read: " + (storeError.reason.empty() ? storeError.message : storeError.reason);
    } else {
        outcome = keepCopyBeforeConversion(coordinator);
        // The migration opens the store itself: one opener at a time.
        coordinator->removeStore();
    }
    if (outcome.copied) {
        tellOpeningBackup(backupDatabaseID(), displayName(), outcome);
        return true;
    }
    systemLog("No copy of the store was taken before its migration: " + outcome.failure);
    // The conversion cannot be undone: without a copy of the store as it was, the person decides.
    CBAlert question;
    question.message = "The collection could not be backed up before it is converted.";
    question.informativeText =
        "\"" + displayName() +
        "\" was made by an earlier version and is converted before it opens; once converted, "
        "that version cannot open it again. The backup copy made before the conversion could not be made: " +
        outcome.failure + ".\n\nConvert it without a backup copy, or leave it as it is and do not open it?";
    question.buttons = {"Don't Open", "Convert Without a Backup"};
    question.closeAnswer = 0;
    question.style = CBAlertStyle::Warning;
    if (CBMessageService::shared().runAlert(question) == 1) {
        CB_DEBUG("Converting the store without a copy taken before, as the person chose");
        return true;
    }
    if (refusal)
        *refusal =
            "it was left unconverted, as no backup copy could be made before the conversion (" + outcome.failure + ")";
    return false;
}

void CBDocument::moveOldBackups(const std::string& packagePath) {
    std::string folder = backupFolder();
    std::error_code ec;
    // A folder the person chose that is not there is on a disk that is away: the old backups wait in the package.
    if (!existsAt(folder) && !mayMakeBackupFolder(folder)) {
        CB_DEBUG("The backup folder " + folder + " is not there; the old backups stay in the package for now");
        return;
    }
    if (!fs::is_directory(folder, ec) && !CBBackups::makeBackupFolder(folder, nullptr)) {
        CB_DEBUG("Error: Create folder failed " + folder);
        return;
    }
    bool failed = false;
    for (const auto& entry : fs::directory_iterator(packagePath, ec)) {
        std::string name = entry.path().filename().string();
        std::error_code typeError;
        // Old backups are plain files without an extension; the store's own side files look the same.
        if (!entry.is_regular_file(typeError) || entry.path().has_extension() ||
            CBStoreStack::isStoreFile(name, storeFileName()))
            continue;
        fs::path target = fs::path(folder) / ("old_" + displayName() + "_" + name);
        std::error_code moveError;
        if (existsAt(target.string())) {
            moveError = std::make_error_code(std::errc::file_exists);
        } else {
            fs::rename(entry.path(), target, moveError);
            if (moveError == std::errc::cross_device_link) {
                moveError.clear();
                if (fs::copy_file(entry.path(), target, moveError)) fs::remove(entry.path(), moveError);
            }
        }
        if (moveError) {
            CB_DEBUG("Error: " + moveError.message());
            CB_DEBUG("Error: " + entry.path().string() + " -> " + target.string());
            failed = true;
        }
    }
    if (!failed) setPreference(Value(true), kPreferenceOldBackupsHasMoved);
}

bool CBDocument::restoreBackup(const std::string& filename, CBDocumentError* error) {
    if (refusedWhenClosed(error)) return false;
    CBApplicationDelegate* d = delegate();
    std::optional<std::string> registerPath = backupRegisterPath();
    std::string id = backupDatabaseID();
    std::vector<CBBackupEntry> listed = backups();
    auto found =
        std::find_if(listed.begin(), listed.end(), [&](const CBBackupEntry& e) { return e.filename == filename; });
    std::string folder = backupFolder();
    std::string backupPath = (fs::path(folder) / filename).string();
    if (d && registerPath && found != listed.end() && !existsAt(folder)) {
        fail(error, CBDocumentError::RestoreFailed,
             "The backup folder " + folder + " is not there; nothing was restored.",
             "the backup folder " + folder + " is not there (is the disk that holds it connected?)");
        return false;
    }
    if (!d || !registerPath || found == listed.end() || filename.empty() || filename.find('/') != std::string::npos ||
        !fs::is_regular_file(backupPath)) {
        fail(error, CBDocumentError::RestoreFailed,
             "The backup " + filename + " is not a copy of this database in " + folder + "; nothing was restored.",
             "it is not a copy of this collection in the backup folder");
        return false;
    }
    // A copy that is not sound is refused before anything changes.
    platform::StoreError checkError;
    if (!platform::SQLiteStore::checkStoreAt(backupPath, storeModels(), &checkError)) {
        fail(error, CBDocumentError::RestoreFailed,
             "The backup " + filename + " cannot be restored: " + checkError.message + "; nothing was restored.",
             "it is not a sound copy (" + (checkError.reason.empty() ? checkError.message : checkError.reason) + ")");
        return false;
    }
    std::string title = found->menuTitle(d->currentCollectiblesName());
    // The present state is kept as a copy of its own first (the copy being restored is never pruned); without
    // that copy what was saved since the chosen one would be lost, so nothing is restored.
    CBBackups::Outcome present = updateBackupsNow(filename, true);
    if (!present.copied) {
        fail(error, CBDocumentError::RestoreFailed,
             "The present state of the database could not be backed up first (" + present.failure +
                 "); nothing was restored.",
             "the present state could not be backed up first (" + present.failure + ")");
        return false;
    }
    CB_DEBUG("theBackupPath " + backupPath);

    // The copy's whole menu title, count and collection word included, made safe as a file name.
    const std::string suffix = "-RESTORED";
    std::string restoredName =
        CBBackups::cleanFileName(title, CBBackups::kMaxFileNameBytes - suffix.size() - kLongestSideFileSuffix) + suffix;
    std::string restoredPath = (fs::path(folder) / restoredName).string();
    for (const std::string& file : platform::SQLiteStore::filesOfStoreAt(restoredPath)) {
        if (!existsAt(file)) continue;
        fail(error, CBDocumentError::RestoreFailed,
             "The backup " + backupPath + " cannot be renamed to " + restoredPath + ": " + file +
                 " is in the way; nothing was restored.",
             "it cannot be renamed to " + restoredName + ", as " + file + " is in the way");
        return false;
    }
    // The copy is swapped in first, and renamed only once it is: a restore that fails leaves it under its name.
    std::shared_ptr<CBDocument> keepAlive = weak_from_this().lock();
    bool replaced = false;
    bool reopened = d->closeAndOpenDocument(backupPath, error, &replaced);
    if (!replaced) return false;
    std::string reason;
    // The store is restored all the same when this fails; the copy stays listed under the name its file has.
    if (!CBBackups::renameCopy(*registerPath, id, folder, filename, restoredName, &reason))
        systemLog("Error: " + backupPath + " -> " + restoredPath + ": " + reason);
    announceBackups(CBBackups::entries(*registerPath, id).value_or(std::vector<CBBackupEntry>()));
    return reopened;
}

}  // namespace trovex
