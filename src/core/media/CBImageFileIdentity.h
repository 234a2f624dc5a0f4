#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace trovex {

// Tells which file a stored image value names, whatever its spelling: "~/…", a bare or relative name (inside the
// database's image folder), a full path, through a symbolic link to a folder or with "/./", "//" or "..". Two
// spellings name the same file when their canonical paths are equal. Each folder is resolved once.
class CBImageFileIdentity {
public:
    explicit CBImageFileIdentity(std::string internalImageFolder);

    // The full path a stored value names; empty for an empty value.
    std::string fullPath(std::string_view stored) const;
    // The full path with its folder resolved through links, "." and ".." (the lexically normal path when the
    // folder does not exist).
    std::string canonical(const std::string& fullPath);
    std::string canonicalStored(std::string_view stored) { return canonical(fullPath(stored)); }
    // The folder resolved the same way.
    std::string canonicalFolder(const std::string& folder);

private:
    std::string internalImageFolder_;
    std::unordered_map<std::string, std::string> folders_;
};

}  // namespace trovex
