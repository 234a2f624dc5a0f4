#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/document/CBDocumentError.h"
#include "platform/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

// One database's store stack: a coordinator on the product's model, its store, and the main context
// (main queue, main thread only, changes registered with the document's undo manager). The only part of
// the document that knows how a store lies on disk.
//
// Ending the stack closes the store: contexts still held fail their reads and saves afterwards and no
// longer reach the undo manager, which forgets their actions.
class CBStoreStack {
public:
    // Brings the store at storePath, written with model version storeVersion, up to the current model.
    using Migrator = std::function<bool(const std::string& storePath, int64_t storeVersion, CBDocumentError* error)>;
    // Keeps a copy of the open store (through coordinator), listed with the collection's backups, before an
    // opening rewrites its values in a newer form; false with the reason.
    using CopyKeeper = std::function<bool(const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator,
                                          std::string* reason)>;

    // The stack on the store at storePath (created when missing). A store of another model version goes
    // through migrate first. nullptr, with error, when the store cannot be opened (StoreNotOpened) or
    // migrated (what migrate says). A store that cannot be written opens read-only. Once the store is open
    // (and can be written), what migrations stopped before they ended left beside it is removed, and its day
    // values are brought to their whole-day form (CBStoredDaysForm), after keepCopy kept a copy when given.
    static std::unique_ptr<CBStoreStack> open(std::shared_ptr<const platform::ManagedObjectModel> model,
                                              const std::string& storePath, const Migrator& migrate,
                                              platform::UndoManager* undoManager, CBDocumentError* error,
                                              platform::StoreCreation creation = platform::StoreCreation::Never,
                                              const CopyKeeper& keepCopy = nullptr);
    // An untitled database's stack: a store named storeFileName in a new folder of the temporary folder,
    // removed with the stack; without a store when that cannot be made.
    static std::unique_ptr<CBStoreStack> scratch(std::shared_ptr<const platform::ManagedObjectModel> model,
                                                 const std::string& storeFileName, platform::UndoManager* undoManager);
    ~CBStoreStack();
    CBStoreStack(const CBStoreStack&) = delete;
    CBStoreStack& operator=(const CBStoreStack&) = delete;

    const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator() const { return coordinator_; }
    const std::shared_ptr<platform::ManagedObjectContext>& mainContext() const { return mainContext_; }
    // The open store; null for a stack without one.
    const std::shared_ptr<platform::SQLiteStore>& store() const { return coordinator_->store(); }
    bool isScratch() const { return !scratchFolder_.empty(); }
    // Whether the store is open read-only (its file or folder cannot be written), and why.
    bool isReadOnly() const { return store() && store()->isReadOnly(); }
    std::string readOnlyReason() const { return isReadOnly() ? store()->readOnlyReason() : std::string(); }

    // Whether the store is the one at storePath (the same location).
    bool hasStoreAt(const std::string& storePath) const;
    // Whether storePath names the very file the store was opened on, also after its folder has moved.
    bool isStoreFileAt(const std::string& storePath) const;
    // Writes a copy of the store's saved state at target, where nothing is yet; false with the reason (the
    // cause alone, in the system's words where the file system refused).
    // Saves of this program wait meanwhile.
    [[nodiscard]] bool copyStore(const std::string& target, std::string* reason) const;
    // Goes on with the copy of the store at storePath that copyStore wrote: the store reads and writes it from now on
    // and the main context keeps its objects and unsaved changes (see SQLiteStore::continueAt). False with the reason
    // (the cause alone); the stack then stays on its store.
    [[nodiscard]] bool continueWithCopyAt(const std::string& storePath, std::string* reason);
    // Whether name is one of the files a store named storeName keeps in its folder.
    static bool isStoreFile(std::string_view name, std::string_view storeName);

private:
    CBStoreStack(std::shared_ptr<const platform::ManagedObjectModel> model, platform::UndoManager* undoManager);

    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<platform::ManagedObjectContext> mainContext_;
    platform::UndoManager* undoManager_;
    std::optional<std::pair<uint64_t, uint64_t>> storeFile_;  // device and inode
    std::string scratchFolder_;
};

}  // namespace trovex
