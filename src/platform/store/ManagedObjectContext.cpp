#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_set>

#include "platform/Exception.h"
#include "platform/NamedOperations.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::platform {

namespace {

void setError(StoreError* error, StoreError value) {
    if (error) *error = std::move(value);
}

// Stable order of objects within a hierarchy: saved ones by primary key, then insertions in insertion order.
bool stableBefore(const ManagedObject* a, const ManagedObject* b, int64_t ka, int64_t kb, uint64_t ta, uint64_t tb) {
    bool sa = ka > 0, sb = kb > 0;
    if (sa != sb) return sa;
    return sa ? ka < kb : ta < tb;
}

}  // namespace

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model,
                                           std::shared_ptr<SQLiteStore> store)
    : model_(std::move(model)), store_(std::move(store)) {
    if (!model_ || !model_->isFinalized()) {
        throw Exception("InvalidModel", "A context needs a finalised model");
    }
    size_t n = model_->entities().size();
    objects_.resize(n);
    loaded_.assign(n, store_ ? 0 : 1);
    byKey_.resize(n);
    for (const EntityDescription* e : model_->entities()) {
        for (const auto& r : e->ownRelationships()) {
            if (!r->usesLinkTable()) continue;
            // A many-to-many pair shares one table and one loaded flag.
            const RelationshipDescription* key = r.get();
            if (r->inverse && linkIndex_.count(r->inverse)) {
                linkIndex_[key] = linkIndex_[r->inverse];
                continue;
            }
            linkIndex_[key] = linksLoaded_.size();
            linksLoaded_.push_back(store_ ? 0 : 1);
        }
    }
}

ManagedObjectContext::~ManagedObjectContext() { reset(); }

// ---------------------------------------------------------------------------------------------------------------
// Inserting and deleting

ManagedObjectPtr ManagedObjectContext::insertNewObject(std::string_view entityName, StoreError* error) {
    const EntityDescription* entity = model_->entity(entityName);
    if (!entity) {
        setError(error, StoreError(StoreError::UnknownEntity, "Entity with name " + std::string(entityName) +
                                                                  " does not exist"));
        return nullptr;
    }
    if (entity->isAbstract()) {
        setError(error, StoreError(StoreError::AbstractEntity, "Entity " + entity->name() + " is abstract"));
        return nullptr;
    }
    ManagedObjectPtr object;
    if (!entity->className().empty()) {
        object = std::dynamic_pointer_cast<ManagedObject>(makeObject(entity->className()));
    }
    if (!object) object = std::make_shared<ManagedObject>();
    object->attach(this, entity);
    for (const AttributeDescription* a : entity->attributes()) object->values_[a->index] = a->defaultValue;
    object->temporaryNumber_ = nextTemporaryNumber_++;
    object->flags_ |= ManagedObject::kInserted;
    objects_[entity->entityIndex()].push_back(object);
    inserted_.push_back(object.get());
    if (!suppressInsertHooks_) object->awakeFromInsert();
    return object;
}

