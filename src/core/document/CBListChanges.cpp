#include "core/document/CBListChanges.h"

#include <algorithm>
#include <unordered_set>

#include "platform/KeyValueCoding.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

namespace {

// Whether a changed object that is not a collectible leaves every other item's row as it was: only its lists
// changed (a genre losing a removed movie), or it is a row of one of the changed items (its search text, its
// identifier row), which those items' own rows are placed again for.
bool touchesOnlyChangedItems(const platform::ManagedObject& object,
                             const std::unordered_set<const platform::ManagedObject*>& items) {
    const platform::EntityDescription& entity = object.entity();
    bool valuesChanged = false;
    for (const auto& [key, value] : object.changedValues()) {
        (void)value;
        if (!entity.relationship(key)) valuesChanged = true;
    }
    if (!valuesChanged) return true;
    for (const platform::RelationshipDescription* r : entity.relationships()) {
        if (r->toMany || !object.hasRelatedObject(r->name)) continue;
        if (items.contains(object.relatedObject(*r))) return true;
    }
    return false;
}

}  // namespace

CBListChanges::Letters CBListChanges::lettersOf(const std::vector<platform::ObjectPtr>& items) {
    Letters letters;
    // So many items are shown by building the list again: their letters are not needed.
    if (items.size() > kMostItems) return letters;
    for (const platform::ObjectPtr& item : items)
        if (item)
            letters[item.get()] = platform::valueForKey(platform::Value(item), "dynamicFirstLetter").stringValue();
    return letters;
}

bool CBListChanges::merge(const CBListChanges& more) {
    auto append = [](std::vector<platform::ManagedObjectPtr>& to, const std::vector<platform::ManagedObjectPtr>& from) {
        for (const platform::ManagedObjectPtr& object : from)
            if (std::find(to.begin(), to.end(), object) == to.end()) to.push_back(object);
    };
    append(removed, more.removed);
    append(placed, more.placed);
    if (formerLetters && more.formerLetters)
        formerLetters->insert(formerLetters->end(), more.formerLetters->begin(), more.formerLetters->end());
    else
        formerLetters.reset();
    return removed.size() + placed.size() <= kMostItems;
}

std::optional<CBListChanges> CBListChanges::pendingIn(const platform::ManagedObjectContext& context,
                                                      const platform::EntityDescription& collectibles,
                                                      const Letters& known) {
    CBListChanges changes;
    changes.formerLetters.emplace();
    std::unordered_set<const platform::ManagedObject*> items;
    std::vector<platform::ManagedObjectPtr> others;
    auto sort = [&](const std::vector<platform::ManagedObjectPtr>& objects, bool deleted) {
        for (const platform::ManagedObjectPtr& object : objects) {
            if (!object->entity().isKindOfEntity(collectibles)) {
                if (!deleted) others.push_back(object);
                continue;
            }
            // An item added and removed again before the save was never listed.
            if (object->isInserted() && object->isDeleted()) continue;
            items.insert(object.get());
            (deleted ? changes.removed : changes.placed).push_back(object);
            if (object->isInserted()) continue;
            if (auto letters = known.find(object.get()); letters != known.end() && changes.formerLetters)
                changes.formerLetters->push_back(letters->second);
            else
                changes.formerLetters.reset();
        }
    };
    sort(context.insertedObjects(), false);
    sort(context.updatedObjects(), false);
    sort(context.deletedObjects(), true);
    if (changes.removed.size() + changes.placed.size() > kMostItems) return std::nullopt;
    // New rows of other kinds (a new pick-list value, a new credit) show in no other item's row until linked, and
    // an item they were linked to changed; deleted ones leave items that listed them changed as well.
    for (const platform::ManagedObjectPtr& object : others) {
        if (object->isInserted()) continue;
        if (!touchesOnlyChangedItems(*object, items)) return std::nullopt;
    }
    return changes;
}

}  // namespace trovex
