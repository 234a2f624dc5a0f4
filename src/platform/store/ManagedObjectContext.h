#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/StoreError.h"

namespace trovex::platform {

class SQLiteStore;
class UndoManager;

// A scratch pad of managed objects over a store: it owns every object it inserted or read, tracks their changes
// and writes them in one transaction on save.
//
// Objects of an entity are read from the store in one scan (the entity and its sub-entities) the first time
// the context needs them: a fetch, a count, or following a relationship into them.
//
// A context is used on one thread at a time. Without a store (null) it keeps its objects in memory only; save
// then just accepts the changes.
class ManagedObjectContext {
public:
    explicit ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model,
                                  std::shared_ptr<SQLiteStore> store = nullptr);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    const ManagedObjectModel& model() const { return *model_; }
    const std::shared_ptr<const ManagedObjectModel>& sharedModel() const { return model_; }
    const std::shared_ptr<SQLiteStore>& store() const { return store_; }

    // The undo manager changes are registered with; null for none (side contexts).
    UndoManager* undoManager() const { return undoManager_; }
    void setUndoManager(UndoManager* manager) { undoManager_ = manager; }

    // While set, insertions into this context do not run awakeFromInsert.
    bool suppressesInsertHooks() const { return suppressInsertHooks_; }
    void setSuppressesInsertHooks(bool on) { suppressInsertHooks_ = on; }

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
    // stay pending and error says why.
    bool save(StoreError* error = nullptr);
    // Drops every unsaved change: inserted objects leave, deleted ones come back, changed values are restored.
    void rollback();
    // Forgets every object (changes included); the next access reads the store again.
    void reset();

    // Number of objects the context holds (read or inserted).
    size_t registeredObjectCount() const;

private:
    friend class ManagedObject;

    // Change tracking, called from ManagedObject's write choke points.
    void objectDidChange(ManagedObject& object);
    // Loading.
    bool ensureFamilyLoaded(const EntityDescription& entity, StoreError* error);
    bool isFamilyLoaded(const EntityDescription& entity) const;
    void resolve(ManagedObject& object, const RelationshipDescription& rel);
    bool ensureLinksLoaded(const RelationshipDescription& rel, StoreError* error);
    ManagedObject* objectForKey(const EntityDescription& root, int64_t primaryKey) const;
    void reportLoadFailure(const StoreError& error);

    void collect(const EntityDescription& entity, bool subentities, std::vector<ManagedObject*>& out) const;
    void removeObjects(const std::vector<ManagedObject*>& objects);
    void clearIncomingWithoutInverse(ManagedObject& object);
    void sortEntityList(size_t entityIndex);

    std::shared_ptr<const ManagedObjectModel> model_;
    std::shared_ptr<SQLiteStore> store_;
    UndoManager* undoManager_ = nullptr;
    bool suppressInsertHooks_ = false;
    uint64_t nextTemporaryNumber_ = 1;
    int64_t nextMemoryKey_ = 1;  // primary keys of a context without store

    // Per entity (by entityIndex): its objects of exactly that entity, saved ones by key, then insertions.
    std::vector<std::vector<ManagedObjectPtr>> objects_;
    std::vector<uint8_t> loaded_;          // per entity: its rows were read
    std::vector<uint8_t> linksLoaded_;     // per link-table relationship (by an index below)
    std::unordered_map<const RelationshipDescription*, size_t> linkIndex_;
    // Per root entity: saved primary key -> object.
    std::vector<std::unordered_map<int64_t, ManagedObject*>> byKey_;

    std::vector<ManagedObject*> inserted_;
    std::vector<ManagedObject*> changed_;   // updated or deleted, first change first
    std::string lastLoadError_;
};

}  // namespace trovex::platform
