/*
 * Turns stored image values into full paths and then into canonical ones that can be compared as
 * text. fullPath handles "~" and names inside the image folder, and canonical resolves the folder
 * through a cache.
 */
#include "core/media/CBImageFileIdentity.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/Paths.h"

namespace trovex {

namespace fs = std::filesystem;

CBImageFileIdentity::CBImageFileIdentity(std::string internalImageFolder)
    : internalImageFolder_(std::move(internalImageFolder)) {}

std::string CBImageFileIdentity::fullPath(std::string_view stored) const {
    if (stored.empty()) return "";
    std::string path = platform::Paths::expandTilde(stored);
    if (path.front() == '/') return path;
    return internalImageFolder_ + "/" + path;
}

std::string CBImageFileIdentity::canonicalFolder(const std::string& folder) {
    auto known = folders_.find(folder);
    // A folder keeps its first answer for the life of this object, even if links on disk change
    // later.
    if (known != folders_.end()) return known->second;
    std::error_code ec;
    fs::path resolved = fs::canonical(fs::path(folder), ec);
    std::string text = ec ? fs::path(folder).lexically_normal().string() : resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    folders_.emplace(folder, text);
    return text;
}

std::string CBImageFileIdentity::canonical(const std::string& path) {
    if (path.empty()) return "";
    // The folder is resolved as it lies on disk, so "link/.." leads where the link's target leads.
    const fs::path given(path);
    const std::string name = given.filename().string();
    if (name.empty() || name == "." || name == "..") return canonicalFolder(path);
    const std::string folder = canonicalFolder(given.parent_path().string());
    // The last part keeps its own name: a link to a file is not followed.
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace trovex
