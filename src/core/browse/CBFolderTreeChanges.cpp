// A folder tree taking in a few saved changes of its items without being built again.
#include <unordered_set>
#include <vector>

#include "core/browse/CBFolderFilters.h"
#include "core/browse/CBFolderTree.h"
#include "core/document/CBListChanges.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

using platform::ManagedObject;
using platform::Value;

bool CBFolderTree::applyItemChanges(const CBListChanges& changes, Items& placedHere) {
    placedHere.clear();
    if (!rootFetched_ || !root_->folderStructure().empty() || source_.alphabetPredicate) return false;
    if (source_.applicationPreference &&
        !source_.applicationPreference("kPreferencesSearchString").stringValue().empty())
        return false;
    const std::vector<platform::Predicate> filters =
        CBFolderFilters::getFilterPredicates(source_.applicationPreference);
    auto filtersKeep = [&](const platform::ManagedObjectPtr& item) {
        if (item->isDeleted() || item->managedObjectContext() != source_.context) return false;
        for (const platform::Predicate& filter : filters)
            if (!filter.evaluate(Value(item))) return false;
        return true;
    };

    std::unordered_set<const ManagedObject*> removed, kept, inCollection;
    for (const auto& item : changes.removed) removed.insert(item.get());
    for (const auto& item : changes.placed) {
        if (!filtersKeep(item)) continue;
        kept.insert(item.get());
        if (!source_.collectionPredicate || source_.collectionPredicate->evaluate(Value(item)))
            inCollection.insert(item.get());
    }
    std::unordered_set<const ManagedObject*> changed = removed;
    for (const auto& item : changes.placed) changed.insert(item.get());
    // A root list keeps its order: a changed item it still takes stays where it was, one it no longer takes
    // leaves, and one it now takes joins at the end (a new item's place in the fetch's order of keys). The list is
    // changed where it stands: a copy would take and let go of a hold on each of its items.
    auto update = [&](Items items, const std::unordered_set<const ManagedObject*>& takes) {
        std::unordered_set<const ManagedObject*> there;
        bool someLeave = false;
        for (const auto& item : items) {
            if (!changed.contains(item.get())) continue;
            if (takes.contains(item.get()))
                there.insert(item.get());
            else
                someLeave = true;
        }
        if (someLeave)
            std::erase_if(
                items, [&](const auto& item) { return changed.contains(item.get()) && !takes.contains(item.get()); });
        for (const auto& item : changes.placed)
            if (takes.contains(item.get()) && there.insert(item.get()).second) items.push_back(item);
        return items;
    };
    Items all = update(root_->takeAllRootItems(), kept);
    Items items = update(root_->takeRootItems(), inCollection);
    for (const auto& item : changes.placed)
        if (inCollection.contains(item.get())) placedHere.push_back(item);
    // The root's items no longer all come in the list's order.
    if (!changes.placed.empty()) rootItemsInItemOrder_ = false;
    root_->setAllRootItems(std::move(all));
    root_->setRootItems(std::move(items));
    return true;
}

}  // namespace trovex
