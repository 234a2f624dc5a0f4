#pragma once

#include <memory>

#include "core/sync/CBCloudSyncAccess.h"

namespace trovex {

class CBCloudSync;
class CloudSyncDelegate;

// The sync window's way to the application's sync controller. While the window is the sync delegate it
// forwards the controller's messages, progress lines and server-error replies to it; giving the delegate up
// hands it back to whoever had it before (the main window).
class CBSharedCloudSyncAccess : public CBCloudSyncAccess {
public:
    explicit CBSharedCloudSyncAccess(CBCloudSync& cloudSync);
    ~CBSharedCloudSyncAccess() override;

    void addProgressDelegate(KWOSyncServiceProgressDelegate* delegate) override;
    void removeProgressDelegate(KWOSyncServiceProgressDelegate* delegate) override;
    bool isOwnEngine(const KWOSyncService& service) const override;
    void setSyncDelegate(CBCloudSyncController* window) override;

    void resetSync() override;
    void determineCloudSyncStatus(bool force, bool fast) override;
    void determineLocalSyncStatus() override;
    void syncChanges() override;
    void cancel(bool silent) override;
    bool isRunning() const override;

    int32_t lastCloudSyncStat() const override;
    int64_t stateUpdateCount() const override;
    int64_t stateTotal() const override;
    std::string stateUserID() const override;
    int64_t cloudClearCount() const override;
    void setClearCount(int64_t clearCount) override;
    int64_t lastUpdateCount() const override;

    int64_t numLocalChanges() const override;
    int64_t numLocalDeletes() const override;
    int64_t numCloudChanges() const override;
    int64_t numCloudDeletes() const override;
    int64_t totalChangesDone() const override;
    std::vector<std::string> errorList() const override;

private:
    CBCloudSync& cloudSync_;
    std::unique_ptr<CloudSyncDelegate> forwarder_;
    // The delegate the window took over, given back when it lets go.
    CloudSyncDelegate* previous_ = nullptr;
};

}  // namespace trovex
