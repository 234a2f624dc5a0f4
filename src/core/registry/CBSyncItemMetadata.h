#pragma once

#include <optional>
#include <string>

namespace trovex {

// One value of a sync-list row. Registry key: columnTitle.
struct CBSyncItemMetadata {
    std::string columnTitle{};
    std::optional<std::string> propertyKey{};
    std::optional<std::string> setter{};   // operation name of the sync row, e.g. "setYear:"
    std::optional<std::string> element{};  // key under which the row's value is read back

    bool operator==(const CBSyncItemMetadata&) const = default;
};

inline const CBSyncItemMetadata CBSyncItemMetadataNull{};

inline bool CBSyncItemMetadataIsNull(const CBSyncItemMetadata& m) {
    return m.columnTitle.empty() && !m.propertyKey && !m.element;
}

}  // namespace trovex
