/*
 * Brings saved objects into a context as they are asked for and answers fetches, counts and
 * lookups by ID from them. Rows come from the store or, in a child, from the parent. New objects
 * are registered by primary key per root entity and kept in one ordered list per entity. Reading
 * has two depths: a whole family, which sets the entity's loaded_ flag, or single rows, which
 * leave it unset. Either way the order is register, link, then run the awakeFromFetch hooks, since
 * a hook may itself read more. Fetches try the store's own narrowing and sorting first and fall
 * back to reading the family and working in memory.
 */
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <numeric>
#include <unordered_set>

#include "platform/NamedOperations.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

// Reading objects into a context: the store's rows per entity family, link tables, fetch requests, and a child's
// reads from its parent.

namespace trovex::platform {

namespace {

// Stable order of objects within a hierarchy: saved ones by primary key, then insertions in insertion order.
bool stableBefore(const ManagedObject* a, const ManagedObject* b, int64_t ka, int64_t kb, uint64_t ta, uint64_t tb) {
    // A key above 0 counts as saved. Keys 5 and 9 compare as keys; 5 against 0 puts the 5 first; 0
    // against 0 falls to the temporary numbers. The two pointers are never read, so callers that
    // hold nothing but keys may pass null.
    bool sa = ka > 0, sb = kb > 0;
    if (sa != sb) return sa;
    return sa ? ka < kb : ta < tb;
}

// A stable sort of places by their key field, all keys positive: a few passes of 11 bits over the places (only as
// many as the highest key needs) instead of a comparison sort's many reads of each.
template <typename Place>
void radixSortByKey(std::vector<Place>& places) {
    // Each pass handles 2048 possible digits. A highest key of 100,000 needs 17 bits and so two
    // passes, while keys up to 2047 need one. Keys are compared as unsigned numbers, so a negative
    // key would sort after the positive ones; callers check for that first.
    constexpr unsigned kDigitBits = 11;
    constexpr uint64_t kDigitMask = (uint64_t{1} << kDigitBits) - 1;
    uint64_t highest = 0;
    for (const Place& p : places) highest = std::max(highest, static_cast<uint64_t>(p.key));
    std::vector<Place> spare(places.size());
    for (unsigned shift = 0; shift < 64 && (highest >> shift) != 0; shift += kDigitBits) {
        // A digit d is counted in slot d + 1, so after the running sum slot d holds the first free
        // place for that digit. For keys 5, 3, 5 the sums give 0 for digit 3 and 1 for digit 5:
        // the 3 goes to place 0 and the two 5s to places 1 and 2 in the order they came. That
        // stability is what lets a later pass keep the work of an earlier one. The two extra slots
        // make room for index 2048.
        std::vector<size_t> start(kDigitMask + 2, 0);
        for (const Place& p : places) ++start[((static_cast<uint64_t>(p.key) >> shift) & kDigitMask) + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        for (const Place& p : places) spare[start[(static_cast<uint64_t>(p.key) >> shift) & kDigitMask]++] = p;
        places.swap(spare);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Loading

bool ManagedObjectContext::isFamilyLoaded(const EntityDescription& entity) const {
    // The flag stands for an entity read in full. Objects read singly through adoptRow do not set
    // it, so a list with objects in it may still be incomplete.
    for (const EntityDescription* e : entity.selfAndDescendants()) {
        if (!loaded_[e->entityIndex()]) return false;
    }
    return true;
}

// Keys are registered under the root entity, so the object found may be of any entity in the
// hierarchy. Callers that need a certain kind check isKindOfEntity themselves.
ManagedObject* ManagedObjectContext::objectForKey(const EntityDescription& root, int64_t primaryKey) const {
    return byKey_[root.entityIndex()].find(primaryKey);
}

// Reads started by following a relationship pass no error pointer, so the message is also kept in
// lastLoadError_, where a later failure replaces it.
void ManagedObjectContext::reportLoadFailure(const StoreError& error) {
    lastLoadError_ = error.message;
    std::fprintf(stderr, "Store read failed: %s\n", error.message.c_str());
}

bool ManagedObjectContext::ensureFamilyLoaded(const EntityDescription& entity, StoreError* error) {
    return loadFamily(entity, nullptr, error);
}

// Reads the entities of the family that are not yet loaded, from one of three sources: rows handed
// in, the parent, or the store. Objects are made and registered first, then the loaded flags are
// set, then to-one keys are linked, and the hooks run last. It returns true at once when nothing
// is missing, and false when the store's read fails.
bool ManagedObjectContext::loadFamily(const EntityDescription& entity, std::vector<SQLiteStore::Row>* given,
                                      StoreError* error) {
    std::vector<const EntityDescription*> wanted;
    for (const EntityDescription* e : entity.selfAndDescendants()) {
        if (!loaded_[e->entityIndex()]) wanted.push_back(e);
    }
    if (wanted.empty()) return true;

    const EntityDescription& root = entity.rootEntity();
    auto& registry = byKey_[root.entityIndex()];
    std::vector<ManagedObject*> fresh, filled;
    // A key already registered keeps its object, so there is one object per key in a context.
    // Values held in memory are not overwritten by the row; a fault alone takes them.
    auto take = [&](SQLiteStore::Row& row) {
        if (ManagedObject* known = registry.find(row.primaryKey)) {
            // Already here (saved from this context), or a fault that now has its row.
            if (known->isFault()) {
                fillFault(*known, std::move(row.values), row.toOneKeys);
                filled.push_back(known);
            }
            return;
        }
        // The entity list owns the object, while the registry and fresh hold plain pointers to it.
        // Those pointers are taken before the object is moved into the list.
        ManagedObjectPtr object = objectFromRow(row);
        registry.emplace(row.primaryKey, object.get());
        fresh.push_back(object.get());
        objects_[row.entity->entityIndex()].push_back(std::move(object));
    };
    if (given) {
        for (SQLiteStore::Row& row : *given) take(row);
    } else if (parent_) {
        // A child sees its parent's objects as they are now, unsaved changes included.
        std::vector<SQLiteStore::Row> rows;
        // The parent hands over rows rather than objects. This context builds its own objects from
        // them once the parent's block has returned.
        parent_->performAndWait([&] { parent_->exportRows(wanted, rows); });
        for (SQLiteStore::Row& row : rows) take(row);
    } else {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        StoreError failure;
        bool ok = store_->readRows(wanted, take, &failure);
        if (!ok) {
            // Leave nothing half-read behind.
            for (ManagedObject* o : fresh) registry.erase(o->primaryKey_);
            std::unordered_set<ManagedObject*> drop(fresh.begin(), fresh.end());
            for (const EntityDescription* e : wanted) {
                auto& list = objects_[e->entityIndex()];
                list.erase(std::remove_if(list.begin(), list.end(),
                                          [&](const ManagedObjectPtr& p) { return drop.count(p.get()) != 0; }),
                           list.end());
            }
            setError(error, failure);
            reportLoadFailure(failure);
            awakeFetched(filled);
            return false;
        }
    }
    // From here on fresh also holds the faults that got their values, so that they receive the
    // hook as well.
    fresh.insert(fresh.end(), filled.begin(), filled.end());
    // The flags must be set before linking. The link step takes a key without an object in a
    // loaded family to mean that the row is gone, and with the flags still unset such a key would
    // stay pending.
    for (const EntityDescription* e : wanted) {
        loaded_[e->entityIndex()] = 1;
        sortEntityList(e->entityIndex());
    }

    // Link to-one keys that now find their objects: those of the fresh objects, and those of objects read
    // earlier whose destinations were not loaded then.
    auto link = [&](ManagedObject& o, const RelationshipDescription& r) {
        // Take a pending key of 7. If object 7 is here and of the right kind, it is linked and
        // this object is added to its inverse list. If the destination's family is loaded without
        // it, the key is cleared and the object marked with kRowDiffers. Otherwise the 7 stays for
        // a later load. Clearing the key also makes a second pass over the same object harmless,
        // as it returns at once and adds no second inverse entry.
        ManagedObject::Link& l = o.links_[r.index];
        if (!l.pendingKey) return;
        ManagedObject* target = objectForKey(r.destination->rootEntity(), l.pendingKey);
        if (target && target->entity().isKindOfEntity(*r.destination)) {
            l.one = target;
            l.pendingKey = 0;
            if (r.inverse && r.inverse->toMany) target->links_[r.inverse->index].many.push_back(&o);
        } else if (isFamilyLoaded(*r.destination)) {
            l.pendingKey = 0;  // the row it named is gone
            o.flags_ |= ManagedObject::kRowDiffers;
        }
    };
    // Objects of these entities read singly before keep keys not linked yet: link them now as well, since the
    // lists of their destinations count as complete from here on.
    std::vector<ManagedObject*> linking;
    for (const EntityDescription* e : wanted) {
        for (const ManagedObjectPtr& o : objects_[e->entityIndex()]) linking.push_back(o.get());
    }
    // The hooks below run in this key order, whichever way the rows arrived.
    std::sort(fresh.begin(), fresh.end(),
              [](const ManagedObject* a, const ManagedObject* b) { return a->primaryKey_ < b->primaryKey_; });
    // Linking appends to the inverse lists, so walking the objects by key fills those lists in key
    // order.
    std::sort(linking.begin(), linking.end(),
              [](const ManagedObject* a, const ManagedObject* b) { return a->primaryKey_ < b->primaryKey_; });
    std::unordered_set<const EntityDescription*> wantedSet(wanted.begin(), wanted.end());
    for (ManagedObject* o : linking) {
        for (const RelationshipDescription* r : o->entity().relationships()) {
            if (r->isToOne()) link(*o, *r);
        }
    }
    for (const EntityDescription* e : model_->entities()) {
        if (!loaded_[e->entityIndex()] || wantedSet.count(e)) continue;
        for (const RelationshipDescription* r : e->relationships()) {
            if (!r->isToOne()) continue;
            bool touches = false;
            // A relationship to a base entity is touched when any entity derived from it was just
            // loaded. One to a derived entity is not touched by loading its base alone, as a base
            // object could not be its target.
            for (const EntityDescription* w : wanted) touches = touches || w->isKindOfEntity(*r->destination);
            if (!touches) continue;
            for (const ManagedObjectPtr& o : objects_[e->entityIndex()]) link(*o, *r);
        }
    }

    // The hooks run last, when every object of the scan is in place.
    for (ManagedObject* o : fresh) {
        // A hook that ran earlier in this loop can change the context, so the membership of each
        // object is checked just before its turn.
        if (o->context_ != this) continue;
        o->flags_ |= ManagedObject::kAwakingFromFetch;
        o->awakeFromFetch();
        o->flags_ &= static_cast<uint16_t>(~ManagedObject::kAwakingFromFetch);
    }
    return true;
}

// Reads a link table in full, once per context. Both families are loaded first because the table
// gives keys, which are turned into objects through the registry. A relationship without an entry
// in linkIndex_ has nothing to read and counts as done.
bool ManagedObjectContext::ensureLinksLoaded(const RelationshipDescription& rel, StoreError* error) {
    auto it = linkIndex_.find(&rel);
    if (it == linkIndex_.end() || linksLoaded_[it->second]) return true;
    if (!ensureFamilyLoaded(*rel.entity, error) || !ensureFamilyLoaded(*rel.destination, error)) return false;
    if (linksLoaded_[it->second]) return true;  // loaded by a hook meanwhile
    const EntityDescription& sourceRoot = rel.entity->rootEntity();
    const EntityDescription& destinationRoot = rel.destination->rootEntity();
    // Pairs are collected before any list is changed, so a read that fails halfway leaves every
    // list as it was and the flag unset. A key without an object here, or with one of another
    // kind, drops its pair.
    std::vector<std::pair<ManagedObject*, ManagedObject*>> pairs;
    auto take = [&](int64_t sourceKey, int64_t destinationKey) {
        ManagedObject* s = objectForKey(sourceRoot, sourceKey);
        ManagedObject* d = objectForKey(destinationRoot, destinationKey);
        if (s && d && s->entity().isKindOfEntity(*rel.entity) && d->entity().isKindOfEntity(*rel.destination)) {
            pairs.emplace_back(s, d);
        }
    };
    if (parent_) {
        std::vector<std::pair<int64_t, int64_t>> keys;
        parent_->performAndWait([&] { parent_->exportLinks(rel, keys); });
        for (auto& [s, d] : keys) take(s, d);
    } else {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        StoreError failure;
        if (!store_->readLinks(rel, take, &failure)) {
            setError(error, failure);
            reportLoadFailure(failure);
            return false;
        }
    }
    linksLoaded_[it->second] = 1;
    for (auto& [s, d] : pairs) {
        // Links saved from this context are in memory already.
        if (s->containsMany(rel, d)) continue;
        s->links_[rel.index].many.push_back(d);
        // Both sides are filled together, so the inverse relationship needs no reading of the
        // table for these pairs.
        if (rel.inverse) d->links_[rel.inverse->index].many.push_back(s);
    }
    return true;
}

// Called before a relationship is used, to bring in what it still lacks. A child loads the whole
// family or link table through its parent, while a context over its own store reads just what this
// object needs. Nothing is returned: on failure the key stays pending or the list unread, and the
// next use tries again.
void ManagedObjectContext::resolve(ManagedObject& object, const RelationshipDescription& rel) {
    if (!hasSource()) return;
    ManagedObject::Link& l = object.links_[rel.index];
    if (rel.isToOne()) {
        if (!l.pendingKey) return;
        if (parent_) {
            ensureFamilyLoaded(*rel.destination, nullptr);
        } else {
            resolvePendingKey(object, rel);
        }
        return;
    }
    if (object.isInserted()) return;  // nothing saved can point at it yet
    if (rel.usesLinkTable()) {
        if (parent_) {
            // Over a store, a list is complete when the full table was read or when completeAt
            // equals linkGeneration_. A value of 0 means never read, and an older generation means
            // the list is read again.
            ensureLinksLoaded(rel, nullptr);
        } else if (!linksLoaded_[linkIndex_.at(&rel)] && l.completeAt != linkGeneration_) {
            loadLinkTableOf(object, rel);
        }
    } else if (parent_) {
        if (!isFamilyLoaded(*rel.destination)) ensureFamilyLoaded(*rel.destination, nullptr);
    } else if (!isFamilyLoaded(*rel.destination) || !isFamilyLoaded(*object.entity_)) {
        // With both entities read in full every saved key is linked; otherwise ask the store for this object.
        if (l.completeAt != linkGeneration_) {
            loadToManyOf(object, rel);
        }
    }
}

// Tests much the same conditions as resolve but reads nothing, so it can be asked without causing
// a load. True means the list in memory may lack members that the store has.
bool ManagedObjectContext::isUnreadList(const ManagedObject& object, const RelationshipDescription& rel) const {
    // A child reads whole families from its parent; only a context over its own store reads lists one by one.
    if (!store_ || parent_ || !rel.toMany || object.isInserted()) return false;
    // Without slots made, no list of it was read.
    if (object.links_.made() && object.links_[rel.index].completeAt == linkGeneration_) return false;
    if (rel.usesLinkTable()) return !linksLoaded_[linkIndex_.at(&rel)];
    return !isFamilyLoaded(*rel.destination) || !isFamilyLoaded(*object.entity_);
}

// Tells whether this context took the object out of the member's list. It needs a snapshot entry
// for the relationship and a list that was read: in an unread list the object's absence proves
// nothing, so the answer there is false.
bool ManagedObjectContext::leftHere(const ManagedObject& member, const RelationshipDescription& rel,
                                    const ManagedObject& object) const {
    if (!member.snapshot_ || isUnreadList(member, rel)) return false;
    const auto& changed = member.snapshot_->links;
    if (std::none_of(changed.begin(), changed.end(), [&](const auto& entry) { return entry.first == rel.index; }))
        return false;
    const auto& list = member.links_[rel.index].many;
    return std::find(list.begin(), list.end(), &object) == list.end();
}

// A registered object of this context holding a row's values; transient attributes start at their defaults and
// to-one relationships are resolved on first use.
ManagedObjectPtr ManagedObjectContext::objectFromRow(SQLiteStore::Row& row) {
    // Moves the values out of the row, which must not be used for them again. The object is marked
    // as registered, but entering it in the registry and the entity list is left to the caller.
    ManagedObjectPtr object = makeObjectOf(*row.entity);
    object->context_ = this;
    object->entity_ = row.entity;
    object->primaryKey_ = row.primaryKey;
    object->values_ = std::move(row.values);
    for (const AttributeDescription* a : row.entity->attributes()) {
        if (a->transient) object->values_[a->index] = a->defaultValue;
    }
    object->links_.reset(row.entity->relationships().size());
    // The row's keys are indexed as the entity's relationships are, with 0 for no destination.
    // They are kept as pending keys, so making an object never reads its destinations.
    for (size_t i = 0; i < object->links_.size(); ++i) {
        if (row.toOneKeys[i]) object->links_[i].pendingKey = row.toOneKeys[i];
    }
    object->flags_ |= ManagedObject::kRegistered;
    return object;
}

// Turns one row into this context's object for it: the one held already, filled if it was a fault
// and the row carries values, or a new one. New and filled objects are added to fresh, and the
// caller must pass those to awakeFetched once links are settled. New objects go to the end of the
// entity list, so a caller that relies on its order sorts it afterwards.
ManagedObject* ManagedObjectContext::adoptRow(SQLiteStore::Row& row, std::vector<ManagedObject*>& fresh) {
    const EntityDescription& root = row.entity->rootEntity();
    auto& registry = byKey_[root.entityIndex()];
    if (ManagedObject* known = registry.find(row.primaryKey)) {
        if (known->isFault() && !row.values.empty()) {
            fillFault(*known, std::move(row.values), row.toOneKeys);
            fresh.push_back(known);
        }
        return known;
    }
    // A loaded entity's list counts as complete and ordered, so a row with an unknown key is not
    // let in. Callers must expect null here.
    if (loaded_[row.entity->entityIndex()]) return nullptr;
    ManagedObjectPtr object = objectFromRow(row);
    ManagedObject* raw = object.get();
    registry.emplace(row.primaryKey, raw);
    fresh.push_back(raw);
    objects_[row.entity->entityIndex()].push_back(std::move(object));
    return raw;
}

// Reads the rows whose keys have no object here yet, leaving out keys of 0 or below. It takes the
// store's mutex, so it is for contexts that have a store. Finding fewer rows than keys is not a
// failure: the caller looks each key up again and treats a missing one as gone.
bool ManagedObjectContext::loadObjectsWithKeys(const EntityDescription& root, const std::vector<int64_t>& keys,
                                               std::vector<ManagedObject*>& fresh, StoreError* error) {
    std::vector<int64_t> missing;
    for (int64_t k : keys) {
        if (k > 0 && !objectForKey(root, k)) missing.push_back(k);
    }
    if (missing.empty()) return true;
    StoreError failure;
    // Rows are buffered so that the objects are made after the mutex is released.
    std::vector<SQLiteStore::Row> rows;
    bool ok;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        ok = store_->readRowsWithKeys(
            root, missing, [&](SQLiteStore::Row& row) { rows.push_back(std::move(row)); }, &failure);
    }
    // Rows that arrived before a failure are adopted as well, and are in fresh even when the
    // result is false.
    for (SQLiteStore::Row& row : rows) adoptRow(row, fresh);
    if (!ok) {
        setError(error, failure);
        reportLoadFailure(failure);
        return false;
    }
    return true;
}

// Runs the fetch hook on objects just made or filled, with kAwakingFromFetch set for the length of
// each call. Call it once the objects are registered and linked, since a hook may follow
// relationships or start another load.
void ManagedObjectContext::awakeFetched(const std::vector<ManagedObject*>& fresh) {
    for (ManagedObject* o : fresh) {
        if (o->context_ != this) continue;
        o->flags_ |= ManagedObject::kAwakingFromFetch;
        o->awakeFromFetch();
        o->flags_ &= static_cast<uint16_t>(~ManagedObject::kAwakingFromFetch);
    }
}

// Settles a pending key for good, with null for a row that no longer exists. The search before
// adding keeps this object from appearing twice in the target's list, which may already hold it
// from a read of that side.
void ManagedObjectContext::linkPendingKey(ManagedObject& object, const RelationshipDescription& rel,
                                          ManagedObject* target) {
    ManagedObject::Link& l = object.links_[rel.index];
    l.pendingKey = 0;
    l.one = target;
    if (target && rel.inverse && rel.inverse->toMany) {
        auto& back = target->links_[rel.inverse->index].many;
        if (std::find(back.begin(), back.end(), &object) == back.end()) back.push_back(&object);
    }
}

// Links a single to-one key, reading one row if its object is not here. When the destination's
// family is loaded, no read is tried, because a key missing there has no row.
void ManagedObjectContext::resolvePendingKey(ManagedObject& object, const RelationshipDescription& rel) {
    int64_t key = object.links_[rel.index].pendingKey;
    const EntityDescription& root = rel.destination->rootEntity();
    std::vector<ManagedObject*> fresh;
    ManagedObject* target = objectForKey(root, key);
    if (!target && !isFamilyLoaded(*rel.destination)) {
        if (!loadObjectsWithKeys(root, {key}, fresh, nullptr)) return;  // stays pending; tried again later
        target = objectForKey(root, key);
    }
    // The load may have settled this relationship already. The key is compared with the copy taken
    // at the start, so that a newer state is not overwritten by the old target.
    if (object.links_[rel.index].pendingKey != key) return;  // settled meanwhile
    // A key whose row is gone (or of another kind) links nothing.
    linkPendingKey(object, rel, target && target->entity().isKindOfEntity(*rel.destination) ? target : nullptr);
    awakeFetched(fresh);
}

// Fills a to-many list that has no link table by asking for the rows whose inverse to-one column
// holds this object's key. Without such an inverse there is no column to ask, and nothing is done.
void ManagedObjectContext::loadToManyOf(ManagedObject& object, const RelationshipDescription& rel) {
    const RelationshipDescription* inverse = rel.inverse;
    if (!inverse || !inverse->isToOne()) return;
    std::vector<ManagedObject*> fresh;
    std::vector<ManagedObject*> found;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        StoreError failure;
        bool ok = store_->readRowsPointingTo(
            *inverse, object.primaryKey_,
            [&](SQLiteStore::Row& row) {
                if (ManagedObject* o = adoptRow(row, fresh)) found.push_back(o);
            },
            &failure);
        if (!ok) {
            reportLoadFailure(failure);
            awakeFetched(fresh);
            return;
        }
    }
    // The list is settled before the hooks run, so a hook that follows this relationship finds it
    // complete and does not start the same read again.
    settleToMany(object, rel, found);
    awakeFetched(fresh);
}

void ManagedObjectContext::settleToMany(ManagedObject& object, const RelationshipDescription& rel,
                                        const std::vector<ManagedObject*>& found) {
    const RelationshipDescription* inverse = rel.inverse;
    // The destinations whose saved key names this object, unless this context changed that (the object's
    // current state wins), first in key order; then those already in the list (unsaved additions).
    auto& list = object.links_[rel.index].many;
    std::unordered_set<ManagedObject*> present(list.begin(), list.end());
    std::vector<ManagedObject*> rebuilt;
    rebuilt.reserve(found.size() + list.size());
    std::unordered_set<ManagedObject*> taken;
    // For an object with key 7, suppose the store finds A and B, and the list already holds C, not
    // yet saved. A still has 7 pending, so it is linked. B was pointed at another object in this
    // context, so it is skipped. The result is A, C. A deleted destination is skipped too, and a
    // repeated one is added once.
    for (ManagedObject* d : found) {
        if (d->isDeleted() || !d->entity().isKindOfEntity(*rel.destination)) continue;
        ManagedObject::Link& back = d->links_[inverse->index];
        if (back.pendingKey == object.primaryKey_ && !back.one) {
            back.pendingKey = 0;
            back.one = &object;
        }
        if (back.one != &object) continue;
        if (taken.insert(d).second) rebuilt.push_back(d);
    }
    for (ManagedObject* d : list) {
        if (!taken.count(d)) rebuilt.push_back(d);
    }
    list = std::move(rebuilt);
    // Marks the list complete for the current generation, which keeps resolve from reading it
    // again.
    object.links_[rel.index].completeAt = linkGeneration_;
}

// Works in two reads: the destination keys from the link table, then the rows of those
// destinations not here yet. If either fails, completeAt is left as it was, so the next use of the
// list tries again.
void ManagedObjectContext::loadLinkTableOf(ManagedObject& object, const RelationshipDescription& rel) {
    const EntityDescription& destinationRoot = rel.destination->rootEntity();
    std::vector<int64_t> keys;
    std::vector<ManagedObject*> fresh;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        StoreError failure;
        if (!store_->readLinksOf(
                rel, object.primaryKey_, [&](int64_t k) { keys.push_back(k); }, &failure)) {
            reportLoadFailure(failure);
            return;
        }
    }
    if (!loadObjectsWithKeys(destinationRoot, keys, fresh, nullptr)) {
        awakeFetched(fresh);
        return;
    }
    settleLinkTable(object, rel, keys);
    awakeFetched(fresh);
}

// Merges the stored keys of a link table into the object's list and into the lists on the other
// side. The destinations must be loaded beforehand, as a key without an object is passed over. A
// caller settling many objects can pass inverseMembers, which replaces a linear search of each
// destination's list with a set lookup.
void ManagedObjectContext::settleLinkTable(ManagedObject& object, const RelationshipDescription& rel,
                                           const std::vector<int64_t>& keys, InverseListMembers* inverseMembers) {
    const EntityDescription& destinationRoot = rel.destination->rootEntity();
    ManagedObject::Link& l = object.links_[rel.index];
    bool changedHere = false;
    if (object.snapshot_) {
        for (const auto& entry : object.snapshot_->links) changedHere = changedHere || entry.first == rel.index;
    }
    if (l.completeAt != 0 && changedHere) {
        // Read before and changed here since: this context's list wins.
        l.completeAt = linkGeneration_;
        return;
    }
    std::vector<ManagedObject*> stored;
    std::unordered_set<ManagedObject*> storedSet;
    for (int64_t k : keys) {
        ManagedObject* d = objectForKey(destinationRoot, k);
        if (!d || d->isDeleted() || !d->entity().isKindOfEntity(*rel.destination)) continue;
        // The stored link still exists, but this context removed it from the other side, so it
        // must not come back through this one.
        if (rel.inverse && leftHere(*d, *rel.inverse, object)) continue;
        if (storedSet.insert(d).second) stored.push_back(d);
    }
    auto& list = l.many;
    std::vector<ManagedObject*> rebuilt = stored;
    if (l.completeAt == 0) {
        // First read: destinations met before (unsaved additions on the other side) stay, after the stored ones.
        for (ManagedObject* d : list) {
            if (!storedSet.count(d)) rebuilt.push_back(d);
        }
    } else if (rel.inverse) {
        // Read again after a merge: links removed elsewhere leave the other side too.
        for (ManagedObject* d : list) {
            // Say the list held A and B and the store now gives A and C. The new list is A, C;
            // this object is taken out of B's inverse list here and added to C's below, so both
            // sides agree.
            if (storedSet.count(d)) continue;
            auto& back = d->links_[rel.inverse->index].many;
            back.erase(std::remove(back.begin(), back.end(), &object), back.end());
        }
    }
    if (rel.inverse) {
        for (ManagedObject* d : stored) {
            auto& back = d->links_[rel.inverse->index].many;
            if (!inverseMembers) {
                if (std::find(back.begin(), back.end(), &object) == back.end()) back.push_back(&object);
                continue;
            }
            // The set is filled from the destination's list the first time that destination is
            // met. After that the set and the list grow together, so the set can answer for the
            // list.
            auto [members, first] = inverseMembers->try_emplace(d);
            if (first) members->second.insert(back.begin(), back.end());
            if (members->second.insert(&object).second) back.push_back(&object);
        }
    }
    list = std::move(rebuilt);
    l.completeAt = linkGeneration_;
}

// Puts an entity's list into stable order with as little work as its present state allows: nothing
// if it is sorted, one merge if it is two sorted runs, and a full sort otherwise. Keys 1, 4, 9
// followed by 2, 5 take the merge.
void ManagedObjectContext::sortEntityList(size_t entityIndex) {
    auto& list = objects_[entityIndex];
    auto before = [](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
        return stableBefore(a.get(), b.get(), a->primaryKey_, b->primaryKey_, a->temporaryNumber_, b->temporaryNumber_);
    };
    const auto unsorted = std::is_sorted_until(list.begin(), list.end(), before);
    if (unsorted == list.end()) return;
    // Objects added in their own order after those kept in order: the two runs are merged.
    if (std::is_sorted(unsorted, list.end(), before)) {
        std::inplace_merge(list.begin(), unsorted, list.end(), before);
        return;
    }
    // The objects' keys are read once into one array and sorted there (a stable sort of the objects themselves
    // reads two objects at every comparison, scattered in memory once 100,000 faults are made in a title order).
    struct Place {
        int64_t key;
        uint64_t temporary;
        // The object's index in the old list. It breaks ties in the comparison sort and tells
        // where to move the object from.
        uint32_t at;
    };
    std::vector<Place> places;
    places.reserve(list.size());
    bool allSaved = true;
    for (size_t i = 0; i < list.size(); ++i) {
        places.push_back({list[i]->primaryKey_, list[i]->temporaryNumber_, static_cast<uint32_t>(i)});
        allSaved = allSaved && list[i]->primaryKey_ > 0;
    }
    if (allSaved) {
        // Saved objects are ordered by their keys alone, as the faults an opening makes are.
        radixSortByKey(places);
    } else {
        std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
            if (stableBefore(nullptr, nullptr, a.key, b.key, a.temporary, b.temporary)) return true;
            if (stableBefore(nullptr, nullptr, b.key, a.key, b.temporary, a.temporary)) return false;
            return a.at < b.at;  // as the stable sort keeps equals
        });
    }
    std::vector<ManagedObjectPtr> sorted;
    // The objects are moved, so the old list holds empty pointers until it is replaced.
    sorted.reserve(list.size());
    for (const Place& p : places) sorted.push_back(std::move(list[p.at]));
    list = std::move(sorted);
}

