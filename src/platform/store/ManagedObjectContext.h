#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/ObjectRegistry.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"
#include "platform/store/SavedChanges.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreWrite.h"

namespace trovex::platform {

struct Notification;
class ClassInfo;
class UndoManager;

// Posted by every context after a successful save that changed something, on the saving thread. The
// notification's object is the context's notificationObject(); its user info holds, under "changes", the
// SavedChanges (see ManagedObjectContext::savedChangesIn).
inline constexpr const char* kManagedObjectContextDidSaveNotification = "ManagedObjectContextDidSaveNotification";
// Posted by a context when a save with changes begins, on the saving thread, before any object is told
// willSave; the object is the context's notificationObject(). A did-save follows only when the save succeeds.
inline constexpr const char* kManagedObjectContextWillSaveNotification = "ManagedObjectContextWillSaveNotification";

// A scratch pad of managed objects over a store: it owns every object it inserted or read, tracks their changes
// and writes them in one transaction on save.
//
// Objects of an entity are read from the store in one scan (the entity and its sub-entities) the first time a
// fetch or a count with a predicate needs them. Following a relationship reads only what it leads to: a to-one
// destination by its key, a to-many list per object through the inverse key's index or the link table. A
// count without a predicate is answered by the store, corrected for this context's unsaved changes.
//
// A context is used on one thread at a time: a confinement context on whichever thread uses it, a main-queue
// context on the main thread, a private-queue context on its own thread (reach it through perform and
// performAndWait). Several contexts over one coordinator share its store; a child context reads from and saves
// into its parent context instead. Without a store (null) a context keeps its objects in memory only; save then
// just accepts the changes.
//
// Undo: with an undo manager set (main context), every non-primitive change registers its undo there, with the
// context as target: attribute values, each side of each relationship change (restoring to-many order),
// insertions (undone by deleting) and deletions (undone by bringing the object back; after a save of the
// deletion it comes back as a new insertion). Changes made while the manager's registration is disabled, and
// changes that arrive by a merge or a child's save, register nothing. rollback and reset drop the context's
// actions.
//
// Saving: willSave hooks, then validation (validateForInsert / validateForUpdate / validateForDelete); a refusal
// fails the save with the object and key in the error and leaves store and changes as they were.
class ManagedObjectContext {
public:
    enum class ConcurrencyType { Confinement, MainQueue, PrivateQueue };

    ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                         ConcurrencyType type = ConcurrencyType::Confinement);
    // A child: reads its objects from parent and saves into it (parent must outlive no one: it is kept alive).
    ManagedObjectContext(std::shared_ptr<ManagedObjectContext> parent, ConcurrencyType type);
    // A confinement context on a coordinator of its own over store (or none).
    explicit ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model,
                                  std::shared_ptr<SQLiteStore> store = nullptr);
    // A private-queue context finishes the work queued on it first.
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    const ManagedObjectModel& model() const { return *model_; }
    const std::shared_ptr<const ManagedObjectModel>& sharedModel() const { return model_; }
    // The store this context reads and writes; null for a child and for a context without store.
    const std::shared_ptr<SQLiteStore>& store() const { return store_; }
    const std::shared_ptr<PersistentStoreCoordinator>& coordinator() const { return coordinator_; }
    const std::shared_ptr<ManagedObjectContext>& parentContext() const { return parent_; }
    ConcurrencyType concurrencyType() const { return type_; }
    // The identifier of the coordinator's store ("" without one); part of object identifiers.
    std::string storeIdentifier() const;

    // Runs fn on the context's queue: later for perform (confinement: at once), waiting for performAndWait
    // (at once when already on that queue; an exception of fn reaches the caller). A main-queue context's
    // queue is the MainQueue, which the main thread must be turning.
    void perform(std::function<void()> fn);
    void performAndWait(const std::function<void()>& fn);

    // The undo manager changes are registered with; null for none (side contexts).
    UndoManager* undoManager() const { return undoManager_; }
    void setUndoManager(UndoManager* manager) { undoManager_ = manager; }

    // While set, insertions into this context do not run awakeFromInsert. Only this context is affected.
    bool suppressesInsertHooks() const { return suppressInsertHooks_; }
    void setSuppressesInsertHooks(bool on) { suppressInsertHooks_ = on; }
    // While set, the objects inserted into this context come with values made elsewhere: awakeFromInsert still
    // runs, and an object's own insert steps ask this to leave out the rows and defaults they would make. Only
    // this context is affected; set and read it on the context's queue.
    bool blocksInsertDefaults() const { return blockInsertDefaults_; }
    void setBlocksInsertDefaults(bool on) { blockInsertDefaults_ = on; }

    // ---- Save notifications and merging ----
    // The value that names this context as the object of its did-save notifications.
    Value notificationObject() const { return Value(static_cast<int64_t>(serial_)); }
    static std::shared_ptr<const SavedChanges> savedChangesIn(const Notification& notification);
    // Brings another context's saved changes into this one (call it on this context's queue): objects it
    // holds are refreshed (its own unsaved changes of a key win), inserted objects of entities it has read
    // are added (awakeFromFetch runs; awakeFromInsert never), deleted ones are removed. Registers no undo.
    // A child's save merged into its own parent changes nothing (the changes are there already).
    void mergeChangesFromContextDidSaveNotification(const Notification& notification);
    void mergeChanges(const SavedChanges& changes);

    // ---- Inserting and deleting ----
    // A new object of the entity, made of the entity's class, with attribute defaults, after awakeFromInsert.
    // Null (with error) for an unknown or abstract entity.
    ManagedObjectPtr insertNewObject(std::string_view entityName, StoreError* error = nullptr);
    template <class T>
    std::shared_ptr<T> insertNewObjectAs(std::string_view entityName, StoreError* error = nullptr) {
        return std::dynamic_pointer_cast<T>(insertNewObject(entityName, error));
    }
    // Marks the object deleted and applies the delete rules of its relationships at once (nullify: it leaves
    // the inverses; cascade: destinations are deleted too). Deleting an unsaved insertion forgets it.
    // Deny rules are checked at save (validateForDelete).
    void deleteObject(ManagedObject& object);

    // ---- Fetching ----
    // Objects of the request's entity; empty with error for an unknown entity or a store failure.
    std::vector<ManagedObjectPtr> executeFetchRequest(const FetchRequest& request, StoreError* error = nullptr);
    size_t countForFetchRequest(const FetchRequest& request, StoreError* error = nullptr);
    // The identifiers of the saved objects the request (its entity and predicate; no order, no limit) answers, in
    // primary-key order, read from the store without making the objects. False, with nothing read, where the store
    // cannot decide the predicate exactly or an object of the entity has changes here (the caller fetches).
    [[nodiscard]] bool savedObjectIDs(const FetchRequest& request, std::vector<ManagedObjectID>& ids);
    // The primary keys, ascending, of the saved rows whose key column of the entity's to-one relationship holds
    // the saved destination, read from that column's index alone, without making objects. Rows of other entities
    // keeping the relationship in the same column are among them: the caller narrows by its own objects. False
    // where the relationship keeps no key column here, the destination is not saved, or the entity has changes.
    [[nodiscard]] bool savedKeysPointingTo(std::string_view entityName, std::string_view relationship,
                                           const ManagedObject& destination, std::vector<int64_t>& keys);
    // Every object of an entity (sub-entities included), in stable order.
    std::vector<ManagedObjectPtr> objectsOfEntity(std::string_view entityName, StoreError* error = nullptr);

    // The object with this identifier (reading its entity from the store when needed); null when none.
    ManagedObjectPtr objectWithID(const ManagedObjectID& objectID);
    ManagedObjectPtr objectWithURI(std::string_view uri);

    // ---- Changes ----
    bool hasChanges() const;
    std::vector<ManagedObjectPtr> insertedObjects() const;
    std::vector<ManagedObjectPtr> updatedObjects() const;
    std::vector<ManagedObjectPtr> deletedObjects() const;
    // Kept for callers that process pending changes; changes are processed as they happen.
    void processPendingChanges() {}

    // Writes every change in one transaction: all or nothing. On failure the store is unchanged, the changes
    // stay pending and error says why. A child context's save hands its changes to the parent (as the
    // parent's unsaved changes) instead. Posts kManagedObjectContextDidSaveNotification after a save that
    // changed something.
    [[nodiscard]] bool save(StoreError* error = nullptr);
    // For saves run one behind another on another thread (a long import): called on the saving thread once the
    // store's lock is held and the save's transaction has begun, before anything is written. From then on a
    // read of the store by another thread waits for the save's end and sees all of it or, after a failure,
    // none of it. Null: nothing is called.
    void setStoreWriteBegan(std::function<void()> fn) { storeWriteBegan_ = std::move(fn); }

    // ---- Saving while going on (a long import on the main thread) ----
    // Saves as save() does, but the store is written on another thread while the caller goes on making the next
    // changes: what the save stores is taken from the objects here, the objects take their saved state at once
    // (the did-save notification included) and the write runs behind, inside the store's lock, so any read or
    // write of the store waits for its end. A write behind under way is ended first; where one failed and is not
    // stored yet, and for a child or a context without store, this is a plain save (which writes the failed one
    // again first). False, with why and nothing begun, when the changes fail their checks or the write cannot
    // begin: they stay pending. Never call it holding the store's mutex.
    [[nodiscard]] bool saveWritingBehind(StoreError* error = nullptr);
    // The objects a write behind stores are held until it has ended: releaseUnusedObjects passes them over, so
    // nothing is read back from the store before it holds it.
    // Whether a write behind was begun and not ended yet (endWriteBehind, or the next save).
    bool writeBehindUnderWay() const { return writeBehind_ != nullptr; }
    // Waits for the write behind under way: true when it stored everything, or when none was under way. A failed
    // one is kept (hasChanges answers true) and written by the next save before its own changes.
    [[nodiscard]] bool endWriteBehind(StoreError* error = nullptr);

    // ---- Handing on what a save will store, without reading it back ----
    // Gives every insertion waiting to be saved the primary key its save will give it, in the order the save
    // would (a context over a store only). The willSave hooks run first (the save runs them again), so that what
    // they insert or delete is keyed as the save would key it.
    void assignKeysToInsertions();
    // Takes in, as saved and unchanged objects, what `from` (another context over the same store, used on this
    // thread for now, its insertions keyed) holds of the given entities' families, as the store will hold them
    // once `from` has been saved: the objects this context would read after that save, made without reading
    // the store. A family `from` has read in full counts as read here too; of the others only the objects `from`
    // holds are taken. Objects this context holds already are kept as they are.
    void adoptObjectsAsSavedBy(ManagedObjectContext& from, const std::vector<const EntityDescription*>& families);
    // Drops every unsaved change: inserted objects leave, deleted ones come back, changed values are restored.
    void rollback();
    // Forgets every object (changes included); the next access reads the store again.
    void reset();

    // Number of objects the context holds (read or inserted).
    size_t registeredObjectCount() const;
    // Number of objects of the entity and its sub-entities the context holds (read or inserted, deleted ones
    // until they leave); 0 for an unknown entity. Cheap: a look-aside index can tell from it that objects came
    // or went.
    size_t heldObjectCount(const EntityDescription& entity) const;
    // Number of those that are faults (their rows not read yet).
    size_t faultCount() const;
    // The saved objects (those with a row) whose row or whose relationship lists the context has read, changed ones
    // included; in no particular order. Told apart from those read before a piece of work, they are what it read.
    std::vector<ManagedObject*> readSavedObjects() const;
    // Number of those whose link slots were made (a link of theirs was used or read from their row).
    size_t linkSlotHolderCount() const;

    // Lets go of the saved objects that nothing but this context holds and that have no unsaved changes, no
    // observers but themselves and no link to a changed object: they are read again when next used (a fetch, a relationship, a
    // look-up by identifier), as new objects. Whatever others hold keeps its identity. Relationship lists that
    // listed a dropped object are read again on next use. Only for a context over a store (not a child).
    // Answers how many objects were dropped.
    size_t releaseUnusedObjects();
    // Turns the saved objects among these (of this context) back into faults: each keeps its identity (whoever
    // holds it holds the same object) and lets go of its values and link slots, which are read again from its row,
    // with the other faults of its batch of batchSize (in the order given), when it is first used. A fault among them
    // lets go of the relationship lists read for it (and stays in its batch). What it owned
    // that nothing else holds is then let go by releaseUnusedObjects. An object with an unsaved change (inserted,
    // changed, deleted), one whose links a changed object's unsaved links reach, and one whose row may differ from
    // it stays whole; so does everything while a write behind is under way or one failed (the rows may not be
    // stored yet). Their entities are no longer counted as read in full. Only for a context over a store (not a
    // child). Answers how many objects were turned.
    size_t turnIntoFaults(const std::vector<ManagedObject*>& objects, size_t batchSize);
    // The stored values of the named attributes of each fault among objects (of this context), read from the store
    // without filling the faults, handed to sink in the keys' order of the store; objects read already are passed
    // over. False, with nothing or part handed, where a key names no stored attribute of a fault's entity, where
    // the entity's rows between the faults' lowest and highest keys are many more than the faults (reading the
    // faults costs less; other kinds' rows between them count for nothing), or where the store cannot be read
    // (reported as a failed load); always false for a child or a context without store.
    [[nodiscard]] bool readStoredValuesOfFaults(
        const std::vector<ManagedObject*>& objects, const std::vector<std::string_view>& keys,
        const std::function<void(ManagedObject& fault, const std::vector<Value>& values)>& sink);
    // The same, with the destination keys of the named to-one relationships kept in the faults' rows (0: none); false
    // where a name is no such relationship of a fault's entity.
    [[nodiscard]] bool readStoredColumnsOfFaults(
        const std::vector<ManagedObject*>& objects, const std::vector<std::string_view>& keys,
        const std::vector<std::string_view>& toOneKeys,
        const std::function<void(ManagedObject& fault, const SQLiteStore::Columns& row)>& sink);

    // Reads, in one go per step, the relationship key path ("Country", "LastLoan.Loaner") of every object that
    // has it, so the objects' later reads of it touch no store. Objects of other contexts and faults are skipped.
    void prefetchRelationshipKeyPath(const std::vector<ManagedObject*>& objects, const std::string& keyPath);
    // The same for several key paths at once; what they read wakes (awakeFromFetch) only when all are read, the
    // objects furthest along a path first, so a hook that follows a relationship of them finds it read.
    void prefetchRelationshipKeyPaths(const std::vector<ManagedObject*>& objects,
                                      const std::vector<std::string>& keyPaths);

    // The highest value of the integer attribute among the objects of the entity and its sub-entities: the store's
    // MAX over the saved rows, with the objects inserted or changed here; nullopt when none has one. The saved
    // objects are not made. A value changed or deleted here may still count at its saved value until it is saved.
    // False (with error) when the store cannot be read.
    [[nodiscard]] bool highestInteger(const EntityDescription& entity, const AttributeDescription& attribute,
                                      std::optional<int64_t>& highest, StoreError* error = nullptr);
    // The highest value of the integer attribute of toOne's destination among the objects of the entity and its
    // sub-entities, as this context sees them (unsaved changes included); nullopt when none has one. The store
    // answers for the saved objects, so they are not made; false (with error) when it cannot be read.
    [[nodiscard]] bool highestIntegerThrough(const EntityDescription& entity, const RelationshipDescription& toOne,
                                             const AttributeDescription& attribute, std::optional<int64_t>& highest,
                                             StoreError* error = nullptr);

    // ---- The saved keys, for grouping many objects without making the objects between them ----
    // Only where the context holds what the store holds: a context over a store (not a child) with no insert,
    // change or deletion waiting to be saved among the entities' families; otherwise false and nothing is read.
    // A failed read answers false as well (reported as a failed load).
    // The saved links of a to-many relationship as (source key, destination key) pairs, each source's in the
    // order a read of its list gives.
    [[nodiscard]] bool readSavedLinks(const RelationshipDescription& rel,
                                      const std::function<void(int64_t source, int64_t destination)>& sink);
    // How many pairs readSavedLinks would give, counted by the store without reading them; nullopt where it would
    // answer false.
    std::optional<size_t> countSavedLinks(const RelationshipDescription& rel);
    // The sizes of the saved lists of a to-many relationship kept in its destination's key column, by the key of the
    // object whose list it is (lists without members left out), counted by the store without reading the members;
    // nullopt where readSavedLinks would answer false, or for a relationship kept in a link table.
    std::optional<std::unordered_map<int64_t, size_t>> savedListSizes(const RelationshipDescription& rel);
    // The keys of the saved objects whose to-one relationship names an object the store no longer holds
    // (SQLiteStore::readKeysWithMissingDestination); nullopt where the store cannot tell (a change waits to be
    // saved in either entity, a child context, or a failed read).
    std::optional<std::vector<int64_t>> savedKeysWithMissingDestination(const RelationshipDescription& toOne);
    // Whether readSavedColumns of the entity's family would answer for what the context holds (with the store's
    // commitCount, whether values kept from an earlier read still do).
    bool answersFromStore(const EntityDescription& entity) const { return store_ && !parent_ && !hasChangesIn(entity); }
    // Of every saved object of the entity's family (or of those in range), in key order: its key, the stored
    // values of the attributes and the destination keys of the to-one relationships named (0: none).
    [[nodiscard]] bool readSavedColumns(const EntityDescription& entity,
                                        const std::vector<const AttributeDescription*>& attributes,
                                        const std::vector<const RelationshipDescription*>& toOnes,
                                        const std::function<void(const SQLiteStore::Columns&)>& sink,
                                        SQLiteStore::KeyRange range = {});
    // Whether a use of the object's to-many list reads nothing from the store (it is in memory).
    bool hasListInMemory(const ManagedObject& object, const RelationshipDescription& rel) const {
        return rel.toMany && !isUnreadList(object, rel);
    }
    // The objects of the entity (or its sub-entities) with these keys (in that order, unknown keys left out), those
    // not held read in one go, with the columns of the entity's own kinds, and woken.
    std::vector<ManagedObject*> objectsWithSavedKeys(const EntityDescription& entity, const std::vector<int64_t>& keys);
    // Groups the faults among objects (of this context) into batches of batchSize in the order given, instead of
    // the batches of the fetches that made them: the first use of one reads the rows of its batch only. For a list
    // made by narrowing a batched fetch's answer, so that what it shows is read a batch at a time and nothing
    // between. Objects read already and those of other contexts are passed over; batchSize 0 changes nothing.
    void batchFaults(const std::vector<ManagedObject*>& objects, size_t batchSize);

