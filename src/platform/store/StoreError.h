#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace trovex::platform {

// Why a store operation or a validation failed. Validation hooks may fill domain and code of their own;
// the store's own failures use the domain "Store" and the codes below.
struct StoreError {
    enum Code : int64_t {
        None = 0,
        UnknownEntity = 1,         // no entity of that name in the model
        AbstractEntity = 2,        // objects of an abstract entity cannot be made
        SQLite = 3,                // the database answered an error (message holds its text)
        ModelVersionMismatch = 4,  // the store was written with another model version (see storeVersion)
        NotAStore = 5,             // the file is not a store of this kind
        Validation = 6,            // a validation hook refused
        DeleteDenied = 7,          // a Deny delete rule refused a deletion
        NoStore = 8,               // the context has no store to save into
        InUse = 9,                 // another coordinator or process has the store open
        FileMoved = 10,            // the store's file was removed or replaced while it was open
        NoStoreFile = 11,          // nothing at the path, and creating a store was not asked for
        FileExists = 12,           // something is already where a new file was to be made
        ReadOnly = 13,             // the store was opened read-only: its file or folder cannot be written
    };

    std::string domain = "Store";
    int64_t code = None;
    std::string message;
    // The cause alone, without the store's location, when it is known: the system's own words where the file
    // system refused ("Permission denied", "No space left on device"), else the database's.
    std::string reason;
    // For ModelVersionMismatch: the version the store was written with.
    int64_t storeVersion = 0;
    // For Validation and DeleteDenied: the object (its URI) and the key that refused.
    std::string objectURI;
    std::string key;

    StoreError() = default;
    StoreError(int64_t c, std::string text) : code(c), message(std::move(text)) {}
    StoreError(std::string d, int64_t c, std::string text) : domain(std::move(d)), code(c), message(std::move(text)) {}
};

// Fills the caller's error, when it asked for one.
inline void setError(StoreError* error, StoreError value) {
    if (error) *error = std::move(value);
}

}  // namespace trovex::platform
