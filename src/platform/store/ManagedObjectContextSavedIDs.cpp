/*
 * Lists primary keys or identifiers straight from the store, without making the objects. Both
 * methods answer false when the store alone cannot settle the question, for example when the
 * entity has unsaved changes or the context has a parent, and the caller must then find the
 * objects another way. The checks come first, and the store's lock is held only for the read.
 */
#include <algorithm>
#include <mutex>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

// Identifiers answered by the store alone: a list of many objects handed to another context (an export's chunks)
// need not make them here.

namespace trovex::platform {

bool ManagedObjectContext::savedObjectIDs(const FetchRequest& request, std::vector<ManagedObjectID>& ids) {
    const EntityDescription* entity = model().entity(request.entityName());
    if (!entity || !store_ || parent_ || !request.sortDescriptors().empty() || request.fetchLimit() > 0) return false;
    // Objects changed here answer from memory: only the store's answer stands for saved, unchanged objects.
    if (hasChangesIn(*entity)) return false;
    std::vector<const EntityDescription*> entities;
    for (const EntityDescription* e : entity->selfAndDescendants()) {
        // Stopping at the first other entity counts on the entity itself coming first in this
        // list.
        if (!request.includesSubentities() && e != entity) break;
        entities.push_back(e);
    }
    const std::string store = storeIdentifier();
    const auto& predicate = request.predicate();
    // Rows are gathered here, so ids keeps what the caller had whenever the answer is false.
    std::vector<ManagedObjectID> found;
    SQLiteStore::SortedRead outcome;
    StoreError failure;
    bool ok;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        ok = store_->readKeysSorted(
            entities, predicate ? &*predicate : nullptr, {}, 0, narrowingRules(), outcome,
            [&](SQLiteStore::Row& row) { found.emplace_back(row.entity, row.primaryKey, 0, store); }, &failure);
    }
    if (!ok) {
        reportLoadFailure(failure);
        return false;
    }
    if (!outcome.exact) return false;
    // Without a sort descriptor the identifiers still come out by primary key: rows read as 7, 2,
    // 5 are returned as 2, 5, 7.
    if (!outcome.sorted)
        std::sort(found.begin(), found.end(),
                  [](const ManagedObjectID& a, const ManagedObjectID& b) { return a.primaryKey() < b.primaryKey(); });
    ids = std::move(found);
    return true;
}

bool ManagedObjectContext::savedKeysPointingTo(std::string_view entityName, std::string_view relationship,
                                               const ManagedObject& destination, std::vector<int64_t>& keys) {
    const EntityDescription* entity = model().entity(entityName);
    const RelationshipDescription* rel = entity ? entity->relationship(std::string(relationship)) : nullptr;
    if (!rel || !rel->isToOne() || !store_ || parent_ || hasChangesIn(*entity)) return false;
    // A destination with no positive saved key has no row that others could point to, and one from
    // another context may have changes unknown here.
    if (destination.managedObjectContext() != this || destination.savedKey() <= 0 || destination.isDeleted() ||
        !destination.entity().isKindOfEntity(*rel->destination))
        return false;
    keys.clear();
    StoreError failure;
    bool ok;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        ok = store_->readKeysPointingTo(
            *rel, destination.savedKey(), [&](int64_t key) { keys.push_back(key); }, &failure);
    }
    // Keys may have been added before the read stopped, so they are dropped. A read can also
    // decline without an error code, and then nothing is reported.
    if (!ok) {
        keys.clear();
        if (failure.code != StoreError::None) reportLoadFailure(failure);
        return false;
    }
    return true;
}

}  // namespace trovex::platform
