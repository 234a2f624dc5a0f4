/*
 * Drives the automatic cloud sync as a loop: a one-shot timer, a status check, then a sync of the
 * changes found. startAutoSync arms the timer, its firing runs autoSyncWithCloud, and
 * updateFromSyncStatus takes the engine's answer and either syncs or arms the timer again.
 * blocked_ counts the holders that keep the loop still, while autoSyncing_ marks an automatic run
 * so that the will-sync and did-sync callbacks ignore other syncs. Queued work that touches the
 * object holds alive_ weakly and does nothing once the object is destroyed.
 */
#include "core/browse/CBAutoSync.h"

#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
#include "platform/Timer.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

namespace {

const CBSubsystemSeams::CloudSyncEngine& engine() { return CBSubsystemSeams::shared().cloudSync; }

// An unset hook answers false, so an engine that has not been filled in looks idle and without
// changes.
bool ask(const std::function<bool()>& question) { return question && question(); }

void call(const std::function<void()>& fn) {
    if (fn) fn();
}

}  // namespace

CBAutoSync::CBAutoSync(CBMainWindowView& view, CBSpinner& spinner, Setting autoSyncSetting)
    : view_(view),
      spinner_(spinner),
      setting_(std::move(autoSyncSetting)),
      alive_(std::make_shared<CBAutoSync*>(this)) {}

CBAutoSync::~CBAutoSync() {
    *alive_ = nullptr;
    // The save observers capture this directly, so they must be removed here; alive_ protects only
    // the work that checks it.
    for (const auto& token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    stopTimer();
}

void CBAutoSync::observeSaves(const platform::ManagedObjectContext& context) {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<CBAutoSync*> alive = alive_;
    // The main context saves on the main thread, so the save is over, succeeded or not, when the queue turns.
    tokens_.push_back(center.addObserverForName(platform::kManagedObjectContextWillSaveNotification,
                                                context.notificationObject(),
                                                [this, alive](const platform::Notification&) {
                                                    saving_ = true;
                                                    // Clears the flag even when no did-save notification
                                                    // follows. Without it a failed save would leave
                                                    // saving_ true, and checks would be skipped until a
                                                    // later save succeeded.
                                                    platform::MainQueue::async([alive] {
                                                        if (auto self = alive.lock(); self && *self)
                                                            (*self)->saving_ = false;
                                                    });
                                                }));
    tokens_.push_back(center.addObserverForName(platform::kManagedObjectContextDidSaveNotification,
                                                context.notificationObject(),
                                                [this](const platform::Notification&) { saving_ = false; }));
}

void CBAutoSync::observeSyncStatus() {
    std::weak_ptr<CBAutoSync*> alive = alive_;
    tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserverForName(
        CBCollectible::kDeterminedSyncStatus, {}, [alive](const platform::Notification& n) {
            // This may run on any thread, so it touches no member: it takes the number out and
            // leaves the test of alive_ to the main queue.
            int64_t status = n.object.integerValue();
            platform::MainQueue::async([alive, status] {
                if (auto self = alive.lock(); self && *self) (*self)->returnSyncStatus(status);
            });
        }));
}

bool CBAutoSync::canAutoSync() const { return setting_ && setting_() == 1 && blocked_ == 0; }

bool CBAutoSync::hasTimer() const { return timer_ && timer_->isValid(); }

void CBAutoSync::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void CBAutoSync::startAutoSync() {
    // A pending timer is kept with its due time, so repeated calls are harmless. While the engine
    // runs nothing is armed; updateFromSyncStatus arms the timer once it finds the engine idle.
    if (!canAutoSync() || hasTimer() || ask(engine().isRunning) || !engine().autoSyncTime) return;
    auto seconds = static_cast<double>(engine().autoSyncTime());
    // A timer of no time would ask the service without pause: the start's interval stands in for a bad one.
    if (seconds < 1) seconds = kFallbackInterval;
    std::weak_ptr<CBAutoSync*> alive = alive_;
    timer_ = platform::Timer::scheduled(seconds, false, [alive] {
        if (auto self = alive.lock(); self && *self) (*self)->autoSyncWithCloud();
    });
}

void CBAutoSync::autoSyncWithCloud() {
    // Needed when the call does not come from the timer, as from unblockAutoSync(true):
    // startAutoSync below would otherwise find the old timer valid and keep it.
    stopTimer();
    if (canAutoSync() && !ask(engine().isRunning) && !saving_ && engine().determineCloudSyncStatus) {
        CB_DEBUG("Run autosync");
        // Set before the request, so that an answer arriving during the call already finds the run
        // marked as automatic.
        autoSyncing_ = true;
        engine().determineCloudSyncStatus(true, true);
    }
    // Also reached when the check was skipped, for instance during a save, so the next try comes
    // one interval later.
    startAutoSync();
}

