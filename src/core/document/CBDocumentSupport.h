#pragma once

#include <cstdint>
#include <iostream>
#include <string>

#include "core/document/CBDocumentError.h"

// Small helpers shared by the source files of CBDocument (life cycle, backups, loading).
namespace trovex::CBDocumentSupport {

// Failures the user need not see, outside the debug log, go to the standard error stream.
inline void systemLog(const std::string& text) { std::cerr << text << std::endl; }

// Fills the caller's error, when it asked for one.
inline void fail(CBDocumentError* error, int64_t code, std::string message) {
    if (error) *error = CBDocumentError(code, std::move(message));
}

}  // namespace trovex::CBDocumentSupport
