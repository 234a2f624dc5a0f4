#include <algorithm>
#include <mutex>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

// Identifiers answered by the store alone: a list of many objects handed to another context (an export's chunks)
// need not make them here.

namespace trovex::platform {

bool ManagedObjectContext::readSavedRows(const FetchRequest& request,
                                         std::vector<std::pair<const EntityDescription*, int64_t>>& found) {
    const EntityDescription* entity = model().entity(request.entityName());
    if (!entity || !store_ || parent_ || !request.sortDescriptors().empty() || request.fetchLimit() > 0) return false;
    // Objects changed here answer from memory: only the store's answer stands for saved, unchanged objects.
    if (hasChangesIn(*entity)) return false;
    std::vector<const EntityDescription*> entities;
    for (const EntityDescription* e : entity->selfAndDescendants()) {
        if (!request.includesSubentities() && e != entity) break;
        entities.push_back(e);
    }
    const auto& predicate = request.predicate();
    SQLiteStore::SortedRead outcome;
    StoreError failure;
    bool ok;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        ok = store_->readKeysSorted(
            entities, predicate ? &*predicate : nullptr, {}, 0, narrowingRules(), outcome,
            [&](SQLiteStore::Row& row) { found.emplace_back(row.entity, row.primaryKey); }, &failure);
    }
    if (!ok) {
        reportLoadFailure(failure);
        return false;
    }
    if (!outcome.exact) return false;
    if (!outcome.sorted)
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return true;
}

bool ManagedObjectContext::savedObjectIDs(const FetchRequest& request, std::vector<ManagedObjectID>& ids) {
    std::vector<std::pair<const EntityDescription*, int64_t>> found;
    if (!readSavedRows(request, found)) return false;
    const std::string store = storeIdentifier();
    ids.clear();
    ids.reserve(found.size());
    for (const auto& [entity, key] : found) ids.emplace_back(entity, key, 0, store);
    return true;
}

bool ManagedObjectContext::savedPrimaryKeys(const FetchRequest& request, std::vector<int64_t>& keys) {
    std::vector<std::pair<const EntityDescription*, int64_t>> found;
    if (!readSavedRows(request, found)) return false;
    keys.clear();
    keys.reserve(found.size());
    for (const auto& row : found) keys.push_back(row.second);
    return true;
}

}  // namespace trovex::platform
