#pragma once

#include <optional>
#include <string>

namespace trovex {

class CBDocument;

// Where an export may not write, whatever the file system allows: inside a collection's package, where the open
// store and its side files lie (an export over the store file would replace every movie with its text).
namespace CBExportTarget {

// The refusal of path (a file to write), when it or the file its symbolic links lead to lies inside any
// collection's package; nullopt when it lies elsewhere.
std::optional<std::string> collectionRefusal(const CBDocument* document, const std::string& path);

}  // namespace CBExportTarget

}  // namespace trovex
