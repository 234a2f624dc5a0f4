#include "core/browse/CBBrowseSeams.h"

#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBTableColumnSet.h"

namespace trovex::CBBrowseSeams {

using platform::Value;

CBSubsystemSeams::PresetColumnRemoval removeColumnFromPresetArchive(const Value& archive,
                                                                    const std::string& columnKey) {
    std::optional<CBTableColumnSet> set = CBTableColumnSet::decode(archive, nullptr);
    if (!set) return std::nullopt;
    std::erase_if(set->columns(), [&](const CBTableColumn& column) { return column.columnKey() == columnKey; });
    return std::make_pair(set->UUID(), set->encode());
}

std::optional<Value> removeFolderGroupsFromPresetsArchive(const Value& archive,
                                                          const CBSubsystemSeams::FolderGroupTest& shouldRemove) {
    std::optional<std::vector<CBFolderGroupSet>> sets = CBFolderGroupSet::setsInArray(archive, nullptr);
    if (!sets) return std::nullopt;
    for (CBFolderGroupSet& set : *sets)
        std::erase_if(set.selectedFolders(),
                      [&](const CBFolderGroup& group) { return shouldRemove(group.folderKey, group.displayName); });
    return CBFolderGroupSet::encodeArray(*sets);
}

void installSeams() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.removeColumnFromPresetArchive = removeColumnFromPresetArchive;
    seams.removeFolderGroupsFromPresetsArchive = removeFolderGroupsFromPresetsArchive;
}

void removeSeams() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.removeColumnFromPresetArchive = nullptr;
    seams.removeFolderGroupsFromPresetsArchive = nullptr;
}

}  // namespace trovex::CBBrowseSeams
