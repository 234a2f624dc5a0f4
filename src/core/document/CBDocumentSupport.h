#pragma once

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "core/document/CBDocumentError.h"
#include "platform/UserDefaults.h"
#include "platform/store/StoreError.h"

// Small helpers shared by the source files of the document library (the document's life cycle, backups,
// loading and preferences, the application delegate).
namespace trovex::CBDocumentSupport {

// Preference keys that more than one of those sources reads or writes.
inline constexpr const char* kPreferencesLastOpenFileURL = "kPreferencesLastOpenFileURL";
// The collection that was opened in place of the last one, while the last one could not be opened (kept so that
// the next start that still cannot open the last one opens this one again rather than make another).
inline constexpr const char* kPreferencesStandInFileURL = "kPreferencesStandInFileURL";
inline constexpr const char* kPreferencesDatabaseVersion = "kPreferencesDatabaseVersion";
// The next index number a new item gets, kept with the database when one is open.
inline constexpr const char* kPreferencesIndexNumber = "kPreferencesIndexNumber";
inline constexpr const char* kPreferenceOldBackupsHasMoved = "kPreferenceOldBackupsHasMoved";
inline constexpr const char* kPreferencesBackupFolder = "kPreferencesBackupFolder";
inline constexpr const char* kPreferencesBackupDays = "kPreferencesBackupDays";
inline constexpr const char* kSyncPersistDBGUID = "kSyncPersistDBGUID";
// The identity the backup register files a database's copies under when it has one of its own (a copy made with
// Save As, which keeps its source's sync identity); without it, its sync identity.
inline constexpr const char* kPreferencesBackupIdentity = "kPreferencesBackupIdentity";

inline platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

inline bool textIsMissingOrEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

// Failures the user need not see, outside the debug log, go to the standard error stream.
inline void systemLog(const std::string& text) { std::cerr << text << std::endl; }

// Fills the caller's error, when it asked for one; reason is the cause for the user (CBDocumentError::reason).
inline void fail(CBDocumentError* error, int64_t code, std::string message, std::string reason = {}) {
    if (!error) return;
    *error = CBDocumentError(code, std::move(message));
    error->reason = std::move(reason);
}

// Why a store could not be used, for the user: without its location, in the system's words where the file
// system refused.
inline std::string storeFailureReason(const platform::StoreError& error) {
    switch (error.code) {
        case platform::StoreError::NotAStore:
            // A store of ours that lacks a part says which; anything else is simply not one.
            if (!error.reason.empty()) return "its store file is damaged: " + error.reason;
            return "its store file is not a collection store";
        case platform::StoreError::InUse: return "it is open in another window";
        case platform::StoreError::NoStoreFile: return "it holds no store file";
        case platform::StoreError::FileMoved: return "its store file was moved or replaced while it was open";
        default: break;
    }
    return "its store file could not be used: " + (error.reason.empty() ? error.message : error.reason);
}

}  // namespace trovex::CBDocumentSupport
