// What an opening does with a collection written by another version: the store's model conversion (with the copy
// kept before it), the version recorded in the preferences, and the saving of the post-loading steps that depend
// on the version found. A crash at any point leaves either the store as it was or the whole converted store, and
// a mark that makes the next opening finish what was not saved.
#include <filesystem>
#include <string>
#include <utility>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentSupport.h"
#include "core/document/CBFailureAlerts.h"
#include "core/support/CBDebugger.h"
#include "platform/store/MigrationManager.h"
#include "platform/store/ModelVersions.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

using platform::Value;

namespace {

using CBDocumentSupport::kPreferencesDatabaseVersion;
using CBDocumentSupport::systemLog;

// The database version an opening found before it recorded the program's own, kept until the steps that depend
// on it are saved (an empty text: the database had none, as a new one).
constexpr const char* kPreferencesConversionPendingFrom = "kPreferencesConversionPendingFrom";

int64_t databaseVersionNumber(const std::string& text) {
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : static_cast<int64_t>(value);
}

}  // namespace

// ---- The version found at opening ----

void CBDocument::noteVersionFoundAtOpening() {
    marksOnceSaved_.clear();
    if (preferencesLeftUnread()) {
        // The version is in the file that could not be read. The steps of an older version are left for an opening
        // that can read it (the file keeps the version it has): run now, they would run again then.
        prevDBVersion_ = CBApplication::databaseVersion();
        shouldMigrate_ = false;
        conversionPending_ = false;
        return;
    }
    // The database's own mark only: the program's settings hold none.
    std::optional<Value::Dictionary> held = documentPreferences();
    Value pending;
    if (held) {
        auto found = held->find(kPreferencesConversionPendingFrom);
        if (found != held->end()) pending = found->second;
    }
    prevDBVersion_ =
        pending.isString() ? pending.stringValue() : preferenceForKey(kPreferencesDatabaseVersion).stringValue();
    shouldMigrate_ = prevDBVersion_ != CBApplication::databaseVersion();
    conversionPending_ =
        databaseVersionNumber(prevDBVersion_) < databaseVersionNumber(CBApplication::databaseVersion());
}

void CBDocument::noteStoreVersionConverted(int64_t storeVersion) {
    std::optional<int64_t> written = databaseVersionOfModel(storeVersion);
    if (!written || *written >= databaseVersionNumber(prevDBVersion_)) return;
    CB_DEBUG("The store was written by database version " + std::to_string(*written) + ", the preferences name " +
             prevDBVersion_ + ": the conversion's steps run from version " + std::to_string(*written));
    prevDBVersion_ = std::to_string(*written);
    shouldMigrate_ = true;
    conversionPending_ = *written < databaseVersionNumber(CBApplication::databaseVersion());
}

void CBDocument::readInitialPreferences() {
    // The program's version is recorded now; the version found stays beside it until the steps that depend on
    // it are saved.
    if (conversionPending_) setPreference(Value(prevDBVersion_), kPreferencesConversionPendingFrom);
    preferences_.recordInitialValues(CBApplication::databaseVersion(), application_.getVersionString());
    (void)savePreferencesToFile();  // a failure is logged and told
}

void CBDocument::setPreferenceOnceSaved(const Value& value, std::string_view key) {
    marksOnceSaved_.emplace_back(std::string(key), value);
}

void CBDocument::saveConversionSteps() {
    if (!conversionPending_ && marksOnceSaved_.empty()) return;
    CBDocumentError error;
    if (!saveDocument(&error)) {
        // The marks stay as they are on disk: the next opening runs the steps again.
        systemLog("The changes of the opening's conversion could not be saved: " + error.message);
        if (error.code == CBDocumentError::SaveFailed) CBFailureAlerts::tellSaveFailure(error);
        marksOnceSaved_.clear();
        return;
    }
    for (const auto& [key, value] : marksOnceSaved_) setPreference(value, key);
    marksOnceSaved_.clear();
    if (conversionPending_) removePreferenceForKey(kPreferencesConversionPendingFrom);
    conversionPending_ = false;
    (void)savePreferencesToFile();  // a failure is logged and told
}

// ---- The store's model ----

platform::SQLiteStore::ModelForVersion CBDocument::storeModels() const {
    std::shared_ptr<const platform::ManagedObjectModel> current = model_ ? model_ : makeManagedObjectModel();
    const platform::ModelVersionHistory* versions = modelVersions();
    return [current, versions](int64_t version) -> std::shared_ptr<const platform::ManagedObjectModel> {
        if (version == current->version()) return current;
        if (!versions || versions->migrationPath(version, current->version()).empty()) return nullptr;
        return versions->model(version);
    };
}

bool CBDocument::refusedAsNewer(const std::string& storePath, CBDocumentError* error) const {
    std::shared_ptr<const platform::ManagedObjectModel> current = model_ ? model_ : makeManagedObjectModel();
    std::optional<int64_t> version = platform::SQLiteStore::modelVersionOfStoreAt(storePath);
    if (!version || *version <= current->version()) return false;
    if (error) {
        *error = CBDocumentError(CBDocumentError::MigrationFailed,
                                 "The store " + storePath + " was written with model version " +
                                     std::to_string(*version) + ", newer than this program's model version " +
                                     std::to_string(current->version()) + "; it was left as it is.");
        error->reason =
            "it was made by a newer version of the program, which this version cannot open; it was left as it is";
        error->storeVersion = *version;
    }
    return true;
}

bool CBDocument::migrateStore(const std::string& storePath, int64_t storeVersion, CBDocumentError* error) {
    platform::StoreError storeError(platform::MigrationError::kDomain, platform::MigrationError::NoMappingModel,
                                    "no migration is known");
    std::string unwritable;
    std::string refusal;  // why the person left the store as it is
    if (refusedAsNewer(storePath, error)) return false;
    // A store that cannot be written cannot be brought up to date either; it stays as it is.
    if (!platform::SQLiteStore::canWriteStoreAt(storePath, &unwritable)) {
        storeError = platform::StoreError(platform::StoreError::ReadOnly, unwritable);
    } else {
        // What an earlier attempt left half-written goes before this one writes its own.
        for (const std::string& file : platform::ModelVersionHistory::removeUnfinishedMigrationsAt(storePath))
            CB_DEBUG("Removed what an unfinished migration left: " + file);
        // The conversion cannot be undone: a copy of the store as it was comes first, whatever the automatic
        // backups are set to.
        if (!backUpBeforeMigration(storePath, storeVersion, &refusal)) {
            storeError.message = "it was not converted without a copy taken first";
        } else {
            const platform::ModelVersionHistory* versions = modelVersions();
            if (versions && versions->migrateStoreAt(storePath, managedObjectModel()->version(), &storeError)) {
                noteStoreVersionConverted(storeVersion);
                return true;
            }
        }
    }
    if (error) {
        *error =
            CBDocumentError(CBDocumentError::MigrationFailed,
                            "The store " + storePath + " was written with model version " +
                                std::to_string(storeVersion) + " and could not be migrated: " + storeError.message);
        error->reason = !refusal.empty() ? refusal
                                         : "its store was written by another version and could not be converted: " +
                                               (storeError.reason.empty() ? storeError.message : storeError.reason);
        error->storeVersion = storeVersion;
        error->storeMessage = storeError.message;
        error->storeCode = storeError.code;
    }
    return false;
}

}  // namespace trovex
