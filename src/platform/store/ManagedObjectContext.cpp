#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include "platform/Exception.h"
#include "platform/MainQueue.h"
#include "platform/NamedOperations.h"
#include "platform/Notification.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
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

// The thread of a private-queue context and the work queued for it.
struct ManagedObjectContext::WorkQueue {
    // Shared with the thread: a context whose last reference goes with a task it ran is destroyed on its own
    // thread, and that thread must still find its queue when the task returns.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread thread;
    std::thread::id id;

    WorkQueue() {
        thread = std::thread([s = shared] { run(*s); });
        id = thread.get_id();
    }

    static void run(Shared& s) {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(s.mutex);
                s.wake.wait(lock, [&s] { return s.stopping || !s.tasks.empty(); });
                if (s.tasks.empty()) return;
                task = std::move(s.tasks.front());
                s.tasks.pop_front();
            }
            try {
                task();
            } catch (const std::exception& e) {
                // Nobody waits for an asynchronous task: say what went wrong.
                std::fprintf(stderr, "Context task failed: %s\n", e.what());
            }
        }
    }

    void post(std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->tasks.push_back(std::move(fn));
        }
        shared->wake.notify_all();
    }

    // Runs what is queued, then ends the thread.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->stopping = true;
        }
        shared->wake.notify_all();
        if (std::this_thread::get_id() == id) {
            thread.detach();
        } else if (thread.joinable()) {
            thread.join();
        }
    }
};

namespace {
std::atomic<uint64_t> nextContextSerial{1};
}

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                           ConcurrencyType type)
    : coordinator_(std::move(coordinator)), type_(type) {
    if (!coordinator_) throw Exception("InvalidModel", "A context needs a coordinator");
    model_ = coordinator_->sharedModel();
    store_ = coordinator_->store();
    setUp();
}

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<ManagedObjectContext> parent, ConcurrencyType type)
    : parent_(std::move(parent)), type_(type) {
    if (!parent_) throw Exception("InvalidModel", "A child context needs a parent");
    coordinator_ = parent_->coordinator_;
    model_ = parent_->model_;
    setUp();
}

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model,
                                           std::shared_ptr<SQLiteStore> store)
    : model_(std::move(model)), store_(std::move(store)) {
    if (!model_ || !model_->isFinalized()) {
        throw Exception("InvalidModel", "A context needs a finalised model");
    }
    coordinator_ = std::make_shared<PersistentStoreCoordinator>(model_);
    if (store_) coordinator_->setStore(store_);
    setUp();
}

void ManagedObjectContext::setUp() {
    serial_ = nextContextSerial++;
    if (type_ == ConcurrencyType::PrivateQueue) queue_ = std::make_unique<WorkQueue>();
    size_t n = model_->entities().size();
    objects_.resize(n);
    classOf_.assign(n, nullptr);
    loaded_.assign(n, hasSource() ? 0 : 1);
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
            linksLoaded_.push_back(hasSource() ? 0 : 1);
        }
    }
}

ManagedObjectContext::~ManagedObjectContext() {
    if (queue_) queue_->stop();
    if (undoManager_) undoManager_->removeAllActionsWithTarget(this);
    reset();
}

std::string ManagedObjectContext::storeIdentifier() const {
    const auto& store = coordinator_->store();
    return store ? store->identifier() : std::string();
}

void ManagedObjectContext::perform(std::function<void()> fn) {
    switch (type_) {
        case ConcurrencyType::PrivateQueue: queue_->post(std::move(fn)); return;
        case ConcurrencyType::MainQueue: MainQueue::async(std::move(fn)); return;
        case ConcurrencyType::Confinement: fn(); return;
    }
}