private:
    friend class ManagedObject;
    struct WorkQueue;

    void setUp();
    // Change tracking, called from ManagedObject's write choke points.
    void objectDidChange(ManagedObject& object);
    UndoManager* registeringUndoManager() const;
    void undeleteObject(const ManagedObjectPtr& object);
    bool hasSource() const { return store_ || parent_; }

    // Reading from the parent (run on the parent's queue for a child).
    void exportRows(const std::vector<const EntityDescription*>& entities, std::vector<SQLiteStore::Row>& rows);
    void exportLinks(const RelationshipDescription& rel, std::vector<std::pair<int64_t, int64_t>>& pairs);
    int64_t permanentKey(ManagedObject& object);
    // Saving, step by step: the willSave hooks, the changes to write, their validation, the writing (to the
    // parent, the store, or nowhere without either; insertions get their primary keys), and adopting what was
    // written as the saved state (with the did-save notification).
    struct PendingChanges {
        std::vector<ManagedObject*> inserts;
        std::vector<ManagedObject*> updates;
        std::vector<ManagedObject*> deletes;
    };
    // The will-save notification, the willSave hooks, the changes to write and their validation: false (with
    // error) when an object refuses.
    [[nodiscard]] bool prepareSave(std::vector<ManagedObjectPtr>& told, PendingChanges& changes, StoreError* error);
    // Answers the objects told (their marks cleared again), whose buffer adoptSavedState reuses.
    std::vector<ManagedObjectPtr> tellWillSave();
    PendingChanges pendingChanges() const;
    [[nodiscard]] bool validatePendingChanges(const PendingChanges& changes, StoreError* error);
    [[nodiscard]] bool writePendingChanges(const PendingChanges& changes, StoreError* error);
    // All or nothing: on failure the store is unchanged and the insertions keep no key.
    [[nodiscard]] bool writeToStore(const PendingChanges& changes, StoreError* error);
    // Gives the insertions without a key their keys (holding the store's mutex); answers those keyed before.
    std::vector<ManagedObject*> keyInsertions(const PendingChanges& changes);
    // After a failed write: the keys keyInsertions gave are taken back.
    static void unkeyInsertions(const PendingChanges& changes, const std::vector<ManagedObject*>& keyedBefore);
    // What the changes write to the store, their insertions keyed.
    StoreWrite planStoreWrite(const PendingChanges& changes) const;
    // The stored attributes and to-one links of a saved object that changed since its last save.
    static void changedColumnsOf(const ManagedObject& o, SQLiteStore::ColumnsToWrite& columns);
    // Answers the inserted and updated objects.
    std::vector<ManagedObjectPtr> adoptSavedState(const PendingChanges& changes, std::vector<ManagedObjectPtr> buffer);
    // withState: the records carry the saved values and links (for a parent, or without a store); otherwise
    // only the identities, and a merging context reads the state from the store.
    std::shared_ptr<SavedChanges> describeChanges(const std::vector<ManagedObject*>& inserts,
                                                  const std::vector<ManagedObject*>& updates,
                                                  const std::vector<ManagedObject*>& deletes, bool withState) const;
    // The records of a save that carried only identities, filled from the store: those this context needs.
    void readSavedState(const std::vector<SavedChanges::Record>& records, bool inserted,
                        std::vector<SavedChanges::Record>& out);
    void applyChildChanges(const SavedChanges& changes);
    ManagedObject* findOrLoad(const EntityDescription& entity, int64_t primaryKey);
    ManagedObjectPtr makeObjectOf(const EntityDescription& entity) const;
    void refreshObject(ManagedObject& object, const SavedChanges::Record& record);
    void setOneQuietly(ManagedObject& object, const RelationshipDescription& rel, ManagedObject* target);
    void replaceLinksQuietly(ManagedObject& object, const RelationshipDescription& rel,
                             const std::vector<int64_t>& keys);
    void forgetChanges(ManagedObject& object);
    // Loading.
    bool ensureFamilyLoaded(const EntityDescription& entity, StoreError* error);
    // ensureFamilyLoaded with the rows given instead of read (given: null to read them).
    bool loadFamily(const EntityDescription& entity, std::vector<SQLiteStore::Row>* given, StoreError* error);
    // The row the store will hold for the object once this context is saved (its insertions keyed).
    SQLiteStore::Row rowAsSaved(ManagedObject& object, const EntityDescription& entity);
    bool isFamilyLoaded(const EntityDescription& entity) const;
    void resolve(ManagedObject& object, const RelationshipDescription& rel);
    // Whether the object's to-many list has not been read from the store (resolve would read it). Such a list
    // holds only what this context added or met; a read adds the stored members.
    bool isUnreadList(const ManagedObject& object, const RelationshipDescription& rel) const;
    // Whether member's read list of rel, changed here since the last save, no longer holds object: a link the
    // store still holds that this context removed without reading object's side.
    bool leftHere(const ManagedObject& member, const RelationshipDescription& rel, const ManagedObject& object) const;
    // Loading single objects and single relationships straight from the store (not for a child).
    // Makes an object of a row read from the store, or answers the one registered already; null for a row of an
    // entity read in full whose object is not here (a later save elsewhere, not merged yet).
    ManagedObjectPtr objectFromRow(SQLiteStore::Row& row);
    // The reads that make many objects take their rows under the store's lock and adopt them after letting it go,
    // so contexts on other threads (an export's) read meanwhile.
    ManagedObject* adoptRow(SQLiteStore::Row& row, std::vector<ManagedObject*>& fresh);
    bool loadObjectsWithKeys(const EntityDescription& root, const std::vector<int64_t>& keys,
                             std::vector<ManagedObject*>& fresh, StoreError* error);
    // loadObjectsWithKeys for the destinations of a relationship: their rows read with only the columns of the
    // family's entities (the rest of the keys as loadObjectsWithKeys reads them).
    bool loadFamilyObjectsWithKeys(const EntityDescription& family, const std::vector<int64_t>& keys,
                                   std::vector<ManagedObject*>& fresh);
    void awakeFetched(const std::vector<ManagedObject*>& fresh);
    // Links a saved to-one key to its object (appending to the inverse list when it is to-many).
    void linkPendingKey(ManagedObject& object, const RelationshipDescription& rel, ManagedObject* target);
    void resolvePendingKey(ManagedObject& object, const RelationshipDescription& rel);
    void loadToManyOf(ManagedObject& object, const RelationshipDescription& rel);
    void loadLinkTableOf(ManagedObject& object, const RelationshipDescription& rel);
    bool ensureLinksLoaded(const RelationshipDescription& rel, StoreError* error);
    ManagedObject* objectForKey(const EntityDescription& root, int64_t primaryKey) const;
    void reportLoadFailure(const StoreError& error);
    // Faulting: a registered fault of a row's entity and key; filling a fault from its row; reading the rows of a
    // fault's batch (a fault whose row is gone gets attribute defaults and no links, like a key whose row is gone).
    ManagedObject* faultFor(const EntityDescription& entity, int64_t primaryKey);
    // A fault of a row not registered yet; registerFaults registers many, made in any order, in their keys' order.
    ManagedObjectPtr makeFault(const EntityDescription& entity, int64_t primaryKey);
    struct MadeFault {
        ManagedObjectPtr object;
        const EntityDescription* entity = nullptr;
        int64_t key = 0;
    };
    void registerFaults(std::vector<MadeFault> faults);
    void fillFault(ManagedObject& object, std::vector<Value> values, const std::vector<int64_t>& toOneKeys);
    void fulfillFault(ManagedObject& object);
    void fillFaults(const EntityDescription& root, const std::vector<int64_t>& keys);
    // A fetch answered by the store's keys alone (see FetchRequest::setFetchBatchSize); done as in
    // fetchSortedInStore.
    [[nodiscard]] bool fetchBatchedInStore(const EntityDescription& entity, const FetchRequest& request,
                                           std::vector<ManagedObjectPtr>& result, bool& done, StoreError* error);
    // Prefetching: the destinations of rel for every object at once (the objects' entities have rel); next
    // receives them, for the next step of a key path.
    void prefetch(const std::vector<ManagedObject*>& objects, const std::vector<std::string>& keyPaths);
    // Before the paths of a prefetch: the to-many relationships among their first steps whose rows share one key
    // column, read for all the objects in one go (into fresh[0]) and settled, so each path finds them read.
    void readToManySharingKeyColumn(const std::vector<ManagedObject*>& objects,
                                    const std::vector<std::string>& keyPaths,
                                    std::vector<std::vector<ManagedObject*>>& fresh);
    // One path of prefetch: the objects each step made or filled (not woken yet) go to fresh[step].
    void readKeyPath(const std::vector<ManagedObject*>& objects, const std::string& keyPath,
                     std::vector<std::vector<ManagedObject*>>& fresh);
    void prefetchFor(const std::vector<ManagedObjectPtr>& results, const FetchRequest& request);
    // fresh receives the objects read (their awakeFromFetch is left to the caller).
    void prefetchRelationship(const std::vector<ManagedObject*>& objects, const RelationshipDescription& rel,
                              std::vector<ManagedObject*>& fresh);
    // A to-many slot's list read from the store for one object: the destinations its saved rows or links name
    // (found), merged with what the context holds, as a per-object read does.
    void settleToMany(ManagedObject& object, const RelationshipDescription& rel,
                      const std::vector<ManagedObject*>& found);
    // The objects each destination's inverse list holds, kept while many objects of one relationship are settled
    // together, so that a destination linked to thousands of them is not searched once for each.
    using InverseListMembers = std::unordered_map<const ManagedObject*, std::unordered_set<const ManagedObject*>>;
    void settleLinkTable(ManagedObject& object, const RelationshipDescription& rel, const std::vector<int64_t>& keys,
                         InverseListMembers* inverseMembers = nullptr);
    // The objects of entity (and its sub-entities when asked), not deleted, in stable order, that may satisfy
    // predicate: while the family is not read in full, only the stored rows that the part of predicate SQL can
    // decide lets through, together with every object of the family held here already (unsaved ones included);
    // otherwise the whole family. The caller evaluates predicate on them, unless matched (when given) comes back
    // true: then SQL decided the whole predicate on unchanged stored state, and out holds exactly the matches.
    bool fetchCandidates(const EntityDescription& entity, bool subentities, const Predicate* predicate,
                         std::vector<ManagedObject*>& out, StoreError* error, bool* matched = nullptr);
    // Whether every object of the entity answers key with its stored value (no accessor of its class in the way).
    bool answersStoredValue(const EntityDescription& entity, std::string_view key) const;
    // What the store may decide of a predicate for this context.
    SQLiteStore::NarrowingRules narrowingRules() const;
    // A sorted fetch whose order (and limit) SQL can take, while the family is not read in full and nothing of it
    // has changed here: answered into matches (sorted and cut) with done set; done stays false when the caller
    // must fetch as usual. The answer is the in-memory fetch's: objects held here are evaluated and placed in
    // memory, and SQL's order is checked before it is trusted.
    [[nodiscard]] bool fetchSortedInStore(const EntityDescription& entity, const FetchRequest& request,
                                          std::vector<ObjectPtr>& matches, bool& done, StoreError* error);
    // Whether an object of the entity or one of its sub-entities is inserted, changed or deleted here.
    bool hasChangesIn(const EntityDescription& entity) const;
    // As hasChangesIn, less the saved objects of entity changed here and not deleted: the store holds a row for
    // each of them, and they answer from memory wherever they are compared.
    bool hasChangesBesidesUpdatesIn(const EntityDescription& entity) const;

    void collect(const EntityDescription& entity, bool subentities, std::vector<ManagedObject*>& out) const;
    void removeObjects(const std::vector<ManagedObject*>& objects);
    void clearIncomingWithoutInverse(ManagedObject& object);
    void sortEntityList(size_t entityIndex);

    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<ManagedObjectContext> parent_;
    std::shared_ptr<const ManagedObjectModel> model_;
    std::shared_ptr<SQLiteStore> store_;
    ConcurrencyType type_ = ConcurrencyType::Confinement;
    std::unique_ptr<WorkQueue> queue_;
    uint64_t serial_ = 0;
    UndoManager* undoManager_ = nullptr;
    bool suppressInsertHooks_ = false;
    bool blockInsertDefaults_ = false;
    bool quiet_ = false;  // changes arriving from elsewhere: no undo
    uint64_t nextTemporaryNumber_ = 1;

    // Per entity (by entityIndex): the class its objects are made of, once the class table has answered it.
    mutable std::vector<const ClassInfo*> classOf_;
    // Per entity (by entityIndex): its objects of exactly that entity, saved ones by key, then insertions.
    std::vector<std::vector<ManagedObjectPtr>> objects_;
    std::vector<uint8_t> loaded_;       // per entity: its rows were read
    std::vector<uint8_t> linksLoaded_;  // per link-table relationship (by an index below)
    std::unordered_map<const RelationshipDescription*, size_t> linkIndex_;
    // Per root entity: saved primary key -> object.
    std::vector<ObjectRegistry> byKey_;

    std::vector<ManagedObject*> inserted_;
    std::vector<ManagedObject*> changed_;  // updated or deleted, first change first
    std::string lastLoadError_;
    // Bumped when another context's save is merged: to-many slots read per object are read again on next use.
    uint32_t linkGeneration_ = 1;
    std::function<void()> storeWriteBegan_;
    // Marks (ManagedObject::kPinned) every object linked with an inserted or changed one, now or in its saved
    // state (which a rollback restores), and answers them: the changed side's lists and keys are its own and are
    // not read again, so those objects must stay as they are. besidesMembersKeyedInTheirRows: the members of its
    // to-many lists kept in the members' key column are left unmarked (their side of the link is their row's).
    // The caller clears the marks.
    std::vector<ManagedObject*> pinObjectsLinkedWithChanges(bool besidesMembersKeyedInTheirRows);
    struct WriteBehind;
    std::unique_ptr<WriteBehind> writeBehind_;
    // Writes behind that failed, in order: the next save writes them first.
    std::vector<std::shared_ptr<const StoreWrite>> unwritten_;
};

// The keys of faults made by a batched fetch (of one root entity), read together; each fault holds its batch.
struct FaultBatch {
    const EntityDescription* root = nullptr;
    std::vector<int64_t> keys;
    std::vector<std::string> prefetch;  // the fetch's relationship key paths, read for the batch once filled
};

}  // namespace trovex::platform
