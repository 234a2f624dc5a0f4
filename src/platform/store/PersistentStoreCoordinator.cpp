/*
 * Holds the model and at most one open store for the contexts that share them, and hands out
 * primary keys from the store or, without one, from counters in memory.
 */
#include "platform/store/PersistentStoreCoordinator.h"

#include "platform/Exception.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::platform {

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {
    if (!model_ || !model_->isFinalized()) throw Exception("InvalidModel", "A coordinator needs a finalised model");
    memoryKeys_.assign(model_->entities().size(), 0);
}

bool PersistentStoreCoordinator::addStore(const std::string& path, StoreCreation creation, StoreError* error) {
    auto store = SQLiteStore::open(path, model_, creation, error);
    if (!store) return false;
    // The old store goes only after the new one has opened, so a failed opening leaves it in use.
    removeStore();
    store_ = std::move(store);
    return true;
}

void PersistentStoreCoordinator::setStore(std::shared_ptr<SQLiteStore> store) {
    if (store && &store->model() != model_.get()) {
        throw Exception("InvalidModel", "The store was opened with another model");
    }
    // Setting the same store again keeps it open with its identifiers; null just removes the
    // current one.
    if (store_ && store_ != store) removeStore();
    store_ = std::move(store);
}

bool PersistentStoreCoordinator::copyStoreTo(const std::string& path, StoreError* error) const {
    if (!store_) {
        if (error) *error = StoreError(StoreError::NoStore, "There is no store to copy");
        return false;
    }
    return store_->copyTo(path, error);
}

void PersistentStoreCoordinator::removeStore() {
    if (store_) store_->close();
    store_.reset();
    identifiers_.reset();
}

int64_t PersistentStoreCoordinator::newPrimaryKey(const EntityDescription& entity) {
    if (store_) {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        return store_->newPrimaryKey(entity);
    }
    std::lock_guard<std::mutex> lock(keyMutex_);
    // Counted per root entity, so entities of one hierarchy never share a key; the first is 1.
    return ++memoryKeys_[entity.rootEntity().entityIndex()];
}

}  // namespace trovex::platform
