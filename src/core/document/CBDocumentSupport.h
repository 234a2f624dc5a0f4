#pragma once

#include <cstdint>
#include <iostream>
#include <string>

#include "core/document/CBDocumentError.h"
#include "platform/store/StoreError.h"

// Small helpers shared by the source files of CBDocument (life cycle, backups, loading).
namespace trovex::CBDocumentSupport {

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
        case platform::StoreError::NotAStore: return "its store file is not a collection store";
        case platform::StoreError::InUse: return "it is open in another window";
        case platform::StoreError::NoStoreFile: return "it holds no store file";
        case platform::StoreError::FileMoved: return "its store file was moved or replaced while it was open";
        default: break;
    }
    return "its store file could not be used: " + (error.reason.empty() ? error.message : error.reason);
}

}  // namespace trovex::CBDocumentSupport
