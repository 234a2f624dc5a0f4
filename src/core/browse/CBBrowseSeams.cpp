/*
 * Connects the shared table of hooks with the code that answers them. Two functions decode a
 * preset archive, drop entries and encode the rest; the window's hooks are lambdas that forward to
 * one CBMainWindowCore. They hold the core by reference and keep no state, so a call sees the
 * window as it is at that moment. Since there is one table, installing a second core replaces the
 * hooks of the first, and clearSeams empties them whichever core set them.
 */
#include "core/browse/CBBrowseSeams.h"

#include "core/browse/CBFolderFilters.h"
#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/model/CBCollection.h"
#include "core/model/CBModelEnvironment.h"

namespace trovex::CBBrowseSeams {

using platform::Value;

CBSubsystemSeams::PresetColumnRemoval removeColumnFromPresetArchive(const Value& archive,
                                                                    const std::string& columnKey) {
    std::optional<CBTableColumnSet> set = CBTableColumnSet::decode(archive, nullptr);
    // Returning no value lets the caller tell something that is not a preset from a preset that
    // has lost its last column.
    if (!set) return std::nullopt;
    // Removes every column with this key, not just the first. Without a match the set is still
    // encoded and returned.
    std::erase_if(set->columns(), [&](const CBTableColumn& column) { return column.columnKey() == columnKey; });
    return std::make_pair(set->UUID(), set->encode());
}

std::optional<Value> removeFolderGroupsFromPresetsArchive(const Value& archive,
                                                          const CBSubsystemSeams::FolderGroupTest& shouldRemove) {
    std::optional<std::vector<CBFolderGroupSet>> sets = CBFolderGroupSet::setsInArray(archive, nullptr);
    if (!sets) return std::nullopt;
    // Taken by reference, since a copy would leave the sets encoded below unchanged. A set that
    // loses all its groups stays in the list with an empty selection.
    for (CBFolderGroupSet& set : *sets)
        std::erase_if(set.selectedFolders(),
                      [&](const CBFolderGroup& group) { return shouldRemove(group.folderKey, group.displayName); });
    return CBFolderGroupSet::encodeArray(*sets);
}

// These two need no window, so they can be installed before one exists and stay while windows come
// and go.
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

// A hook added here must also be emptied in clearSeams, or its lambda would keep a reference to a
// core that may be destroyed.
void installSeams(CBMainWindowCore& core) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.blockAutoSync = [&core] { core.autoSync.blockAutoSync(); };
    seams.unblockAutoSync = [&core](bool syncNow) { core.autoSync.unblockAutoSync(syncNow); };
    seams.reloadOutlineView = [&core] { core.view.reloadOutlineView(); };
    seams.reloadOutlineViewForChanges = [&core](const CBListChanges& changes) {
        return core.view.reloadOutlineViewForChanges(changes);
    };
    seams.selectItem = [&core](const platform::ManagedObjectPtr& item) { core.view.selectItem(item); };
    seams.showNewItem = [&core](const platform::ManagedObjectPtr& item) { core.view.showNewItem(item); };
    seams.sourceListSelectionDidChange = [&core] { core.view.sourceListSelectionDidChange(); };
    seams.endEditInList = [&core] { core.view.endEditInList(); };
    // A scanned barcode of a stored item becomes the quick search, which shows that item.
    seams.quickSearchTakesBarcodes = [&core](const std::string& barcode) {
        core.quickSearch.searchScannedBarcode(barcode);
        // The answer is true whatever the search finds: the barcode counts as taken.
        return true;
    };
    seams.currentCollection = [&core]() -> platform::ManagedObjectPtr {
        return core.collectionTabs.currentCollection();
    };
    seams.currentSelectedCollectible = [&core] { return core.details.currentSelectedCollectible(); };
    seams.currentSortDescriptors = [&core](int32_t type) { return core.currentSortDescriptors(type); };
    // The current collection is looked up at each call, so the predicate follows the tab chosen at
    // that time.
    seams.quickSearchPredicate = [&core](const std::string& text) {
        return core.quickSearch.quickSearchPredicate(text, core.collectionTabs.currentCollection());
    };
    seams.updateCollectionButtons = [&core] { core.collectionTabs.updateCollectionButtons(); };
    seams.startAutoSync = [&core] { core.autoSync.startAutoSync(); };
    // Despite the similar name this does not lead to returnSyncStatus, which is fed by a
    // notification; it continues the check that autoSyncWithCloud began.
    seams.returnWithSyncStatus = [&core] { core.autoSync.updateFromSyncStatus(); };
    seams.cloudSyncCancelled = [&core] { core.autoSync.cloudSyncCancelled(); };
    seams.syncServiceWillSync = [&core] { core.autoSync.syncServiceWillSync(); };
    seams.syncServiceDidSync = [&core] { core.autoSync.syncServiceDidSync(); };
    seams.syncReplacedChangesElsewhere = [&core](const std::string& message) {
        core.autoSync.syncReplacedChangesElsewhere(message);
    };
    // The provider is kept by the model environment, not by the table of hooks, so it needs its
    // own reset in clearSeams.
    CBModelEnvironment::setCollectionPredicateProvider(
        [&core] { return CBFolderFilters::collectionPredicate(core.collectionTabs.currentCollection()); });
}

// Leaves the two preset functions in place; removeSeams takes those out.
void clearSeams() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.blockAutoSync = nullptr;
    seams.unblockAutoSync = nullptr;
    seams.reloadOutlineView = nullptr;
    seams.reloadOutlineViewForChanges = nullptr;
    seams.selectItem = nullptr;
    seams.showNewItem = nullptr;
    seams.sourceListSelectionDidChange = nullptr;
    seams.endEditInList = nullptr;
    seams.quickSearchTakesBarcodes = nullptr;
    seams.currentCollection = nullptr;
    seams.currentSelectedCollectible = nullptr;
    seams.currentSortDescriptors = nullptr;
    seams.quickSearchPredicate = nullptr;
    seams.updateCollectionButtons = nullptr;
    seams.startAutoSync = nullptr;
    seams.returnWithSyncStatus = nullptr;
    seams.cloudSyncCancelled = nullptr;
    seams.syncServiceWillSync = nullptr;
    seams.syncServiceDidSync = nullptr;
    seams.syncReplacedChangesElsewhere = nullptr;
    // Left installed, the provider would go on reading the collection tabs of a core that may be
    // gone.
    CBModelEnvironment::setCollectionPredicateProvider(nullptr);
}

}  // namespace trovex::CBBrowseSeams
