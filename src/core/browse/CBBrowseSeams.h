#pragma once

#include <optional>
#include <string>

#include "core/document/CBSubsystemSeams.h"
#include "platform/Value.h"

namespace trovex {
struct CBMainWindowCore;
}

namespace trovex::CBBrowseSeams {

// The document's ways into the stored presets, which only this layer reads (see CBSubsystemSeams).
// A column or sort preset without the columns of columnKey, with its UUID; nullopt for a value that is not a
// stored preset. Every other column is kept as stored.
CBSubsystemSeams::PresetColumnRemoval removeColumnFromPresetArchive(const platform::Value& archive,
                                                                    const std::string& columnKey);
// A list of folder presets without every group for which shouldRemove(folderKey, displayName) holds; nullopt
// for a value that is not such a list. Every other group and every set is kept as stored.
std::optional<platform::Value> removeFolderGroupsFromPresetsArchive(
    const platform::Value& archive, const CBSubsystemSeams::FolderGroupTest& shouldRemove);

// Installs both in CBSubsystemSeams::shared() at launch; removeSeams takes them out again at tear-down.
void installSeams();
void removeSeams();

// The main window's seams, answered by that window's core: the auto-sync blocks, reloadOutlineView, selectItem,
// currentCollection, currentSelectedCollectible, currentSortDescriptors, quickSearchPredicate, the cloud-sync
// engine's callbacks, and the model's collection predicate. The window calls it at hand-over; clearSeams
// empties the same members at tear-down (the core must outlive the installation).
void installSeams(CBMainWindowCore& core);
void clearSeams();

}  // namespace trovex::CBBrowseSeams
