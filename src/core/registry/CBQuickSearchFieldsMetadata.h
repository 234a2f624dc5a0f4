#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trovex {

// One field of the quick-search menu. Registry key: columnKey.
struct CBQuickSearchFieldsMetadata {
    std::string columnKey{};
    std::optional<std::string> valueKeyPath{};
    int32_t containsSearch = 0;  // non-zero: substring match ignoring case and diacritics; 0: equality
    int32_t menuOrder = 0;       // negative: the record counts as null
    bool showSuggestions = false;
    bool singleLine = false;
    std::optional<std::string> lookupEntityName{};

    bool operator==(const CBQuickSearchFieldsMetadata&) const = default;
};

// The null entry is single-line, so a field without a record shows one-line suggestions.
inline const CBQuickSearchFieldsMetadata CBQuickSearchFieldsMetadataNull{.singleLine = true};

inline bool CBQuickSearchFieldsMetadataIsNull(const CBQuickSearchFieldsMetadata& m) {
    return m.columnKey.empty() || !m.valueKeyPath || m.menuOrder < 0;
}

}  // namespace trovex