void ManagedObjectContext::performAndWait(const std::function<void()>& fn) {
    switch (type_) {
        case ConcurrencyType::MainQueue: MainQueue::sync(fn); return;
        case ConcurrencyType::Confinement: fn(); return;
        case ConcurrencyType::PrivateQueue: break;
    }
    if (std::this_thread::get_id() == queue_->id) {
        fn();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    queue_->post([&] {
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}

UndoManager* ManagedObjectContext::registeringUndoManager() const {
    if (!undoManager_ || quiet_ || !undoManager_->isUndoRegistrationEnabled()) return nullptr;
    return undoManager_;
}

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
    ManagedObjectPtr object = makeObjectOf(*entity);
    object->attach(this, entity);
    object->temporaryNumber_ = nextTemporaryNumber_++;
    object->flags_ |= ManagedObject::kInserted;
    objects_[entity->entityIndex()].push_back(object);
    inserted_.push_back(object.get());
    // Registered before the hook's own changes, so undoing the step takes those back first.
    if (UndoManager* undo = registeringUndoManager()) {
        undo->registerUndo(this, [this, object] { deleteObject(*object); });
    }
    if (!suppressInsertHooks_) object->awakeFromInsert();
    return object;
}

ManagedObjectPtr ManagedObjectContext::makeObjectOf(const EntityDescription& entity) const {
    ManagedObjectPtr object;
    if (!entity.className().empty()) {
        // Class table entries live as long as the program: remember the one found (not a miss, as the class
        // may be registered later).
        const ClassInfo*& info = classOf_[entity.entityIndex()];
        if (!info) info = classNamed(entity.className());
        if (info) object = std::dynamic_pointer_cast<ManagedObject>(info->make());
    }
    if (!object) object = std::make_shared<ManagedObject>();
    return object;
}

void ManagedObjectContext::undeleteObject(const ManagedObjectPtr& object) {
    ManagedObject& o = *object;
    if (o.context_ == this && o.isDeleted()) {
        o.flags_ &= static_cast<uint8_t>(~ManagedObject::kDeleted);
        // Still listed among the changes: saved again as an update.
        if (!o.isInserted()) o.flags_ |= ManagedObject::kUpdated;
    } else if (!o.context_ && o.entity_ && o.entity_->model() == model_.get()) {
        // Its deletion was saved (or it was an insertion dropped by a save): it comes back as a new object.
        o.context_ = this;
        o.primaryKey_ = 0;
        o.temporaryNumber_ = nextTemporaryNumber_++;
        o.flags_ = ManagedObject::kInserted;
        objects_[o.entity_->entityIndex()].push_back(object);
        inserted_.push_back(&o);
    } else {
        return;
    }
    if (UndoManager* undo = registeringUndoManager()) {
        undo->registerUndo(this, [this, object] { deleteObject(*object); });
    }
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
    // Registered last, so that undo brings the object back before its links are restored.
    if (UndoManager* undo = registeringUndoManager()) {
        undo->registerUndo(this, [this, keep] { undeleteObject(keep); });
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
    auto take = [&](SQLiteStore::Row& row) {
        if (registry.count(row.primaryKey)) return;  // already here (saved from this context)
        ManagedObjectPtr object = makeObjectOf(*row.entity);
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
    };
    if (parent_) {
        // A child sees its parent's objects as they are now, unsaved changes included.
        std::vector<SQLiteStore::Row> rows;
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
        if (rel.inverse) d->links_[rel.inverse->index].many.push_back(s);
    }
    return true;
}

void ManagedObjectContext::resolve(ManagedObject& object, const RelationshipDescription& rel) {
    if (!hasSource()) return;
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
    if (!objectID.storeIdentifier().empty()) {
        std::string mine = storeIdentifier();
        if (!mine.empty() && objectID.storeIdentifier() != mine) return nullptr;
    }
    ManagedObject* o = objectForKey(entity->rootEntity(), objectID.primaryKey());
    if (!o && hasSource()) {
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
    told.reserve(inserted_.size() + changed_.size());
    auto untell = [&told] {
        for (const ManagedObjectPtr& o : told) o->flags_ &= static_cast<uint8_t>(~ManagedObject::kToldWillSave);
        told.clear();
    };
    try {
        for (bool more = true; more;) {
            more = false;
            std::vector<ManagedObject*> pending;
            pending.reserve(inserted_.size() + changed_.size());
            for (ManagedObject* o : inserted_) {
                if (!(o->flags_ & ManagedObject::kToldWillSave) && !o->isDeleted()) pending.push_back(o);
            }
            for (ManagedObject* o : changed_) {
                if (!(o->flags_ & ManagedObject::kToldWillSave)) pending.push_back(o);
            }
            for (ManagedObject* o : pending) {
                o->flags_ |= ManagedObject::kToldWillSave;
                told.push_back(std::static_pointer_cast<ManagedObject>(o->self()));
                o->willSave();
                more = true;
            }
        }
    } catch (...) {
        // A hook that throws must not leave objects marked: the next save asks them again.
        untell();
        throw;
    }
    untell();

    std::vector<ManagedObject*> inserts, updates, deletes;
    inserts.reserve(inserted_.size());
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
    // Nothing is written unless every object passes.
    for (ManagedObject* o : deletes) {
        if (!o->validateForDelete(error)) return false;
    }
    for (ManagedObject* o : inserts) {
        if (!o->validateForInsert(error)) return false;
    }
    for (ManagedObject* o : updates) {
        if (!o->validateForUpdate(error)) return false;
    }

    std::vector<ManagedObject*> keyed;  // insertions given their primary key by this save
    if (parent_) {
        for (ManagedObject* o : inserts) {
            if (o->primaryKey_ == 0) o->primaryKey_ = coordinator_->newPrimaryKey(o->entity());
        }
        auto changes = describeChanges(inserts, updates, deletes, true);
        parent_->performAndWait([&] { parent_->applyChildChanges(*changes); });
    } else if (store_) {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        if (!store_->beginTransaction(error)) return false;
        keyed.reserve(inserts.size());
        for (ManagedObject* o : inserts) {
            if (o->primaryKey_ != 0) continue;  // handed to a child already
            o->primaryKey_ = store_->newPrimaryKey(o->entity());
            keyed.push_back(o);
        }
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
        std::vector<int64_t> linked;
        auto writeLinks = [&](ManagedObject& o, bool all) -> bool {
            for (const RelationshipDescription* r : o.entity().relationships()) {
                if (!r->usesLinkTable() || !SQLiteStore::ownsLinkTable(*r)) continue;
                bool changed = all;
                if (!changed && o.snapshot_) {
                    for (const auto& entry : o.snapshot_->links) changed = changed || entry.first == r->index;
                }
                if (!changed) continue;
                linked.clear();
                for (ManagedObject* t : o.links_[r->index].many) {
                    if (!t->isDeleted()) linked.push_back(t->primaryKey_);
                }
                if (all && linked.empty()) continue;
                if (!store_->replaceLinks(*r, o.primaryKey_, linked, error)) return false;
            }
            return true;
        };
        bool ok = true;
        // Every row first, then the links: each table's pages are then written together, which keeps a later
        // scan of the rows reading neighbouring pages.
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
            for (ManagedObject* o : keyed) o->primaryKey_ = 0;
            return false;
        }
    } else {
        for (ManagedObject* o : inserts) {
            if (o->primaryKey_ == 0) o->primaryKey_ = coordinator_->newPrimaryKey(o->entity());
        }
    }

    // The changes are saved: make them the saved state.
    std::shared_ptr<SavedChanges> changes = describeChanges(inserts, updates, deletes, parent_ || !store_);
    // The willSave list's buffer, empty by now and large enough: fresh memory is costly at this size.
    std::vector<ManagedObjectPtr> keep = std::move(told);
    keep.clear();
    keep.reserve(inserts.size() + updates.size());
    for (ManagedObject* o : inserts) {
        auto& registry = byKey_[o->entity().rootEntity().entityIndex()];
        if (registry.empty()) registry.reserve(inserts.size());
        o->flags_ &= static_cast<uint8_t>(~ManagedObject::kInserted);
        o->flags_ |= ManagedObject::kRegistered;
        registry.emplace(o->primaryKey_, o);
        keep.push_back(std::static_pointer_cast<ManagedObject>(o->self()));
    }
    for (ManagedObject* o : updates) {
        o->flags_ &= static_cast<uint8_t>(~ManagedObject::kUpdated);
        o->snapshot_.reset();
        keep.push_back(std::static_pointer_cast<ManagedObject>(o->self()));
    }
    std::vector<ManagedObject*> gone = deletes;
    for (ManagedObject* o : inserted_) {
        if (o->isDeleted() && std::find(gone.begin(), gone.end(), o) == gone.end()) gone.push_back(o);
    }
    inserted_.clear();
    changed_.clear();
    removeObjects(gone);
    for (auto& o : keep) o->didSave();
    if (!changes->isEmpty()) {
        Value::Dictionary info;
        info["changes"] = Value(std::static_pointer_cast<Object>(changes));
        NotificationCenter::defaultCenter().postNotificationName(kManagedObjectContextDidSaveNotification,
                                                                 notificationObject(), Value(std::move(info)));
    }
    return true;
}

std::shared_ptr<SavedChanges> ManagedObjectContext::describeChanges(const std::vector<ManagedObject*>& inserts,
                                                                    const std::vector<ManagedObject*>& updates,
                                                                    const std::vector<ManagedObject*>& deletes,
                                                                    bool withState) const {
    auto changes = std::make_shared<SavedChanges>(model_, storeIdentifier(), this, parent_.get());
    auto keyOf = [](const ManagedObject* target) -> int64_t {
        return target && !target->isDeleted() ? target->primaryKey_ : 0;
    };
    auto record = [&](const ManagedObject& o, bool allLinks) {
        SavedChanges::Record r;
        r.entity = &o.entity();
        r.primaryKey = o.primaryKey_;
        if (!withState) return r;
        r.state = std::make_unique<SavedChanges::State>();
        SavedChanges::State& st = *r.state;
        st.values = o.values_;
        for (const AttributeDescription* a : o.entity().attributes()) {
            if (a->transient) st.values[a->index] = Value();
        }
        st.toOneKeys.assign(o.links_.size(), 0);
        for (const RelationshipDescription* rel : o.entity().relationships()) {
            const ManagedObject::Link& l = o.links_[rel->index];
            if (rel->isToOne()) {
                st.toOneKeys[rel->index] = l.one ? keyOf(l.one) : l.pendingKey;
                continue;
            }
            if (!rel->usesLinkTable()) continue;
            bool given = allLinks;
            if (!given && o.snapshot_) {
                for (const auto& entry : o.snapshot_->links) given = given || entry.first == rel->index;
            }
            if (!given) continue;
            std::vector<int64_t> keys;
            keys.reserve(l.many.size());
            for (const ManagedObject* t : l.many) {
                if (int64_t k = keyOf(t)) keys.push_back(k);
            }
            st.links.emplace_back(rel->index, std::move(keys));
        }
        return r;
    };
    changes->inserted_.reserve(inserts.size());
    for (const ManagedObject* o : inserts) changes->inserted_.push_back(record(*o, true));
    changes->updated_.reserve(updates.size());
    for (const ManagedObject* o : updates) changes->updated_.push_back(record(*o, false));
    for (const ManagedObject* o : deletes) {
        if (o->isInserted() || o->primaryKey_ == 0) continue;  // never reached the store or the parent
        SavedChanges::Record r;
        r.entity = &o->entity();
        r.primaryKey = o->primaryKey_;
        changes->deleted_.push_back(std::move(r));
    }
    return changes;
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
    // The inverse slots that may still point at a removed object, each cleaned once afterwards: cleaning per
    // object would make removing many objects from one large to-many list quadratic.
    std::set<std::pair<ManagedObject*, size_t>> backLinks;
    for (ManagedObject* o : objects) {
        keep.push_back(o->as<ManagedObject>());
        entities.insert(o->entity().entityIndex());
        // Whatever still points here (NoAction, Deny after a refused check) lets go.
        for (const RelationshipDescription* r : o->entity().relationships()) {
            if (!r->inverse) continue;
            const ManagedObject::Link& l = o->links_[r->index];
            for (ManagedObject* t : l.many) backLinks.emplace(t, r->inverse->index);
            if (l.one) backLinks.emplace(l.one, r->inverse->index);
        }
        clearIncomingWithoutInverse(*o);
        if (o->flags_ & ManagedObject::kRegistered) byKey_[o->entity().rootEntity().entityIndex()].erase(o->primaryKey_);
    }
    for (const auto& [t, index] : backLinks) {
        ManagedObject::Link& back = t->links_[index];
        if (back.one && set.count(back.one)) back.one = nullptr;
        std::erase_if(back.many, [&set](ManagedObject* x) { return set.count(x) != 0; });
    }
    for (size_t index : entities) {
        auto& list = objects_[index];
        list.erase(std::remove_if(list.begin(), list.end(), [&](const ManagedObjectPtr& p) { return set.count(p.get()) != 0; }),
                   list.end());
    }
    for (ManagedObject* o : objects) o->detach();
}

void ManagedObjectContext::rollback() {
    if (undoManager_) undoManager_->removeAllActionsWithTarget(this);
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
    if (undoManager_) undoManager_->removeAllActionsWithTarget(this);
    std::vector<ManagedObjectPtr> all;
    all.reserve(registeredObjectCount());
    for (auto& list : objects_) {
        for (auto& p : list) all.push_back(std::move(p));
        list.clear();
    }
    for (auto& p : all) p->detach();
    for (auto& map : byKey_) map.clear();
    inserted_.clear();
    changed_.clear();
    std::fill(loaded_.begin(), loaded_.end(), hasSource() ? 0 : 1);
    std::fill(linksLoaded_.begin(), linksLoaded_.end(), hasSource() ? 0 : 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Children: reading from the parent and saving into it

int64_t ManagedObjectContext::permanentKey(ManagedObject& object) {
    if (object.primaryKey_ == 0) {
        // A child names objects by primary key: an unsaved insertion gets its key now, the one its save will use.
        object.primaryKey_ = coordinator_->newPrimaryKey(object.entity());
        object.flags_ |= ManagedObject::kRegistered;
        byKey_[object.entity().rootEntity().entityIndex()].emplace(object.primaryKey_, &object);
    }
    return object.primaryKey_;
}

void ManagedObjectContext::exportRows(const std::vector<const EntityDescription*>& entities,
                                      std::vector<SQLiteStore::Row>& rows) {
    for (const EntityDescription* e : entities) ensureFamilyLoaded(*e, nullptr);
    for (const EntityDescription* e : entities) {
        for (const ManagedObjectPtr& p : objects_[e->entityIndex()]) {
            ManagedObject& o = *p;
            if (o.isDeleted()) continue;
            SQLiteStore::Row row;
            row.entity = e;
            row.primaryKey = permanentKey(o);
            row.values = o.values_;
            row.toOneKeys.assign(o.links_.size(), 0);
            for (const RelationshipDescription* r : e->relationships()) {
                if (!r->isToOne()) continue;
                const ManagedObject::Link& l = o.links_[r->index];
                if (l.one) {
                    row.toOneKeys[r->index] = l.one->isDeleted() ? 0 : permanentKey(*l.one);
                } else {
                    row.toOneKeys[r->index] = l.pendingKey;
                }
            }
            rows.push_back(std::move(row));
        }
    }
}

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

ManagedObject* ManagedObjectContext::findOrLoad(const EntityDescription& entity, int64_t primaryKey) {
    if (primaryKey <= 0) return nullptr;
    const EntityDescription& root = entity.rootEntity();
    ManagedObject* o = objectForKey(root, primaryKey);
    if (!o && hasSource() && !isFamilyLoaded(root)) {
        ensureFamilyLoaded(root, nullptr);
        o = objectForKey(root, primaryKey);
    }
    return o && o->entity().isKindOfEntity(entity) ? o : nullptr;
}

void ManagedObjectContext::applyChildChanges(const SavedChanges& changes) {
    // The child's changes become this context's unsaved changes; the user did not make them here.
    bool wasQuiet = quiet_;
    quiet_ = true;
    std::vector<std::pair<ManagedObject*, const SavedChanges::Record*>> touched;
    for (const SavedChanges::Record& r : changes.inserted()) {
        if (!r.state) continue;
        if (ManagedObject* existing = findOrLoad(*r.entity, r.primaryKey)) {
            touched.emplace_back(existing, &r);
            continue;
        }
        // Made here without awakeFromInsert: the child ran it.
        ManagedObjectPtr object = makeObjectOf(*r.entity);
        object->attach(this, r.entity);
        object->values_ = r.state->values;
        for (const AttributeDescription* a : r.entity->attributes()) {
            if (a->transient) object->values_[a->index] = a->defaultValue;
        }
        object->primaryKey_ = r.primaryKey;
        object->temporaryNumber_ = nextTemporaryNumber_++;
        object->flags_ |= ManagedObject::kInserted | ManagedObject::kRegistered;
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
            int64_t key = r->state->toOneKeys[rel->index];
            o->setOne(*rel, key ? findOrLoad(*rel->destination, key) : nullptr, false);
        }
        for (const auto& [slot, keys] : r->state->links) {
            const RelationshipDescription& rel = *o->entity().relationships()[slot];
            std::vector<ManagedObject*> targets;
            for (int64_t k : keys) {
                if (ManagedObject* t = findOrLoad(*rel.destination, k)) targets.push_back(t);
            }
            o->setRelatedObjects(targets, rel);
        }
    }
    for (const SavedChanges::Record& r : changes.deleted()) {
        if (ManagedObject* o = findOrLoad(*r.entity, r.primaryKey)) deleteObject(*o);
    }
    quiet_ = wasQuiet;
}

// ---------------------------------------------------------------------------------------------------------------
// Merging another context's save

std::shared_ptr<const SavedChanges> ManagedObjectContext::savedChangesIn(const Notification& notification) {
    if (notification.name != kManagedObjectContextDidSaveNotification) return nullptr;
    return notification.userInfo.objectForKey("changes").objectAs<SavedChanges>();
}

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const Notification& notification) {
    if (auto changes = savedChangesIn(notification)) mergeChanges(*changes);
}

void ManagedObjectContext::forgetChanges(ManagedObject& object) {
    inserted_.erase(std::remove(inserted_.begin(), inserted_.end(), &object), inserted_.end());
    changed_.erase(std::remove(changed_.begin(), changed_.end(), &object), changed_.end());
}

void ManagedObjectContext::setOneQuietly(ManagedObject& object, const RelationshipDescription& rel,
                                         ManagedObject* target) {
    ManagedObject::Link& l = object.links_[rel.index];
    ManagedObject* old = l.one;
    if (old == target && l.pendingKey == 0) return;
    if (const RelationshipDescription* inv = rel.inverse) {
        if (old) {
            ManagedObject::Link& back = old->links_[inv->index];
            if (inv->toMany) {
                back.many.erase(std::remove(back.many.begin(), back.many.end(), &object), back.many.end());
            } else if (back.one == &object) {
                back.one = nullptr;
            }
        }
        if (target) {
            ManagedObject::Link& back = target->links_[inv->index];
            if (inv->toMany) {
                if (std::find(back.many.begin(), back.many.end(), &object) == back.many.end()) {
                    back.many.push_back(&object);
                }
            } else {
                back.one = &object;
                back.pendingKey = 0;
            }
        }
    }
    l.one = target;
    l.pendingKey = 0;
}

void ManagedObjectContext::replaceLinksQuietly(ManagedObject& object, const RelationshipDescription& rel,
                                               const std::vector<int64_t>& keys) {
    std::vector<ManagedObject*> targets;
    for (int64_t k : keys) {
        if (ManagedObject* t = objectForKey(rel.destination->rootEntity(), k)) targets.push_back(t);
    }
    auto& mine = object.links_[rel.index].many;
    if (const RelationshipDescription* inv = rel.inverse) {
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

void ManagedObjectContext::refreshObject(ManagedObject& o, const SavedChanges::Record& r) {
    // Attributes: the saved value becomes the committed one; it replaces the current value unless this context
    // changed that key itself.
    bool changedHere = o.snapshot_ && !o.snapshot_->values.empty();
    for (const AttributeDescription* a : o.entity().attributes()) {
        if (a->transient) continue;
        const Value& saved = r.state->values[a->index];
        Value& now = o.values_[a->index];
        if (changedHere) {
            Value& committed = o.snapshot_->values[a->index];
            bool mine = !(committed.type() == now.type() && committed.isEqual(now));
            committed = saved;
            if (mine) continue;
        }
        if (now.type() == saved.type() && now.isEqual(saved)) continue;
        Value old = std::move(now);
        now = saved;
        o.notifyChange(a->name, old, now);
    }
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
        if (key && !target && !isFamilyLoaded(*rel->destination)) o.links_[rel->index].pendingKey = key;
    }
    for (const auto& [slot, keys] : r.state->links) {
        const RelationshipDescription& rel = *o.entity().relationships()[slot];
        auto it = linkIndex_.find(&rel);
        if (it == linkIndex_.end() || !linksLoaded_[it->second] || changedLinkHere(slot)) continue;
        replaceLinksQuietly(o, rel, keys);
    }
}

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
                    index[r.primaryKey] = out.size();
                    out.push_back(std::move(r));
                },
                &failure);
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
            if (!ok) {
                reportLoadFailure(failure);
                continue;
            }
            for (const auto& [key, i] : found->second) {
                (void)key;
                SavedChanges::Record& r = out[i];
                if (!r.entity->isKindOfEntity(*rel->entity)) continue;
                auto list = lists.find(i);
                r.state->links.emplace_back(rel->index, list == lists.end() ? std::vector<int64_t>() : std::move(list->second));
            }
        }
    }
}

