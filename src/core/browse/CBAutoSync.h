#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/browse/CBMainWindowView.h"
#include "core/browse/CBWindowServices.h"
#include "platform/NotificationCenter.h"

namespace trovex {

namespace platform {
class ManagedObjectContext;
class Timer;
}  // namespace platform

// The main window's side of the cloud sync: the sync-status toolbar item and the automatic sync.
//
// Automatic sync runs only when kPreferencesAutoSync is 1 and no block is held. States: off (setting off or
// blocked), armed (a one-shot timer of the engine's autoSyncTime), checking (a fast status asked for),
// syncing (the engine syncs the changes it found). Dialogs and long commands hold blocks (blockAutoSync /
// unblockAutoSync, nestable); the last release re-arms the timer, or checks at once when asked to. A check is
// skipped, and the timer re-armed, while the document's context saves.
//
// The engine is reached through CBSubsystemSeams::shared().cloudSync; while the sync subsystem has not filled
// it nothing runs, nothing waits to sync and no timer is armed. Main thread only, except the
// "CBDeterminedSyncStatus" handler, which may be called on any thread and hops to the main queue.
class CBAutoSync {
public:
    using Setting = std::function<int64_t()>;  // the current kPreferencesAutoSync
    // Seconds between automatic syncs when the engine has no usable interval (its own at start).
    static constexpr double kFallbackInterval = 5;

    CBAutoSync(CBMainWindowView& view, CBSpinner& spinner, Setting autoSyncSetting);
    ~CBAutoSync();
    CBAutoSync(const CBAutoSync&) = delete;
    CBAutoSync& operator=(const CBAutoSync&) = delete;

    // Follows the will-save and did-save notifications of that context (the document's main context).
    void observeSaves(const platform::ManagedObjectContext& context);
    // Follows "CBDeterminedSyncStatus" from any thread.
    void observeSyncStatus();

    bool canAutoSync() const;
    void startAutoSync();
    void autoSyncWithCloud();
    void updateFromSyncStatus();
    void blockAutoSync();
    void unblockAutoSync(bool syncNow);
    void autoSyncStopped();
    void syncServiceWillSync();
    void syncServiceDidSync();
    // An automatic run's uploads may have replaced another computer's changes: the person is told, as the sync
    // window tells it when the run is its own.
    void syncReplacedChangesElsewhere(const std::string& message);
    // The status notification's number, on the main thread: 0 or below, one more local change; above, a recount.
    void returnSyncStatus(int64_t status);
    // The sync command: cancels a running sync (its cancel callback opens the window) or opens the window.
    // openWindow runs the modal sync window.
    void doCloudSync(const std::function<void()>& openWindow);
    // The engine's report of a loud cancel: the sync window opens once the current event is over.
    void cloudSyncCancelled();
    // The modal sync window's run: marks it open, runs it, then asks for a full status and releases the block.
    void runSyncWindow(const std::function<void()>& runModal);

    int32_t autosyncBlocked() const { return blocked_; }
    bool hasTimer() const;
    bool autoSyncing() const { return autoSyncing_; }
    bool syncWindowOpen() const { return syncWindowOpen_; }
    bool syncStatusChangesWaiting() const { return changesWaiting_; }
    bool documentIsSaving() const { return saving_; }

private:
    void stopTimer();

    CBMainWindowView& view_;
    CBSpinner& spinner_;
    Setting setting_;
    std::shared_ptr<platform::Timer> timer_;
    int32_t blocked_ = 0;
    bool autoSyncing_ = false;
    bool syncWindowOpen_ = false;
    bool changesWaiting_ = false;
    bool saving_ = false;
    std::vector<platform::NotificationCenter::Token> tokens_;
    // Lets work queued from other threads find out that this object is gone.
    std::shared_ptr<CBAutoSync*> alive_;
};

}  // namespace trovex
