#pragma once

#include <optional>
#include <string>

namespace trovex {

// Which to-one relationship a typed-in pick-list name sets (the item's transient-change step).
// Registry keys: className, then transientKey.
struct CBTransientMetadata {
    std::string className{};
    std::string transientKey{};
    std::optional<std::string> relationshipKey{};
    std::optional<std::string> lookupClassName{};
    std::optional<std::string> lookupEntityName{};
    bool viaLinkObject = false;
    std::optional<std::string> valueKey{};

    bool operator==(const CBTransientMetadata&) const = default;
};

inline const CBTransientMetadata CBTransientMetadataNull{};

inline bool CBTransientMetadataIsNull(const CBTransientMetadata& m) {
    return m.className.empty() && m.transientKey.empty() && !m.relationshipKey && !m.lookupClassName &&
           !m.lookupEntityName;
}

}  // namespace trovex
