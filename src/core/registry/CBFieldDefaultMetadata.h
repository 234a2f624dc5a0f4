#pragma once

#include <optional>
#include <string>

namespace trovex {

// Which user default fills which field of a new item. Registry key: defaultsKey.
struct CBFieldDefaultMetadata {
    std::string defaultsKey{};
    std::optional<std::string> propertyKey{};
    std::optional<std::string> setter{};      // operation name, e.g. "addGenresObject:"
    std::optional<std::string> entityName{};  // set: the default is the display name of a pick-list object
    bool createIfMissing = false;

    bool operator==(const CBFieldDefaultMetadata&) const = default;
};

inline const CBFieldDefaultMetadata CBFieldDefaultMetadataNull{};

inline bool CBFieldDefaultMetadataIsNull(const CBFieldDefaultMetadata& m) {
    return m.defaultsKey.empty() && !m.propertyKey;
}

}  // namespace trovex
