#pragma once

#include <optional>
#include <string>

namespace trovex {

// One kind of file path that items keep (covers, links). Registry key: fileKind.
struct CBUpdateFilesMetadata {
    std::string fileKind{};
    std::optional<std::string> propertyKey{};
    std::optional<std::string> titleKeyPath{};
    std::optional<std::string> kindTitle{};
    std::optional<std::string> entityName{};
    bool isImage = false;
    std::optional<std::string> setter{};  // operation name, e.g. "setFrontCover:"

    bool operator==(const CBUpdateFilesMetadata&) const = default;
};

inline const CBUpdateFilesMetadata CBUpdateFilesMetadataNull{};

inline bool CBUpdateFilesMetadataIsNull(const CBUpdateFilesMetadata& m) {
    return m.fileKind.empty() && !m.propertyKey && !m.titleKeyPath && !m.kindTitle && !m.setter;
}

}  // namespace trovex
