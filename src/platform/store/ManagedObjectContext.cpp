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
#include "platform/store/ManagedObjectContextWriteBehind.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::platform {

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
    (void)endWriteBehind();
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
        setError(error, StoreError(StoreError::UnknownEntity,
                                   "Entity with name " + std::string(entityName) + " does not exist"));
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
        o.flags_ &= static_cast<uint16_t>(~ManagedObject::kDeleted);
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
    object.prepareForDeletion();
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
            case DeleteRule::Nullify: break;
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
// Changes

void ManagedObjectContext::objectDidChange(ManagedObject& object) { changed_.push_back(&object); }

bool ManagedObjectContext::hasChanges() const {
    return !inserted_.empty() || !changed_.empty() || writeBehind_ || !unwritten_.empty();
}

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

size_t ManagedObjectContext::heldObjectCount(const EntityDescription& entity) const {
    size_t n = 0;
    for (const EntityDescription* e : entity.selfAndDescendants()) {
        if (e->entityIndex() < objects_.size()) n += objects_[e->entityIndex()].size();
    }
    return n;
}

// ---------------------------------------------------------------------------------------------------------------
// Saving

bool ManagedObjectContext::save(StoreError* error) {
    // A window opened over another that keeps its work open: that work is not confirmed, so it is taken back for the
    // time of the save and stays here, unsaved, afterwards.
    if (undoManager_ && undoManager_->holdsCallerWork()) {
        bool saved = false;
        undoManager_->withoutCallerWork([&] { saved = save(error); });
        return saved;
    }
    // A write behind that failed is kept and written again below.
    (void)endWriteBehind();
    if (!hasChanges()) return true;
    std::vector<ManagedObjectPtr> told;
    PendingChanges changes;
    if (!prepareSave(told, changes, error)) return false;
    if (!writePendingChanges(changes, error)) return false;
    (void)adoptSavedState(changes, std::move(told));
    return true;
}

bool ManagedObjectContext::prepareSave(std::vector<ManagedObjectPtr>& told, PendingChanges& changes,
                                       StoreError* error) {
    NotificationCenter::defaultCenter().postNotificationName(kManagedObjectContextWillSaveNotification,
                                                             notificationObject());
    told = tellWillSave();
    changes = pendingChanges();
    // Nothing is written unless every object passes.
    return validatePendingChanges(changes, error);
}

