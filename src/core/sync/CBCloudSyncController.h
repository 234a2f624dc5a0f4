#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/support/CBMessageService.h"
#include "core/sync/CBCloudSyncView.h"
#include "core/sync/KWOSyncServiceDelegates.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"

namespace trovex {

class CBCloudSyncAccess;
class CBDocument;
struct KWOSyncResponse;

// The sync window's logic: the window in which a person syncs the open database with KWO Cloud by hand.
//
// On opening it asks the sync controller for the full state; the status report that follows explains what was
// found (nothing to do, changes waiting, or a situation that blocks the sync, each with its help link) and
// enables "Sync Changes" when there is something to do. During a run it shows two progress bars with their
// messages, the four change counters and a log, newest message first; at the end the errors of the run, or a
// summary and the offer to view the collection on the web.
//
// States: checking (the status request runs), blocked (status 1 or 3, or status 2 answered No), ready, nothing
// to do, running (Close disabled, the window refuses to close), cancelling, finished or stopped.
//
// Main thread only; the callbacks may arrive on any thread and are moved to the main thread (those of the sync
// controller's forwarding arrive on the engine's queue during a run).
class CBCloudSyncController : public KWOSyncServiceProgressDelegate {
public:
    static constexpr const char* kSyncTitle = "Sync with KWO Cloud";

    // Joins the engine's progress delegates.
    CBCloudSyncController(CBCloudSyncAccess& cloudSync, CBDocument* document, CBCloudSyncView& view);
    // Stops observing the status notification and leaves the engine's progress delegates.
    ~CBCloudSyncController() override;
    CBCloudSyncController(const CBCloudSyncController&) = delete;
    CBCloudSyncController& operator=(const CBCloudSyncController&) = delete;

    // The window has been built: resets the counters, takes the sync delegate, observes the status
    // notification and asks for the full state.
    void awakeFromNib();

    // ---- Actions ----
    // The sync button: a silent cancel while a run is active, else starts one.
    void syncChanges();
    // Opens the account's collection page when an account is signed in.
    void goToCloudCollection();
    // NO while a run is active.
    bool windowShouldClose() const;
    // The account user name while the account is signed in, else "".
    static std::string loggedInUser();

    // ---- The status report (every "CBDeterminedSyncStatus" while no run is active) ----
    void returnSyncStatus();

    // ---- The engine's progress (KWOSyncServiceProgressDelegate) ----
    void syncServiceWillSync(KWOSyncService& service) override;
    void syncServiceDidSync(KWOSyncService& service) override;
    void syncServiceDidCancel(KWOSyncService& service) override;
    void syncServiceDidUpdateProgressWithMessage(KWOSyncService& service, const std::string& message, int64_t progress,
                                                 int64_t max) override;
    void syncServiceDidEncounterError(KWOSyncService& service, const KWOSyncServiceDataDelegateResult& result) override;
    void didAddLocally(KWOSyncService& service, const std::string& title) override;
    void didUpdateLocally(KWOSyncService& service, const std::string& title) override;
    void didDeleteLocally(KWOSyncService& service, const std::string& title) override;
    void didResolveConflictLocally(KWOSyncService& service, const std::string& title) override;
    void didAddRemotely(KWOSyncService& service, const std::string& title) override;
    void didDeleteRemotely(KWOSyncService& service, const std::string& title) override;
    void didUploadCover(KWOSyncService& service, const std::string& title) override;
    void didFailOnUploadingCover(KWOSyncService& service, const std::string& title) override;
    void didUploadBackCover(KWOSyncService& service, const std::string& title) override;
    void didFailOnUploadingBackCover(KWOSyncService& service, const std::string& title) override;