void ManagedObjectContext::mergeChanges(const SavedChanges& changes) {
    if (changes.source() == this || &changes.model() != model_.get()) return;
    if (!changes.reachedStore() && changes.parent() == this) return;  // pushed here already
    bool wasQuiet = quiet_;
    quiet_ = true;

    const std::vector<SavedChanges::Record>* insertedRecords = &changes.inserted();
    const std::vector<SavedChanges::Record>* updatedRecords = &changes.updated();
    std::vector<SavedChanges::Record> insertedState, updatedState;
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
        ManagedObjectPtr object = makeObjectOf(*r.entity);
        object->context_ = this;
        object->entity_ = r.entity;
        object->primaryKey_ = r.primaryKey;
        object->values_ = r.state->values;
        for (const AttributeDescription* a : r.entity->attributes()) {
            if (a->transient) object->values_[a->index] = a->defaultValue;
        }
        object->links_.resize(r.entity->relationships().size());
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
    for (size_t index : grown) sortEntityList(index);

    // Links of the new objects: to-one keys (kept pending when their destination is not read here) and the
    // link tables this context has read.
    std::unordered_map<ManagedObject*, const SavedChanges::Record*> recordOf;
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
    for (auto& [o, r] : refresh) refreshObject(*o, *r);

    for (ManagedObject* o : fresh) {
        if (o->context_ != this) continue;
        o->flags_ |= ManagedObject::kAwakingFromFetch;
        o->awakeFromFetch();
        o->flags_ &= static_cast<uint8_t>(~ManagedObject::kAwakingFromFetch);
    }
    quiet_ = wasQuiet;
}

}  // namespace trovex::platform
