#pragma once

#include <optional>
#include <string>

namespace trovex {

// One field that a list can show as a column. Registry key: columnKey.
struct CBTableColumnMetadata {
    std::string columnKey{};
    std::optional<std::string> columnHeader{};  // used when the field names hold no caption for the key
    std::optional<std::string> columnCellClassname{};
    std::optional<std::string> columnBindingKeyPath{};
    std::optional<std::string> columnSortKeyPath{};
    std::optional<std::string> columnSortSelector{};  // operation name ("alphaNumericCompare:")
    double minWidth = 0;                              // 0: none
    double maxWidth = 0;                              // 0: none; equal to minWidth: fixed width
    std::optional<std::string> valueTransformer{};
    std::optional<std::string> prefix{};
    std::optional<std::string> textTransformer{};         // used instead of valueTransformer for text output
    std::optional<std::string> editableInList{};          // an edit-type string; nil: not editable in the list
    std::optional<std::string> editableAdditionalInfo{};  // comma-separated parameters of the edit type

    bool operator==(const CBTableColumnMetadata&) const = default;
};

inline const CBTableColumnMetadata CBTableColumnMetadataNull{};

inline bool CBTableColumnMetadataIsNull(const CBTableColumnMetadata& m) {
    return m.columnKey.empty() && !m.columnHeader && !m.columnCellClassname && !m.columnBindingKeyPath &&
           !m.columnSortKeyPath && !m.columnSortSelector && !m.editableInList;
}

}  // namespace trovex
