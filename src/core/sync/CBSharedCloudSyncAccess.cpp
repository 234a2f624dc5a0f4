/*
 * Passes the sync window's calls on to the controller and, in the other direction, wraps the
 * window in a delegate object that the controller can call. The access object owns that wrapper
 * and remembers the delegate it replaced, so setSyncDelegate with a window takes the role and with
 * null gives it back. The controller and the window are held by reference and must outlive their
 * use here.
 */
#include "core/sync/CBSharedCloudSyncAccess.h"

#include "core/sync/CBCloudSync.h"
#include "core/sync/CBCloudSyncController.h"

namespace trovex {

namespace {

// The sync window as the controller's one delegate.
class WindowDelegate : public CloudSyncDelegate {
public:
    // Keeps a reference to the window, so the delegate has to be released before the window is
    // destroyed.
    explicit WindowDelegate(CBCloudSyncController& window) : window_(window) {}

    void logMessage(const std::string& text, bool popup) override { window_.logMessage(text, popup); }
    // Reports the error as handled whatever the window does with it.
    bool responseErrorMessageForResponseError(const KWOSyncResponse& response, bool popup) override {
        window_.responseErrorMessageForResponseError(response, popup);
        return true;
    }
    void progressMessage(const std::string& text) override { window_.progressMessage(text); }
    void progress(double fraction) override { window_.progress(fraction); }
    void progressMessageSub(const std::string& text) override { window_.progressMessageSub(text); }
    void progressSub(double fraction) override { window_.progressSub(fraction); }

private:
    CBCloudSyncController& window_;
};

}  // namespace

CBSharedCloudSyncAccess::CBSharedCloudSyncAccess(CBCloudSync& cloudSync) : cloudSync_(cloudSync) {}

// Releases the role first; otherwise the controller could keep a pointer to the wrapper that is
// destroyed with this object.
CBSharedCloudSyncAccess::~CBSharedCloudSyncAccess() { setSyncDelegate(nullptr); }

void CBSharedCloudSyncAccess::addProgressDelegate(KWOSyncServiceProgressDelegate* delegate) {
    cloudSync_.mySyncService().addProgressDelegate(delegate);
}

void CBSharedCloudSyncAccess::removeProgressDelegate(KWOSyncServiceProgressDelegate* delegate) {
    cloudSync_.mySyncService().removeProgressDelegate(delegate);
}

// Compares addresses, so only the controller's own service instance matches, not another one with
// equal settings.
bool CBSharedCloudSyncAccess::isOwnEngine(const KWOSyncService& service) const {
    return &service == &cloudSync_.mySyncService();
}

void CBSharedCloudSyncAccess::setSyncDelegate(CBCloudSyncController* window) {
    if (window) {
        // Saved only on the first take. If the window is set again without a release, the current
        // delegate may be our own wrapper, which the next line destroys; saving it would leave
        // previous_ dangling.
        if (!forwarder_) previous_ = cloudSync_.syncDelegate();
        forwarder_ = std::make_unique<WindowDelegate>(*window);
        cloudSync_.setSyncDelegate(forwarder_.get());
        return;
    }
    // Makes a release without a prior take, or a second release, do nothing, so the destructor can
    // call this after an explicit release.
    if (!forwarder_) return;
    // Someone else may have taken the delegate meanwhile; it is then left to them.
    if (cloudSync_.syncDelegate() == forwarder_.get()) cloudSync_.setSyncDelegate(previous_);
    // Destroyed only after the controller has been pointed elsewhere, so it is not left holding
    // the freed wrapper.
    forwarder_.reset();
    previous_ = nullptr;
}

void CBSharedCloudSyncAccess::resetSync() { cloudSync_.resetSync(); }

void CBSharedCloudSyncAccess::determineCloudSyncStatus(bool force, bool fast) {
    (void)cloudSync_.determineCloudSyncStatus(force, fast);
}

void CBSharedCloudSyncAccess::determineLocalSyncStatus() { cloudSync_.determineLocalSyncStatus(); }
void CBSharedCloudSyncAccess::syncChanges() { cloudSync_.syncChanges(); }
void CBSharedCloudSyncAccess::cancel(bool silent) { cloudSync_.cancel(silent); }
bool CBSharedCloudSyncAccess::isRunning() const { return cloudSync_.isRunning(); }
int32_t CBSharedCloudSyncAccess::lastCloudSyncStat() const { return cloudSync_.lastCloudSyncStat(); }

// Reads the count from whichever kind of state the last check left, full or fast; 0 when it left
// neither.
int64_t CBSharedCloudSyncAccess::stateUpdateCount() const {
    const CBCloudSync::SyncStateData state = cloudSync_.lastSyncStateData();
    if (const auto* full = std::get_if<KWOSyncStateData>(&state)) return full->updateCount;
    if (const auto* fast = std::get_if<KWOFastSyncStateData>(&state)) return fast->updateCount;
    return 0;
}

// Only the full state carries a total. The fast state gives -1, so callers can tell "not known"
// from a real total of 0; no state at all gives 0.
int64_t CBSharedCloudSyncAccess::stateTotal() const {
    const CBCloudSync::SyncStateData state = cloudSync_.lastSyncStateData();
    if (const auto* full = std::get_if<KWOSyncStateData>(&state)) return full->total;
    if (std::holds_alternative<KWOFastSyncStateData>(state)) return -1;
    return 0;
}

std::string CBSharedCloudSyncAccess::stateUserID() const { return cloudSync_.lastSyncStateUserID(); }
int64_t CBSharedCloudSyncAccess::cloudClearCount() const { return cloudSync_.cloudClearCount(); }
void CBSharedCloudSyncAccess::setClearCount(int64_t clearCount) { cloudSync_.setClearCount(clearCount); }
int64_t CBSharedCloudSyncAccess::lastUpdateCount() const { return cloudSync_.lastUpdateCount(); }
int64_t CBSharedCloudSyncAccess::numLocalChanges() const { return cloudSync_.numLocalChanges(); }
int64_t CBSharedCloudSyncAccess::numLocalDeletes() const { return cloudSync_.numLocalDeletes(); }
int64_t CBSharedCloudSyncAccess::numCloudChanges() const { return cloudSync_.numCloudChanges(); }
int64_t CBSharedCloudSyncAccess::numCloudDeletes() const { return cloudSync_.numCloudDeletes(); }
int64_t CBSharedCloudSyncAccess::totalChangesDone() const { return cloudSync_.totalChangesDone(); }
std::vector<std::string> CBSharedCloudSyncAccess::errorList() const { return cloudSync_.errorList(); }

}  // namespace trovex
