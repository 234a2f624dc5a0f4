#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

// A prefetch of several to-many relationships whose rows keep their owner's key in one column (a movie's casts,
// crew, discs and links): one read for them all, where a read per relationship would pass over the rows of every
// other one on the way (the column's index leads to them all).

namespace trovex::platform {

void ManagedObjectContext::readToManySharingKeyColumn(const std::vector<ManagedObject*>& objects,
                                                      const std::vector<std::string>& keyPaths,
                                                      std::vector<std::vector<ManagedObject*>>& fresh) {
    if (!store_ || parent_ || objects.size() < 2) return;
    // Saved objects of this context, all of one entity: otherwise each path reads as usual.
    const EntityDescription* entity = nullptr;
    for (ManagedObject* o : objects) {
        if (o->isFault() || o->context_ != this || o->isInserted()) return;
        if (!entity) entity = &o->entity();
        if (entity != &o->entity()) return;
    }
    // Many sources of a family read in full are read another way (see prefetchRelationship).
    constexpr size_t kFewKeys = 4000;
    if (objects.size() >= kFewKeys && isFamilyLoaded(*entity)) return;
    std::vector<const RelationshipDescription*> candidates;
    for (const std::string& path : keyPaths) {
        const RelationshipDescription* rel = entity->relationship(path.substr(0, path.find('.')));
        if (!rel || !rel->toMany || rel->usesLinkTable() || !rel->inverse || !rel->inverse->isToOne()) continue;
        if (std::find(candidates.begin(), candidates.end(), rel) != candidates.end()) continue;
        if (isFamilyLoaded(*rel->destination) && isFamilyLoaded(*rel->entity)) continue;
        // Only lists no object has read yet: the usual path takes the rest.
        bool unread = true;
        for (ManagedObject* o : objects) unread = unread && o->links_[rel->index].completeAt != linkGeneration_;
        if (unread) candidates.push_back(rel);
    }
    if (candidates.size() < 2) return;
    std::vector<int64_t> keys;
    keys.reserve(objects.size());
    for (ManagedObject* o : objects) keys.push_back(o->primaryKey_);
    const EntityDescription& sourceRoot = entity->rootEntity();
    if (fresh.empty()) fresh.resize(1);
    while (!candidates.empty()) {
        std::vector<const RelationshipDescription*> group, rest, inverses;
        for (const RelationshipDescription* rel : candidates) {
            if (group.empty() || store_->sharesKeyColumn(*group.front()->inverse, *rel->inverse)) {
                group.push_back(rel);
                inverses.push_back(rel->inverse);
            } else {
                rest.push_back(rel);
            }
        }
        candidates = std::move(rest);
        if (group.size() < 2) continue;
        // The rows of every relationship of the group by their owner's key; each list takes its own kind of them.
        std::unordered_map<int64_t, std::vector<ManagedObject*>> found;
        StoreError failure;
        std::vector<SQLiteStore::Row> rows;
        bool ok;
        {
            std::lock_guard<std::recursive_mutex> lock(store_->mutex());
            ok = store_->readRowsPointingToAnyOf(
                inverses, keys, [&](SQLiteStore::Row& row) { rows.push_back(std::move(row)); }, &failure);
        }
        for (SQLiteStore::Row& row : rows) {
            int64_t owner = 0;
            for (const RelationshipDescription* inverse : inverses) {
                if (!row.entity->isKindOfEntity(*inverse->entity)) continue;
                owner = row.toOneKeys[inverse->index];
                break;
            }
            if (ManagedObject* d = adoptRow(row, fresh[0])) found[owner].push_back(d);
        }
        if (!ok) {
            // Each path reads its own rows as usual.
            reportLoadFailure(failure);
            return;
        }
        static const std::vector<ManagedObject*> kNoObjects;
        for (const RelationshipDescription* rel : group) {
            for (ManagedObject* o : objects) {
                if (objectForKey(sourceRoot, o->primaryKey_) != o) continue;
                auto it = found.find(o->primaryKey_);
                settleToMany(*o, *rel, it == found.end() ? kNoObjects : it->second);
            }
        }
    }
}

}  // namespace trovex::platform
