/*
 * Turns stored presets and registry records into plain menu entries, and carries out the
 * folder-grouping commands that some of those entries name. The stored UUID of the current folder
 * set links the two halves: changeFolderGrouping and noGrouping write it, getCurrentFolderGroup
 * resolves it to a set, and the grouping menus take their ticks, title and level keys from that
 * set. Entries carry a UUID or key as their represented object, or an index as their tag, so a
 * command doesn't depend on the visible title. The commands store the new state first and then
 * drive the view, whose tree is rebuilt last.
 */
#include "core/browse/CBMainWindowMenus.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "core/browse/CBTableColumnSet.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBFolder.h"
#include "core/support/CBDebugger.h"
#include "platform/SortDescriptor.h"

namespace trovex::CBMainWindowMenus {

using platform::Value;

namespace {

// Serves as both the menu item and the pop-up's title when no grouping is current, so the two
// texts cannot drift apart.
constexpr const char* kNoFolders = "No Folders";

// Tested before each use of the seam here: by the menu builder to leave its items out, by the two
// commands to return false.
bool pickListManagerInstalled() { return static_cast<bool>(CBSubsystemSeams::shared().editLookupLists); }

std::string currentKey(const CBDocument& document, const std::string& key) {
    return document.applicationPreferenceForKey(key).stringValue();
}

// Ticks are decided by UUID, so presets sharing a name remain distinct; a preset without a name
// gets an empty title. If the stored UUID matches no set, nothing is ticked.
std::vector<CBMenuEntry> presetEntries(const std::vector<CBTableColumnSet>& sets, const std::string& current,
                                       const std::string& action) {
    std::vector<CBMenuEntry> entries;
    for (const CBTableColumnSet& set : sets)
        entries.push_back({.title = set.columnSetName().value_or(""),
                           .action = action,
                           .checked = set.UUID() == current,
                           .representedObject = set.UUID()});
    return entries;
}

// The list key of a folder level: the folder record's metadataKey (its editLookupKey when asked and set), the
// folder key itself without a record.
std::string listKey(const CBApplicationDelegate& delegate, const std::string& folderKey, bool preferEditKey) {
    CBFolderMetadata record = delegate.registries().folderMetadataForKey(folderKey);
    if (CBFolderMetadataIsNull(record)) return folderKey;
    // An empty editLookupKey counts as unset. With metadataKey "a" and editLookupKey "b", the
    // result is "b" when preferEditKey is true and "a" otherwise; with neither key set, folderKey
    // comes back unchanged.
    if (preferEditKey && record.editLookupKey && !record.editLookupKey->empty()) return *record.editLookupKey;
    return record.metadataKey.value_or(folderKey);
}

// Null values replace both entries, because a selection and expansion recorded under one grouping
// don't fit the folders of another.
void forgetPanelState(CBDocument& document) {
    document.setPreference(Value(), "kPreferencesOutlineSelectedFolder_0");
    document.setPreference(Value(), "kPreferencesOutlineExpandedFolders_0");
}

}  // namespace

std::vector<CBMenuEntry> folderLevelItems(const CBFolder* folder, const std::vector<std::string>& structure) {
    if (!folder || !folder->parentFolder() || !pickListManagerInstalled()) return {};
    int64_t level = folder->folderLevel();
    // Levels count from 1 and the vector from 0. With the structure {"Genre", "Artist"}, level 2
    // reads index 1 and gives "Edit Artist", while levels 0 and 3 give no items. The check must
    // precede the subtraction, since level 0 would turn into a huge unsigned index.
    if (level < 1 || level > static_cast<int64_t>(structure.size())) return {};
    const std::string& key = structure[static_cast<size_t>(level - 1)];
    return {
        {.title = "Edit " + key, .action = "editFolderGroupingCustomClicked:", .representedObject = key},
        {.title = "Manage " + key + " List", .action = "manageFolderGroupingCustomClicked:", .representedObject = key}};
}

GroupingMenus groupingMenus(const CBDocument& document, const CBApplicationDelegate& delegate,
                            const CBFolder* panelFolder) {
    GroupingMenus menus;
    std::vector<std::string> structure = getCurrentFolderStructure(document, delegate);
    std::vector<CBMenuEntry>& tree = menus.treeFoldersMenu;
    tree = folderLevelItems(panelFolder, structure);
    // The separator divides the folder's own items from the "Folders" submenu, so it is added only
    // when there are such items.
    if (!tree.empty()) tree.push_back(CBMenuEntry::separatorEntry());
    std::vector<CBMenuEntry> shared;  // the items the pop-up, the Folders menu and the submenu all get
    shared.push_back({.title = kNoFolders, .action = "noGrouping:", .checked = structure.empty()});
    shared.push_back(CBMenuEntry::separatorEntry());
    std::optional<CBFolderGroupSet> current = getCurrentFolderGroup(document, delegate);
    bool checkedOne = false;
    auto sets = CBFolderGroupSet::folderGroupSetsInDocument(document, 0, delegate.registries());
    // Remembers the length after the two fixed entries, so the closing separator appears only if a
    // set was really listed. When every set is skipped for having no selected folders, the size
    // stays 2 and no second separator follows the first.
    size_t before = shared.size();
    for (const CBFolderGroupSet& set : sets.value_or(std::vector<CBFolderGroupSet>{})) {
        if (set.selectedFolders().empty()) continue;
        // Only the first set with the current UUID is ticked, even if a stored duplicate carries
        // the same one.
        bool check = !checkedOne && current && set.UUID() == current->UUID();
        checkedOne = checkedOne || check;
        shared.push_back({.title = set.folderSetName(),
                          .action = "folderGroupingCustomClicked:",
                          .checked = check,
                          .representedObject = set.UUID()});
    }
    if (shared.size() > before) shared.push_back(CBMenuEntry::separatorEntry());
    shared.push_back({.title = "Select Folder Fields", .action = "showEditFolderGrouping:"});
    menus.popup = shared;
    menus.foldersMenu = shared;
    tree.push_back({.title = "Folders", .submenu = shared});
    menus.popupTitle = current ? current->folderSetName() : kNoFolders;
    return menus;
}

std::vector<CBMenuEntry> columnPresetMenu(const CBDocument& document, const CBApplicationDelegate& delegate) {
    auto sets = CBTableColumnSet::setsInDictionary(
        document.applicationPreferenceForKey(CBApplicationDelegate::preferencesColumnsSet()), &delegate.registries());
    std::vector<CBMenuEntry> entries = presetEntries(
        sets, currentKey(document, CBApplicationDelegate::preferencesCurrentColumnSet()), "columnSetClicked:");
    if (!entries.empty()) entries.push_back(CBMenuEntry::separatorEntry());
    entries.push_back({.title = "Choose Columns...", .action = "editTableColumns:"});
    return entries;
}

std::vector<CBMenuEntry> sortPresetMenu(const CBDocument& document, const CBApplicationDelegate& delegate) {
    auto sets = CBTableColumnSet::setsInDictionary(
        document.applicationPreferenceForKey(CBApplicationDelegate::preferencesSortFieldSet()), &delegate.registries());
    // Sorting happens on the sets, before entries are made, so each title keeps its own UUID. The
    // stable sort leaves presets with equal names in storage order.
    std::stable_sort(sets.begin(), sets.end(), [](const CBTableColumnSet& a, const CBTableColumnSet& b) {
        return platform::compareDefault(Value(a.columnSetName().value_or("")), Value(b.columnSetName().value_or(""))) <
               0;
    });
    std::vector<CBMenuEntry> entries = presetEntries(
        sets, currentKey(document, CBApplicationDelegate::preferencesCurrentSortFieldSet()), "sortColumnSetClicked:");
    if (!entries.empty()) entries.push_back(CBMenuEntry::separatorEntry());
    entries.push_back({.title = "Choose Sort Fields...", .action = "showSortFieldEditor:"});
    return entries;
}

StatisticsMenu statisticsMenu(CBApplicationDelegate& delegate) {
    const CBRegistries& registries = delegate.registries();
    StatisticsMenu menu;
    // Categories come first, in registry order, so the fields below only have to find theirs; a
    // category that receives no field keeps an empty submenu.
    for (const std::string& category : registries.folderCategories())
        menu.entries.push_back({.title = category, .submenu = {}});
    for (const std::string& key : registries.availableFolderMetaKeys()) {
        CBFolderMetadata record = registries.folderMetadataForMetaKey(key);
        if (CBFolderMetadataIsNull(record)) {
            CB_DEBUG("updateStatisticsMenu: no FolderMetaData found for key: " + key);
            continue;
        }
        // Matches by title. A record without a category, or with one the registry doesn't list,
        // finds nothing and is left out of the menu.
        auto category = std::find_if(menu.entries.begin(), menu.entries.end(), [&](const CBMenuEntry& e) {
            return record.categoryName && e.title == *record.categoryName;
        });
        if (category == menu.entries.end()) continue;
        std::string title;
        // Names with this marker are resolved through the delegate. Others use the field name
        // registered for the metadata key, falling back to the record's display name.
        if (record.displayName.find("UDFxUDFx") != std::string::npos) {
            title = delegate.lookupItemFieldNameFromUDF(record.displayName);
        } else {
            CBFieldNameMetadata name = registries.fieldNameMetadataForMetaDataKey(record.metadataKey.value_or(""));
            title = name.fieldName.value_or(record.displayName);
        }
        if (title.empty()) continue;
        // The key is pushed only after every skip, and before the tag is computed, so tags have no
        // gaps: the third accepted field makes keys hold 3 entries and gets tag 2.
        menu.keys.push_back(record.metadataKey.value_or(""));
        category->submenu.push_back({.title = title,
                                     .action = "statisticsFolderButtonDidClick:",
                                     .tag = static_cast<int64_t>(menu.keys.size() - 1)});
    }
    return menu;
}

std::optional<CBFolderGroupSet> getCurrentFolderGroup(const CBDocument& document,
                                                      const CBApplicationDelegate& delegate) {
    std::string uuid = currentKey(document, CBApplicationDelegate::preferencesCurrentFolderSet(0));
    // Nothing stored ends here without reading the sets. A stored "0" has no special case: it
    // simply matches no set's UUID below.
    if (uuid.empty()) return std::nullopt;
    auto sets = CBFolderGroupSet::folderGroupSetsInDocument(document, 0, delegate.registries());
    if (!sets) return std::nullopt;
    for (const CBFolderGroupSet& set : *sets)
        if (set.UUID() == uuid) return set;
    return std::nullopt;
}

std::vector<std::string> getCurrentFolderStructure(const CBDocument& document, const CBApplicationDelegate& delegate) {
    std::optional<CBFolderGroupSet> current = getCurrentFolderGroup(document, delegate);
    return current ? current->folderKeys() : std::vector<std::string>{};
}

void changeFolderGrouping(CBDocument& document, CBMainWindowView& view, const std::string& uuid) {
    view.imagesNeedReload();
    view.setJustSwitchedFolder();
    // Must be stored before the reload at the end, because the tree is rebuilt from the current
    // grouping. The layout is saved before the folder pane is shown, so it is stored as it stood
    // until then.
    document.setApplicationPreference(Value(uuid), CBApplicationDelegate::preferencesCurrentFolderSet(0));
    forgetPanelState(document);
    view.saveLayout();
    view.autoShowFolders(true);
    view.reloadOutlineView();
}

void noGrouping(CBDocument& document, CBMainWindowView& view) {
    // A line of the system log (the standard error stream), with its source file and line.
    std::cerr << std::filesystem::path(__FILE__).filename().string() << " [" << __LINE__ << "]: Clearing grouping"
              << std::endl;
    // Storing "0" makes getCurrentFolderGroup return nullopt, which in turn empties the folder
    // structure and ticks "No Folders".
    document.setApplicationPreference(Value("0"), CBApplicationDelegate::preferencesCurrentFolderSet(0));
    forgetPanelState(document);
    view.saveLayout();
    view.autoShowFolders(false);
    view.reloadOutlineView();
}

bool editFolderGroupingCustomClicked(CBDocument& document, const CBApplicationDelegate& delegate,
                                     const std::string& folderKey, const CBFolder* folder) {
    if (!pickListManagerInstalled()) return false;
    std::string key = listKey(delegate, folderKey, true);
    // Set before the manager opens, so the value is already in place by then. Without a folder,
    // null overwrites whatever an earlier command left.
    document.setLookupItemToEdit(folder ? folder->folderItem().objectAs<platform::ManagedObject>() : nullptr);
    CBSubsystemSeams::shared().editLookupLists(key);
    return true;
}

bool manageFolderGroupingCustomClicked(const CBApplicationDelegate& delegate, const std::string& folderKey) {
    if (!pickListManagerInstalled()) return false;
    // Passing false skips editLookupKey, so managing a level can open a different list from
    // editing it when the record names both keys.
    CBSubsystemSeams::shared().editLookupLists(listKey(delegate, folderKey, false));
    return true;
}

}  // namespace trovex::CBMainWindowMenus
