#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trovex {

// One column of the file-link repair table. Registry key: columnKey.
struct CBUpdateFilesColumnMetadata {
    std::string columnKey{};
    std::optional<std::string> columnHeader{};
    int32_t width = 0;        // minimum width, applied only when positive
    int32_t columnIndex = 0;  // position from the left, from 0

    bool operator==(const CBUpdateFilesColumnMetadata&) const = default;
};

// The null entry sits at no position.
inline const CBUpdateFilesColumnMetadata CBUpdateFilesColumnMetadataNull{.columnIndex = -1};

inline bool CBUpdateFilesColumnMetadataIsNull(const CBUpdateFilesColumnMetadata& m) {
    return m.columnKey.empty() && !m.columnHeader;
}

}  // namespace trovex