std::vector<ManagedObjectPtr> ManagedObjectContext::tellWillSave() {
    // willSave for every object with changes, including objects that earlier willSave calls changed.
    std::vector<ManagedObjectPtr> told;
    told.reserve(inserted_.size() + changed_.size());
    auto untell = [&told] {
        for (const ManagedObjectPtr& o : told) o->flags_ &= static_cast<uint16_t>(~ManagedObject::kToldWillSave);
        told.clear();
    };
    try {
        std::vector<ManagedObject*> pending;
        pending.reserve(inserted_.size() + changed_.size());
        for (bool more = true; more;) {
            more = false;
            pending.clear();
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
    return told;
}

ManagedObjectContext::PendingChanges ManagedObjectContext::pendingChanges() const {
    PendingChanges changes;
    changes.inserts.reserve(inserted_.size());
    for (ManagedObject* o : inserted_) {
        if (!o->isDeleted()) changes.inserts.push_back(o);
    }
    for (ManagedObject* o : changed_) {
        if (o->isDeleted()) {
            changes.deletes.push_back(o);
        } else if (o->isUpdated()) {
            changes.updates.push_back(o);
        }
    }
    return changes;
}

bool ManagedObjectContext::validatePendingChanges(const PendingChanges& changes, StoreError* error) {
    for (ManagedObject* o : changes.deletes) {
        if (!o->validateForDelete(error)) return false;
    }
    for (ManagedObject* o : changes.inserts) {
        if (!o->validateForInsert(error)) return false;
    }
    for (ManagedObject* o : changes.updates) {
        if (!o->validateForUpdate(error)) return false;
    }
    return true;
}

bool ManagedObjectContext::writePendingChanges(const PendingChanges& changes, StoreError* error) {
    if (store_ && !parent_) return writeToStore(changes, error);
    for (ManagedObject* o : changes.inserts) {
        if (o->primaryKey_ == 0) o->primaryKey_ = coordinator_->newPrimaryKey(o->entity());
    }
    if (parent_) {
        auto described = describeChanges(changes.inserts, changes.updates, changes.deletes, true);
        parent_->performAndWait([&] { parent_->applyChildChanges(*described); });
    }
    return true;
}

bool ManagedObjectContext::writeToStore(const PendingChanges& changes, StoreError* error) {
    std::lock_guard<std::recursive_mutex> lock(store_->mutex());
    if (!store_->beginTransaction(error)) return false;
    if (storeWriteBegan_) storeWriteBegan_();
    const std::vector<ManagedObject*> keyedBefore = keyInsertions(changes);
    const StoreWrite write = planStoreWrite(changes);
    // What a write behind could not store goes first: this save's rows may change or delete its rows.
    bool ok = true;
    for (const std::shared_ptr<const StoreWrite>& earlier : unwritten_) ok = ok && earlier->apply(*store_, error);
    ok = ok && write.apply(*store_, error) && store_->commitTransaction(error);
    if (!ok) {
        store_->rollbackTransaction();
        unkeyInsertions(changes, keyedBefore);
        return false;
    }
    unwritten_.clear();
    return true;
}

std::vector<ManagedObject*> ManagedObjectContext::keyInsertions(const PendingChanges& changes) {
    std::vector<ManagedObject*> keyedBefore;  // insertions keyed before the save (for a child, or ahead)
    for (ManagedObject* o : changes.inserts) {
        if (o->primaryKey_ != 0) {
            keyedBefore.push_back(o);
        } else {
            o->primaryKey_ = store_->newPrimaryKey(o->entity());
        }
    }
    return keyedBefore;
}

void ManagedObjectContext::unkeyInsertions(const PendingChanges& changes,
                                           const std::vector<ManagedObject*>& keyedBefore) {
    std::unordered_set<ManagedObject*> keep(keyedBefore.begin(), keyedBefore.end());
    for (ManagedObject* o : changes.inserts) {
        if (!keep.count(o)) o->primaryKey_ = 0;
    }
}

StoreWrite ManagedObjectContext::planStoreWrite(const PendingChanges& changes) const {
    StoreWrite write;
    auto toOneKeyOf = [](const ManagedObject& o, const RelationshipDescription& r) -> int64_t {
        const ManagedObject::Link& l = o.links_[r.index];
        if (l.one) return l.one->isDeleted() ? 0 : l.one->primaryKey_;
        return l.pendingKey;
    };
    write.inserts.reserve(changes.inserts.size());
    for (const ManagedObject* o : changes.inserts) {
        write.inserts.push_back({&o->entity(), o->primaryKey_, &o->values_, write.insertToOneKeys.size()});
        for (const RelationshipDescription* r : o->entity().relationships())
            write.insertToOneKeys.push_back(r->toMany ? 0 : toOneKeyOf(*o, *r));
    }
    // Every row first, then the links: each table's pages are then written together, which keeps a later
    // scan of the rows reading neighbouring pages.
    write.updates.reserve(changes.updates.size());
    for (const ManagedObject* o : changes.updates) {
        StoreWrite::Update& row = write.updates.emplace_back();
        row.entity = &o->entity();
        row.primaryKey = o->primaryKey_;
        row.values = &o->values_;
        row.toOneKeys.assign(o->links_.size(), 0);
        for (const RelationshipDescription* r : o->entity().relationships())
            if (!r->toMany) row.toOneKeys[r->index] = toOneKeyOf(*o, *r);
        // Otherwise the rest of the row holds what the object holds: only what changed since the last save is
        // written.
        row.wholeRow = (o->flags_ & ManagedObject::kRowDiffers) != 0;
        if (!row.wholeRow) changedColumnsOf(*o, row.columns);
    }
    // The links of the new objects, per link table in the objects' order: a new object has no links in the store
    // yet.
    std::unordered_map<const RelationshipDescription*, size_t> linkTableAt;
    for (const ManagedObject* o : changes.inserts) {
        for (const RelationshipDescription* r : o->entity().relationships()) {
            if (!r->usesLinkTable() || !SQLiteStore::ownsLinkTable(*r)) continue;
            auto [at, added] = linkTableAt.try_emplace(r, write.insertedLinks.size());
            if (added) write.insertedLinks.push_back({r, {}});
            auto& links = write.insertedLinks[at->second].links;
            for (ManagedObject* t : o->links_[r->index].many) {
                if (!t->isDeleted()) links.emplace_back(o->primaryKey_, t->primaryKey_);
            }
        }
    }
    // The link-table relationships of a changed object whose lists changed: only those its record names, in the
    // entity's order (a movie has dozens of relationships and an edit usually changes one or two).
    std::vector<size_t> written;
    for (const ManagedObject* o : changes.updates) {
        if (!o->snapshot_) continue;
        written.clear();
        for (const auto& entry : o->snapshot_->links) written.push_back(entry.first);
        std::sort(written.begin(), written.end());
        for (size_t index : written) {
            const RelationshipDescription* r = o->entity().relationships()[index];
            if (!r->usesLinkTable() || !SQLiteStore::ownsLinkTable(*r)) continue;
            StoreWrite::LinkChange& change = write.updatedLinks.emplace_back();
            if (isUnreadList(*o, *r)) {
                // A list never read holds only what was added here (removing a saved member reads the list
                // first): the stored links stay and the additions join them.
                const LinkList* before = nullptr;
                for (const auto& entry : o->snapshot_->links) {
                    if (entry.first == r->index) before = &entry.second.many;
                }
                change.added.relationship = r;
                for (ManagedObject* t : o->links_[r->index].many) {
                    if (t->isDeleted() || (before && std::find(before->begin(), before->end(), t) != before->end()))
                        continue;
                    change.added.links.emplace_back(o->primaryKey_, t->primaryKey_);
                }
                continue;
            }
            change.replace = true;
            change.replaced.relationship = r;
            change.replaced.source = o->primaryKey_;
            for (ManagedObject* t : o->links_[r->index].many) {
                if (!t->isDeleted()) change.replaced.destinations.push_back(t->primaryKey_);
            }
        }
    }
    for (const ManagedObject* o : changes.deletes) {
        if (!o->isInserted()) write.removals.push_back({&o->entity(), o->primaryKey_});
    }
    return write;
}

void ManagedObjectContext::changedColumnsOf(const ManagedObject& o, SQLiteStore::ColumnsToWrite& columns) {
    columns.attributes.clear();
    columns.toOnes.clear();
    if (o.snapshot_) {
        const auto& attributes = o.entity().attributes();
        for (const auto& [index, before] : o.snapshot_->values) {
            const Value& now = o.values_[index];
            if (!attributes[index]->transient && !(before.type() == now.type() && before.isEqual(now)))
                columns.attributes.push_back(index);
        }
        // In the entity's order whatever the order of the writes: one statement serves each set of columns.
        std::sort(columns.attributes.begin(), columns.attributes.end());
    }
    // An object that never made its link slots has no to-one set and no link recorded.
    if (!o.links_.made()) return;
    const auto& relationships = o.entity().relationships();
    if (o.snapshot_) {
        for (const auto& entry : o.snapshot_->links)
            if (relationships[entry.first]->isToOne()) columns.toOnes.push_back(entry.first);
    }
    const size_t recorded = columns.toOnes.size();
    for (const RelationshipDescription* r : relationships) {
        if (r->toMany) continue;
        // A destination deleted under a link that stayed is written as no destination, as a whole row would be.
        const ManagedObject::Link& l = o.links_.begin()[r->index];
        if (l.one && l.one->isDeleted() &&
            std::find(columns.toOnes.begin(), columns.toOnes.begin() + static_cast<std::ptrdiff_t>(recorded),
                      r->index) == columns.toOnes.begin() + static_cast<std::ptrdiff_t>(recorded))
            columns.toOnes.push_back(r->index);
    }
    // In the entity's order, as the attributes: one statement serves each set of columns.
    std::sort(columns.toOnes.begin(), columns.toOnes.end());
}

std::vector<ManagedObjectPtr> ManagedObjectContext::adoptSavedState(const PendingChanges& changes,
                                                                    std::vector<ManagedObjectPtr> buffer) {
    const auto& [inserts, updates, deletes] = changes;
    std::shared_ptr<SavedChanges> saved = describeChanges(inserts, updates, deletes, parent_ || !store_);
    // The willSave list's buffer, empty by now and large enough: fresh memory is costly at this size.
    std::vector<ManagedObjectPtr> keep = std::move(buffer);
    keep.clear();
    keep.reserve(inserts.size() + updates.size());
    // Nothing saved could point at an object before its first save, so the to-many lists of a newly saved one are
    // complete as they stand: reading them back from the store would only find the same destinations.
    const bool listsComplete = store_ && !parent_;
    for (ManagedObject* o : inserts) {
        auto& registry = byKey_[o->entity().rootEntity().entityIndex()];
        o->flags_ &= static_cast<uint16_t>(~ManagedObject::kInserted);
        o->flags_ |= ManagedObject::kRegistered | ManagedObject::kValuesValidated;
        registry.emplace(o->primaryKey_, o);
        if (listsComplete) {
            for (const RelationshipDescription* rel : o->entity().relationships()) {
                if (rel->toMany) o->links_[rel->index].completeAt = linkGeneration_;
            }
        }
        keep.push_back(std::static_pointer_cast<ManagedObject>(o->self()));
    }
    for (ManagedObject* o : updates) {
        o->flags_ &= static_cast<uint16_t>(~(ManagedObject::kUpdated | ManagedObject::kRowDiffers));
        o->flags_ |= ManagedObject::kValuesValidated;
        o->snapshot_.reset();
        keep.push_back(std::static_pointer_cast<ManagedObject>(o->self()));
    }
    std::vector<ManagedObject*> gone = deletes;
    std::unordered_set<ManagedObject*> goneSet(gone.begin(), gone.end());
    for (ManagedObject* o : inserted_) {
        if (o->isDeleted() && goneSet.insert(o).second) gone.push_back(o);
    }
    inserted_.clear();
    changed_.clear();
    removeObjects(gone);
    for (auto& o : keep) o->didSave();
    if (!saved->isEmpty()) {
        Value::Dictionary info;
        info["changes"] = Value(std::static_pointer_cast<Object>(saved));
        NotificationCenter::defaultCenter().postNotificationName(kManagedObjectContextDidSaveNotification,
                                                                 notificationObject(), Value(std::move(info)));
    }
    return keep;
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
                    if (l.one == &object) {
                        l.one = nullptr;
                        p->flags_ |= ManagedObject::kRowDiffers;
                    }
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
        o->faultBatch_.reset();
        if (o->flags_ & ManagedObject::kRegistered)
            byKey_[o->entity().rootEntity().entityIndex()].erase(o->primaryKey_);
    }
    for (const auto& [t, index] : backLinks) {
        ManagedObject::Link& back = t->links_[index];
        if (back.one && set.count(back.one)) {
            back.one = nullptr;
            t->flags_ |= ManagedObject::kRowDiffers;
        }
        back.many.eraseIf([&set](ManagedObject* x) { return set.count(x) != 0; });
    }
    for (size_t index : entities) {
        auto& list = objects_[index];
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const ManagedObjectPtr& p) { return set.count(p.get()) != 0; }),
                   list.end());
    }
    for (ManagedObject* o : objects) o->detach();
}

