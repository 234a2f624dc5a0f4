/*
 * Takes one sync from the status check to its closing alerts. The start method installs this
 * object as the controller's delegate and requests the check; returnWithSyncStatus then ends the
 * attempt, asks the user, or starts the run. During the run, the service callbacks write to the
 * status line and note errors, while alerts are collected in endMessages_ instead of being shown.
 * The running_ and finished_ flags decide which callbacks still count. Once finished() is true,
 * the owner calls showEndMessages.
 */
#include "core/sync/CBDirectCloudSync.h"

#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "platform/MainQueue.h"
#include "platform/Thread.h"

namespace trovex {

using platform::Value;

namespace {

CBAlert alertWith(std::string message, std::string text, std::vector<std::string> buttons = {}) {
    CBAlert alert;
    alert.title = CBDirectCloudSync::kTitle;
    alert.message = std::move(message);
    alert.informativeText = std::move(text);
    alert.buttons = std::move(buttons);
    return alert;
}

}  // namespace

// alive_ is a shared cell that points back to this object. Blocks sent to the main queue hold it
// weakly, so one that runs after destruction finds the cell gone or null and does nothing.
CBDirectCloudSync::CBDirectCloudSync(CBCloudSync& sync, StatusLine statusLine)
    : sync_(sync), statusLine_(std::move(statusLine)), alive_(std::make_shared<CBDirectCloudSync*>(this)) {}

// Hands the delegate back only if this object still holds it, so a later taker is not displaced.
CBDirectCloudSync::~CBDirectCloudSync() {
    *alive_ = nullptr;
    sync_.mySyncService().removeProgressDelegate(this);
    if (sync_.syncDelegate() == this) sync_.setSyncDelegate(previousDelegate_);
}

// Meant for one call per object: the previous delegate is read before this one is installed, and a
// second call would record this object as its own predecessor.
void CBDirectCloudSync::start() {
    previousDelegate_ = sync_.syncDelegate();
    sync_.setSyncDelegate(this);
    sync_.mySyncService().addProgressDelegate(this);
    sync_.clearErrorList();
    sync_.resetSync();
    // With no document there is nothing to compare, so the sync counts as finished at once,
    // without an alert.
    if (!sync_.boundDocument()) {
        finished_ = true;
        return;
    }
    show("Getting changes...");
    (void)sync_.determineCloudSyncStatus(true, false);
}

void CBDirectCloudSync::show(const std::string& text) {
    if (statusLine_) statusLine_(text);
}

// Only stores the alert; it appears when showEndMessages runs, which keeps dialogs out of the
// service callbacks.
void CBDirectCloudSync::finishWith(CBAlert alert) {
    endMessages_.push_back(std::move(alert));
    finished_ = true;
}

// Root objects that are not collectibles fail the cast and are skipped.
void CBDirectCloudSync::markEveryItemDirty() {
    CBDocument* document = sync_.boundDocument();
    if (!document) return;
    for (const platform::ManagedObjectPtr& object : document->allRootObjects())
        if (auto* item = dynamic_cast<CBCollectible*>(object.get())) item->setDirty(true, false);
}

// Prepares for sending everything again: the update count goes back to 0, the cloud's user ID and
// clear count are adopted, every item is marked dirty and the list of pending deletions is
// emptied. The clear count is set in both the controller and the document so that the two agree.
void CBDirectCloudSync::prepareFullUpload() {
    CBDocument* document = sync_.boundDocument();
    if (!document) return;
    document->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    document->setPreference(Value(sync_.lastSyncStateUserID()), "kSyncPersistLastSyncedUserID");
    sync_.setClearCount(sync_.cloudClearCount());
    document->setPreference(Value(sync_.cloudClearCount()), "kSyncPersistLastClearCount");
    markEveryItemDirty();
    document->setDeletedCollectibles({});
}

// Decides what follows the check. An answer that arrives during a run or after the end is ignored,
// so one object cannot start two runs this way.
void CBDirectCloudSync::returnWithSyncStatus() {
    if (running_ || finished_) return;
    CBDocument* document = sync_.boundDocument();
    if (!document) {
        finished_ = true;
        return;
    }
    switch (sync_.lastCloudSyncStat()) {
        case kCloudSyncStatusOtherDatabase:
            show("");
            finishWith(alertWith("This database is different from the one in KWO Cloud.",
                                 "Open the correct database before syncing."));
            return;
        case kCloudSyncStatusOtherAccount:
            show("");
            finishWith(alertWith("This database was synced with a different KWO Account.",
                                 "Login with the correct account before syncing."));
            return;
        case kCloudSyncStatusCloudCleared: {
            CBAlert question =
                alertWith("You cleared your collection in KWO Cloud.",
                          "You can upload this database or start with a new one. Upload this database?", {"Yes", "No"});
            // Answer 0 is the first button, "Yes". Any other answer ends the sync without a
            // closing alert and leaves the document's sync preferences as they were.
            if (CBMessageService::shared().runAlert(question) != 0) {
                show("");
                finished_ = true;
                return;
            }
            prepareFullUpload();
            break;
        }
        case kCloudSyncStatusNeverSynchronized: {
            // Stays -1 unless the state is the full one, so a missing or fast state never marks
            // items. A full state with count 0 and a document holding 50 items marks all 50; with
            // count 12 it marks none.
            int64_t updateCount = -1;
            CBCloudSync::SyncStateData state = sync_.lastSyncStateData();
            if (const auto* full = std::get_if<KWOSyncStateData>(&state)) updateCount = full->updateCount;
            if (!document->allRootObjects().empty() && updateCount == 0) markEveryItemDirty();
            if (sync_.lastUpdateCount() < 1) document->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
            break;
        }
        case kCloudSyncStatusRequestFailed:
            // The reason came through responseErrorMessageForResponseError.
            show("");
            finished_ = true;
            return;
        default: break;
    }
    // Comes after the marking and resetting above and before the totals are read, so the local
    // counts reflect those changes.
    sync_.determineLocalSyncStatus();
    const int64_t total =
        sync_.numLocalChanges() + sync_.numLocalDeletes() + sync_.numCloudChanges() + sync_.numCloudDeletes();
    // Zero counts alone do not end the sync. With a last update count of 40 and a cloud count of
    // 42 the run still starts; with 42 on both sides it stops here.
    if (total <= 0 && sync_.lastUpdateCount() >= sync_.cloudUpdateCount()) {
        show("There are no changes that have to be synchronized with KWO Cloud");
        finished_ = true;
        return;
    }
    // Set before syncChanges because the closing callbacks return early while running_ is false.
    running_ = true;
    show("Syncing changes with KWO Cloud");
    sync_.syncChanges();
}

// Builds the alert on the calling thread and adds it to endMessages_ on the main queue. It returns
// true in every case, and the popup argument has no influence.
bool CBDirectCloudSync::responseErrorMessageForResponseError(const KWOSyncResponse& response, bool) {
    // No account held: the check asked nothing and says so, as the Sync command does.
    const bool noAccount = response.responseMessage == CBCloudSync::kNeedsLoginMessage;
    std::string text =
        KWOSyncResponse::messageForCoreErrorCode(response.responseCode).value_or(response.responseMessage);
    // value_or covers only a code without a text; this also covers a code whose text is empty.
    if (text.empty()) text = response.responseMessage;
    CBAlert alert = noAccount ? alertWith(kTitle, response.responseMessage) : alertWith("Sync Error", text);
    const bool refused = response.responseCode == 103;
    std::weak_ptr<CBDirectCloudSync*> alive = alive_;
    platform::MainQueue::async([alive, alert, refused] {
        auto self = alive.lock();
        if (!self || !*self) return;
        (*self)->loginRefused_ = (*self)->loginRefused_ || refused;
        (*self)->endMessages_.push_back(alert);
    });
    return true;
}

// A popup text becomes a closing alert, anything else goes to the status line; both happen on the
// main queue.
void CBDirectCloudSync::logMessage(const std::string& text, bool popup) {
    if (text.empty()) return;
    std::weak_ptr<CBDirectCloudSync*> alive = alive_;
    platform::MainQueue::async([alive, text, popup] {
        auto self = alive.lock();
        if (!self || !*self) return;
        if (popup)
            (*self)->endMessages_.push_back(alertWith("Sync Error", text));
        else
            (*self)->show(text);
    });
}

void CBDirectCloudSync::progressMessage(const std::string& text) { logMessage(text, false); }

void CBDirectCloudSync::syncServiceWillSync(KWOSyncService&) {
    running_ = true;
    std::weak_ptr<CBDirectCloudSync*> alive = alive_;
    platform::MainQueue::async([alive] {
        if (auto self = alive.lock(); self && *self) (*self)->show("Syncing changes with KWO Cloud");
    });
}

// Clearing running_ first means a repeated callback adds no second closing alert. An error noted
// during the run takes the place of the success message.
void CBDirectCloudSync::syncServiceDidSync(KWOSyncService&) {
    if (!running_) return;
    running_ = false;
    const std::string done =
        std::to_string(sync_.totalChangesDone()) + " changes have been synchronized with KWO Cloud";
    show(done);
    if (!runError_.empty()) {
        finishWith(alertWith("Sync Error", runError_));
        return;
    }
    // Three changes and one error give "3 changes have been synchronized with KWO Cloud." with the
    // error on the next line.
    std::string text = done + ".";
    for (const std::string& error : sync_.errorList()) text += "\n" + error;
    finishWith(alertWith("Finished syncing changes", text));
}

// A cancelled run gets a closing alert only if an error was noted before; otherwise it just ends.
void CBDirectCloudSync::syncServiceDidCancel(KWOSyncService&) {
    if (!running_) return;
    running_ = false;
    show("Stopped");
    if (!runError_.empty()) {
        finishWith(alertWith("Sync Error", runError_));
        return;
    }
    finished_ = true;
}

void CBDirectCloudSync::syncServiceDidUpdateProgressWithMessage(KWOSyncService&, const std::string& message,
                                                                int64_t progress, int64_t max) {
    if (message.empty()) return;
    // The counter appears only with a positive maximum: "Covers" with 3 and 10 reads "Covers
    // (3/10)", with a maximum of 0 just "Covers".
    show(max > 0 ? message + " (" + std::to_string(progress) + "/" + std::to_string(max) + ")" : message);
}

// Only notes the error. The alert is built by whichever ends the run: the did-sync or did-cancel
// callback, or showEndMessages.
void CBDirectCloudSync::syncServiceDidEncounterError(KWOSyncService&, const KWOSyncServiceDataDelegateResult& result) {
    runError_ = result.errorMessage.empty() ? "The sync stopped with error " + std::to_string(result.code)
                                            : result.errorMessage;
    if (result.code == 103) loginRefused_ = true;
}

void CBDirectCloudSync::didAddLocally(KWOSyncService&, const std::string& title) {
    show("Added to local database: " + title);
}

void CBDirectCloudSync::didUpdateLocally(KWOSyncService&, const std::string& title) {
    show("Updated in local database: " + title);
}

void CBDirectCloudSync::didDeleteLocally(KWOSyncService&, const std::string& title) {
    // Without a title the line would name nothing, so the previous status text stays.
    if (!title.empty()) show("Deleted from local database: " + title);
}

void CBDirectCloudSync::didAddRemotely(KWOSyncService&, const std::string& title) {
    show("Update sent to KWO Cloud: " + title);
}

// In the idle case running_ stays true, which tells showEndMessages that the closing alert is
// still to be built.
bool CBDirectCloudSync::finished() const {
    // A run stopped by a failed step, or cancelled silently, ends without a closing callback.
    return finished_ || (running_ && sync_.mySyncService().isIdle());
}

void CBDirectCloudSync::showEndMessages() {
    // Reports the engine queued before it went idle come first.
    while (platform::MainQueue::processPending()) {}
    // Checked after the queue is drained, so this alert follows the reports already queued.
    if (running_) {
        running_ = false;
        finishWith(alertWith("Sync Error", runError_.empty() ? "The sync stopped before it was done." : runError_));
    }
    for (const CBAlert& alert : endMessages_) (void)CBMessageService::shared().runAlert(alert);
    // The account window opens last, after the alerts that explain why it is needed.
    if (loginRefused_)
        if (const auto& sheet = CBSubsystemSeams::shared().showAccountSheet) sheet();
}

}  // namespace trovex
