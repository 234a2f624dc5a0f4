#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBMainWindowView.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocument;
class CBFolder;

// The menus the main window rebuilds from the stored presets, as entry lists (the window turns them into its
// own menus, one copy per menu), and the folder-grouping commands. Main thread only.
namespace CBMainWindowMenus {

// The folder panel's context items for a folder: "Edit %@" and "Manage %@ List" for the structure's key at the
// folder's level (1-based), when the folder has a parent and its level lies within the structure. Empty while
// the pick-list manager's seam (editLookupLists) is not installed: those commands would have nowhere to go.
std::vector<CBMenuEntry> folderLevelItems(const CBFolder* folder, const std::vector<std::string>& structure);

struct GroupingMenus {
    std::vector<CBMenuEntry> popup, foldersMenu, treeFoldersMenu;
    std::string popupTitle{};  // the current grouping's name, or "No Folders"
};
// The three grouping menus for the stored groupings; panelFolder is the folder selected in the folder panel.
GroupingMenus groupingMenus(const CBDocument& document, const CBApplicationDelegate& delegate,
                            const CBFolder* panelFolder);

// The column-preset pop-up (storage order) and the sort-preset pop-up (by name); each item's represented
// object is the preset's UUID, the current one checked.
std::vector<CBMenuEntry> columnPresetMenu(const CBDocument& document, const CBApplicationDelegate& delegate);
std::vector<CBMenuEntry> sortPresetMenu(const CBDocument& document, const CBApplicationDelegate& delegate);

// The statistics-field pop-up: one submenu per category, each field's tag its index in keys.
struct StatisticsMenu {
    std::vector<CBMenuEntry> entries{};
    std::vector<std::string> keys{};
};
StatisticsMenu statisticsMenu(CBApplicationDelegate& delegate);

// ---- Folder-grouping commands ----
// The current grouping; nullopt for none (nothing stored, "0", a deleted preset, an unreadable archive).
std::optional<CBFolderGroupSet> getCurrentFolderGroup(const CBDocument& document,
                                                      const CBApplicationDelegate& delegate);
std::vector<std::string> getCurrentFolderStructure(const CBDocument& document, const CBApplicationDelegate& delegate);
// Makes the grouping of that UUID ("0": none) current, forgets the panel's stored selection and expansion, and
// has the window store its layout, show the folder pane and rebuild the tree.
void changeFolderGrouping(CBDocument& document, CBMainWindowView& view, const std::string& uuid);
// "No Folders": as changeFolderGrouping with "0", collapsing the folder pane.
void noGrouping(CBDocument& document, CBMainWindowView& view);
// "Edit %@" / "Manage %@ List" of a folder key: the pick-list manager opens on that level's list (Edit marks the
// folder's value for editing). False while the pick-list manager is not installed.
bool editFolderGroupingCustomClicked(CBDocument& document, const CBApplicationDelegate& delegate,
                                     const std::string& folderKey, const CBFolder* folder);
bool manageFolderGroupingCustomClicked(const CBApplicationDelegate& delegate, const std::string& folderKey);

}  // namespace CBMainWindowMenus

}  // namespace trovex
