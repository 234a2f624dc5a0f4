/*
 * Opens a database's store, holds it together with its main context, and closes it in a fixed
 * order. open adds the store to the coordinator, migrates and adds again on a version mismatch,
 * converts the stored days and makes the main context last; scratch goes through open too and
 * falls back to a stack with a context but no store. The file identity and the scratch folder
 * describe the current store, so continueWithCopyAt has to bring both up to date.
 */
#include "core/document/CBStoreStack.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "core/document/CBDocumentPackage.h"
#include "core/document/CBDocumentSupport.h"
#include "core/document/CBStoredDaysForm.h"
#include "core/model/CBStoredDays.h"
#include "core/support/CBDebugger.h"
#include "platform/Paths.h"
#include "platform/store/ModelVersions.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

namespace fs = std::filesystem;

namespace {

// Device and inode identify a file whatever its path, so the pair still matches after its folder
// is renamed; nullopt when the path cannot be looked up.
std::optional<std::pair<uint64_t, uint64_t>> fileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::pair<uint64_t, uint64_t>(info.st_dev, info.st_ino);
}

}  // namespace

CBStoreStack::CBStoreStack(std::shared_ptr<const platform::ManagedObjectModel> model,
                           platform::UndoManager* undoManager)
    : coordinator_(std::make_shared<platform::PersistentStoreCoordinator>(std::move(model))),
      undoManager_(undoManager) {}

std::unique_ptr<CBStoreStack> CBStoreStack::open(std::shared_ptr<const platform::ManagedObjectModel> model,
                                                 const std::string& storePath, const Migrator& migrate,
                                                 platform::UndoManager* undoManager, CBDocumentError* error,
                                                 platform::StoreCreation creation, const CopyKeeper& keepCopy) {
    // A return of nullptr below destroys this stack before it has a main context, which is why the
    // destructor tests for one.
    std::unique_ptr<CBStoreStack> made(new CBStoreStack(std::move(model), undoManager));
    platform::StoreError storeError;
    bool added = made->coordinator_->addStore(storePath, creation, &storeError);
    if (!added && storeError.code == platform::StoreError::ModelVersionMismatch) {
        // A store of another model version: migrate it, then add it again.
        if (!migrate || !migrate(storePath, storeError.storeVersion, error)) return nullptr;
        // Cleared so that a failure of the second add reports its own cause and not the mismatch.
        storeError = platform::StoreError();
        added = made->coordinator_->addStore(storePath, &storeError);
    }
    if (!added) {
        if (error) {
            *error = CBDocumentError(CBDocumentError::StoreNotOpened,
                                     "The store " + storePath + " could not be opened: " + storeError.message);
            error->reason = CBDocumentSupport::storeFailureReason(storeError);
            error->storeMessage = storeError.message;
            error->storeCode = storeError.code;
            error->storeVersion = storeError.storeVersion;
        }
        return nullptr;
    }
    // Taken after the add, which may just have created the file.
    made->storeFile_ = fileIdentity(storePath);
    if (!made->isReadOnly())
        for (const std::string& file : platform::ModelVersionHistory::removeUnfinishedMigrationsAt(storePath))
            CB_DEBUG("Removed what an unfinished migration left: " + file);
    CBStoredDaysForm::CopyBeforeRewrite copyFirst;
    // Without a keepCopy, copyFirst has to stay empty: convertOnce tests for that, and a lambda
    // around an empty function would pass the test and throw when called.
    if (keepCopy)
        copyFirst = [&keepCopy, coordinator = made->coordinator_](std::string* reason) {
            return keepCopy(coordinator, reason);
        };
    // A failed conversion is logged and the opening goes on; the store is still unmarked, so its
    // next opening tries again.
    if (std::string why; !CBStoredDaysForm::convertOnce(made->coordinator_, copyFirst, &why))
        CB_DEBUG("The days of " + storePath + " were not brought to their whole-day form: " + why);
    // Made after the conversion, so that none of its objects can hold a day value from before the
    // rewrite.
    made->mainContext_ = std::make_shared<platform::ManagedObjectContext>(
        made->coordinator_, platform::ManagedObjectContext::ConcurrencyType::MainQueue);
    made->mainContext_->setUndoManager(undoManager);
    return made;
}

