#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/support/CBMessageService.h"
#include "core/sync/CBCloudSync.h"

namespace trovex {

// A sync started by the person from the main window (Sync Now, the sync toolbar item) while no sync window
// exists to show it: a full status check, the decision the sync window would offer for its result, then one run
// whose progress goes to the main window's status line, and closing messages once it is over.
//
// While it lasts it is the controller's sync delegate and one of the engine's progress delegates; it gives the
// delegate back when it goes. Main thread only; the controller's forwarding from the engine's queue is moved to
// the main queue here.
class CBDirectCloudSync : public CloudSyncDelegate, public KWOSyncServiceProgressDelegate {
public:
    using StatusLine = std::function<void(const std::string& text)>;

    CBDirectCloudSync(CBCloudSync& sync, StatusLine statusLine);
    ~CBDirectCloudSync() override;
    CBDirectCloudSync(const CBDirectCloudSync&) = delete;
    CBDirectCloudSync& operator=(const CBDirectCloudSync&) = delete;

    void start();
    // The check refused to sync, the run ended (done, failed or cancelled), or the check failed.
    bool finished() const;
    // After finished: the closing alerts, in order (through the message service); a refused login then opens
    // the account window.
    void showEndMessages();
    const std::vector<CBAlert>& endMessages() const { return endMessages_; }
    bool loginRefused() const { return loginRefused_; }

    // ---- CloudSyncDelegate ----
    void returnWithSyncStatus() override;
    void logMessage(const std::string& text, bool popup) override;
    bool responseErrorMessageForResponseError(const KWOSyncResponse& response, bool popup) override;
    void progressMessage(const std::string& text) override;

    // ---- KWOSyncServiceProgressDelegate ----
    void syncServiceWillSync(KWOSyncService&) override;
    void syncServiceDidSync(KWOSyncService&) override;
    void syncServiceDidCancel(KWOSyncService&) override;
    void syncServiceDidUpdateProgressWithMessage(KWOSyncService&, const std::string& message, int64_t progress,
                                                 int64_t max) override;
    void syncServiceDidEncounterError(KWOSyncService&, const KWOSyncServiceDataDelegateResult& result) override;
    void didAddLocally(KWOSyncService&, const std::string& title) override;
    void didUpdateLocally(KWOSyncService&, const std::string& title) override;
    void didDeleteLocally(KWOSyncService&, const std::string& title) override;
    void didAddRemotely(KWOSyncService&, const std::string& title) override;

    static constexpr const char* kTitle = "Sync with KWO Cloud";

private:
    void show(const std::string& text);
    void finishWith(CBAlert alert);
    void prepareFullUpload();
    void markEveryItemDirty();

    CBCloudSync& sync_;
    StatusLine statusLine_;
    CloudSyncDelegate* previousDelegate_ = nullptr;
    bool running_ = false;
    bool finished_ = false;
    bool loginRefused_ = false;
    std::string runError_;
    std::vector<CBAlert> endMessages_;
    std::shared_ptr<CBDirectCloudSync*> alive_;
};

}  // namespace trovex