// Takes ownership of faults made elsewhere and enters them in the registry and their entity lists.
// It leaves the lists in stable order but does not set loaded_ and runs no hooks.
void ManagedObjectContext::registerFaults(std::vector<MadeFault> faults) {
    if (faults.empty()) return;
    // Made in a sorted answer's order, the faults' keys are scattered: registered in key order, the registry's pages
    // and the entity lists are written one after another, and the lists (sorted before) need only a merge. The
    // objects themselves are not read on the way (scattered in memory in that order).
    struct Place {
        int64_t key;
        uint32_t at;
    };
    std::vector<Place> places;
    places.reserve(faults.size());
    bool positive = true;
    for (size_t i = 0; i < faults.size(); ++i) {
        places.push_back({faults[i].key, static_cast<uint32_t>(i)});
        positive = positive && faults[i].key > 0;
    }
    // The radix sort reads keys as unsigned, so one that is not positive sends the whole batch to
    // the comparison sort.
    if (positive)
        radixSortByKey(places);
    else
        std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.key < b.key; });
    // Each list's count of objects held before these.
    std::vector<std::pair<size_t, size_t>> heldBefore;  // entity index, count
    for (const Place& p : places) {
        MadeFault& made = faults[p.at];
        const size_t index = made.entity->entityIndex();
        auto& list = objects_[index];
        if (std::none_of(heldBefore.begin(), heldBefore.end(), [index](const auto& h) { return h.first == index; })) {
            heldBefore.emplace_back(index, list.size());
            // Room for the whole batch is reserved in the first list met, which is exact when the
            // faults are of one entity. Other lists grow as needed.
            if (heldBefore.size() == 1) list.reserve(list.size() + faults.size());
        }
        byKey_[made.entity->rootEntity().entityIndex()].emplace(made.key, made.object.get());
        list.push_back(std::move(made.object));
    }
    auto before = [](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
        return stableBefore(a.get(), b.get(), a->primaryKey_, b->primaryKey_, a->temporaryNumber_, b->temporaryNumber_);
    };
    for (const auto& [index, held] : heldBefore) {
        auto& list = objects_[index];
        // Faults were appended in key order, so comparing the first new one with the last one held
        // is enough. With 1, 4, 9 held, 12 and 15 need nothing, while 2 and 15 need a merge. An
        // unsaved insertion at the end of the held part also leads to a merge, because saved
        // objects come before it.
        if (held == 0 || !before(list[held], list[held - 1])) continue;
        const auto middle = list.begin() + static_cast<std::ptrdiff_t>(held);
        // The held part may be out of order itself: permanentKey gives an insertion a key without
        // moving it in its list. A merge needs two sorted runs, so such a list is sorted in full.
        if (std::is_sorted(list.begin(), middle, before))
            std::inplace_merge(list.begin(), middle, list.end(), before);
        else
            sortEntityList(index);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Fetching

void ManagedObjectContext::collect(const EntityDescription& entity, bool subentities,
                                   std::vector<ManagedObject*>& out) const {
    // Each list is in stable order already, so a sort is needed when more than one has objects.
    // Lists with keys 1, 4 and 2 are appended as 1, 4, 2 and sorted to 1, 2, 4. The sort covers
    // the whole of out, which callers pass in empty.
    size_t contributing = 0;
    for (const EntityDescription* e : entity.selfAndDescendants()) {
        // Leaving the loop here relies on selfAndDescendants naming the entity itself first.
        if (!subentities && e != &entity) break;
        const auto& list = objects_[e->entityIndex()];
        if (!list.empty()) ++contributing;
        for (const ManagedObjectPtr& o : list) {
            if (!o->isDeleted()) out.push_back(o.get());
        }
    }
    if (contributing > 1) {
        std::stable_sort(out.begin(), out.end(), [](const ManagedObject* a, const ManagedObject* b) {
            return stableBefore(a, b, a->primaryKey_, b->primaryKey_, a->temporaryNumber_, b->temporaryNumber_);
        });
    }
}

// Tells whether a key may be compared in SQL by its column. If the class of any entity in the
// family has its own entry for the key, the answer could differ from the stored value, so one such
// class is enough for false. Class lookups are cached per entity, and an entity without a known
// class uses the one of ManagedObject.
bool ManagedObjectContext::answersStoredValue(const EntityDescription& entity, std::string_view key) const {
    for (const EntityDescription* e : entity.selfAndDescendants()) {
        const ClassInfo* info = nullptr;
        if (!e->className().empty()) {
            const ClassInfo*& known = classOf_[e->entityIndex()];
            if (!known) known = classNamed(e->className());
            info = known;
        }
        if (!info) info = &ManagedObject::staticClassInfo();
        if (info->find(key)) return false;
    }
    return true;
}

bool ManagedObjectContext::fetchCandidates(const EntityDescription& entity, bool subentities,
                                           const Predicate* predicate, std::vector<ManagedObject*>& out,
                                           StoreError* error, bool* matched) {
    // Unless this is set to true below, out holds candidates and the caller must still evaluate
    // the predicate on each of them.
    if (matched) *matched = false;
    if (predicate && store_ && !parent_ && !isFamilyLoaded(entity)) {
        std::vector<const EntityDescription*> unread;
        size_t considered = 0;
        for (const EntityDescription* e : entity.selfAndDescendants()) {
            if (!subentities && e != &entity) break;
            ++considered;
            if (!loaded_[e->entityIndex()]) unread.push_back(e);
        }
        SQLiteStore::NarrowingRules rules = narrowingRules();
        bool narrowed = false, exact = false;
        std::vector<ManagedObject*> fresh;
        std::unordered_set<const ManagedObject*> read;
        {
            std::lock_guard<std::recursive_mutex> lock(store_->mutex());
            StoreError failure;
            bool ok = store_->readRowsNarrowedBy(
                unread, *predicate, rules, narrowed,
                [&](SQLiteStore::Row& row) {
                    if (ManagedObject* o = adoptRow(row, fresh)) read.insert(o);
                },
                &failure, &exact);
            if (!ok) {
                setError(error, failure);
                reportLoadFailure(failure);
                awakeFetched(fresh);
                return false;
            }
        }
        if (narrowed) {
            // Rows were appended to the lists as they arrived, and collect relies on each list
            // being in order.
            for (const EntityDescription* e : unread) sortEntityList(e->entityIndex());
            awakeFetched(fresh);
            collect(entity, subentities, out);
            // Nothing here differs from its stored row and SQL decided every term on every entity asked for: the
            // rows read are the matches, and the objects held here that were not read do not match.
            if (matched && exact && unread.size() == considered && !hasChanges()) {
                std::erase_if(out, [&](const ManagedObject* o) { return !read.count(o); });
                *matched = true;
            }
            return true;
        }
    }
    // Reached when the store could not narrow the read or was not asked. The whole family is
    // loaded even if subentities are not wanted; collect then leaves them out.
    if (!ensureFamilyLoaded(entity, error)) return false;
    collect(entity, subentities, out);
    return true;
}

// Tells the store which parts of a predicate SQL may decide without giving another answer than
// memory would. The callbacks keep a pointer to this context, so the rules must not outlive it.
SQLiteStore::NarrowingRules ManagedObjectContext::narrowingRules() const {
    SQLiteStore::NarrowingRules rules;
    rules.plainKey = [this](const EntityDescription& e, std::string_view key) { return answersStoredValue(e, key); };
    // A destination changed here (or deleted, or new) would answer otherwise than its stored row.
    rules.followToOne = !hasChanges();
    // Only an unchanged saved object of this context is its row: any other compares in memory.
    rules.savedObject = [this](const Value& value) -> std::optional<std::pair<const EntityDescription*, int64_t>> {
        // A null object or one of another class gives a null pointer here and so no key for SQL to
        // use.
        auto* object = dynamic_cast<const ManagedObject*>(value.object().get());
        if (!object || object->managedObjectContext() != this || object->savedKey() <= 0 || object->hasChanges())
            return std::nullopt;
        return std::make_pair(&object->entity(), object->savedKey());
    };
    return rules;
}

// Asks whether the store's rows could give another answer than this context for the entity or
// those derived from it. Changes to other entities do not count here.
bool ManagedObjectContext::hasChangesIn(const EntityDescription& entity) const {
    // Until a write behind is known stored, the store may not hold what this context counts as saved.
    if (writeBehind_ || !unwritten_.empty()) return true;
    for (const ManagedObject* o : inserted_) {
        if (o->entity().isKindOfEntity(entity)) return true;
    }
    for (const ManagedObject* o : changed_) {
        if (o->entity().isKindOfEntity(entity)) return true;
    }
    return false;
}

// A narrower question than hasChangesIn: updates to saved objects do not count, while insertions,
// deletions and objects without a saved key do. What remains false is a context whose set of
// objects agrees with the store's rows even if some values differ.
bool ManagedObjectContext::hasChangesBesidesUpdatesIn(const EntityDescription& entity) const {
    if (writeBehind_ || !unwritten_.empty()) return true;
    for (const ManagedObject* o : inserted_)
        if (o->entity().isKindOfEntity(entity)) return true;
    for (const ManagedObject* o : changed_)
        if (o->entity().isKindOfEntity(entity) && (o->isDeleted() || o->isInserted() || o->savedKey() <= 0))
            return true;
    return false;
}

// Lets SQL sort, and limit, the rows of a fetch. A true result with done false means this way does
// not apply and the caller goes on in memory; with done true, matches holds the final answer.
// False means the read failed and error is set.
bool ManagedObjectContext::fetchSortedInStore(const EntityDescription& entity, const FetchRequest& request,
                                              std::vector<ObjectPtr>& matches, bool& done, StoreError* error) {
    done = false;
    const auto& predicate = request.predicate();
    const auto& sort = request.sortDescriptors();
    size_t fetchLimit = request.fetchLimit();
    // Without a predicate, only a limit makes SQL's order worth more than reading the family in full.
    if (!store_ || parent_ || sort.empty() || (!predicate && fetchLimit == 0)) return true;
    if (isFamilyLoaded(entity) || hasChangesIn(entity)) return true;
    std::vector<const EntityDescription*> unread;
    size_t held = 0;
    for (const EntityDescription* e : entity.selfAndDescendants()) {
        if (!request.includesSubentities() && e != &entity) break;
        if (loaded_[e->entityIndex()]) continue;
        unread.push_back(e);
        held += objects_[e->entityIndex()].size();
    }
    if (unread.empty()) return true;
    SQLiteStore::NarrowingRules rules = narrowingRules();
    // Objects held here answer from memory, whatever their rows say: the rows read must reach past every row
    // they could displace from the first fetchLimit.
    size_t limit = fetchLimit > 0 ? fetchLimit + held : 0;
    SQLiteStore::SortedRead outcome;
    std::vector<ManagedObject*> ordered, fresh;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        StoreError failure;
        bool ok = store_->readRowsSorted(
            unread, predicate ? &*predicate : nullptr, sort, limit, rules, outcome,
            [&](SQLiteStore::Row& row) {
                if (ManagedObject* o = adoptRow(row, fresh)) ordered.push_back(o);
            },
            &failure);
        if (!ok) {
            setError(error, failure);
            reportLoadFailure(failure);
            awakeFetched(fresh);
            done = true;
            return false;
        }
    }
    // Rows may have been adopted even if the store did not sort them, so the lists are put in
    // order and the hooks run before the caller is sent to the in-memory way.
    for (const EntityDescription* e : unread) sortEntityList(e->entityIndex());
    awakeFetched(fresh);
    if (!outcome.sorted) return true;
    done = true;

    // The rows' objects that match, in SQL's order; then every other object held here that matches (those of
    // entities read in full, those whose rows did not pass or were past the limit).
    std::vector<ObjectPtr> inOrder, others;
    inOrder.reserve(ordered.size());
    std::unordered_set<const ManagedObject*> read(ordered.begin(), ordered.end());
    // The predicate is evaluated again in memory, since an object held here answers with its own
    // values and not with those of the row. One deleted by a hook is left out.
    for (ManagedObject* o : ordered) {
        if (o->isDeleted()) continue;
        ObjectPtr p = o->self();
        if (!predicate || predicate->evaluate(p)) inOrder.push_back(std::move(p));
    }
    std::vector<ManagedObject*> everything;
    collect(entity, request.includesSubentities(), everything);
    for (ManagedObject* o : everything) {
        if (read.count(o)) continue;
        ObjectPtr p = o->self();
        if (!predicate || predicate->evaluate(p)) others.push_back(std::move(p));
    }

    // SQL's order stands when nothing else matches and each neighbour pair is in the in-memory order, equal keys
    // in stable order.
    auto keyOf = [](const ObjectPtr& o, const SortDescriptor& d) {
        // An empty key or "self" sorts by the object itself.
        const std::string& key = d.key();
        return key.empty() || key == "self" ? Value(o) : o->valueForKeyPath(key);
    };
    // Checks neighbours alone, which is enough for a whole list. For sort keys a, b, b on primary
    // keys 3, 9, 4 the last pair is equal but 9 comes before 4, so SQL's order is refused. Each
    // object's sort keys are read once and handed on to the next comparison by the swap.
    auto inMemoryOrder = [&](const std::vector<ObjectPtr>& list) {
        std::vector<Value> previous(sort.size()), current(sort.size());
        for (size_t i = 0; i < list.size(); ++i) {
            for (size_t k = 0; k < sort.size(); ++k) current[k] = keyOf(list[i], sort[k]);
            if (i > 0) {
                int c = 0;
                for (size_t k = 0; k < sort.size() && c == 0; ++k) {
                    c = sort[k].compareValues(previous[k], current[k]);
                    if (!sort[k].ascending()) c = -c;
                }
                if (c > 0) return false;
                const auto* a = static_cast<const ManagedObject*>(list[i - 1].get());
                const auto* b = static_cast<const ManagedObject*>(list[i].get());
                if (c == 0 &&
                    !stableBefore(a, b, a->primaryKey_, b->primaryKey_, a->temporaryNumber_, b->temporaryNumber_)) {
                    return false;
                }
            }
            previous.swap(current);
        }
        return true;
    };
    if (outcome.limited || !others.empty() || !inMemoryOrder(inOrder)) {
        // Sorted in memory from the stable order, as a fetch without SQL sorts.
        std::move(others.begin(), others.end(), std::back_inserter(inOrder));
        std::stable_sort(inOrder.begin(), inOrder.end(), [](const ObjectPtr& x, const ObjectPtr& y) {
            const auto* a = static_cast<const ManagedObject*>(x.get());
            const auto* b = static_cast<const ManagedObject*>(y.get());
            return stableBefore(a, b, a->primaryKey_, b->primaryKey_, a->temporaryNumber_, b->temporaryNumber_);
        });
        sortObjects(inOrder, sort);
    }
    // The read asked for extra rows to cover the objects held, so the limit is applied again after
    // the final order is known.
    if (fetchLimit > 0 && inOrder.size() > fetchLimit) inOrder.resize(fetchLimit);
    matches = std::move(inOrder);
    return true;
}