std::unique_ptr<CBStoreStack> CBStoreStack::scratch(std::shared_ptr<const platform::ManagedObjectModel> model,
                                                    const std::string& storeFileName,
                                                    platform::UndoManager* undoManager) {
    std::string folder = platform::Paths::temporaryFilePath();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // model is copied here, not moved, because the fallback below needs it again. No migrator and
    // no error are passed: a failure of open leads to the fallback.
    std::unique_ptr<CBStoreStack> made = open(model, (fs::path(folder) / storeFileName).string(), nullptr, undoManager,
                                              nullptr, platform::StoreCreation::IfMissing);
    if (made) {
        made->scratchFolder_ = folder;
        return made;
    }
    fs::remove_all(folder, ec);
    // scratchFolder_ stays empty on this stack, so isScratch answers false and the destructor has
    // no folder to remove.
    made.reset(new CBStoreStack(std::move(model), undoManager));
    made->mainContext_ = std::make_shared<platform::ManagedObjectContext>(
        made->coordinator_, platform::ManagedObjectContext::ConcurrencyType::MainQueue);
    made->mainContext_->setUndoManager(undoManager);
    return made;
}

CBStoreStack::~CBStoreStack() {
    // A caller may still hold the main context; it must not reach the document's undo manager.
    if (mainContext_) {
        if (undoManager_) undoManager_->removeAllActionsWithTarget(mainContext_.get());
        mainContext_->setUndoManager(nullptr);
    }
    // Has to come before removeStore, while store() still gives the pointer that these calls need.
    if (store()) {
        CBStoredDays::stopReadingAsConverted(store().get());
        CBStoredDays::forgetUndecided(store().get());
    }
    coordinator_->removeStore();
    if (!scratchFolder_.empty()) {
        std::error_code ec;
        fs::remove_all(scratchFolder_, ec);
    }
}

bool CBStoreStack::hasStoreAt(const std::string& storePath) const {
    return store() && CBDocumentPackage::sameLocation(store()->path(), storePath);
}

bool CBStoreStack::isStoreFileAt(const std::string& storePath) const {
    // storeFile_ is tested because two missing identities compare equal: without the test, a store
    // of unknown identity would match a path that cannot be looked up.
    return store() && storeFile_ && fileIdentity(storePath) == storeFile_;
}

bool CBStoreStack::continueWithCopyAt(const std::string& storePath, std::string* reason) {
    if (!store()) {
        *reason = "there is no open store";
        return false;
    }
    platform::StoreError storeError;
    // Copied before continueAt moves the store to its new path, because followUndecided is given
    // the old one.
    const std::string previousPath = store()->path();
    if (!store()->continueAt(storePath, &storeError)) {
        *reason = storeError.reason.empty() ? storeError.message : storeError.reason;
        return false;
    }
    CBStoredDays::followUndecided(store().get(), previousPath);
    // The copy is another file with its own inode; with the old identity isStoreFileAt would deny
    // the new path.
    storeFile_ = fileIdentity(storePath);
    // A scratch store's folder is nobody's once its work went on in the copy.
    if (!scratchFolder_.empty()) {
        std::error_code ec;
        // The exchange empties the member while handing over the path, so isScratch turns false
        // and the destructor does not remove the folder again.
        fs::remove_all(std::exchange(scratchFolder_, std::string()), ec);
    }
    return true;
}

bool CBStoreStack::isStoreFile(std::string_view name, std::string_view storeName) {
    for (const std::string& file : platform::SQLiteStore::filesOfStoreAt(std::string(storeName)))
        if (name == file) return true;
    return false;
}

bool CBStoreStack::copyStore(const std::string& target, std::string* reason) const {
    // One consistent file, taken while the store stays open; nothing at the target is overwritten.
    platform::StoreError storeError;
    if (coordinator_->copyStoreTo(target, &storeError)) return true;
    *reason = storeError.reason.empty() ? storeError.message : storeError.reason;
    return false;
}

}  // namespace trovex
