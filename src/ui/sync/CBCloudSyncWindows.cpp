/*
 * Connects the shared cloud sync to the main window and to the commands that start it. install
 * registers a delegate that receives the sync's notices on whatever thread they arrive and passes
 * them to the main window's seams on the main thread. The commands go the other way, to
 * doCloudSync on the main window. uninstall takes the same connections apart, after cancelling a
 * run in progress.
 */
#include "ui/sync/CBCloudSyncWindows.h"

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "core/sync/CBCloudSync.h"
#include "platform/MainQueue.h"
#include "platform/Thread.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/sync/CBCloudSyncOnlineRefresh.h"

namespace trovex::ui {

namespace CBCloudSyncWindows {

namespace {

// Gives null when there is no main window or it is of another class, so callers test the result.
CBLayoutWindowController* mainWindow() { return dynamic_cast<CBLayoutWindowController*>(applicationMainWindow()); }

// The main window as the controller's sync delegate and a progress delegate of its engine: what reaches it goes
// on to the main window's automatic sync.
class MainWindowSyncDelegate : public CloudSyncDelegate, public KWOSyncServiceProgressDelegate {
public:
    void returnWithSyncStatus() override { call(&CBSubsystemSeams::returnWithSyncStatus); }
    void cloudSyncCancelled() override { call(&CBSubsystemSeams::cloudSyncCancelled); }
    void syncServiceWillSync(KWOSyncService&) override { call(&CBSubsystemSeams::syncServiceWillSync); }
    void syncServiceDidSync(KWOSyncService&) override { call(&CBSubsystemSeams::syncServiceDidSync); }
    void syncServiceDidEncounterError(KWOSyncService&, const KWOSyncServiceDataDelegateResult& result) override {
        // Of the errors the service reports, only this code is passed on from here, with its text;
        // the others are dropped.
        if (result.code != kKWOSyncReplacedElsewhereCode) return;
        // The text is copied because the closure may run later, after the result object has gone.
        const std::string message = result.errorMessage;
        auto run = [message] {
            if (const auto& fn = CBSubsystemSeams::shared().syncReplacedChangesElsewhere) fn(message);
        };
        // On the main thread the handler runs at once, before the service goes on. From another
        // thread it is queued and the service does not wait.
        if (platform::isMainThread())
            run();
        else
            platform::MainQueue::async(run);
    }

private:
    // Takes the seam as a member pointer and looks it up only when the closure runs. A seam that
    // was emptied while the call was queued is therefore skipped.
    static void call(std::function<void()> CBSubsystemSeams::*seam) {
        auto run = [seam] {
            if (const auto& fn = CBSubsystemSeams::shared().*seam) fn();
        };
        if (platform::isMainThread())
            run();
        else
            platform::MainQueue::async(run);
    }
};

// Created on first use and not deleted, so the pointers that the sync and its service hold stay
// valid until the process ends.
MainWindowSyncDelegate& mainWindowDelegate() {
    static auto* delegate = new MainWindowSyncDelegate();
    return *delegate;
}

void alert(const std::string& text) {
    CBAlert alert;
    alert.message = "Sync with KWO Cloud";
    alert.informativeText = text;
    alert.sheet = true;
    (void)CBMessageService::shared().runAlert(alert);
}

}  // namespace

void syncWithConnect() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    CBDocument* document = delegate ? delegate->currentDocument() : nullptr;
    if (!document) return;
    // Asked before the login, so nobody is sent to log in for a database that cannot be synced
    // anyway.
    if (document->isAddingToExampleDB()) {
        alert(
            "The example database is currently active. You cannot sync this database. Create a new database first "
            "or open an existing one.");
        return;
    }
    if (!CBAccountManager::sharedManager().signedIn()) {
        alert("You need to be logged in to your KWO Cloud account to enable Cloud synchronization. Log in first.");
        if (const auto& sheet = CBSubsystemSeams::shared().showAccountSheet) sheet();
        return;
    }
    if (CBLayoutWindowController* window = mainWindow()) window->doCloudSync();
}

// Wires the refresh, the delegate, the seams and the window commands to the shared sync.
void install() {
    CBCloudSync& sync = CBCloudSync::sharedCloudSync();
    CBCloudSync::installCloudSyncSeam();
    CBCloudSyncOnlineRefresh::install(sync);
    sync.setSyncDelegate(&mainWindowDelegate());
    // Adds the delegate only if the service does not have it yet, so a second install does not
    // double each notice.
    if (!sync.mySyncService().indexForProgressDelegate(&mainWindowDelegate()))
        sync.mySyncService().addProgressDelegate(&mainWindowDelegate());
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.syncWithConnect = syncWithConnect;
    seams.registerWindowCommand("syncNow:", syncWithConnect);
    // This command goes straight to doCloudSync, without the example database and login checks of
    // syncWithConnect.
    seams.registerWindowCommand("syncStatusItem", [] {
        if (CBLayoutWindowController* window = mainWindow()) window->doCloudSync();
    });
    seams.registerWindowCommand("myKWOCloud", [] {
        if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared()) delegate->openConnectSite();
    });
}

// Cancels a running sync first, while the delegates and the refresh slot are still in place, and
// only then detaches them.
void uninstall() {
    CBCloudSync& sync = CBCloudSync::sharedCloudSync();
    if (sync.isRunning()) sync.cancel(true);
    sync.mySyncService().removeProgressDelegate(&mainWindowDelegate());
    // Clears the delegate only if it is still this one, so a delegate set by somebody else stays.
    if (sync.syncDelegate() == &mainWindowDelegate()) sync.setSyncDelegate(nullptr);
    CBCloudSyncOnlineRefresh::uninstall(sync);
    CBCloudSync::uninstallCloudSyncSeam();
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.syncWithConnect = nullptr;
    for (const char* command : {"syncNow:", "syncStatusItem", "myKWOCloud"}) seams.windowCommands.erase(command);
}

}  // namespace CBCloudSyncWindows

}  // namespace trovex::ui
