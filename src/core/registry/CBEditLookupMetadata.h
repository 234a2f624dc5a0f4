#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/registry/CBEditorType.h"

namespace trovex {

// One kind of pick list the user can manage, edit and merge. Registry key: displayName.
struct CBEditLookupMetadata {
    using Strings = std::optional<std::vector<std::string>>;

    std::string displayName{};
    CBEditorType editorType = CBEditorType::None;   // which panel edits the kind's items
    Strings getMergeKeyPaths{};                     // objects that move to the surviving item on a merge
    Strings setMergeSelectors{};                    // adder per merge key path, same index
    std::optional<std::string> duplicateKeyPath{};  // link objects checked for duplicates after a merge
    Strings itemKeyPaths{};                         // link object -> the items it links
    std::optional<std::string> mergeSortDescriptor{};
    std::optional<std::string> entityName{};
    std::optional<std::string> className{};
    std::optional<std::string> categoryName{};
    std::optional<std::string> metadataKey{};
    Strings getCollectibleKeyPath{};  // item of the kind -> the collectibles to refresh

    bool operator==(const CBEditLookupMetadata&) const = default;
};

inline const CBEditLookupMetadata CBEditLookupMetadataNull{};

// editorType, categoryName and getCollectibleKeyPath are deliberately not consulted.
inline bool CBEditLookupMetadataIsNull(const CBEditLookupMetadata& m) {
    return m.displayName.empty() && !m.getMergeKeyPaths && !m.setMergeSelectors && !m.duplicateKeyPath &&
           !m.itemKeyPaths && !m.mergeSortDescriptor && !m.entityName && !m.className && !m.metadataKey;
}

}  // namespace trovex
