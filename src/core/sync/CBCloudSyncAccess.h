#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trovex {

class CBCloudSyncController;
class KWOSyncService;
class KWOSyncServiceProgressDelegate;

// What the sync window reads and asks of the application's one sync controller (CBCloudSync): its counters,
// the state of the last status check, the run and the cancel. The window's logic talks to this interface, so
// it can be driven by a stand-in controller as well as by the real one. Main thread only.
class CBCloudSyncAccess {
public:
    virtual ~CBCloudSyncAccess() = default;

    // The engine's progress delegates.
    virtual void addProgressDelegate(KWOSyncServiceProgressDelegate* delegate) = 0;
    virtual void removeProgressDelegate(KWOSyncServiceProgressDelegate* delegate) = 0;
    // Whether service is the controller's own engine.
    virtual bool isOwnEngine(const KWOSyncService& service) const = 0;
    // Makes the window the one sync delegate (its messages, progress lines and server-error replies go there);
    // null gives the delegate back to whoever had it before the window took it.
    virtual void setSyncDelegate(CBCloudSyncController* window) = 0;

    virtual void resetSync() = 0;
    virtual void determineCloudSyncStatus(bool force, bool fast) = 0;
    virtual void determineLocalSyncStatus() = 0;
    virtual void syncChanges() = 0;
    virtual void cancel(bool silent) = 0;
    virtual bool isRunning() const = 0;

    // Status code of the last status check (0 to 5) and what that check read from the service.
    virtual int32_t lastCloudSyncStat() const = 0;
    virtual int64_t stateUpdateCount() const = 0;
    // The number of items in the cloud collection the last full check read; -1 when the check was a fast one
    // (it does not tell), 0 without a check.
    virtual int64_t stateTotal() const = 0;
    virtual std::string stateUserID() const = 0;
    virtual int64_t cloudClearCount() const = 0;
    virtual void setClearCount(int64_t clearCount) = 0;
    virtual int64_t lastUpdateCount() const = 0;

    virtual int64_t numLocalChanges() const = 0;
    virtual int64_t numLocalDeletes() const = 0;
    virtual int64_t numCloudChanges() const = 0;
    virtual int64_t numCloudDeletes() const = 0;
    virtual int64_t totalChangesDone() const = 0;
    // The per-item failures of the run (cover downloads and uploads).
    virtual std::vector<std::string> errorList() const = 0;
};

}  // namespace trovex