    // ---- The sync controller's forwarding (as its sync delegate) ----
    void logMessage(const std::string& message, bool popup);
    // The server-error panel of a status check's error reply; 103's link closes the window and opens the
    // account sheet.
    void responseErrorMessageForResponseError(const KWOSyncResponse& response, bool popup);
    // The pop-up for a service's error code, or the log-in request when no account was there to send.
    void showServerError(int64_t code, bool noAccount, const std::string& responseMessage);
    void progressMessage(const std::string& message);
    void progress(double value);
    void progressMessageSub(const std::string& message);
    void progressSub(double value);

    // ---- Progress of an on-line refresh or a download that runs for the window ----
    void didFinishDownloading();
    void setOneItemValue(const std::string& text);
    void setOneItemProgress(double value);
    // {"message": text, "progress": number}.
    void updateProgress(const platform::Value::Dictionary& report);

    // ---- What the window shows ----
    const CBCloudSyncDisplay& display() const { return display_; }
    // The log, newest message first; the newest kLogLines messages of a long run.
    const std::deque<std::string>& logLines() const { return log_; }
    // A first upload of a large collection says one line per movie: the window keeps the newest of them.
    static constexpr size_t kLogLines = 5000;
    // The help link of a blocking status, on the maker's web site.
    static std::string helpLink(const char* pathFormat);

private:
    void synchronizeWithCloud();
    void addGUIMessage(const std::string& message, bool resetLog = false);
    void updateChangeCounters();
    void updateSyncButton(bool cancel, bool enabled);
    void show(bool redrawNow = false);
    // Counters, and the message on the overall line and in the log.
    void reportLocalChange(const std::string& message);
    // A log line, and the counters.
    void logWithCounters(const std::string& message);
    void prepareFullUpload();
    // A database never synced meets a cloud collection that holds movies (cloudCount of them, -1 when the check
    // did not count): the person chooses to keep it apart, to start from the cloud's collection (this database's
    // movies removed) or to bring both together.
    enum class NeverSyncedChoice { KeepApart, StartFromCloud, BringTogether };
    NeverSyncedChoice askHowToMeetCloudCollection(size_t localCount, int64_t cloudCount);
    // Empties this database so that it takes the cloud's collection; true when it was emptied.
    bool startFromCloudCollection(size_t localCount);
    // The warning before bringing both together: movies held in both places are then there twice.
    bool confirmBringingTogether(size_t localCount, int64_t cloudCount);
    // Every movie here marked changed and the stored update count 0, then the run: this database's movies go up
    // and the cloud's come down.
    void bringCollectionsTogether(size_t localCount);
    // A copy made with Save As whose first sync has not been agreed to yet.
    bool isUnconfirmedCopy() const;
    // Says that the copy syncs as the same collection as the one it was saved from; true when the person goes on
    // (then it is not asked again).
    bool confirmCopySyncsAsItsSource();
    // The main window's list shows the store again.
    void reloadMainList();
    // The movies of the database, counted without reading them.
    size_t storedMovieCount() const;
    // Marks every movie of the database to be sent by the next run.
    void markAllItemsDirty();
    static constexpr size_t kMarkBatch = 1000;
    int32_t popupURLMessage(const std::string& message, const std::string& link, CBURLMessageButtons buttons);
    void finishRun();
    void resetSync();
    void showErrorList();
    void popupErrorMessage(const std::string& message, bool reset);
    // Runs fn on the main thread: now when already there, else queued (skipped once the window has gone).
    void onMain(std::function<void()> fn);

    CBCloudSyncAccess& cloudSync_;
    CBDocument* document_;
    CBCloudSyncView& view_;
    CBCloudSyncDisplay display_;
    std::deque<std::string> log_;
    platform::NotificationCenter::Token statusToken_{};
    bool observing_ = false;
    bool delegateTaken_ = false;
    // The last status check was refused for want of a valid account: a run would only be refused again.
    bool loginRefused_ = false;
    // The log holds an account the person must keep reading (a run that ended, the database emptied to start
    // from the cloud): a status line no longer replaces it.
    bool keepLog_ = false;
    // Lets work queued for later find out that the window has gone.
    std::shared_ptr<CBCloudSyncController*> alive_;
};

}  // namespace trovex
