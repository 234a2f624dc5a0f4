// Save As to another place: the new package is built whole beside that place and renamed into it.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentSupport.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSyncRecordHandOver.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBString.h"
#include "core/support/CBDebugger.h"
#include "platform/PropertyList.h"

namespace trovex {

namespace fs = std::filesystem;
using CBDocumentSupport::fail;
using platform::Value;

bool CBDocument::saveAsToNewPackage(const std::string& target, CBDocumentError* error) {
    if (!CBDocumentPackage::isFreeForPackage(target)) {
        fail(error, CBDocumentError::TargetExists, "Something is already at " + target + "; it is not replaced.",
             "something is already there");
        return false;
    }
    leftOutOfLastCopy_.clear();
    // The store the new package starts from: what the open store has committed, read through its open connection,
    // so the copy is made whatever became of the old package's disk (full, failing, gone). Changes not saved yet
    // are saved into the copy afterwards (an untitled database's scratch store is saved first: it belongs to
    // nobody else).
    const CBStoreStack* source = nullptr;
    if (stack_ && stack_->store()) {
        platform::StoreError storeError;
        if (!fileURL_ && !stack_->mainContext()->save(&storeError)) {
            std::string detailed = CBApplicationDelegate::detailedErrorString(storeError);
            fail(error, CBDocumentError::SaveFailed, "The new database could not be saved: " + detailed,
                 "it could not be saved: " + (storeError.reason.empty() ? detailed : storeError.reason));
            return false;
        }
        source = stack_.get();
    } else if (stack_ && stack_->mainContext()->hasChanges()) {
        fail(error, CBDocumentError::NoStore, "The database's changes have no store to be written from.");
        return false;
    } else if (fileURL_) {
        fail(error, CBDocumentError::NoStore, "The database " + *fileURL_ + " has no open store to write.");
        return false;
    }

    bool existed = CBDocumentPackage::existsAt(target);
    std::string reason;
    auto notWritten = [&](const std::string& why) {
        fail(error, CBDocumentError::PackageNotWritten, "The database could not be written at " + target + ": " + why,
             why);
        return false;
    };
    // Built whole beside its place, and only then put there: a copy cut short never stands there half-made.
    std::unique_ptr<CBDocumentPackage::PendingPackage> pending =
        CBDocumentPackage::PendingPackage::begin(target, &reason);
    if (!pending) return notWritten(reason);
    if (fileURL_) forgetPictureMarkForCopy();
    // The backup under way copies from the store that is about to change files.
    if (fileURL_) waitForBackup();
    // The sync's record, copied into the copy below, is marked first as the same record in both: should the program
    // stop before the source lets its own go, the first of them a sync takes it up in lets the other go.
    if (fileURL_) {
        if (std::string why = CBSyncRecordHandOver::markForCopy(*fileURL_, target); !why.empty())
            systemLog("The sync's record in " + *fileURL_ + " could not be marked for the copy: " + why);
    }
    if (!CBDocumentPackage::write(pending->path(), source, storeFileName(), fileURL_, &reason, target,
                                  &leftOutOfLastCopy_))
        return notWritten(reason);
    const std::string store = (fs::path(pending->path()) / storeFileName()).string();
    if (!source) {
        // Nothing was ever saved: the new package starts an empty store.
        if (!openStack(store, error, platform::StoreCreation::IfMissing)) return false;
    }
    std::string images = (fs::path(pending->path()) / kImagesFolderName).string();
    if (!createDirectory(images))
        return notWritten("its folder \"" + std::string(kImagesFolderName) + "\" could not be made");

    // A copy of a saved database is another database for its backups, though it keeps the sync identity: its
    // preferences, with its own backup identity and the mark that it is a copy for the sync, are part of it.
    std::optional<Value::Dictionary> copyPreferences = fileURL_ ? preferences_.documentPreferences() : std::nullopt;
    if (copyPreferences) {
        copyPreferences->insert_or_assign(CBDocumentSupport::kPreferencesBackupIdentity, Value(CBString::UUID()));
        copyPreferences->insert_or_assign(kSyncSavedAsCopyKey, Value(true));
        platform::PropertyList::WriteResult written = platform::PropertyList::writeToFile(
            Value(*copyPreferences), (fs::path(pending->path()) / kPreferencesFileName).string());
        if (!written.ok()) return notWritten("its settings could not be written: " + written.error);
    } else if (fileURL_) {
        CB_DEBUG("No preferences are held; the copy keeps the preferences file of " + *fileURL_);
    }
    if (!pending->putInPlace(&reason)) return notWritten(reason);
    CBSyncRecordHandOver::stepForTesting("copy in place");

    const std::string targetStore = (fs::path(target) / storeFileName()).string();
    if (source) {
        // The open store goes on in the copy, keeping the objects and changes the windows hold; its old file is
        // let go without a write.
        if (!stack_->continueWithCopyAt(targetStore, &reason)) {
            CBDocumentPackage::discard(target, existed);
            return notWritten("its store could not be opened: " + reason);
        }
    } else {
        std::unique_ptr<CBStoreStack> made = openStack(targetStore, error, platform::StoreCreation::Never);
        if (!made) {
            CBDocumentPackage::discard(target, existed);
            return false;
        }
        replaceStack(std::move(made));
    }
    if (copyPreferences) {
        setPreference(copyPreferences->at(CBDocumentSupport::kPreferencesBackupIdentity),
                      CBDocumentSupport::kPreferencesBackupIdentity);
        setPreference(Value(true), kSyncSavedAsCopyKey);
    }
    const std::string imagesBefore = internalCoverDirectory();
    const std::optional<std::string> oldPackage = fileURL_;
    takeLocation(target);
    CBImageFiles::followPicturesNotWritten(imagesBefore, internalCoverDirectory());
    if (oldPackage) leaveSyncRecordToTheCopy(*oldPackage, target);
    return true;
}

void CBDocument::leaveSyncRecordToTheCopy(const std::string& oldPackage, const std::string& copy) {
    // The copy is the database that goes on, and its record is on the disk with it: the old package's would be
    // judged a second time by a sync of the old package.
    std::error_code error;
    if (!fs::is_regular_file(fs::path(copy) / kSyncRequestOutFileName, error)) return;
    const fs::path old = fs::path(oldPackage) / kSyncRequestOutFileName;
    if (!fs::remove(old, error)) {
        if (!error) return;  // gone already
        systemLog("The sync's record " + old.string() + " could not be removed: " + error.message());
        // Left there, it would be judged again by a sync of the source, naming its movie a second time.
        CBFailureAlerts::tellSyncRecordLeftInSource(old.string(), error.message());
        return;
    }
    if (const int folder = ::open(oldPackage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
}

}  // namespace trovex
