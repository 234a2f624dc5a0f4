#pragma once

#include <optional>
#include <string>

namespace trovex {

// A field's numeric ID (as text), column key, caption and meta key. Registry key: fieldID.
struct CBFieldNameMetadata {
    std::string fieldID{};
    std::optional<std::string> columnKey{};
    std::optional<std::string> fieldName{};    // the caption; the user may replace it
    std::optional<std::string> metadataKey{};  // nil for derived fields
    std::optional<std::string> altColumnKey{};

    bool operator==(const CBFieldNameMetadata&) const = default;
};

inline const CBFieldNameMetadata CBFieldNameMetadataNull{};

inline bool CBFieldNameMetadataIsNull(const CBFieldNameMetadata& m) {
    return m.fieldID.empty() && !m.columnKey && !m.fieldName && !m.metadataKey;
}

}  // namespace trovex
