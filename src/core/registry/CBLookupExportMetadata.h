#pragma once

#include <optional>
#include <string>

namespace trovex {

// One pick-list kind of the phone transfer's pick-list file. Registry key: identifier.
struct CBLookupExportMetadata {
    std::string identifier{};
    std::optional<std::string> entityName{};
    std::optional<std::string> listElement{};
    std::optional<std::string> itemElement{};
    std::optional<std::string> exportSelector{};   // operation name, e.g. "toXML:"
    std::optional<std::string> predicateFormat{};  // nil: every object of the entity

    bool operator==(const CBLookupExportMetadata&) const = default;
};

inline const CBLookupExportMetadata CBLookupExportMetadataNull{};

inline bool CBLookupExportMetadataIsNull(const CBLookupExportMetadata& m) {
    return !m.entityName && !m.listElement && !m.itemElement;
}

}  // namespace trovex