void ManagedObjectContext::rollback() {
    if (undoManager_) undoManager_->removeAllActionsWithTarget(this);
    // Observers hear of every value put back, once the context is consistent again, so what they show is
    // not left at the discarded value.
    struct Restored {
        ManagedObjectPtr object;
        const AttributeDescription* attribute;
        Value discarded;
    };
    std::vector<Restored> restored;
    for (ManagedObject* o : changed_) {
        if (o->snapshot_) {
            const auto& attributes = o->entity().attributes();
            // Observers hear of them in the entity's order.
            auto& saved = o->snapshot_->values;
            std::sort(saved.begin(), saved.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& [index, before] : saved) {
                Value& now = o->values_[index];
                if (!(now.type() == before.type() && now.isEqual(before)))
                    restored.push_back(Restored{o->as<ManagedObject>(), attributes[index], now});
                now = std::move(before);
            }
            for (auto& [index, link] : o->snapshot_->links) o->links_[index] = std::move(link);
            o->snapshot_.reset();
        }
        o->flags_ &= static_cast<uint16_t>(~(ManagedObject::kUpdated | ManagedObject::kDeleted));
    }
    std::vector<ManagedObject*> gone = inserted_;
    inserted_.clear();
    changed_.clear();
    removeObjects(gone);
    for (const Restored& r : restored) {
        if (r.object->managedObjectContext() != this) continue;
        r.object->notifyChange(r.attribute->name, r.discarded, r.object->values_[r.attribute->index]);
    }
}

void ManagedObjectContext::reset() {
    if (undoManager_) undoManager_->removeAllActionsWithTarget(this);
    (void)endWriteBehind();
    unwritten_.clear();
    std::vector<ManagedObjectPtr> all;
    all.reserve(registeredObjectCount());
    for (auto& list : objects_) {
        for (auto& p : list) all.push_back(std::move(p));
        list.clear();
    }
    for (auto& p : all) {
        p->faultBatch_.reset();
        // An object held by nobody else goes with this list: an unread one is not given its defaults first (a
        // context of many unread items would make all their values only to free them).
        p->detach(p.use_count() > 1);
    }
    for (auto& map : byKey_) map.clear();
    inserted_.clear();
    changed_.clear();
    std::fill(loaded_.begin(), loaded_.end(), hasSource() ? 0 : 1);
    std::fill(linksLoaded_.begin(), linksLoaded_.end(), hasSource() ? 0 : 1);
}

}  // namespace trovex::platform
