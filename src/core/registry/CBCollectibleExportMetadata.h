#pragma once

#include <optional>
#include <string>

namespace trovex {

// One element of a collectible's item XML after its fixed leading elements. Registry key: propertyKey.
struct CBCollectibleExportMetadata {
    std::string propertyKey{};
    std::optional<std::string> sortKey{};      // list order key; nil: the relationship's own order
    std::optional<std::string> listElement{};  // set: a to-many list written inside this element
    std::optional<std::string> element{};
    std::optional<std::string> exportSelector{};  // operation name taking the element name; nil: ready-made text

    bool operator==(const CBCollectibleExportMetadata&) const = default;
};

inline const CBCollectibleExportMetadata CBCollectibleExportMetadataNull{};

inline bool CBCollectibleExportMetadataIsNull(const CBCollectibleExportMetadata& m) {
    return m.propertyKey.empty() && !m.sortKey && !m.listElement && !m.element;
}

}  // namespace trovex