void ManagedObjectContext::deleteObject(ManagedObject& object) {
    if (object.context_ != this || object.isDeleted()) return;
    ManagedObjectPtr keep = object.as<ManagedObject>();
    if (!object.isInserted() && !(object.flags_ & ManagedObject::kUpdated)) changed_.push_back(&object);
    object.flags_ |= ManagedObject::kDeleted;
    for (const RelationshipDescription* r : object.entity().relationships()) {
        std::vector<ManagedObject*> targets;
        if (r->toMany) {
            targets = object.relatedObjects(*r);
        } else if (ManagedObject* t = object.relatedObject(*r)) {
            targets.push_back(t);
        }
        if (targets.empty()) continue;
        switch (r->deleteRule) {
            case DeleteRule::Deny:
            case DeleteRule::NoAction:
                // Deny is judged at save; NoAction leaves the destinations pointing here.
                continue;
            case DeleteRule::Cascade:
                for (ManagedObject* t : targets) deleteObject(*t);
                break;
            case DeleteRule::Nullify:
                break;
        }
        // The deleted object leaves its destinations' inverses (and its own links empty, as its row goes).
        for (ManagedObject* t : targets) {
            if (r->toMany) {
                object.removeMany(*r, t, false);
            } else {
                object.setOne(*r, nullptr, false);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Loading

bool ManagedObjectContext::isFamilyLoaded(const EntityDescription& entity) const {
    for (const EntityDescription* e : entity.selfAndDescendants()) {
        if (!loaded_[e->entityIndex()]) return false;
    }
    return true;
}

ManagedObject* ManagedObjectContext::objectForKey(const EntityDescription& root, int64_t primaryKey) const {
    const auto& map = byKey_[root.entityIndex()];
    auto it = map.find(primaryKey);
    return it == map.end() ? nullptr : it->second;
}

void ManagedObjectContext::reportLoadFailure(const StoreError& error) {
    lastLoadError_ = error.message;
    std::fprintf(stderr, "Store read failed: %s\n", error.message.c_str());
}

bool ManagedObjectContext::ensureFamilyLoaded(const EntityDescription& entity, StoreError* error) {
    std::vector<const EntityDescription*> wanted;
    for (const EntityDescription* e : entity.selfAndDescendants()) {
        if (!loaded_[e->entityIndex()]) wanted.push_back(e);
    }
    if (wanted.empty()) return true;

    const EntityDescription& root = entity.rootEntity();
    auto& registry = byKey_[root.entityIndex()];
    std::vector<ManagedObject*> fresh;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        StoreError failure;
        bool ok = store_->readRows(
            wanted,
            [&](SQLiteStore::Row& row) {
                if (registry.count(row.primaryKey)) return;  // already here (saved from this context)
                ManagedObjectPtr object;
                if (!row.entity->className().empty()) {
                    object = std::dynamic_pointer_cast<ManagedObject>(makeObject(row.entity->className()));
                }
                if (!object) object = std::make_shared<ManagedObject>();
                object->context_ = this;
                object->entity_ = row.entity;
                object->primaryKey_ = row.primaryKey;
                object->values_ = std::move(row.values);
                for (const AttributeDescription* a : row.entity->attributes()) {
                    if (a->transient) object->values_[a->index] = a->defaultValue;
                }
                object->links_.resize(row.entity->relationships().size());
                for (size_t i = 0; i < object->links_.size(); ++i) object->links_[i].pendingKey = row.toOneKeys[i];
                object->flags_ |= ManagedObject::kRegistered;
                registry.emplace(row.primaryKey, object.get());
                fresh.push_back(object.get());
                objects_[row.entity->entityIndex()].push_back(std::move(object));
            },
            &failure);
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
            return false;
        }
    }
    for (const EntityDescription* e : wanted) {
        loaded_[e->entityIndex()] = 1;
        sortEntityList(e->entityIndex());
    }

    // Link to-one keys that now find their objects: those of the fresh objects, and those of objects read
    // earlier whose destinations were not loaded then.
    auto link = [&](ManagedObject& o, const RelationshipDescription& r) {
        ManagedObject::Link& l = o.links_[r.index];
        if (!l.pendingKey) return;
        ManagedObject* target = objectForKey(r.destination->rootEntity(), l.pendingKey);
        if (target && target->entity().isKindOfEntity(*r.destination)) {
            l.one = target;
            l.pendingKey = 0;
            if (r.inverse && r.inverse->toMany) target->links_[r.inverse->index].many.push_back(&o);
        } else if (isFamilyLoaded(*r.destination)) {
            l.pendingKey = 0;  // the row it named is gone
        }
    };
    std::sort(fresh.begin(), fresh.end(),
              [](const ManagedObject* a, const ManagedObject* b) { return a->primaryKey_ < b->primaryKey_; });
    std::unordered_set<const EntityDescription*> wantedSet(wanted.begin(), wanted.end());
    for (ManagedObject* o : fresh) {
        for (const RelationshipDescription* r : o->entity().relationships()) {
            if (r->isToOne()) link(*o, *r);
        }
    }
    for (const EntityDescription* e : model_->entities()) {
        if (!loaded_[e->entityIndex()] || wantedSet.count(e)) continue;
        for (const RelationshipDescription* r : e->relationships()) {
            if (!r->isToOne()) continue;
            bool touches = false;
            for (const EntityDescription* w : wanted) touches = touches || w->isKindOfEntity(*r->destination);
            if (!touches) continue;
            for (const ManagedObjectPtr& o : objects_[e->entityIndex()]) link(*o, *r);
        }
    }

    // The hooks run last, when every object of the scan is in place.
    for (ManagedObject* o : fresh) {
        if (o->context_ != this) continue;
        o->flags_ |= ManagedObject::kAwakingFromFetch;
        o->awakeFromFetch();
        o->flags_ &= static_cast<uint8_t>(~ManagedObject::kAwakingFromFetch);
    }
    return true;
}

bool ManagedObjectContext::ensureLinksLoaded(const RelationshipDescription& rel, StoreError* error) {
    auto it = linkIndex_.find(&rel);
    if (it == linkIndex_.end() || linksLoaded_[it->second]) return true;
    if (!ensureFamilyLoaded(*rel.entity, error) || !ensureFamilyLoaded(*rel.destination, error)) return false;
    if (linksLoaded_[it->second]) return true;  // loaded by a hook meanwhile
    const EntityDescription& sourceRoot = rel.entity->rootEntity();
    const EntityDescription& destinationRoot = rel.destination->rootEntity();
    std::vector<std::pair<ManagedObject*, ManagedObject*>> pairs;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        StoreError failure;
        bool ok = store_->readLinks(
            rel,
            [&](int64_t sourceKey, int64_t destinationKey) {
                ManagedObject* s = objectForKey(sourceRoot, sourceKey);
                ManagedObject* d = objectForKey(destinationRoot, destinationKey);
                if (s && d && s->entity().isKindOfEntity(*rel.entity) && d->entity().isKindOfEntity(*rel.destination)) {
                    pairs.emplace_back(s, d);
                }
            },
            &failure);
        if (!ok) {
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
        if (rel.inverse) d->links_[rel.inverse->index].many.push_back(s);
    }
    return true;
}

void ManagedObjectContext::resolve(ManagedObject& object, const RelationshipDescription& rel) {
    if (!store_) return;
    ManagedObject::Link& l = object.links_[rel.index];
    if (rel.isToOne()) {
        if (l.pendingKey) ensureFamilyLoaded(*rel.destination, nullptr);
        return;
    }
    if (object.isInserted()) return;  // nothing saved can point at it yet
    if (rel.usesLinkTable()) {
        ensureLinksLoaded(rel, nullptr);
    } else if (!isFamilyLoaded(*rel.destination)) {
        ensureFamilyLoaded(*rel.destination, nullptr);
    }
}

void ManagedObjectContext::sortEntityList(size_t entityIndex) {
    auto& list = objects_[entityIndex];
    auto before = [](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
        return stableBefore(a.get(), b.get(), a->primaryKey_, b->primaryKey_, a->temporaryNumber_, b->temporaryNumber_);
    };
    if (!std::is_sorted(list.begin(), list.end(), before)) std::stable_sort(list.begin(), list.end(), before);
}

// ---------------------------------------------------------------------------------------------------------------
// Fetching

void ManagedObjectContext::collect(const EntityDescription& entity, bool subentities,
                                   std::vector<ManagedObject*>& out) const {
    size_t contributing = 0;
    for (const EntityDescription* e : entity.selfAndDescendants()) {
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

std::vector<ManagedObjectPtr> ManagedObjectContext::executeFetchRequest(const FetchRequest& request,
                                                                        StoreError* error) {
    std::vector<ManagedObjectPtr> result;
    const EntityDescription* entity = model_->entity(request.entityName());
    if (!entity) {
        setError(error, StoreError(StoreError::UnknownEntity,
                                   "Entity with name " + request.entityName() + " does not exist"));
        return result;
    }
    if (!ensureFamilyLoaded(*entity, error)) return result;
    std::vector<ManagedObject*> candidates;
    collect(*entity, request.includesSubentities(), candidates);

    std::vector<ObjectPtr> matches;
    matches.reserve(candidates.size());
    const auto& predicate = request.predicate();
    bool limitNow = request.sortDescriptors().empty() && request.fetchLimit() > 0;
    for (ManagedObject* o : candidates) {
        ObjectPtr p = o->self();
        if (predicate && !predicate->evaluate(p)) continue;
        matches.push_back(std::move(p));
        if (limitNow && matches.size() >= request.fetchLimit()) break;
    }
    if (!request.sortDescriptors().empty()) sortObjects(matches, request.sortDescriptors());
    if (request.fetchLimit() > 0 && matches.size() > request.fetchLimit()) matches.resize(request.fetchLimit());
    result.reserve(matches.size());
    for (ObjectPtr& p : matches) result.push_back(std::static_pointer_cast<ManagedObject>(std::move(p)));
    return result;
}

size_t ManagedObjectContext::countForFetchRequest(const FetchRequest& request, StoreError* error) {
    const EntityDescription* entity = model_->entity(request.entityName());
    if (!entity) {
        setError(error, StoreError(StoreError::UnknownEntity,
                                   "Entity with name " + request.entityName() + " does not exist"));
        return 0;
    }
    if (!ensureFamilyLoaded(*entity, error)) return 0;
    std::vector<ManagedObject*> candidates;
    collect(*entity, request.includesSubentities(), candidates);
    size_t count = 0;
    const auto& predicate = request.predicate();
    for (ManagedObject* o : candidates) {
        if (!predicate || predicate->evaluate(o->self())) ++count;
    }
    if (request.fetchLimit() > 0) count = std::min(count, request.fetchLimit());
    return count;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::objectsOfEntity(std::string_view entityName, StoreError* error) {
    return executeFetchRequest(FetchRequest(std::string(entityName)), error);
}

ManagedObjectPtr ManagedObjectContext::objectWithID(const ManagedObjectID& objectID) {
    const EntityDescription* entity = objectID.entity();
    if (!entity || entity->model() != model_.get()) return nullptr;
    if (objectID.isTemporaryID()) {
        for (ManagedObject* o : inserted_) {
            if (o->temporaryNumber_ == objectID.temporaryNumber() && &o->entity().rootEntity() == &entity->rootEntity()) {
                return o->as<ManagedObject>();
            }
        }
        return nullptr;
    }
    if (store_ && !objectID.storeIdentifier().empty() && objectID.storeIdentifier() != store_->identifier()) {
        return nullptr;
    }
    ManagedObject* o = objectForKey(entity->rootEntity(), objectID.primaryKey());
    if (!o && store_) {
        ensureFamilyLoaded(*entity, nullptr);
        o = objectForKey(entity->rootEntity(), objectID.primaryKey());
    }
    if (!o || !o->entity().isKindOfEntity(*entity)) return nullptr;
    return o->as<ManagedObject>();
}

ManagedObjectPtr ManagedObjectContext::objectWithURI(std::string_view uri) {
    ManagedObjectID::Parts parts;
    if (!ManagedObjectID::parseURI(uri, parts)) return nullptr;
    const EntityDescription* entity = model_->entity(parts.entityName);
    if (!entity) return nullptr;
    if (parts.temporary) return objectWithID(ManagedObjectID(entity, 0, parts.number, {}));
    return objectWithID(ManagedObjectID(entity, static_cast<int64_t>(parts.number), 0, parts.storeIdentifier));
}

// ---------------------------------------------------------------------------------------------------------------
// Changes

void ManagedObjectContext::objectDidChange(ManagedObject& object) { changed_.push_back(&object); }

bool ManagedObjectContext::hasChanges() const { return !inserted_.empty() || !changed_.empty(); }

std::vector<ManagedObjectPtr> ManagedObjectContext::insertedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (ManagedObject* o : inserted_) {
        if (!o->isDeleted()) out.push_back(o->as<ManagedObject>());
    }
    return out;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (ManagedObject* o : changed_) {
        if (o->isUpdated()) out.push_back(o->as<ManagedObject>());
    }
    return out;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (ManagedObject* o : changed_) {
        if (o->isDeleted()) out.push_back(o->as<ManagedObject>());
    }
    return out;
}

size_t ManagedObjectContext::registeredObjectCount() const {
    size_t n = 0;
    for (const auto& list : objects_) n += list.size();
    return n;
}

bool ManagedObjectContext::save(StoreError* error) {
    if (!hasChanges()) return true;

    // willSave for every object with changes, including objects that earlier willSave calls changed.
    std::vector<ManagedObjectPtr> told;
    for (bool more = true; more;) {
        more = false;
        std::vector<ManagedObject*> pending;
        for (ManagedObject* o : inserted_) {
            if (!(o->flags_ & ManagedObject::kToldWillSave) && !o->isDeleted()) pending.push_back(o);
        }
        for (ManagedObject* o : changed_) {
            if (!(o->flags_ & ManagedObject::kToldWillSave)) pending.push_back(o);
        }
        for (ManagedObject* o : pending) {
            o->flags_ |= ManagedObject::kToldWillSave;
            told.push_back(o->as<ManagedObject>());
            o->willSave();
            more = true;
        }
    }
    for (const ManagedObjectPtr& o : told) o->flags_ &= static_cast<uint8_t>(~ManagedObject::kToldWillSave);
    told.clear();

    std::vector<ManagedObject*> inserts, updates, deletes;
    for (ManagedObject* o : inserted_) {
        if (!o->isDeleted()) inserts.push_back(o);
    }
    for (ManagedObject* o : changed_) {
        if (o->isDeleted()) {
            deletes.push_back(o);
        } else if (o->isUpdated()) {
            updates.push_back(o);
        }
    }
    for (ManagedObject* o : deletes) {
        if (!o->validateForDelete(error)) return false;
    }

    if (store_) {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        if (!store_->beginTransaction(error)) return false;
        for (ManagedObject* o : inserts) o->primaryKey_ = store_->newPrimaryKey(o->entity());
        std::vector<int64_t> keys;
        auto toOneKeysOf = [&keys](const ManagedObject& o) -> const std::vector<int64_t>& {
            keys.assign(o.links_.size(), 0);
            for (const RelationshipDescription* r : o.entity().relationships()) {
                if (r->toMany) continue;
                const ManagedObject::Link& l = o.links_[r->index];
                if (l.one) {
                    keys[r->index] = l.one->isDeleted() ? 0 : l.one->primaryKey_;
                } else {
                    keys[r->index] = l.pendingKey;
                }
            }
            return keys;
        };
        auto writeLinks = [&](ManagedObject& o, bool all) -> bool {
            for (const RelationshipDescription* r : o.entity().relationships()) {
                if (!r->usesLinkTable() || !SQLiteStore::ownsLinkTable(*r)) continue;
                bool changed = all;
                if (!changed && o.snapshot_) {
                    for (const auto& entry : o.snapshot_->links) changed = changed || entry.first == r->index;
                }
                if (!changed) continue;
                std::vector<int64_t> linked;
                for (ManagedObject* t : o.links_[r->index].many) {
                    if (!t->isDeleted()) linked.push_back(t->primaryKey_);
                }
                if (all && linked.empty()) continue;
                if (!store_->replaceLinks(*r, o.primaryKey_, linked, error)) return false;
            }
            return true;
        };
        bool ok = true;
        for (ManagedObject* o : inserts) {
            ok = ok && store_->insertRow(o->entity(), o->primaryKey_, o->values_, toOneKeysOf(*o), error);
        }
        for (ManagedObject* o : updates) {
            ok = ok && store_->updateRow(o->entity(), o->primaryKey_, o->values_, toOneKeysOf(*o), error);
        }
        for (ManagedObject* o : inserts) ok = ok && writeLinks(*o, true);
        for (ManagedObject* o : updates) ok = ok && writeLinks(*o, false);
        for (ManagedObject* o : deletes) {
            if (o->isInserted()) continue;
            ok = ok && store_->deleteLinksOf(o->entity(), o->primaryKey_, error) &&
                 store_->deleteRow(o->entity(), o->primaryKey_, error);
        }
        ok = ok && store_->commitTransaction(error);
        if (!ok) {
            store_->rollbackTransaction();
            for (ManagedObject* o : inserts) o->primaryKey_ = 0;
            return false;
        }
    } else {
        for (ManagedObject* o : inserts) o->primaryKey_ = nextMemoryKey_++;
    }

    // The store holds the changes: make them the saved state.
    for (ManagedObject* o : inserts) {
        auto& registry = byKey_[o->entity().rootEntity().entityIndex()];
        if (registry.empty()) registry.reserve(inserts.size());
    }
    for (ManagedObject* o : inserts) {
        o->flags_ &= static_cast<uint8_t>(~ManagedObject::kInserted);
        o->flags_ |= ManagedObject::kRegistered;
        byKey_[o->entity().rootEntity().entityIndex()].emplace(o->primaryKey_, o);
    }
    for (ManagedObject* o : updates) {
        o->flags_ &= static_cast<uint8_t>(~ManagedObject::kUpdated);
        o->snapshot_.reset();
    }
    std::vector<ManagedObject*> gone = deletes;
    for (ManagedObject* o : inserted_) {
        if (o->isDeleted() && std::find(gone.begin(), gone.end(), o) == gone.end()) gone.push_back(o);
    }
    std::vector<ManagedObjectPtr> keep;
    for (ManagedObject* o : inserts) keep.push_back(o->as<ManagedObject>());
    for (ManagedObject* o : updates) keep.push_back(o->as<ManagedObject>());
    inserted_.clear();
    changed_.clear();
    removeObjects(gone);
    for (auto& o : keep) o->didSave();
    return true;
}

void ManagedObjectContext::clearIncomingWithoutInverse(ManagedObject& object) {
    for (const EntityDescription* e : model_->entities()) {
        for (const auto& r : e->ownRelationships()) {
            if (r->inverse || !object.entity().isKindOfEntity(*r->destination)) continue;
            for (const EntityDescription* holder : e->selfAndDescendants()) {
                for (const ManagedObjectPtr& p : objects_[holder->entityIndex()]) {
                    ManagedObject::Link& l = p->links_[r->index];
                    if (l.one == &object) l.one = nullptr;
                    if (!l.many.empty()) l.many.erase(std::remove(l.many.begin(), l.many.end(), &object), l.many.end());
                }
            }
        }
    }
}

void ManagedObjectContext::removeObjects(const std::vector<ManagedObject*>& objects) {
    if (objects.empty()) return;
    std::vector<ManagedObjectPtr> keep;
    std::unordered_set<ManagedObject*> set(objects.begin(), objects.end());
    std::unordered_set<size_t> entities;
    for (ManagedObject* o : objects) {
        keep.push_back(o->as<ManagedObject>());
        entities.insert(o->entity().entityIndex());
        // Whatever still points here (NoAction, Deny after a refused check) lets go.
        for (const RelationshipDescription* r : o->entity().relationships()) {
            if (!r->inverse) continue;
            ManagedObject::Link& l = o->links_[r->index];
            std::vector<ManagedObject*> targets = l.many;
            if (l.one) targets.push_back(l.one);
            for (ManagedObject* t : targets) {
                ManagedObject::Link& back = t->links_[r->inverse->index];
                if (back.one == o) back.one = nullptr;
                back.many.erase(std::remove(back.many.begin(), back.many.end(), o), back.many.end());
            }
        }
        clearIncomingWithoutInverse(*o);
        if (o->flags_ & ManagedObject::kRegistered) byKey_[o->entity().rootEntity().entityIndex()].erase(o->primaryKey_);
    }
    for (size_t index : entities) {
        auto& list = objects_[index];
        list.erase(std::remove_if(list.begin(), list.end(), [&](const ManagedObjectPtr& p) { return set.count(p.get()) != 0; }),
                   list.end());
    }
    for (ManagedObject* o : objects) o->detach();
}

void ManagedObjectContext::rollback() {
    for (ManagedObject* o : changed_) {
        if (o->snapshot_) {
            if (!o->snapshot_->values.empty()) o->values_ = std::move(o->snapshot_->values);
            for (auto& [index, link] : o->snapshot_->links) o->links_[index] = std::move(link);
            o->snapshot_.reset();
        }
        o->flags_ &= static_cast<uint8_t>(~(ManagedObject::kUpdated | ManagedObject::kDeleted));
    }
    std::vector<ManagedObject*> gone = inserted_;
    inserted_.clear();
    changed_.clear();
    removeObjects(gone);
}

void ManagedObjectContext::reset() {
    std::vector<ManagedObjectPtr> all;
    for (auto& list : objects_) {
        for (auto& p : list) all.push_back(std::move(p));
        list.clear();
    }
    for (auto& p : all) p->detach();
    for (auto& map : byKey_) map.clear();
    inserted_.clear();
    changed_.clear();
    std::fill(loaded_.begin(), loaded_.end(), store_ ? 0 : 1);
    std::fill(linksLoaded_.begin(), linksLoaded_.end(), store_ ? 0 : 1);
}

}  // namespace trovex::platform
