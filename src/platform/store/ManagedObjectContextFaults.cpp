#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/NamedOperations.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

// Reading less: faults filled a batch at a time, relationships read for many objects at once, and objects no one
// uses let go again.

namespace trovex::platform {

namespace {

std::vector<std::string> splitKeyPath(const std::string& keyPath) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= keyPath.size()) {
        size_t dot = keyPath.find('.', start);
        if (dot == std::string::npos) dot = keyPath.size();
        parts.push_back(keyPath.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

// The relationship paths a predicate's comparisons read through ("SearchString" of "SearchString.SearchString"),
// each once; a path stops before a function step ("@count").
void relationshipPathsOf(const Predicate::Term& term, std::vector<std::string>& paths) {
    if (term.kind() != Predicate::Term::Kind::Comparison) {
        for (const Predicate::Term& sub : term.subterms()) relationshipPathsOf(sub, paths);
        return;
    }
    const std::vector<std::string> keys = term.leftKeyPath();
    std::string path;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        if (keys[i].empty() || keys[i].front() == '@') break;
        path += (path.empty() ? "" : ".") + keys[i];
    }
    if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Faults

size_t ManagedObjectContext::faultCount() const {
    size_t n = 0;
    for (const auto& list : objects_) {
        for (const ManagedObjectPtr& o : list) n += o->isFault() ? 1 : 0;
    }
    return n;
}

std::vector<ManagedObject*> ManagedObjectContext::readSavedObjects() const {
    std::vector<ManagedObject*> read;
    for (const auto& list : objects_) {
        for (const ManagedObjectPtr& o : list)
            if (o->primaryKey_ && (!o->isFault() || o->links_.made())) read.push_back(o.get());
    }
    return read;
}

size_t ManagedObjectContext::linkSlotHolderCount() const {
    size_t n = 0;
    for (const auto& list : objects_) {
        for (const ManagedObjectPtr& o : list) n += o->links_.made() ? 1 : 0;
    }
    return n;
}

ManagedObjectPtr ManagedObjectContext::makeFault(const EntityDescription& entity, int64_t primaryKey) {
    ManagedObjectPtr object = makeObjectOf(entity);
    object->context_ = this;
    object->entity_ = &entity;
    object->primaryKey_ = primaryKey;
    object->links_.reset(entity.relationships().size());
    object->flags_ |= ManagedObject::kRegistered | ManagedObject::kFault;
    return object;
}

ManagedObject* ManagedObjectContext::faultFor(const EntityDescription& entity, int64_t primaryKey) {
    ManagedObjectPtr object = makeFault(entity, primaryKey);
    ManagedObject* raw = object.get();
    byKey_[entity.rootEntity().entityIndex()].emplace(primaryKey, raw);
    objects_[entity.entityIndex()].push_back(std::move(object));
    return raw;
}

void ManagedObjectContext::fillFault(ManagedObject& object, std::vector<Value> values,
                                     const std::vector<int64_t>& toOneKeys) {
    const EntityDescription& entity = object.entity();
    if (values.size() == entity.attributes().size()) {
        object.values_ = std::move(values);
        for (const AttributeDescription* a : entity.attributes()) {
            if (a->transient) object.values_[a->index] = a->defaultValue;
        }
    } else {
        object.values_.clear();
        for (const AttributeDescription* a : entity.attributes()) object.values_.push_back(a->defaultValue);
    }
    // A slot linked meanwhile (the other side of a one-to-one merged in) keeps its link.
    for (size_t i = 0; i < object.links_.size() && i < toOneKeys.size(); ++i) {
        if (!toOneKeys[i]) continue;  // nothing to note: the slots need not be made for it
        ManagedObject::Link& l = object.links_[i];
        if (!l.one && !l.pendingKey) l.pendingKey = toOneKeys[i];
    }
    // Values read from the store are validated in full at their object's next save.
    object.flags_ &= static_cast<uint16_t>(~(ManagedObject::kFault | ManagedObject::kValuesValidated));
    object.faultBatch_.reset();
}

void ManagedObjectContext::fulfillFault(ManagedObject& object) {
    const EntityDescription& root = object.entity().rootEntity();
    if (std::shared_ptr<const FaultBatch> batch = object.faultBatch_) {
        fillFaults(*batch->root, batch->keys);
        if (!batch->prefetch.empty()) {
            std::vector<ManagedObject*> objects;
            for (int64_t k : batch->keys) {
                if (ManagedObject* o = objectForKey(*batch->root, k)) objects.push_back(o);
            }
            prefetch(objects, batch->prefetch);
        }
    }
    if (object.isFault()) fillFaults(root, {object.primaryKey_});
}

void ManagedObjectContext::batchFaults(const std::vector<ManagedObject*>& objects, size_t batchSize) {
    if (batchSize == 0 || !store_ || parent_) return;
    std::shared_ptr<FaultBatch> batch;
    std::vector<ManagedObject*> members;
    auto close = [&] {
        for (ManagedObject* member : members) member->faultBatch_ = batch;
        batch.reset();
        members.clear();
    };
    for (ManagedObject* o : objects) {
        if (!o || o->context_ != this || !o->isFault()) continue;
        const EntityDescription& root = o->entity().rootEntity();
        if (batch && batch->root != &root) close();
        if (!batch) {
            batch = std::make_shared<FaultBatch>();
            batch->root = &root;
            // The relationships the fetch that made the first of them reads with its rows.
            if (o->faultBatch_) batch->prefetch = o->faultBatch_->prefetch;
        }
        batch->keys.push_back(o->primaryKey_);
        members.push_back(o);
        if (members.size() == batchSize) close();
    }
    close();
}

void ManagedObjectContext::fillFaults(const EntityDescription& root, const std::vector<int64_t>& keys) {
    std::vector<int64_t> wanted;
    for (int64_t k : keys) {
        ManagedObject* o = objectForKey(root, k);
        if (o && o->isFault()) wanted.push_back(k);
    }
    if (wanted.empty() || !store_) return;
    std::vector<ManagedObject*> filled;
    StoreError failure;
    bool ok;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        ok = store_->readRowsWithKeys(
            root, wanted,
            [&](SQLiteStore::Row& row) {
                ManagedObject* o = objectForKey(root, row.primaryKey);
                if (!o || !o->isFault()) return;
                fillFault(*o, std::move(row.values), row.toOneKeys);
                filled.push_back(o);
            },
            &failure);
    }
    if (!ok) {
        // The rest stay faults and are asked for again on next use.
        reportLoadFailure(failure);
    } else {
        // A row deleted elsewhere since the fetch: the object answers defaults and links nothing, as a to-one key
        // whose row is gone.
        size_t gone = 0;
        for (int64_t k : wanted) {
            ManagedObject* o = objectForKey(root, k);
            if (!o || !o->isFault()) continue;
            fillFault(*o, {}, {});
            ++gone;
        }
        if (gone) {
            reportLoadFailure(StoreError(StoreError::SQLite, "The rows of " + std::to_string(gone) + " " + root.name() +
                                                                 " objects are gone from the store"));
        }
    }
    std::sort(filled.begin(), filled.end(),
              [](const ManagedObject* a, const ManagedObject* b) { return a->primaryKey_ < b->primaryKey_; });
    awakeFetched(filled);
}

bool ManagedObjectContext::fetchBatchedInStore(const EntityDescription& entity, const FetchRequest& request,
                                               std::vector<ManagedObjectPtr>& result, bool& done, StoreError* error) {
    done = false;
    size_t batchSize = request.fetchBatchSize();
    // An object changed here and not saved is tested in memory below, as every object held here is (membership,
    // then order beside its neighbours): only insertions and deletions, or rows not written yet, keep the store
    // from answering. Texts handed from the rows would be the saved ones.
    if (batchSize == 0 || !store_ || parent_ || isFamilyLoaded(entity) ||
        (request.savedTextsSink() ? hasChangesIn(entity) : hasChangesBesidesUpdatesIn(entity)))
        return true;
    const auto& predicate = request.predicate();
    const auto& sort = request.sortDescriptors();
    size_t fetchLimit = request.fetchLimit();
    std::vector<const EntityDescription*> entities;
    size_t held = 0;
    for (const EntityDescription* e : entity.selfAndDescendants()) {
        if (!request.includesSubentities() && e != &entity) break;
        entities.push_back(e);
        held += objects_[e->entityIndex()].size();
    }
    SQLiteStore::NarrowingRules rules = narrowingRules();
    const EntityDescription& root = entity.rootEntity();
    SQLiteStore::SortedRead outcome;
    // The store's answer: objects held here, or the rows' entities and keys (faults are made only for the results
    // kept, and for neighbours that must be compared).
    struct Entry {
        ManagedObject* object = nullptr;
        const EntityDescription* entity = nullptr;
        int64_t key = 0;
    };
    std::vector<Entry> ordered;
    // The texts the request asks to be handed are read with the rows, when every attribute is stored.
    std::optional<SQLiteStore::SavedTexts> texts;
    if (request.savedTextsSink()) {
        texts.emplace();
        texts->sink = request.savedTextsSink();
        for (const std::string& name : request.savedTextAttributes()) {
            const AttributeDescription* attribute = entity.attribute(name);
            if (!attribute || attribute->transient) {
                texts.reset();
                break;
            }
            texts->attributes.push_back(attribute);
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        StoreError failure;
        bool ok = store_->readKeysSorted(
            entities, predicate ? &*predicate : nullptr, sort, fetchLimit > 0 ? fetchLimit + held : 0, rules, outcome,
            [&](SQLiteStore::Row& row) {
                ManagedObject* o = objectForKey(root, row.primaryKey);
                // A row of an entity read in full whose object is not here: saved elsewhere, not merged yet.
                if (!o && loaded_[row.entity->entityIndex()]) return;
                ordered.push_back({o, row.entity, row.primaryKey});
            },
            &failure, texts ? &*texts : nullptr);
        if (!ok) {
            setError(error, failure);
            reportLoadFailure(failure);
            done = true;
            return false;
        }
    }
    if (!outcome.sorted || !outcome.exact) return true;

    // The store's answer stands for faults (their rows are their state). Objects held here answer from memory:
    // the store's answer is taken only when they agree with it, in membership and in order. Those are few beside
    // the faults of a large family: only they are looked for in the answer.
    std::vector<ManagedObject*> everything;
    collect(entity, request.includesSubentities(), everything);
    std::unordered_map<ManagedObject*, bool> heldInResult;
    for (ManagedObject* o : everything)
        if (!o->isFault()) heldInResult.emplace(o, false);
    if (!heldInResult.empty()) {
        for (const Entry& e : ordered)
            if (auto held = heldInResult.find(e.object); held != heldInResult.end()) held->second = true;
        // What the predicate reads through relationships is read for every held object at once, not one object
        // at a time as each is tested.
        std::vector<std::string> paths;
        if (predicate) relationshipPathsOf(predicate->root(), paths);
        if (!paths.empty()) {
            std::vector<ManagedObject*> tested;
            tested.reserve(heldInResult.size());
            for (const auto& [o, inResult] : heldInResult) tested.push_back(o);
            std::sort(tested.begin(), tested.end(),
                      [](const ManagedObject* a, const ManagedObject* b) { return a->primaryKey_ < b->primaryKey_; });
            prefetch(tested, paths);
        }
    }
    for (const auto& [o, inResult] : heldInResult) {
        bool matches = !predicate || predicate->evaluate(o->self());
        if (matches != inResult) return true;
    }
    if (!sort.empty()) {
        // Each neighbour pair with an object held here is compared in memory (a fault beside it is read first);
        // pairs of faults are in the store's order.
        std::vector<uint8_t> wasHeld(ordered.size());
        for (size_t i = 0; i < ordered.size(); ++i) wasHeld[i] = ordered[i].object && !ordered[i].object->isFault();
        std::vector<int64_t> beside;
        for (size_t i = 0; i < ordered.size(); ++i) {
            bool held = (i > 0 && wasHeld[i - 1]) || (i + 1 < ordered.size() && wasHeld[i + 1]);
            if (wasHeld[i] || !held) continue;
            if (!ordered[i].object) ordered[i].object = faultFor(*ordered[i].entity, ordered[i].key);
            beside.push_back(ordered[i].key);
        }
        fillFaults(root, beside);
        auto keyOf = [](ManagedObject* o, const SortDescriptor& d) {
            const std::string& key = d.key();
            return key.empty() || key == "self" ? Value(o->self()) : o->self()->valueForKeyPath(key);
        };
        for (size_t i = 0; i + 1 < ordered.size(); ++i) {
            if (!wasHeld[i] && !wasHeld[i + 1]) continue;
            int c = 0;
            for (size_t k = 0; k < sort.size() && c == 0; ++k) {
                c = sort[k].compareValues(keyOf(ordered[i].object, sort[k]), keyOf(ordered[i + 1].object, sort[k]));
                if (!sort[k].ascending()) c = -c;
            }
            if (c > 0 || (c == 0 && ordered[i].key > ordered[i + 1].key)) {
                for (const EntityDescription* e : entities) sortEntityList(e->entityIndex());
                return true;
            }
        }
    }
    if (fetchLimit > 0 && ordered.size() > fetchLimit) ordered.resize(fetchLimit);
    // The faults are made in the answer's order: the list walks them in it, and finds them side by side in memory.
    // They are registered in their keys' order, which keeps the entity lists sorted without reading them again.
    for (const EntityDescription* e : entities) sortEntityList(e->entityIndex());
    {
        std::vector<MadeFault> made;
        made.reserve(ordered.size());
        for (Entry& e : ordered) {
            if (e.object) continue;
            made.push_back({makeFault(*e.entity, e.key), e.entity, e.key});
            e.object = made.back().object.get();
        }
        registerFaults(std::move(made));
    }

    // The first batch is read now; each later batch when one of its faults is first used.
    for (size_t first = 0; first < ordered.size(); first += batchSize) {
        size_t end = std::min(ordered.size(), first + batchSize);
        std::vector<int64_t> keys;
        for (size_t i = first; i < end; ++i) {
            if (ordered[i].object->isFault()) keys.push_back(ordered[i].key);
        }
        if (keys.empty()) continue;
        if (first == 0) {
            fillFaults(root, keys);
            continue;
        }
        auto batch = std::make_shared<FaultBatch>();
        batch->root = &root;
        batch->keys = std::move(keys);
        batch->prefetch = request.relationshipKeyPathsForPrefetching();
        for (size_t i = first; i < end; ++i) {
            if (ordered[i].object->isFault()) ordered[i].object->faultBatch_ = batch;
        }
    }
    result.reserve(ordered.size());
    // Each is a managed object already: no cast need test it.
    for (const Entry& e : ordered)
        result.push_back(std::static_pointer_cast<ManagedObject>(e.object->shared_from_this()));
    done = true;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Prefetching

void ManagedObjectContext::prefetchFor(const std::vector<ManagedObjectPtr>& results, const FetchRequest& request) {
    if (request.relationshipKeyPathsForPrefetching().empty() || results.empty()) return;
    std::vector<ManagedObject*> objects;
    objects.reserve(results.size());
    for (const ManagedObjectPtr& o : results) objects.push_back(o.get());
    prefetch(objects, request.relationshipKeyPathsForPrefetching());
}

void ManagedObjectContext::prefetchRelationshipKeyPath(const std::vector<ManagedObject*>& objects,
                                                       const std::string& keyPath) {
    if (!objects.empty()) prefetch(objects, {keyPath});
}

void ManagedObjectContext::prefetchRelationshipKeyPaths(const std::vector<ManagedObject*>& objects,
                                                        const std::vector<std::string>& keyPaths) {
    if (!objects.empty()) prefetch(objects, keyPaths);
}

void ManagedObjectContext::prefetch(const std::vector<ManagedObject*>& objects,
                                    const std::vector<std::string>& keyPaths) {
    // What the paths read wakes once every path is read, the deepest step's objects first: a hook that reads the
    // next step ("Casts" naming their "Actor") finds it here instead of reading it row by row.
    std::vector<std::vector<ManagedObject*>> fresh;
    readToManySharingKeyColumn(objects, keyPaths, fresh);
    for (const std::string& keyPath : keyPaths) readKeyPath(objects, keyPath, fresh);
    for (auto step = fresh.rbegin(); step != fresh.rend(); ++step) awakeFetched(*step);
}

namespace {

// Each object once, where it first appears: many sources lead to the same few objects (the crews of a chunk of
// movies to their people). Sorting positions costs less than a hash set's node for each object.
std::vector<ManagedObject*> withoutRepeats(std::vector<ManagedObject*> objects) {
    if (objects.size() < 2) return objects;
    std::vector<uint32_t> positions(objects.size());
    for (uint32_t i = 0; i < positions.size(); ++i) positions[i] = i;
    std::sort(positions.begin(), positions.end(), [&](uint32_t a, uint32_t b) {
        return objects[a] != objects[b] ? std::less<ManagedObject*>()(objects[a], objects[b]) : a < b;
    });
    std::vector<uint8_t> repeated(objects.size(), 0);
    for (size_t i = 1; i < positions.size(); ++i)
        if (objects[positions[i]] == objects[positions[i - 1]]) repeated[positions[i]] = 1;
    size_t kept = 0;
    for (size_t i = 0; i < objects.size(); ++i)
        if (!repeated[i]) objects[kept++] = objects[i];
    objects.resize(kept);
    return objects;
}

}  // namespace

void ManagedObjectContext::readKeyPath(const std::vector<ManagedObject*>& objects, const std::string& keyPath,
                                       std::vector<std::vector<ManagedObject*>>& fresh) {
    std::vector<ManagedObject*> current = objects;
    size_t depth = 0;
    for (const std::string& name : splitKeyPath(keyPath)) {
        // The objects of each entity that has the relationship, read together.
        std::unordered_map<const RelationshipDescription*, std::vector<ManagedObject*>> byRelationship;
        std::vector<const RelationshipDescription*> order;
        // The objects of a step are mostly of one entity: its relationship is looked up by name once.
        const EntityDescription* lastEntity = nullptr;
        const RelationshipDescription* rel = nullptr;
        for (ManagedObject* o : current) {
            if (o->isFault() || o->context_ != this) continue;  // a later batch: read with its batch
            if (&o->entity() != lastEntity) {
                lastEntity = &o->entity();
                rel = lastEntity->relationship(name);
            }
            if (!rel) continue;
            auto& list = byRelationship[rel];
            if (list.empty()) order.push_back(rel);
            list.push_back(o);
        }
        std::vector<ManagedObject*> next;
        if (fresh.size() <= depth) fresh.resize(depth + 1);
        std::vector<ManagedObject*>& read = fresh[depth++];
        for (const RelationshipDescription* step : order) {
            const auto& sources = byRelationship[step];
            prefetchRelationship(sources, *step, read);
            for (ManagedObject* o : sources) {
                const ManagedObject::Link& l = o->links_[step->index];
                if (step->toMany) {
                    next.insert(next.end(), l.many.begin(), l.many.end());
                } else if (l.one) {
                    next.push_back(l.one);
                }
            }
        }
        if (next.empty()) return;
        current = withoutRepeats(std::move(next));
    }
}

void ManagedObjectContext::prefetchRelationship(const std::vector<ManagedObject*>& objects,
                                                const RelationshipDescription& rel,
                                                std::vector<ManagedObject*>& fresh) {
    if (!store_ || parent_ || objects.empty()) return;
    const EntityDescription& destinationRoot = rel.destination->rootEntity();
    if (rel.isToOne()) {
        std::vector<int64_t> keys;
        for (ManagedObject* o : objects) {
            if (!o->links_.made()) continue;  // no key noted
            if (int64_t k = o->links_[rel.index].pendingKey) keys.push_back(k);
        }
        if (keys.empty()) return;
        if (!isFamilyLoaded(*rel.destination)) {
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            // Faults among them are read as well: they are about to be used.
            std::vector<int64_t> faults;
            for (int64_t k : keys) {
                ManagedObject* d = objectForKey(destinationRoot, k);
                if (d && d->isFault()) faults.push_back(k);
            }
            fillFaults(destinationRoot, faults);
            if (!loadFamilyObjectsWithKeys(*rel.destination, keys, fresh)) return;
        }
        for (ManagedObject* o : objects) {
            if (o->links_.made() && o->links_[rel.index].pendingKey) resolvePendingKey(*o, rel);
        }
        return;
    }

    // To-many: the objects whose list is not read yet, saved ones only.
    std::vector<ManagedObject*> sources;
    for (ManagedObject* o : objects) {
        if (o->isInserted() || o->links_[rel.index].completeAt == linkGeneration_) continue;
        sources.push_back(o);
    }
    if (sources.empty()) return;
    std::vector<int64_t> sourceKeys;
    sourceKeys.reserve(sources.size());
    for (ManagedObject* o : sources) sourceKeys.push_back(o->primaryKey_);
    const EntityDescription& sourceRoot = rel.entity->rootEntity();
    StoreError failure;
    if (rel.usesLinkTable()) {
        if (linksLoaded_[linkIndex_.at(&rel)]) return;
        std::unordered_map<int64_t, std::vector<int64_t>> keysOf;
        std::vector<int64_t> destinations;
        {
            std::lock_guard<std::recursive_mutex> lock(store_->mutex());
            if (!store_->readLinksOfAny(
                    rel, sourceKeys,
                    [&](int64_t s, int64_t d) {
                        keysOf[s].push_back(d);
                        destinations.push_back(d);
                    },
                    &failure)) {
                reportLoadFailure(failure);
                return;
            }
        }
        std::sort(destinations.begin(), destinations.end());
        destinations.erase(std::unique(destinations.begin(), destinations.end()), destinations.end());
        if (!loadFamilyObjectsWithKeys(*rel.destination, destinations, fresh)) return;
        static const std::vector<int64_t> kNone;
        InverseListMembers inverseMembers;
        for (ManagedObject* o : sources) {
            auto it = keysOf.find(o->primaryKey_);
            settleLinkTable(*o, rel, it == keysOf.end() ? kNone : it->second, &inverseMembers);
        }
        return;
    }
    const RelationshipDescription* inverse = rel.inverse;
    if (!inverse || !inverse->isToOne()) return;
    if (isFamilyLoaded(*rel.destination) && isFamilyLoaded(*rel.entity)) return;  // every saved key is linked
    // Sources that are many and at least half of their family, read in full: the rows pointing at them are most
    // of the destination's rows, and one read of them all beats looking the sources' keys up a statement's worth
    // at a time (it links every saved key).
    constexpr size_t kFewKeys = 4000;
    if (sources.size() >= kFewKeys && isFamilyLoaded(*rel.entity)) {
        size_t held = 0;
        for (const EntityDescription* e : rel.entity->selfAndDescendants()) held += objects_[e->entityIndex()].size();
        if (sources.size() * 2 >= held && ensureFamilyLoaded(*rel.destination, &failure)) return;
    }
    std::unordered_map<int64_t, std::vector<ManagedObject*>> found;
    std::vector<SQLiteStore::Row> rows;
    bool ok;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        ok = store_->readRowsPointingToAny(
            *inverse, sourceKeys, [&](SQLiteStore::Row& row) { rows.push_back(std::move(row)); }, &failure);
    }
    for (SQLiteStore::Row& row : rows) {
        int64_t owner = row.toOneKeys[inverse->index];
        if (ManagedObject* d = adoptRow(row, fresh)) found[owner].push_back(d);
    }
    if (!ok) {
        reportLoadFailure(failure);
        return;
    }
    static const std::vector<ManagedObject*> kNoObjects;
    for (ManagedObject* o : sources) {
        if (objectForKey(sourceRoot, o->primaryKey_) != o) continue;
        auto it = found.find(o->primaryKey_);
        settleToMany(*o, rel, it == found.end() ? kNoObjects : it->second);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Saved keys

bool ManagedObjectContext::readSavedLinks(const RelationshipDescription& rel,
                                          const std::function<void(int64_t, int64_t)>& sink) {
    if (!store_ || parent_ || !rel.toMany || hasChangesIn(*rel.entity) || hasChangesIn(*rel.destination)) return false;
    StoreError failure;
    std::lock_guard<std::recursive_mutex> lock(store_->mutex());
    bool ok = true;
    if (rel.usesLinkTable()) {
        ok = store_->readLinks(rel, sink, &failure);
    } else if (rel.inverse) {
        // Kept in the destination's key column: each source's rows in key order, as a read of one list gives them.
        ok = store_->readSetToOneKeys(*rel.destination, *rel.inverse, sink, &failure);
    }
    if (!ok) reportLoadFailure(failure);
    return ok;
}

std::optional<size_t> ManagedObjectContext::countSavedLinks(const RelationshipDescription& rel) {
    if (!store_ || parent_ || !rel.toMany || hasChangesIn(*rel.entity) || hasChangesIn(*rel.destination))
        return std::nullopt;
    StoreError failure;
    std::lock_guard<std::recursive_mutex> lock(store_->mutex());
    std::optional<int64_t> count = 0;
    if (rel.usesLinkTable()) {
        count = store_->countLinks(rel, &failure);
    } else if (rel.inverse) {
        count = store_->countSetToOneKeys(*rel.destination, *rel.inverse, &failure);
    }
    if (!count) {
        reportLoadFailure(failure);
        return std::nullopt;
    }
    return static_cast<size_t>(*count);
}

std::optional<std::unordered_map<int64_t, size_t>> ManagedObjectContext::savedListSizes(
    const RelationshipDescription& rel) {
    if (!store_ || parent_ || !rel.toMany || rel.usesLinkTable() || !rel.inverse || hasChangesIn(*rel.entity) ||
        hasChangesIn(*rel.destination))
        return std::nullopt;
    StoreError failure;
    std::unordered_map<int64_t, size_t> sizes;
    std::lock_guard<std::recursive_mutex> lock(store_->mutex());
    if (!store_->countSetToOneKeysByDestination(
            *rel.destination, *rel.inverse,
            [&](int64_t owner, int64_t count) { sizes[owner] = static_cast<size_t>(count); }, &failure)) {
        reportLoadFailure(failure);
        return std::nullopt;
    }
    return sizes;
}

std::optional<std::vector<int64_t>> ManagedObjectContext::savedKeysWithMissingDestination(
    const RelationshipDescription& toOne) {
    if (!store_ || parent_ || !toOne.isToOne() || !toOne.entity || !toOne.destination || hasChangesIn(*toOne.entity) ||
        hasChangesIn(*toOne.destination))
        return std::nullopt;
    StoreError failure;
    std::vector<int64_t> keys;
    std::lock_guard<std::recursive_mutex> lock(store_->mutex());
    if (!store_->readKeysWithMissingDestination(
            *toOne.entity, toOne, [&](int64_t key) { keys.push_back(key); }, &failure)) {
        reportLoadFailure(failure);
        return std::nullopt;
    }
    return keys;
}

bool ManagedObjectContext::readSavedColumns(const EntityDescription& entity,
                                            const std::vector<const AttributeDescription*>& attributes,
                                            const std::vector<const RelationshipDescription*>& toOnes,
                                            const std::function<void(const SQLiteStore::Columns&)>& sink,
                                            SQLiteStore::KeyRange range) {
    if (!store_ || parent_ || hasChangesIn(entity)) return false;
    for (const RelationshipDescription* rel : toOnes)
        if (!rel->isToOne() || hasChangesIn(*rel->destination)) return false;
    StoreError failure;
    std::lock_guard<std::recursive_mutex> lock(store_->mutex());
    if (store_->readColumns(entity, attributes, toOnes, sink, &failure, range)) return true;
    reportLoadFailure(failure);
    return false;
}

std::vector<ManagedObject*> ManagedObjectContext::objectsWithSavedKeys(const EntityDescription& entity,
                                                                       const std::vector<int64_t>& keys) {
    std::vector<ManagedObject*> objects;
    const EntityDescription& root = entity.rootEntity();
    if (store_ && !parent_) {
        fillFaults(root, keys);
        std::vector<ManagedObject*> fresh;
        if (loadFamilyObjectsWithKeys(entity, keys, fresh)) awakeFetched(fresh);
    }
    objects.reserve(keys.size());
    for (int64_t k : keys)
        if (ManagedObject* held = objectForKey(root, k); held && held->entity().isKindOfEntity(entity))
            objects.push_back(held);
    return objects;
}

// ---------------------------------------------------------------------------------------------------------------
// Letting go

std::vector<ManagedObject*> ManagedObjectContext::pinObjectsLinkedWithChanges(bool besidesMembersKeyedInTheirRows) {
    // Marks on the objects themselves, not sets of them: a long import walks every held object, and each walk
    // looks up every link of each.
    std::vector<ManagedObject*> pinned;
    auto pin = [&](ManagedObject* o) {
        if (o && !(o->flags_ & ManagedObject::kPinned)) {
            o->flags_ |= ManagedObject::kPinned;
            pinned.push_back(o);
        }
    };
    auto pinLink = [&](const ManagedObject::Link& l) {
        pin(l.one);
        for (ManagedObject* d : l.many) pin(d);
    };
    // A member of a to-many list kept in the members' key column holds its side of the link in its own row, which
    // is up to date while the member is unchanged.
    auto keptInMembersRows = [&](size_t index, const ManagedObject* o) {
        if (!besidesMembersKeyedInTheirRows) return false;
        const RelationshipDescription& r = *o->entity().relationships()[index];
        return r.toMany && !r.usesLinkTable();
    };
    auto pinLinksOf = [&](const ManagedObject* o) {
        size_t index = 0;
        for (const ManagedObject::Link& l : o->links_) {
            if (!keptInMembersRows(index++, o)) pinLink(l);
        }
        if (o->snapshot_) {
            for (const auto& entry : o->snapshot_->links)
                if (!keptInMembersRows(entry.first, o)) pinLink(entry.second);
        }
    };
    for (const ManagedObject* o : inserted_) pinLinksOf(o);
    for (const ManagedObject* o : changed_) pinLinksOf(o);
    return pinned;
}

size_t ManagedObjectContext::turnIntoFaults(const std::vector<ManagedObject*>& objects, size_t batchSize) {
    // A row being written, or whose write failed and waits for the next save, is not in the store yet.
    if (!store_ || parent_ || writeBehind_ || !unwritten_.empty()) return 0;
    constexpr uint16_t kTurning = ManagedObject::kReleasing;
    constexpr uint16_t kStaysWhole =
        ManagedObject::kPinned | ManagedObject::kAwakingFromFetch | ManagedObject::kRowDiffers | kTurning;
    std::vector<ManagedObject*> pinned = pinObjectsLinkedWithChanges(true);
    std::vector<ManagedObject*> turned;
    turned.reserve(objects.size());
    std::vector<uint8_t> entityTurns(objects_.size(), 0);
    for (ManagedObject* o : objects) {
        if (!o || o->context_ != this || (o->flags_ & kStaysWhole) || !(o->flags_ & ManagedObject::kRegistered) ||
            !o->primaryKey_ || o->hasChanges() || o->snapshot_ || (o->isFault() && !o->links_.made()))
            continue;
        o->flags_ |= kTurning;
        entityTurns[o->entity_->entityIndex()] = 1;
        turned.push_back(o);
    }
    for (ManagedObject* o : pinned) o->flags_ &= static_cast<uint16_t>(~ManagedObject::kPinned);
    if (turned.empty()) return 0;

    // Their entities, and the link tables that reach them, are no longer held in full: the lists that counted as
    // read for that reason are marked read as they stand (the turned objects' own lists are read again).
    std::vector<size_t> linkTablesHeld;
    bool entityHeld = false;
    for (size_t e = 0; e < entityTurns.size(); ++e) {
        if (!entityTurns[e]) continue;
        const EntityDescription& entity = *model_->entities()[e];
        entityHeld = entityHeld || loaded_[e];
        for (const auto& [rel, slot] : linkIndex_) {
            if (linksLoaded_[slot] && (entity.isKindOfEntity(*rel->entity) || entity.isKindOfEntity(*rel->destination)))
                linkTablesHeld.push_back(slot);
        }
    }
    if (entityHeld || !linkTablesHeld.empty()) {
        for (auto& list : objects_) {
            for (const ManagedObjectPtr& p : list) {
                if ((p->flags_ & kTurning) || !p->links_.made() || p->isInserted()) continue;
                for (const RelationshipDescription* r : p->entity().relationships()) {
                    ManagedObject::Link& l = p->links_[r->index];
                    if (!r->toMany || l.completeAt == linkGeneration_) continue;
                    bool complete = r->usesLinkTable() ? linksLoaded_[linkIndex_.at(r)] != 0
                                                       : isFamilyLoaded(*r->destination) && isFamilyLoaded(*r->entity);
                    if (complete) l.completeAt = linkGeneration_;
                }
            }
        }
        for (size_t e = 0; e < entityTurns.size(); ++e)
            if (entityTurns[e]) loaded_[e] = 0;
        for (size_t slot : linkTablesHeld) linksLoaded_[slot] = 0;
    }
    std::vector<ManagedObject*> faulted;
    faulted.reserve(turned.size());
    for (ManagedObject* o : turned) {
        if (o->isFault()) {
            // A fault whose lists were read: they are read again when next used, and it stays in its batch.
            o->links_.reset(o->links_.size());
            o->flags_ &= static_cast<uint16_t>(~kTurning);
            continue;
        }
        // Whoever points at it keeps pointing at it; its own keys and lists come back with its row.
        std::vector<Value>().swap(o->values_);
        o->links_.reset(o->links_.size());
        o->faultBatch_.reset();
        o->flags_ =
            static_cast<uint16_t>((o->flags_ | ManagedObject::kFault) & ~(ManagedObject::kValuesValidated | kTurning));
        faulted.push_back(o);
    }
    for (ManagedObject* o : faulted) o->didTurnIntoFault();
    batchFaults(faulted, batchSize);
    return turned.size();
}

bool ManagedObjectContext::readStoredValuesOfFaults(
    const std::vector<ManagedObject*>& objects, const std::vector<std::string_view>& keys,
    const std::function<void(ManagedObject& fault, const std::vector<Value>& values)>& sink) {
    return readStoredColumnsOfFaults(
        objects, keys, {}, [&](ManagedObject& fault, const SQLiteStore::Columns& row) { sink(fault, row.values); });
}

bool ManagedObjectContext::readStoredColumnsOfFaults(
    const std::vector<ManagedObject*>& objects, const std::vector<std::string_view>& keys,
    const std::vector<std::string_view>& toOneKeys,
    const std::function<void(ManagedObject& fault, const SQLiteStore::Columns& row)>& sink) {
    if (!store_ || parent_) return false;
    // A fault's row is its state: it has no change of its own. Each entity's faults in key order, the order the
    // store hands its rows in, so that they are met walking both (a selection of 100,000 makes no hash table).
    std::unordered_map<const EntityDescription*, std::vector<ManagedObject*>> faultsOf;
    for (ManagedObject* o : objects)
        if (o && o->context_ == this && o->isFault()) faultsOf[o->entity_].push_back(o);
    for (auto& [entity, faults] : faultsOf) {
        std::vector<const AttributeDescription*> attributes;
        for (std::string_view key : keys) {
            const AttributeDescription* attribute = entity->attribute(key);
            if (!attribute || attribute->transient) return false;
            attributes.push_back(attribute);
        }
        std::vector<const RelationshipDescription*> toOnes;
        for (std::string_view key : toOneKeys) {
            const RelationshipDescription* toOne = entity->relationship(key);
            if (!toOne || !toOne->isToOne() || toOne->usesLinkTable()) return false;
            toOnes.push_back(toOne);
        }
        std::sort(faults.begin(), faults.end(),
                  [](const ManagedObject* a, const ManagedObject* b) { return a->primaryKey_ < b->primaryKey_; });
        faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
        // The entity's rows between the lowest and the highest key (other kinds' rows in the same table between
        // them are not read): where they are many more than the faults, reading the faults themselves (a batch at
        // a time) costs less.
        constexpr size_t kRowsReadPerFault = 8;
        const int64_t firstKey = faults.front()->primaryKey_;
        const int64_t lastKey = faults.back()->primaryKey_;
        const size_t mostRows = kRowsReadPerFault * faults.size();
        auto next = faults.begin();
        StoreError failure;
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        // A span of keys no wider than the rows allowed holds no more of them: it needs no count.
        if (lastKey - firstKey >= static_cast<int64_t>(mostRows)) {
            std::optional<size_t> rows = store_->countRowsInKeyRange(*entity, firstKey, lastKey, mostRows, &failure);
            if (!rows) {
                reportLoadFailure(failure);
                return false;
            }
            if (*rows > mostRows) return false;
        }
        // One read of the faults of a large selection together.
        bool ok = store_->readColumns(
            *entity, attributes, toOnes,
            [&](const SQLiteStore::Columns& row) {
                while (next != faults.end() && (*next)->primaryKey_ < row.primaryKey) ++next;
                if (next != faults.end() && (*next)->primaryKey_ == row.primaryKey) sink(**next, row);
            },
            &failure, SQLiteStore::KeyRange{.afterKey = firstKey - 1, .throughKey = lastKey});
        if (!ok) {
            reportLoadFailure(failure);
            return false;
        }
    }
    return true;
}

size_t ManagedObjectContext::releaseUnusedObjects() {
    if (!store_ || parent_) return 0;
    constexpr uint16_t kPinned = ManagedObject::kPinned;
    constexpr uint16_t kReleasing = ManagedObject::kReleasing;
    // Objects linked with a changed one stay.
    std::vector<ManagedObject*> pinned = pinObjectsLinkedWithChanges(false);

    size_t dropped = 0;
    std::vector<size_t> touchedEntities;
    for (size_t e = 0; e < objects_.size(); ++e) {
        bool any = false;
        for (const ManagedObjectPtr& p : objects_[e]) {
            ManagedObject& o = *p;
            // Only the context's own reference: no one else can reach it.
            if (p.use_count() != 1 || (o.flags_ & (kPinned | ManagedObject::kAwakingFromFetch)) ||
                !(o.flags_ & ManagedObject::kRegistered) || o.hasChanges() || o.snapshot_ || o.hasOutsideObservers()) {
                continue;
            }
            o.flags_ |= kReleasing;
            ++dropped;
            any = true;
        }
        if (any) touchedEntities.push_back(e);
    }
    for (ManagedObject* o : pinned) o->flags_ &= static_cast<uint16_t>(~kPinned);
    if (dropped == 0) return 0;

    auto isDropped = [](const ManagedObject* o) { return (o->flags_ & kReleasing) != 0; };
    // Whatever pointed at a dropped object: a to-one slot keeps its key, a to-many list is read again. A list that
    // lost nothing stays complete if it was (its entities are not held in full from here on).
    auto wasComplete = [&](const ManagedObject& o, const RelationshipDescription& r) {
        if (o.links_.made() && o.links_[r.index].completeAt == linkGeneration_) return true;
        if (r.usesLinkTable()) return linksLoaded_[linkIndex_.at(&r)] != 0;
        return isFamilyLoaded(*r.destination) && isFamilyLoaded(*r.entity);
    };
    // (Each list is looked at once, and what wasComplete reads of the context changes only after the walk: a
    // list found complete is marked at once.)
    for (auto& list : objects_) {
        for (const ManagedObjectPtr& p : list) {
            if (isDropped(p.get()) || !p->links_.made()) continue;  // no slots: it points at nothing
            for (const RelationshipDescription* r : p->entity().relationships()) {
                ManagedObject::Link& l = p->links_[r->index];
                if (r->isToOne()) {
                    if (l.one && isDropped(l.one)) {
                        l.pendingKey = l.one->primaryKey_;
                        l.one = nullptr;
                    }
                    continue;
                }
                size_t before = l.many.size();
                if (before) l.many.eraseIf(isDropped);
                if (l.many.size() != before) {
                    l.completeAt = 0;
                } else if (l.completeAt != linkGeneration_ && !p->isInserted() && wasComplete(*p, *r)) {
                    l.completeAt = linkGeneration_;
                }
            }
        }
    }
    // Their entities, and the link tables that reach them, are no longer held in full.
    for (size_t e : touchedEntities) {
        const EntityDescription& entity = *model_->entities()[e];
        loaded_[e] = 0;
        for (const auto& [rel, slot] : linkIndex_) {
            if (entity.isKindOfEntity(*rel->entity) || entity.isKindOfEntity(*rel->destination)) linksLoaded_[slot] = 0;
        }
    }
    std::vector<ManagedObjectPtr> gone;
    gone.reserve(dropped);
    for (size_t e : touchedEntities) {
        // The kept ones close up in their order; the dropped ones move out.
        auto& list = objects_[e];
        auto kept = list.begin();
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (isDropped(it->get())) {
                ManagedObject& o = **it;
                byKey_[o.entity().rootEntity().entityIndex()].erase(o.primaryKey_);
                o.faultBatch_.reset();
                gone.push_back(std::move(*it));
            } else {
                if (kept != it) *kept = std::move(*it);
                ++kept;
            }
        }
        list.erase(kept, list.end());
    }
    for (const ManagedObjectPtr& o : gone) {
        o->flags_ &= static_cast<uint16_t>(~(ManagedObject::kFault | kReleasing));
        o->context_ = nullptr;
        for (ManagedObject::Link& l : o->links_) {
            l.one = nullptr;
            l.many.clear();
        }
    }
    return gone.size();
}

}  // namespace trovex::platform
