/*
 * Takes saved changes into a ManagedObjectContext along two paths. applyChildChanges replays a
 * child's save as unsaved edits of this context, through the ordinary change calls. mergeChanges
 * takes in another context's save as already saved state, writing values and links directly and
 * keeping edits this context made itself. When that save reached the store, readSavedState first
 * reads the rows again, and these replace the records in the notification. In both paths objects
 * exist and are registered under their keys before any link between them is set, and quiet_ stays
 * on throughout.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/Notification.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

// Changes arriving from elsewhere: a child's save taken in by its parent, another context's save merged in.

namespace trovex::platform {

// ---------------------------------------------------------------------------------------------------------------
// Saving into a parent

void ManagedObjectContext::applyChildChanges(const SavedChanges& changes) {
    // The child's changes become this context's unsaved changes; the user did not make them here.
    bool wasQuiet = quiet_;
    quiet_ = true;
    // Work is done in two passes. The first finds or creates every object, the second sets values
    // and links. If inserted A points to inserted B and B comes later in the records, B is already
    // registered when A's link is resolved.
    std::vector<std::pair<ManagedObject*, const SavedChanges::Record*>> touched;
    for (const SavedChanges::Record& r : changes.inserted()) {
        if (!r.state) continue;
        // An inserted record whose key is already known here is handled like an update, so no
        // second object is made for the same key.
        if (ManagedObject* existing = findOrLoad(*r.entity, r.primaryKey)) {
            touched.emplace_back(existing, &r);
            continue;
        }
        // Made here without awakeFromInsert: the child ran it.
        ManagedObjectPtr object = makeObjectOf(*r.entity);
        object->attach(this, r.entity);
        object->values_ = r.state->values;
        // Transient attributes are not taken from the child: a new object starts with the default,
        // and the second pass skips them, so an existing object keeps its own value.
        for (const AttributeDescription* a : r.entity->attributes()) {
            if (a->transient) object->values_[a->index] = a->defaultValue;
        }
        object->primaryKey_ = r.primaryKey;
        object->temporaryNumber_ = nextTemporaryNumber_++;
        object->flags_ |= ManagedObject::kInserted | ManagedObject::kRegistered;
        // Keys are looked up per root entity, because a whole inheritance family shares one key
        // space, while objects_ is kept per concrete entity. The raw pointers stored here and in
        // inserted_ point to the object that objects_ owns, so they are taken before the move
        // below.
        byKey_[r.entity->rootEntity().entityIndex()].emplace(r.primaryKey, object.get());
        inserted_.push_back(object.get());
        touched.emplace_back(object.get(), &r);
        objects_[r.entity->entityIndex()].push_back(std::move(object));
    }
    for (const SavedChanges::Record& r : changes.updated()) {
        if (!r.state) continue;
        if (ManagedObject* o = findOrLoad(*r.entity, r.primaryKey)) touched.emplace_back(o, &r);
    }
    for (auto& [o, r] : touched) {
        for (const AttributeDescription* a : o->entity().attributes()) {
            if (!a->transient) o->changeAttribute(*a, r->state->values[a->index], false);
        }
        for (const RelationshipDescription* rel : o->entity().relationships()) {
            if (!rel->isToOne()) continue;
            // Key 0 stands for no target. A key that findOrLoad cannot resolve also clears the
            // link.
            int64_t key = r->state->toOneKeys[rel->index];
            o->setOne(*rel, key ? findOrLoad(*rel->destination, key) : nullptr, false);
        }
        // Each entry holds the complete list for one relationship, not a difference, so
        // setRelatedObjects gets the full set of targets. Keys that lead to no object are left
        // out.
        for (const auto& [slot, keys] : r->state->links) {
            const RelationshipDescription& rel = *o->entity().relationships()[slot];
            std::vector<ManagedObject*> targets;
            for (int64_t k : keys) {
                if (ManagedObject* t = findOrLoad(*rel.destination, k)) targets.push_back(t);
            }
            o->setRelatedObjects(targets, rel);
        }
    }
    // Deletions come last, so deleteObject works on the links as the child left them and not on
    // those from before its save.
    for (const SavedChanges::Record& r : changes.deleted()) {
        if (ManagedObject* o = findOrLoad(*r.entity, r.primaryKey)) deleteObject(*o);
    }
    quiet_ = wasQuiet;
}

// ---------------------------------------------------------------------------------------------------------------
// Merging another context's save

std::shared_ptr<const SavedChanges> ManagedObjectContext::savedChangesIn(const Notification& notification) {
    // The name is checked before the payload is read, since "changes" only has this meaning in a
    // did-save notification. A null result makes the merge a no-op.
    if (notification.name != kManagedObjectContextDidSaveNotification) return nullptr;
    return notification.userInfo.objectForKey("changes").objectAs<SavedChanges>();
}

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const Notification& notification) {
    if (auto changes = savedChangesIn(notification)) mergeChanges(*changes);
}

// Both lists hold raw pointers, so an object has to be taken out of them before mergeChanges hands
// it to removeObjects. Its values and links are not touched.
void ManagedObjectContext::forgetChanges(ManagedObject& object) {
    inserted_.erase(std::remove(inserted_.begin(), inserted_.end(), &object), inserted_.end());
    changed_.erase(std::remove(changed_.begin(), changed_.end(), &object), changed_.end());
}

// Sets a to-one link by editing links_ on this object and on the inverse end, without recording an
// edit in inserted_, changed_ or the snapshot. That is what keeps merged links from being saved
// again as changes of this context.
void ManagedObjectContext::setOneQuietly(ManagedObject& object, const RelationshipDescription& rel,
                                         ManagedObject* target) {
    ManagedObject::Link& l = object.links_[rel.index];
    ManagedObject* old = l.one;
    // An unchanged target is not enough to stop: with no target before or after but pendingKey 7,
    // the method must go on so that the stale key is cleared. No change is announced in that case,
    // because old equals target.
    if (old == target && l.pendingKey == 0) return;
    if (const RelationshipDescription* inv = rel.inverse) {
        if (old) {
            ManagedObject::Link& back = old->links_[inv->index];
            if (inv->toMany) {
                back.many.erase(std::remove(back.many.begin(), back.many.end(), &object), back.many.end());
            } else if (back.one == &object) {
                back.one = nullptr;
                old->didChangeToOneRelationship(*inv);
            }
        }
        if (target) {
            ManagedObject::Link& back = target->links_[inv->index];
            if (inv->toMany) {
                if (std::find(back.many.begin(), back.many.end(), &object) == back.many.end()) {
                    back.many.push_back(&object);
                }
            } else {
                ManagedObject* former = back.one;
                back.one = &object;
                back.pendingKey = 0;
                if (former != &object) target->didChangeToOneRelationship(*inv);
            }
        }
    }
    l.one = target;
    l.pendingKey = 0;
    if (old != target) object.didChangeToOneRelationship(rel);
}

// Replaces a many-to-many list and mirrors it on the inverse lists. With A and B linked and keys
// for B and C, the object leaves the lists of A and B, joins those of B and C, and ends with B and
// C. Keys of objects not held here are dropped.
void ManagedObjectContext::replaceLinksQuietly(ManagedObject& object, const RelationshipDescription& rel,
                                               const std::vector<int64_t>& keys) {
    std::vector<ManagedObject*> targets;
    for (int64_t k : keys) {
        if (ManagedObject* t = objectForKey(rel.destination->rootEntity(), k)) targets.push_back(t);
    }
    auto& mine = object.links_[rel.index].many;
    if (const RelationshipDescription* inv = rel.inverse) {
        // The old targets are unlinked while the old list is still there to walk; it is
        // overwritten only at the end.
        for (ManagedObject* t : mine) {
            auto& back = t->links_[inv->index].many;
            back.erase(std::remove(back.begin(), back.end(), &object), back.end());
        }
        for (ManagedObject* t : targets) {
            auto& back = t->links_[inv->index].many;
            if (std::find(back.begin(), back.end(), &object) == back.end()) back.push_back(&object);
        }
    }
    mine = std::move(targets);
}

// Brings an object that is already here up to the saved state, without losing what this context
// changed. The record must have a state, which mergeChanges checks before queuing it.
void ManagedObjectContext::refreshObject(ManagedObject& o, const SavedChanges::Record& r) {
    // Values written here without a record: the next save validates them all.
    o.flags_ &= static_cast<uint16_t>(~ManagedObject::kValuesValidated);
    // Attributes: the saved value becomes the committed one; it replaces the current value unless this context
    // changed that key itself.
    for (const AttributeDescription* a : o.entity().attributes()) {
        if (a->transient) continue;
        const Value& saved = r.state->values[a->index];
        Value& now = o.values_[a->index];
        if (Value* committed = o.snapshot_ ? o.snapshot_->savedValue(a->index) : nullptr) {
            // An edit counts as ours if the current value differs from the committed one. With
            // committed 3, current 4 and saved 5, the committed value becomes 5 and 4 stays. With
            // committed 3 and current 3, both become 5 and the change is announced.
            bool mine = !(committed->type() == now.type() && committed->isEqual(now));
            *committed = saved;
            if (mine) continue;
        }
        if (now.type() == saved.type() && now.isEqual(saved)) continue;
        Value old = std::move(now);
        now = saved;
        o.notifyChange(a->name, old, now);
    }
    // For links, an entry in the snapshot is enough to count as changed here; the targets are not
    // compared. Such a relationship is skipped as a whole.
    auto changedLinkHere = [&](size_t index) {
        if (!o.snapshot_) return false;
        for (const auto& entry : o.snapshot_->links) {
            if (entry.first == index) return true;
        }
        return false;
    };
    for (const RelationshipDescription* rel : o.entity().relationships()) {
        if (!rel->isToOne() || changedLinkHere(rel->index)) continue;
        int64_t key = r.state->toOneKeys[rel->index];
        ManagedObject* target = key ? objectForKey(rel->destination->rootEntity(), key) : nullptr;
        setOneQuietly(o, *rel, target);
        // This must follow setOneQuietly, which resets pendingKey to 0. The key is kept only while
        // the destination's family is not loaded; once it is loaded, a missing object means there
        // is no target to wait for.
        if (key && !target && !isFamilyLoaded(*rel->destination)) o.links_[rel->index].pendingKey = key;
    }
    for (const auto& [slot, keys] : r.state->links) {
        const RelationshipDescription& rel = *o.entity().relationships()[slot];
        auto it = linkIndex_.find(&rel);
        // A list that this context has not read is left alone, since replacing it would fill in
        // one object's links while the table still counts as unread.
        if (it == linkIndex_.end() || !linksLoaded_[it->second] || changedLinkHere(slot)) continue;
        replaceLinksQuietly(o, rel, keys);
    }
}

// Appends to out one record per row the store returns for the given records, using their keys
// only. The values are therefore those in the store now, which may be newer than the ones in the
// notification.
void ManagedObjectContext::readSavedState(const std::vector<SavedChanges::Record>& records, bool inserted,
                                          std::vector<SavedChanges::Record>& out) {
    // Only what this context holds, or (for insertions) has read the entity of, is worth reading.
    std::unordered_map<size_t, std::vector<int64_t>> keysByRoot;
    for (const SavedChanges::Record& r : records) {
        const EntityDescription& root = r.entity->rootEntity();
        if (objectForKey(root, r.primaryKey) || (inserted && loaded_[r.entity->entityIndex()])) {
            keysByRoot[root.entityIndex()].push_back(r.primaryKey);
        }
    }
    if (keysByRoot.empty()) return;
    const auto& store = coordinator_->store();
    std::unordered_map<size_t, std::unordered_map<int64_t, size_t>> at;  // root -> key -> index in out
    {
        // Rows and link tables are read under one hold of the mutex, so a writer that takes the
        // same mutex cannot change the links between the two reads.
        std::lock_guard<std::recursive_mutex> lock(store->mutex());
        for (auto& [rootIndex, keys] : keysByRoot) {
            const EntityDescription& root = *model_->entities()[rootIndex];
            auto& index = at[rootIndex];
            StoreError failure;
            bool ok = store->readRowsWithKeys(
                root, keys,
                [&](SQLiteStore::Row& row) {
                    SavedChanges::Record r;
                    r.entity = row.entity;
                    r.primaryKey = row.primaryKey;
                    r.state = std::make_unique<SavedChanges::State>();
                    r.state->values = std::move(row.values);
                    r.state->toOneKeys = std::move(row.toOneKeys);
                    // The position is remembered instead of a pointer, because out may move its
                    // elements as it grows.
                    index[r.primaryKey] = out.size();
                    out.push_back(std::move(r));
                },
                &failure);
            // A failed read is reported and the other families are still read. Rows delivered
            // before the failure stay in out.
            if (!ok) reportLoadFailure(failure);
        }
        // The link tables this context has read, for the objects above.
        for (const auto& [rel, slot] : linkIndex_) {
            if (!linksLoaded_[slot]) continue;
            auto found = at.find(rel->entity->rootEntity().entityIndex());
            if (found == at.end()) continue;
            std::unordered_map<size_t, std::vector<int64_t>> lists;
            StoreError failure;
            bool ok = store->readLinks(
                *rel,
                [&](int64_t source, int64_t destination) {
                    auto it = found->second.find(source);
                    if (it != found->second.end()) lists[it->second].push_back(destination);
                },
                &failure);
            // After a failure no list is attached, so refreshObject leaves these links as they
            // are. An empty list would have cleared them.
            if (!ok) {
                reportLoadFailure(failure);
                continue;
            }
            for (const auto& [key, i] : found->second) {
                (void)key;
                SavedChanges::Record& r = out[i];
                // Keys are grouped by root, so the group can include sibling entities without this
                // relationship, for which rel->index would mean something else.
                if (!r.entity->isKindOfEntity(*rel->entity)) continue;
                auto list = lists.find(i);
                // An object without rows in the link table gets an empty list on purpose: this is
                // how links removed by the other context disappear here.
                r.state->links.emplace_back(rel->index,
                                            list == lists.end() ? std::vector<int64_t>() : std::move(list->second));
            }
        }
    }
}

void ManagedObjectContext::mergeChanges(const SavedChanges& changes) {
    // The model must be the very same instance, because the records carry its entity pointers and
    // are used with its entity, attribute and relationship indexes.
    if (changes.source() == this || &changes.model() != model_.get()) return;
    if (!changes.reachedStore() && changes.parent() == this) return;  // pushed here already
    bool wasQuiet = quiet_;
    quiet_ = true;
    // Lists read per object may have gained or lost members that this context does not hold.
    if (changes.reachedStore()) ++linkGeneration_;

    const std::vector<SavedChanges::Record>* insertedRecords = &changes.inserted();
    const std::vector<SavedChanges::Record>* updatedRecords = &changes.updated();
    std::vector<SavedChanges::Record> insertedState, updatedState;
    // Without a store to read, or when the save only went as far as a parent context, the states
    // carried by the records are used directly.
    if (changes.reachedStore() && coordinator_->store()) {
        readSavedState(changes.inserted(), true, insertedState);
        readSavedState(changes.updated(), false, updatedState);
        insertedRecords = &insertedState;
        updatedRecords = &updatedState;
    }

    std::vector<ManagedObject*> gone;
    for (const SavedChanges::Record& r : changes.deleted()) {
        ManagedObject* o = objectForKey(r.entity->rootEntity(), r.primaryKey);
        if (!o) continue;
        forgetChanges(*o);
        gone.push_back(o);
    }
    // Deleted objects go before anything is inserted or linked, so that the lookups below do not
    // link to them.
    removeObjects(gone);

    // Inserted objects of entities read here join; the others are read with their entity later.
    std::vector<ManagedObject*> fresh;
    std::vector<std::pair<ManagedObject*, const SavedChanges::Record*>> refresh;
    std::unordered_set<size_t> grown;
    for (const SavedChanges::Record& r : *insertedRecords) {
        if (!r.state) continue;
        const EntityDescription& root = r.entity->rootEntity();
        if (ManagedObject* o = objectForKey(root, r.primaryKey)) {
            refresh.emplace_back(o, &r);
            continue;
        }
        if (!loaded_[r.entity->entityIndex()]) continue;
        // The object is already saved elsewhere, so unlike in applyChildChanges it gets no
        // kInserted flag or temporary number and does not enter inserted_.
        ManagedObjectPtr object = makeObjectOf(*r.entity);
        object->context_ = this;
        object->entity_ = r.entity;
        object->primaryKey_ = r.primaryKey;
        object->values_ = r.state->values;
        for (const AttributeDescription* a : r.entity->attributes()) {
            if (a->transient) object->values_[a->index] = a->defaultValue;
        }
        object->links_.reset(r.entity->relationships().size());
        object->flags_ |= ManagedObject::kRegistered;
        byKey_[root.entityIndex()].emplace(r.primaryKey, object.get());
        fresh.push_back(object.get());
        grown.insert(r.entity->entityIndex());
        objects_[r.entity->entityIndex()].push_back(std::move(object));
    }
    for (const SavedChanges::Record& r : *updatedRecords) {
        if (!r.state) continue;
        if (ManagedObject* o = objectForKey(r.entity->rootEntity(), r.primaryKey)) refresh.emplace_back(o, &r);
    }
    // Each list that grew is sorted once, after all its additions. Sorting moves the owning
    // pointers, not the objects, so the pointers in fresh stay valid.
    for (size_t index : grown) sortEntityList(index);

    // Links of the new objects: to-one keys (kept pending when their destination is not read here) and the
    // link tables this context has read.
    std::unordered_map<ManagedObject*, const SavedChanges::Record*> recordOf;
    // fresh holds a subset of the inserted records in the same order, so one forward walk pairs
    // them. With records 4, 5, 6 and 5 already held here, fresh is 4, 6: record 5 matches nothing
    // and j waits at 6.
    for (size_t i = 0, j = 0; i < insertedRecords->size() && j < fresh.size(); ++i) {
        const SavedChanges::Record& r = (*insertedRecords)[i];
        if (fresh[j]->primaryKey_ == r.primaryKey && &fresh[j]->entity() == r.entity) recordOf[fresh[j++]] = &r;
    }
    for (ManagedObject* o : fresh) {
        const SavedChanges::Record& r = *recordOf[o];
        for (const RelationshipDescription* rel : o->entity().relationships()) {
            if (rel->isToOne()) {
                int64_t key = r.state->toOneKeys[rel->index];
                if (!key) continue;
                if (ManagedObject* target = objectForKey(rel->destination->rootEntity(), key)) {
                    if (rel->inverse && rel->inverse->toMany) {
                        // A new object is in no list yet: append it rather than search the target's list
                        // first, which would make merging a large import into a large list quadratic.
                        o->links_[rel->index].one = target;
                        target->links_[rel->inverse->index].many.push_back(o);
                    } else {
                        setOneQuietly(*o, *rel, target);
                    }
                } else if (!isFamilyLoaded(*rel->destination)) {
                    o->links_[rel->index].pendingKey = key;
                }
            }
        }
        for (const auto& [slot, keys] : r.state->links) {
            const RelationshipDescription& rel = *o->entity().relationships()[slot];
            auto it = linkIndex_.find(&rel);
            if (it != linkIndex_.end() && linksLoaded_[it->second]) replaceLinksQuietly(*o, rel, keys);
        }
    }
    // A fault takes the saved state as its row (it was read from the store just now), then links as a refresh.
    std::vector<ManagedObject*> filled;
    for (auto& [o, r] : refresh) {
        // Faults are filled before any refresh, so refreshObject compares against real values.
        // They are awakened only after all refreshes, when their links are set too.
        if (!o->isFault()) continue;
        fillFault(*o, r->state->values, r->state->toOneKeys);
        filled.push_back(o);
    }
    for (auto& [o, r] : refresh) refreshObject(*o, *r);
    awakeFetched(filled);

    for (ManagedObject* o : fresh) {
        // Awaking runs the object's own code, which can change the context, so membership is
        // checked again before each call.
        if (o->context_ != this) continue;
        o->flags_ |= ManagedObject::kAwakingFromFetch;
        o->awakeFromFetch();
        o->flags_ &= static_cast<uint16_t>(~ManagedObject::kAwakingFromFetch);
    }
    // The earlier value is restored instead of false, so a merge that runs inside another quiet
    // section does not end that section.
    quiet_ = wasQuiet;
}

}  // namespace trovex::platform
