#pragma once

#include <optional>
#include <string>

namespace trovex {

// One field by which the main window can group the collection into folders. Registry key: displayName.
// Predicates are kept as format texts; the folder tree parses them when it uses them.
struct CBFolderMetadata {
    std::string displayName{};
    std::optional<std::string> className{};   // "NSString" / "NSNumber" for value groupings
    std::optional<std::string> entityName{};  // nil for value groupings
    std::optional<std::string> folderTitleKeyPath{};
    std::optional<std::string> sortKeyPath{};
    std::optional<std::string> lookupItemsKeyPath{};   // item -> folder objects or folder value
    std::optional<std::string> collectiblesKeyPath{};  // folder object -> items
    std::optional<std::string> unfolderedPredicate{};  // the items in no folder of the grouping
    std::optional<std::string> categoryName{};
    std::optional<std::string> preFilter{};  // the folder objects must satisfy it
    std::optional<std::string> valueTransformerClass{};
    std::optional<std::string> metadataKey{};
    std::optional<std::string> customSelector{};
    bool inherit = false;
    std::optional<std::string> editLookupKey{};  // when it differs from displayName
    std::optional<std::string> firstLetterObject{};
    std::optional<std::string> dropSelector{};  // puts an item into a folder of the grouping

    bool operator==(const CBFolderMetadata&) const = default;
};

inline const CBFolderMetadata CBFolderMetadataNull{};

inline bool CBFolderMetadataIsNull(const CBFolderMetadata& m) {
    return m.displayName.empty() && !m.className && !m.entityName && !m.folderTitleKeyPath && !m.sortKeyPath &&
           !m.lookupItemsKeyPath && !m.collectiblesKeyPath && !m.unfolderedPredicate && !m.categoryName &&
           !m.preFilter && !m.valueTransformerClass && !m.metadataKey && !m.customSelector && !m.editLookupKey;
}

}  // namespace trovex
