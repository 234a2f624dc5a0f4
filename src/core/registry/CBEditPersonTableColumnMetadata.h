#pragma once

#include <optional>
#include <string>

namespace trovex {

// A column of the edit window's person tables; the edit window keeps its own table of these.
struct CBEditPersonTableColumnMetadata {
    std::string columnKey{};
    std::optional<std::string> columnHeader{};
    std::optional<std::string> bindingKeyPath{};
    double minWidth = 0;
    double maxWidth = 0;
    std::optional<std::string> editType{};
    std::optional<std::string> editEntity{};
    bool forbidEmpty = false;

    bool operator==(const CBEditPersonTableColumnMetadata&) const = default;
};

inline const CBEditPersonTableColumnMetadata CBEditPersonTableColumnMetadataNull{};

inline bool CBEditPersonTableColumnMetadataIsNull(const CBEditPersonTableColumnMetadata& m) {
    return m.columnKey.empty() && !m.columnHeader && !m.bindingKeyPath;
}

}  // namespace trovex
