/*
 * Supplies what a folder row shows in its columns, its count badge and its sort order, all taken
 * from the folder. The counter preference is read anew on each request, not kept.
 */
#include "core/browse/CBFolderRow.h"

#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;

Value CBFolderRow::valueForKey(std::string_view key) const {
    if (!folder_) return Value();
    if (key.find("_columnKey") != std::string_view::npos || key == "mainParent")
        return Value(std::const_pointer_cast<Object>(self()));
    if (key == "mainContent") {
        std::string title = folder_->Title();
        if (platform::UserDefaults::standard().integerForKey("kPreferencesCounterInTreeFolders") != 0)
            title += " (" + std::to_string(folder_->numberOfCollectibles()) + ")";
        return Value::array({folder_->folderIcon(), Value(title), Value("transp")});
    }
    return folder_->displayValueForKey(key);
}

std::optional<int64_t> CBFolderRow::panelBadge(const CBFolder& folder, bool isRoot) {
    if (folder.neverShowBadge()) return std::nullopt;
    // The root ignores the counter preference, but neverShowBadge above overrules even the root.
    if (!isRoot && platform::UserDefaults::standard().integerForKey("kPreferencesCounterInTreeFolders") == 0)
        return std::nullopt;
    return folder.numberOfCollectibles();
}

int CBFolderRow::compare(const CBFolderRow& other) const {
    // A row without a folder compares as an empty title and so sorts first. The order is by bytes:
    // "Z" comes before "a".
    std::string mine = folder_ ? folder_->Title() : std::string();
    std::string theirs = other.folder_ ? other.folder_->Title() : std::string();
    return mine < theirs ? -1 : mine > theirs ? 1 : 0;
}

}  // namespace trovex