void CBAutoSync::updateFromSyncStatus() {
    // autoSyncing_ keeps a status that was asked for by something else from starting a sync. When
    // any condition fails the run ends here, and later engine callbacks are no longer taken for
    // its own.
    if (!syncWindowOpen_ && canAutoSync() && autoSyncing_ && ask(engine().shouldSync) && engine().syncChanges) {
        CB_DEBUG("Autosync syncing changes");
        engine().syncChanges();
    } else {
        autoSyncing_ = false;
    }
    if (!ask(engine().isRunning)) startAutoSync();
}

void CBAutoSync::blockAutoSync() {
    // Counted first: canAutoSync is then already false, so nothing called during the cancel below
    // can arm the timer.
    ++blocked_;
    autoSyncing_ = false;
    stopTimer();
    if (ask(engine().isRunning) && engine().cancel) engine().cancel(true);
    autoSyncStopped();
}

void CBAutoSync::unblockAutoSync(bool syncNow) {
    --blocked_;
    // With two blocks held, the first release takes the count from 2 to 1 and stops here; the
    // second reaches 0 and resumes.
    if (blocked_ > 0) return;
    blocked_ = 0;  // more releases than blocks
    if (syncNow)
        autoSyncWithCloud();
    else
        startAutoSync();
}

void CBAutoSync::autoSyncStopped() {
    spinner_.stopLoadingSpinner();
    view_.setSyncStatusText("");
}

void CBAutoSync::syncServiceWillSync() {
    if (!autoSyncing_ || !ask(engine().syncingChanges)) return;
    CB_DEBUG("Autosync will sync");
    spinner_.startLoadingSpinner();
    view_.setSyncStatusText("Syncing...");
}

void CBAutoSync::syncServiceDidSync() {
    if (!autoSyncing_ || !ask(engine().syncingChanges)) return;
    CB_DEBUG("Autosync did sync");
    autoSyncStopped();
    // Cleared before the new status is asked for, so that its answer does not pass for an
    // automatic run and start another sync.
    autoSyncing_ = false;
    if (engine().determineCloudSyncStatus) engine().determineCloudSyncStatus(true, false);
}

void CBAutoSync::syncReplacedChangesElsewhere(const std::string& message) {
    if (!autoSyncing_) return;
    CBAlert alert;
    alert.message = "Sync with KWO Cloud";
    alert.informativeText = message;
    alert.style = CBAlertStyle::Warning;
    // Queued so that the alert does not run inside the engine's call. The alert is copied, so this
    // works even if the object is gone by then.
    platform::MainQueue::async([alert] { (void)CBMessageService::shared().runAlert(alert); });
}

void CBAutoSync::returnSyncStatus(int64_t status) {
    if (ask(engine().isRunning)) return;
    if (status <= 0)
        call(engine().addLocalChange);
    else
        call(engine().determineLocalSyncStatus);
    // Asked after the hook above, so that the toolbar item takes the change just reported into
    // account.
    changesWaiting_ = ask(engine().hasChanges);
    if (changesWaiting_)
        view_.setSyncStatusItem("Changes are waiting to sync with KWO Cloud", "cloud-sync-toolbar-zonder-pijlen-32");
    else
        view_.setSyncStatusItem("There are no changes to sync with KWO Cloud", "connect");
}

void CBAutoSync::doCloudSync(const std::function<void()>& openWindow) {
    if (ask(engine().isRunning)) {
        // Takes the same single block as blockAutoSync does on the other path; runSyncWindow
        // releases it. The cancel passes false here, because this one is to be followed by the
        // sync window.
        ++blocked_;
        stopTimer();
        if (engine().cancel) engine().cancel(false);
        autoSyncStopped();
        return;
    }
    blockAutoSync();
    openWindow();
}

void CBAutoSync::cloudSyncCancelled() {
    std::weak_ptr<CBAutoSync*> alive = alive_;
    platform::MainQueue::async([alive] {
        if (auto self = alive.lock(); self && *self) (*self)->view_.openCloudSyncWindow();
    });
}

void CBAutoSync::runSyncWindow(const std::function<void()>& runModal) {
    // While this is set, updateFromSyncStatus starts no automatic sync, whatever status arrives
    // during the window's run.
    syncWindowOpen_ = true;
    runModal();
    syncWindowOpen_ = false;
    if (engine().determineCloudSyncStatus) engine().determineCloudSyncStatus(true, false);
    // Gives back the block taken in doCloudSync. If no other block is left, a check runs at once
    // instead of after an interval.
    unblockAutoSync(true);
}

}  // namespace trovex
