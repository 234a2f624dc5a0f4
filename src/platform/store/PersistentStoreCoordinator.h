#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/store/IdentifierAllocator.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/SQLiteStore.h"
#include "platform/store/StoreError.h"

namespace trovex::platform {

// What the contexts of one database share: the model, the SQLite store (at most one) and the identifier
// allocator. Every context made on the coordinator (and every child of such a context) reads and writes the
// same store, whose own mutex serialises the calls, so contexts on different threads can work at once.
//
// Without a store the coordinator still hands out primary keys, so contexts kept in memory can merge their
// saves into one another.
class PersistentStoreCoordinator {
public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    const ManagedObjectModel& model() const { return *model_; }
    const std::shared_ptr<const ManagedObjectModel>& sharedModel() const { return model_; }

    // Opens the SQLite store at path (making a new one there only when creation says so); see SQLiteStore::open
    // for the errors. Replaces a store added before (which is closed); to open the same file again, remove
    // the store first (a file has one opener at a time).
    [[nodiscard]] bool addStore(const std::string& path, StoreCreation creation, StoreError* error = nullptr);
    // Opens an existing store (creation Never).
    [[nodiscard]] bool addStore(const std::string& path, StoreError* error = nullptr) {
        return addStore(path, StoreCreation::Never, error);
    }
    // Uses a store opened elsewhere with the same model.
    void setStore(std::shared_ptr<SQLiteStore> store);
    // Closes the store and forgets the identifiers handed out for it. Contexts made before keep failing
    // their reads and saves afterwards.
    void removeStore();
    const std::shared_ptr<SQLiteStore>& store() const { return store_; }
    // Writes a consistent copy of the store's saved state to a new file at path while the store stays open (see
    // SQLiteStore::copyTo); fails with NoStore without a store.
    [[nodiscard]] bool copyStoreTo(const std::string& path, StoreError* error = nullptr) const;

    // The lock and counters under which item identifiers are allocated for this database.
    IdentifierAllocator& identifierAllocator() { return identifiers_; }

    // A primary key of the entity's hierarchy that no context of this coordinator got before; thread-safe.
    int64_t newPrimaryKey(const EntityDescription& entity);

private:
    std::shared_ptr<const ManagedObjectModel> model_;
    std::shared_ptr<SQLiteStore> store_;
    IdentifierAllocator identifiers_;
    std::mutex keyMutex_;
    std::vector<int64_t> memoryKeys_;  // per root entity, when there is no store
};

}  // namespace trovex::platform
