#pragma once

#include <cstdint>
#include <string>

namespace trovex {

// Why opening, creating or saving a database failed. Every failing document operation that takes one
// fills it, so callers can tell the user and the debug log what went wrong.
struct CBDocumentError {
    enum Code : int64_t {
        None = 0,
        NoStoreFile = 1,        // the package holds no store file
        StoreNotOpened = 2,     // the store could not be added (storeError says why)
        MigrationFailed = 3,    // the store was written by another model version and was not migrated
        TargetExists = 4,       // something that is not an empty folder is already at the new path
        PackageNotWritten = 5,  // the package folder or its contents could not be written
        SaveFailed = 6,         // the context save failed (nothing was written)
        UnsavedChanges = 7,     // the open store cannot move to a new path while changes are unsaved
        NoStore = 8,            // the document has no store to save into
        Closed = 9,             // the document is closed: nothing is read or written any more
        StoreElsewhere = 10,    // the new location does not hold the document's open store
        RestoreFailed = 11,     // a backup copy could not be restored (message says why)
        ReadOnly = 12,          // the database is open read-only: it cannot be written (message says why)
    };

    int64_t code = None;
    // The full account, with the locations involved, for the debug log.
    std::string message;
    // Why, for the user: the cause alone (the caller names the collection and its place), no full stop at
    // the end, with the system's own words where the file system refused. Empty when only message says it.
    std::string reason;
    // The store's own report, when the store failed.
    std::string storeMessage;
    int64_t storeCode = 0;
    // For MigrationFailed: the model version the store was written with.
    int64_t storeVersion = 0;

    CBDocumentError() = default;
    CBDocumentError(int64_t c, std::string text) : code(c), message(std::move(text)) {}
};

}  // namespace trovex