// Answers a fetch in the first of three ways that applies: batched in the store, sorted in the
// store, or from candidates in memory. Each store way reports through done whether it gave the
// answer. A failure returns an empty result with the error set, so an empty result alone does not
// tell a failure from no matches.
std::vector<ManagedObjectPtr> ManagedObjectContext::executeFetchRequest(const FetchRequest& request,
                                                                        StoreError* error) {
    std::vector<ManagedObjectPtr> result;
    const EntityDescription* entity = model_->entity(request.entityName());
    if (!entity) {
        setError(error,
                 StoreError(StoreError::UnknownEntity, "Entity with name " + request.entityName() + " does not exist"));
        return result;
    }
    const auto& predicate = request.predicate();
    std::vector<ObjectPtr> matches;
    bool done = false;
    if (!fetchBatchedInStore(*entity, request, result, done, error)) return result;
    if (done) {
        prefetchFor(result, request);
        return result;
    }
    if (!fetchSortedInStore(*entity, request, matches, done, error)) return result;
    if (!done) {
        std::vector<ManagedObject*> candidates;
        bool matched = false;
        if (!fetchCandidates(*entity, request.includesSubentities(), predicate ? &*predicate : nullptr, candidates,
                             error, &matched)) {
            return result;
        }
        matches.reserve(candidates.size());
        // Candidates come in stable order, so without sort descriptors the first matches are the
        // answer and the loop can stop at the limit. With descriptors a later object may sort
        // first, so all matches are gathered and cut after sorting.
        bool limitNow = request.sortDescriptors().empty() && request.fetchLimit() > 0;
        for (ManagedObject* o : candidates) {
            ObjectPtr p = o->self();
            if (predicate && !matched && !predicate->evaluate(p)) continue;
            matches.push_back(std::move(p));
            if (limitNow && matches.size() >= request.fetchLimit()) break;
        }
        if (!request.sortDescriptors().empty()) sortObjects(matches, request.sortDescriptors());
        if (request.fetchLimit() > 0 && matches.size() > request.fetchLimit()) matches.resize(request.fetchLimit());
    }
    result.reserve(matches.size());
    for (ObjectPtr& p : matches) result.push_back(std::static_pointer_cast<ManagedObject>(std::move(p)));
    prefetchFor(result, request);
    return result;
}

