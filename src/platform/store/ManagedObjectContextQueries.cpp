/*
 * Finds the highest integer an attribute holds, on an entity's own objects or one to-one step
 * away. If the context has a store, no parent and values the store can answer for, the store gives
 * the first value, and objects inserted or changed in memory are then weighed against it by the
 * consider lambda. Otherwise every object is made and asked. A true result with an empty highest
 * means that no value was found.
 */
#include <unordered_set>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

// Questions about many objects that the store answers without the objects being made.

namespace trovex::platform {

namespace {

// Where the store cannot answer: every object of the entity made and passed to consider. False (with error) when
// they cannot be read.
template <typename Consider>
bool considerEveryObject(ManagedObjectContext& context, const EntityDescription& entity, Consider& consider,
                         StoreError* error) {
    // The outcome is judged by this error, as an empty list alone cannot tell a failed read from
    // an entity without objects.
    StoreError failure;
    std::vector<ManagedObjectPtr> objects = context.objectsOfEntity(entity.name(), &failure);
    if (failure.code != StoreError::None) {
        setError(error, failure);
        return false;
    }
    for (const ManagedObjectPtr& o : objects) consider(*o);
    return true;
}

}  // namespace

bool ManagedObjectContext::highestIntegerThrough(const EntityDescription& entity, const RelationshipDescription& toOne,
                                                 const AttributeDescription& attribute, std::optional<int64_t>& highest,
                                                 StoreError* error) {
    highest.reset();
    const std::string keyPath = toOne.name + "." + attribute.name;
    auto consider = [&](ManagedObject& o) {
        if (o.isDeleted() || !o.entity().isKindOfEntity(entity)) return;
        Value v = o.valueForKeyPath(keyPath);
        if (v.isNull()) return;
        int64_t n = v.integerValue();
        // The first value is taken whatever its sign, so -5 alone gives -5; after a 3, a 7
        // replaces it and a later 5 does not.
        if (!highest || n > *highest) highest = n;
    };

    // The objects changed here answer from memory; the rows naming them, or a destination changed here, are
    // passed over. A changed destination must lead back to its one owner for that.
    std::vector<ManagedObject*> changedHere;
    std::unordered_set<int64_t> skippedRows, skippedDestinations;
    bool ownersKnown = toOne.inverse && toOne.inverse->isToOne();
    for (ManagedObject* o : inserted_) {
        if (o->entity().isKindOfEntity(entity)) changedHere.push_back(o);
    }
    for (ManagedObject* o : changed_) {
        if (o->entity().isKindOfEntity(entity)) {
            skippedRows.insert(o->savedKey());
            changedHere.push_back(o);
        } else if (toOne.destination && o->entity().isKindOfEntity(*toOne.destination)) {
            skippedDestinations.insert(o->savedKey());
        }
    }
    bool fromStore = store_ && !parent_ && (skippedDestinations.empty() || ownersKnown) &&
                     answersStoredValue(entity, toOne.name) && answersStoredValue(*toOne.destination, attribute.name);
    if (!fromStore) return considerEveryObject(*this, entity, consider, error);

    std::optional<int64_t> stored;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        StoreError failure;
        // Every row passed over may be among the highest: reading one more than those is enough.
        size_t limit = skippedRows.size() + skippedDestinations.size() + 1;
        // With two changed rows and one changed destination the limit is 4: at most three rows are
        // passed over, as a destination has one owner, so a fourth can be used.
        bool ok = store_->readHighestThrough(
            entity, toOne, attribute, limit,
            [&](const SQLiteStore::HighestValue& row) {
                // Keeps the first row that is not passed over, which relies on the rows coming
                // highest first.
                if (stored || skippedRows.count(row.key) || skippedDestinations.count(row.destinationKey)) return;
                stored = row.value;
            },
            &failure);
        // Nothing has been put in highest yet, so a failed read leaves it empty.
        if (!ok) {
            setError(error, failure);
            reportLoadFailure(failure);
            return false;
        }
    }
    highest = stored;
    // The row naming a changed destination was passed over above, so its owner is asked in memory
    // even if the owner itself has no changes. An owner listed twice does not matter, as only the
    // maximum counts.
    for (ManagedObject* o : changed_) {
        if (o->isDeleted() || !toOne.destination || !o->entity().isKindOfEntity(*toOne.destination)) continue;
        if (ManagedObject* owner = o->relatedObject(*toOne.inverse)) changedHere.push_back(owner);
    }
    for (ManagedObject* o : changedHere) consider(*o);
    return true;
}

bool ManagedObjectContext::highestInteger(const EntityDescription& entity, const AttributeDescription& attribute,
                                          std::optional<int64_t>& highest, StoreError* error) {
    highest.reset();
    auto consider = [&](ManagedObject& o) {
        if (o.isDeleted() || !o.entity().isKindOfEntity(entity)) return;
        Value v = o.valueForKey(attribute.name);
        if (v.isNull()) return;
        int64_t n = v.integerValue();
        if (!highest || n > *highest) highest = n;
    };
    if (!store_ || parent_ || !answersStoredValue(entity, attribute.name))
        return considerEveryObject(*this, entity, consider, error);
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        StoreError failure;
        if (!store_->readHighestInteger(entity, attribute, highest, &failure)) {
            setError(error, failure);
            reportLoadFailure(failure);
            return false;
        }
    }
    // Both sets can hold objects of other entities, which consider drops along with deleted ones.
    for (ManagedObject* o : inserted_) consider(*o);
    for (ManagedObject* o : changed_) consider(*o);
    return true;
}

}  // namespace trovex::platform
