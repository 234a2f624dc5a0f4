#pragma once

#include <optional>
#include <string>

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
// once more.
[[nodiscard]] bool createDirectory(const std::string& path);

// Whether a new package may be written at target: nothing is there, or an empty folder.
bool isFreeForPackage(const std::string& target);
// Writes a new package at target (free, see above): a copy of source's store named storeName (when there
// is a source), and copies of every other item of oldPackage (when given) but the store's own files and
// target itself. False with the reason when something could not be written; target is then as before.
[[nodiscard]] bool write(const std::string& target, const CBStoreStack* source, const std::string& storeName,
                         const std::optional<std::string>& oldPackage, std::string* reason);
// Takes back a write: target is removed, or emptied when it was an empty folder before (existedBefore).
void discard(const std::string& target, bool existedBefore);

}  // namespace CBDocumentPackage

}  // namespace trovex
