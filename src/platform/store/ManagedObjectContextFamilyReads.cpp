#include <mutex>
#include <unordered_set>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

// The destinations of a relationship read by key with only the columns their entity uses.

namespace trovex::platform {

bool ManagedObjectContext::loadFamilyObjectsWithKeys(const EntityDescription& family, const std::vector<int64_t>& keys,
                                                     std::vector<ManagedObject*>& fresh) {
    const EntityDescription& root = family.rootEntity();
    if (&family == &root) return loadObjectsWithKeys(root, keys, fresh, nullptr);
    std::vector<int64_t> missing;
    for (int64_t k : keys)
        if (k > 0 && !objectForKey(root, k)) missing.push_back(k);
    if (missing.empty()) return true;
    std::unordered_set<int64_t> read;
    std::vector<SQLiteStore::Row> rows;
    StoreError failure;
    bool ok;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        ok = store_->readFamilyRowsWithKeys(
            family, missing, [&](SQLiteStore::Row& row) { rows.push_back(std::move(row)); }, &failure);
    }
    for (SQLiteStore::Row& row : rows) {
        read.insert(row.primaryKey);
        adoptRow(row, fresh);
    }
    if (!ok) {
        reportLoadFailure(failure);
        return false;
    }
    // A row of another entity (or one gone) is read as any key is.
    std::vector<int64_t> rest;
    for (int64_t k : missing)
        if (!read.count(k)) rest.push_back(k);
    return rest.empty() || loadObjectsWithKeys(root, rest, fresh, nullptr);
}

}  // namespace trovex::platform