// Counts without making objects where it can: by a row count when there is no predicate, by
// matching keys when there is one, and by evaluating candidates when neither applies. It returns 0
// on failure, so a caller that must tell this from an empty answer checks error.
size_t ManagedObjectContext::countForFetchRequest(const FetchRequest& request, StoreError* error) {
    const EntityDescription* entity = model_->entity(request.entityName());
    if (!entity) {
        setError(error,
                 StoreError(StoreError::UnknownEntity, "Entity with name " + request.entityName() + " does not exist"));
        return 0;
    }
    if (!request.predicate() && store_ && !parent_) {
        // Without a predicate the store counts the entities not read here; the objects held here correct it
        // for this context's unsaved insertions and deletions.
        std::vector<const EntityDescription*> unread;
        int64_t count = 0;
        for (const EntityDescription* e : entity->selfAndDescendants()) {
            if (!request.includesSubentities() && e != entity) break;
            bool read = loaded_[e->entityIndex()] != 0;
            if (!read) unread.push_back(e);
            // Suppose an unread entity has 100 rows, and this context holds 2 insertions and 1
            // deleted saved object for it. The loop gives 2 - 1 = 1, and the store's 100 makes
            // 101. An insertion that was deleted again changes nothing, and neither does an
            // unchanged object, whose row is in the store's count. For an entity read in full the
            // list alone is counted.
            for (const ManagedObjectPtr& o : objects_[e->entityIndex()]) {
                if (read) {
                    if (!o->isDeleted()) ++count;
                } else if (o->isInserted() != o->isDeleted()) {
                    if (o->isInserted()) {
                        ++count;
                    } else {
                        --count;
                    }
                }
            }
        }
        if (!unread.empty()) {
            std::lock_guard<std::recursive_mutex> lock(store_->mutex());
            std::optional<int64_t> stored = store_->countRows(unread, error);
            if (!stored) return 0;
            count += *stored;
        }
        // The corrections can outweigh the stored count, so the sum is held at 0 before it becomes
        // unsigned.
        size_t total = static_cast<size_t>(std::max<int64_t>(count, 0));
        if (request.fetchLimit() > 0) total = std::min(total, request.fetchLimit());
        return total;
    }
    if (request.predicate() && store_ && !parent_) {
        // Saved, unchanged objects are counted by the store's keys of the matching rows, without an object made
        // for each (a collection's 100,000 movies read to be counted).
        FetchRequest keysOnly(request.entityName(), request.predicate());
        // The request for keys carries no limit; it is applied to the number of keys afterwards.
        keysOnly.setIncludesSubentities(request.includesSubentities());
        std::vector<ManagedObjectID> keys;
        if (savedObjectIDs(keysOnly, keys))
            return request.fetchLimit() > 0 ? std::min(keys.size(), request.fetchLimit()) : keys.size();
    }
    const auto& predicate = request.predicate();
    std::vector<ManagedObject*> candidates;
    if (!fetchCandidates(*entity, request.includesSubentities(), predicate ? &*predicate : nullptr, candidates,
                         error)) {
        return 0;
    }
    size_t count = 0;
    for (ManagedObject* o : candidates) {
        if (!predicate || predicate->evaluate(o->self())) ++count;
    }
    if (request.fetchLimit() > 0) count = std::min(count, request.fetchLimit());
    return count;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::objectsOfEntity(std::string_view entityName, StoreError* error) {
    return executeFetchRequest(FetchRequest(std::string(entityName)), error);
}

// Finds the object for an ID, reading it if needed, and returns null when there is none. The ID's
// entity must belong to the very model object this context uses; an equal entity of another model
// is refused.
ManagedObjectPtr ManagedObjectContext::objectWithID(const ManagedObjectID& objectID) {
    const EntityDescription* entity = objectID.entity();
    if (!entity || entity->model() != model_.get()) return nullptr;
    if (objectID.isTemporaryID()) {
        // An unsaved object is not found by key, so the insertions are searched one by one. The
        // roots are compared as well as the numbers, so the ID may name a base entity of the
        // object.
        for (ManagedObject* o : inserted_) {
            if (o->temporaryNumber_ == objectID.temporaryNumber() &&
                &o->entity().rootEntity() == &entity->rootEntity()) {
                return o->as<ManagedObject>();
            }
        }
        return nullptr;
    }
    // An ID from another store is refused, since the same key there names a different object. The
    // check is skipped when either side has no identifier.
    if (!objectID.storeIdentifier().empty()) {
        std::string mine = storeIdentifier();
        if (!mine.empty() && objectID.storeIdentifier() != mine) return nullptr;
    }
    // Memory is tried first. A child then loads the whole family through its parent, while a
    // context over a store reads the one row, unless the family is loaded and the key is therefore
    // known to be missing.
    ManagedObject* o = objectForKey(entity->rootEntity(), objectID.primaryKey());
    if (!o && parent_) {
        ensureFamilyLoaded(*entity, nullptr);
        o = objectForKey(entity->rootEntity(), objectID.primaryKey());
    } else if (!o && store_ && !isFamilyLoaded(entity->rootEntity())) {
        std::vector<ManagedObject*> fresh;
        if (loadObjectsWithKeys(entity->rootEntity(), {objectID.primaryKey()}, fresh, nullptr)) {
            o = objectForKey(entity->rootEntity(), objectID.primaryKey());
        }
        awakeFetched(fresh);
    }
    if (!o || !o->entity().isKindOfEntity(*entity)) return nullptr;
    return o->as<ManagedObject>();
}

// Text that does not parse and an entity name unknown to the model both give null. The parsed
// number serves as the temporary number or as the primary key, depending on the kind of ID.
ManagedObjectPtr ManagedObjectContext::objectWithURI(std::string_view uri) {
    ManagedObjectID::Parts parts;
    if (!ManagedObjectID::parseURI(uri, parts)) return nullptr;
    const EntityDescription* entity = model_->entity(parts.entityName);
    if (!entity) return nullptr;
    if (parts.temporary) return objectWithID(ManagedObjectID(entity, 0, parts.number, {}));
    return objectWithID(ManagedObjectID(entity, static_cast<int64_t>(parts.number), 0, parts.storeIdentifier));
}

// ---------------------------------------------------------------------------------------------------------------
// Children: reading from the parent

int64_t ManagedObjectContext::permanentKey(ManagedObject& object) {
    // A key of 0 means none was given yet. The new key is registered at once, so that the object
    // can be found by the key a child holds. The object stays an insertion, but stableBefore now
    // orders it by key, and its list is not sorted again here.
    if (object.primaryKey_ == 0) {
        // A child names objects by primary key: an unsaved insertion gets its key now, the one its save will use.
        object.primaryKey_ = coordinator_->newPrimaryKey(object.entity());
        object.flags_ |= ManagedObject::kRegistered;
        byKey_[object.entity().rootEntity().entityIndex()].emplace(object.primaryKey_, &object);
    }
    return object.primaryKey_;
}

// Describes the object as its row would look if it were saved now, unsaved changes included. The
// values are copied, so the object keeps its own. Reading the row has an effect: the object and
// its to-one destinations get permanent keys if they had none.
SQLiteStore::Row ManagedObjectContext::rowAsSaved(ManagedObject& o, const EntityDescription& entity) {
    SQLiteStore::Row row;
    row.entity = &entity;
    row.primaryKey = permanentKey(o);
    row.values = o.values_;
    row.toOneKeys.assign(o.links_.size(), 0);
    for (const RelationshipDescription* r : entity.relationships()) {
        if (!r->isToOne()) continue;
        const ManagedObject::Link& l = o.links_[r->index];
        if (l.one) {
            // A deleted destination gives 0, as no row will remain to point at. A key not linked
            // yet is passed on as it is, without loading its object.
            row.toOneKeys[r->index] = l.one->isDeleted() ? 0 : permanentKey(*l.one);
        } else {
            row.toOneKeys[r->index] = l.pendingKey;
        }
    }
    return row;
}

void ManagedObjectContext::exportRows(const std::vector<const EntityDescription*>& entities,
                                      std::vector<SQLiteStore::Row>& rows) {
    // All loading is done before the lists are walked, because it adds objects to those same lists
    // and would upset a loop running over them.
    for (const EntityDescription* e : entities) ensureFamilyLoaded(*e, nullptr);
    for (const EntityDescription* e : entities) {
        for (const ManagedObjectPtr& p : objects_[e->entityIndex()]) {
            ManagedObject& o = *p;
            if (o.isDeleted()) continue;
            // A fault has no values of its own yet, so it is filled before they are copied into
            // the row.
            o.fireFault();
            rows.push_back(rowAsSaved(o, *e));
        }
    }
}

// Gives insertions their permanent keys ahead of the save. It does nothing in a child or without a
// store.
void ManagedObjectContext::assignKeysToInsertions() {
    if (!store_ || parent_) return;
    (void)tellWillSave();
    // The save keys its insertions in this order (writeToStore); keyed ones keep their keys there.
    for (ManagedObject* o : inserted_) {
        // An insertion deleted again will have no row, so no key is spent on it.
        if (!o->isDeleted()) (void)permanentKey(*o);
    }
}

// Takes over what another context holds for the given families, so that this one need not read the
// same rows from the store. An object held here with its values keeps them; unknown objects and
// faults take the other's. The other context's objects are read directly, without going through
// performAndWait, so the caller must see to it that nothing else uses either context meanwhile.
void ManagedObjectContext::adoptObjectsAsSavedBy(ManagedObjectContext& from,
                                                 const std::vector<const EntityDescription*>& families) {
    std::vector<ManagedObject*> fresh;
    for (const EntityDescription* family : families) {
        // With the other context's family complete, its rows go through loadFamily as if they had
        // been read, which marks the entities as loaded and links their keys.
        if (from.isFamilyLoaded(*family) && !isFamilyLoaded(*family)) {
            std::vector<SQLiteStore::Row> rows;
            for (const EntityDescription* e : family->selfAndDescendants()) {
                if (loaded_[e->entityIndex()]) continue;
                for (const ManagedObjectPtr& p : from.objects_[e->entityIndex()]) {
                    if (p->isDeleted()) continue;
                    p->fireFault();
                    rows.push_back(from.rowAsSaved(*p, *e));
                }
            }
            (void)loadFamily(*family, &rows, nullptr);
            continue;
        }
        // Part of a family: the objects `from` holds; the rest stay in the store, unchanged by its save, and are
        // read from there when asked for.
        for (const EntityDescription* e : family->selfAndDescendants()) {
            for (const ManagedObjectPtr& p : from.objects_[e->entityIndex()]) {
                if (p->isDeleted()) continue;
                p->fireFault();
                // Rows adopted here leave loaded_ unset. Their hooks wait until every family is
                // done, so that a hook finds the others' objects in place.
                SQLiteStore::Row row = from.rowAsSaved(*p, *e);
                (void)adoptRow(row, fresh);
            }
        }
    }
    awakeFetched(fresh);
}

// Gives a child the links as this context has them now, as pairs of source and destination keys.
// Links to or from deleted objects are left out, and unsaved objects get permanent keys so that
// they can be named.
void ManagedObjectContext::exportLinks(const RelationshipDescription& rel,
                                       std::vector<std::pair<int64_t, int64_t>>& pairs) {
    ensureLinksLoaded(rel, nullptr);
    for (const EntityDescription* e : rel.entity->selfAndDescendants()) {
        for (const ManagedObjectPtr& p : objects_[e->entityIndex()]) {
            if (p->isDeleted()) continue;
            for (ManagedObject* t : p->links_[rel.index].many) {
                if (!t->isDeleted()) pairs.emplace_back(permanentKey(*p), permanentKey(*t));
            }
        }
    }
}

// Returns the object for a key, reading it when it is not here. A key of 0 or below, a missing row
// and an object of another kind all give null.
ManagedObject* ManagedObjectContext::findOrLoad(const EntityDescription& entity, int64_t primaryKey) {
    if (primaryKey <= 0) return nullptr;
    const EntityDescription& root = entity.rootEntity();
    ManagedObject* o = objectForKey(root, primaryKey);
    // When the root's family is loaded, a key not found has no object, so no read is tried.
    if (!o && hasSource() && !isFamilyLoaded(root)) {
        if (parent_) {
            ensureFamilyLoaded(root, nullptr);
        } else {
            std::vector<ManagedObject*> fresh;
            if (loadObjectsWithKeys(root, {primaryKey}, fresh, nullptr)) awakeFetched(fresh);
        }
        o = objectForKey(root, primaryKey);
    }
    return o && o->entity().isKindOfEntity(entity) ? o : nullptr;
}

}  // namespace trovex::platform
