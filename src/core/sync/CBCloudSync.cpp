#include "core/sync/CBCloudSync.h"

namespace trovex {

struct CBCloudSync::Impl {
    mutable std::mutex mutex;
    CloudSyncDelegate* delegate = nullptr;
    SyncStateData lastSyncStateData;
    std::string lastErrorMsg;
    std::vector<std::string> errorList;
};

CBCloudSync& CBCloudSync::sharedCloudSync() {
    static auto* controller = new CBCloudSync();
    return *controller;
}

CBCloudSync::CBCloudSync() : impl_(std::make_unique<Impl>()), mySyncService_(std::make_unique<KWOSyncService>()) {}
CBCloudSync::~CBCloudSync() = default;

void CBCloudSync::setSyncDelegate(CloudSyncDelegate* delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = delegate;
}
CloudSyncDelegate* CBCloudSync::syncDelegate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delegate;
}
void CBCloudSync::syncChanges() {}
void CBCloudSync::cancel(bool) {}
bool CBCloudSync::isRunning() const { return mySyncService_->isRunning(); }
void CBCloudSync::resetSync() {}
int32_t CBCloudSync::determineCloudSyncStatus(bool, bool) { return 0; }
void CBCloudSync::determineLocalSyncStatus() {}
bool CBCloudSync::hasChanges() const { return false; }
bool CBCloudSync::shouldSync() const { return false; }
KWOSyncParameters CBCloudSync::getSyncParameters() const { return {}; }
CBCloudSync::SyncStateData CBCloudSync::lastSyncStateData() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastSyncStateData;
}
std::string CBCloudSync::lastSyncStateUserID() const { return {}; }
std::string CBCloudSync::lastErrorMsg() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastErrorMsg;
}
std::vector<std::string> CBCloudSync::errorList() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->errorList;
}
void CBCloudSync::clearErrorList() {
    std::lock_guard lock(impl_->mutex);
    impl_->errorList.clear();
}
void CBCloudSync::addGUIMessage(const std::string&) {}
void CBCloudSync::addGUIMessage(const std::string&, bool, bool) {}
void CBCloudSync::addGUIMessageForResponseError(const KWOSyncResponse&, bool, bool) {}
void CBCloudSync::setProgressMessage(const std::string&) {}
void CBCloudSync::setProgressMessageSub(const std::string&) {}
void CBCloudSync::setProgress(double) {}
void CBCloudSync::setProgressSub(double) {}
void CBCloudSync::storePersistentSyncData(int64_t) {}
void CBCloudSync::savePersistentSyncDataWithSyncItem(const KWOSyncMeta&) {}
std::vector<std::string> CBCloudSync::getDirtyGUIDs() { return {}; }
std::vector<std::string> CBCloudSync::getDeletedGUIDs() { return {}; }
KWOSyncableItemPtr CBCloudSync::getSyncableItemForGUID(const std::string&) { return nullptr; }
CBCloudSync::Result CBCloudSync::deleteWithSyncItem(const KWOSyncItem&, const KWOSyncMeta&) { return {}; }
CBCloudSync::Result CBCloudSync::addWithSyncItem(const KWOSyncItem&, const KWOSyncMeta&) { return {}; }
CBCloudSync::Result CBCloudSync::updateWithSyncItem(const KWOSyncItem&, const KWOSyncMeta&) { return {}; }
CBCloudSync::Result CBCloudSync::conflictWithSyncItem(const KWOSyncItem&, const KWOSyncMeta&) { return {}; }
bool CBCloudSync::shouldUploadCoverForSyncableItem(KWOSyncableItem&, const KWOSyncCoverInfo&) { return false; }
bool CBCloudSync::shouldUploadBackCoverForSyncableItem(KWOSyncableItem&, const KWOSyncCoverInfo&) { return false; }
CBCloudSync::Result CBCloudSync::serverDidUpdateSyncableItem(KWOSyncableItem&, const KWOSyncMeta&) { return {}; }
CBCloudSync::Result CBCloudSync::serverDidDeleteItemWithGUID(const std::string&, const KWOSyncMeta&) { return {}; }
CBCloudSync::Result CBCloudSync::serverDidReceiveCoverForSyncableItem(KWOSyncableItem&, const KWOSyncMeta&) {
    return {};
}
CBCloudSync::Result CBCloudSync::didReceiveErrorWhileUploadingCoverForItem(KWOSyncableItem&, const KWOSyncMeta&,
                                                                           const std::string&) {
    return {};
}
CBCloudSync::Result CBCloudSync::serverDidReceiveBackCoverForSyncableItem(KWOSyncableItem&, const KWOSyncMeta&) {
    return {};
}
CBCloudSync::Result CBCloudSync::didReceiveErrorWhileUploadingBackCoverForItem(KWOSyncableItem&, const KWOSyncMeta&,
                                                                               const std::string&) {
    return {};
}
void CBCloudSync::syncServiceDidSyncOneItem(KWOSyncService&) {}
void CBCloudSync::syncServiceDidCancel(KWOSyncService&) {}
void CBCloudSync::installCloudSyncSeam() {}
void CBCloudSync::uninstallCloudSyncSeam() {}
std::string CBCloudSync::valuestring(const std::string&, const std::string&) { return {}; }

}  // namespace trovex
