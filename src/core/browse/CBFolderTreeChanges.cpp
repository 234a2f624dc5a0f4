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
    // leaves, and one it now takes joins at the end (a new item's place in the fetch's order of keys).
    auto rebuilt = [&](const Items& items, const std::unordered_set<const ManagedObject*>& takes) {
        Items out;
        out.reserve(items.size() + takes.size());
        std::unordered_set<const ManagedObject*> there;
        for (const auto& item : items) {
            if (changed.contains(item.get())) {
                if (!takes.contains(item.get())) continue;
                there.insert(item.get());
            }
            out.push_back(item);
        }
        for (const auto& item : changes.placed)
            if (takes.contains(item.get()) && there.insert(item.get()).second) out.push_back(item);
        return out;
    };
    Items all = rebuilt(root_->allRootItems(), kept);
    Items items = rebuilt(root_->rootItems(), inCollection);
    for (const auto& item : changes.placed)
        if (inCollection.contains(item.get())) placedHere.push_back(item);
    // The root's items no longer all come in the list's order.
    if (!changes.placed.empty()) rootItemsInItemOrder_ = false;
    // Moved in: a copy of each list would count every item's holders up and down again.
    root_->setAllRootItems(std::move(all));
    root_->setRootItems(std::move(items));
    return true;
}

}  // namespace trovex
