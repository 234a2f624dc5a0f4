#pragma once

#include <optional>
#include <string>

#include "platform/store/SQLiteStore.h"

namespace trovex {

class CBStoreStack;

// File work on database packages (folders holding a store, the preferences file and the image folder).
namespace CBDocumentPackage {

// Whether anything (a dangling link included) is at path.
bool existsAt(const std::string& path);
// Whether two paths name the same place (links resolved as far as they exist; trailing "/" ignored).
bool sameLocation(const std::string& a, const std::string& b);
// Creates a folder with its intermediate folders; answers whether it exists afterwards. Paths shorter than 2
// characters are refused. After a first failure the parent is made by the same rule and the folder tried
// once more. On failure reason (when given) gets the system's words for it ("Permission denied").
[[nodiscard]] bool createDirectory(const std::string& path, std::string* reason = nullptr);

// Whether a new package may be written at target: nothing is there, or an empty folder.
bool isFreeForPackage(const std::string& target);
// Writes a new package at target (free, see above): a copy of source's store named storeName (when there
// is a source), and copies of every other item of oldPackage (when given) but the store's own files and
// target itself. False with the reason when something could not be written (what failed and the system's
// words, without target's location); target is then as before.
[[nodiscard]] bool write(const std::string& target, const CBStoreStack* source, const std::string& storeName,
                         const std::optional<std::string>& oldPackage, std::string* reason);
// Takes back a write: target is removed, or emptied when it was an empty folder before (existedBefore).
void discard(const std::string& target, bool existedBefore);

// Removes the side files (journals) of the closed store at storePath, leaving the store file itself.
void removeStoreSideFiles(const std::string& storePath);
// Replaces the closed store at storePath with a copy of the store file source: the copy is written under a
// temporary name beside the store, checked fully (SQLite's integrity check, then the model that models gives
// for its version), and renamed over the store in one step, so the old store stays whole until the new one
// has taken its place; the side files the old store left go afterwards. False with the reason when anything
// failed; the old store is then as it was.
[[nodiscard]] bool replaceStoreFile(const std::string& storePath, const std::string& source,
                                    const platform::SQLiteStore::ModelForVersion& models, std::string* reason);

}  // namespace CBDocumentPackage

}  // namespace trovex
