#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/sync/KWOSyncRecords.h"
#include "core/sync/KWOSyncService.h"
#include "core/sync/KWOSyncServiceDelegates.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

namespace platform {
class ManagedObjectContext;
}  // namespace platform
class CBCollectible;
class CBDocument;
class CBCloudAgreedCopies;
class CBCloudCoversToFetch;

// The one window that shows the sync's status and messages (the main window or the sync window). Every
// method is optional. returnWithSyncStatus arrives on the main thread; the others on the thread the
// controller forwards from, which during a run is the engine's queue (the window hops to its own thread).
class CloudSyncDelegate {
public:
    virtual ~CloudSyncDelegate() = default;
    virtual void returnWithSyncStatus() {}
    virtual void cloudSyncCancelled() {}
    virtual void logMessage(const std::string& text, bool popup) {}
    // Answers false when the window does not show response errors itself; the controller then sends the
    // response's message to logMessage instead.
    virtual bool responseErrorMessageForResponseError(const KWOSyncResponse& response, bool popup) { return false; }
    virtual void progressMessage(const std::string& text) {}
    virtual void progress(double fraction) {}
    virtual void progressMessageSub(const std::string& text) {}
    virtual void progressSub(double fraction) {}
};

// The status of the last status check.
enum CBCloudSyncStatus : int32_t {
    kCloudSyncStatusInStep = 0,             // a sync may run
    kCloudSyncStatusOtherDatabase = 1,      // the database synchronised last on this computer is another one
    kCloudSyncStatusCloudCleared = 2,       // the cloud collection was emptied or cleared since the last sync
    kCloudSyncStatusOtherAccount = 3,       // this database was synchronised with a different account
    kCloudSyncStatusNeverSynchronized = 4,  // never synchronised and holding items
    kCloudSyncStatusRequestFailed = 5,      // the status request failed (the error was shown)
};

// The document side of the cloud sync: one application-wide object that owns the sync engine, answers the
// engine's questions about the open database and applies what arrives (as its data delegate), keeps the sync
// bookkeeping in the document's and the application's preferences, and works out the status the main
// window's toolbar and the sync window show.
//
// Main thread only, except the data-delegate calls (the engine's queue, see KWOSyncServiceDataDelegate), the
// forwarding operations (any thread) and the counters' getters (any thread).
class CBCloudSync : public KWOSyncServiceDataDelegate, public KWOSyncServiceProgressDelegate {
public:
    // The refusal a status check answers without asking the service when no account is held (code 103).
    static constexpr const char* kNeedsLoginMessage =
        "You need to be logged in to your KWO Cloud account to enable Cloud synchronization. Log in first.";
    // Why a collection whose settings file could not be read at opening is not synced (its sync identity and
    // counts are in that file).
    // The document preference that keeps the watch of uploads that may have replaced another computer's change
    // between runs.
    static constexpr const char* kOverwriteWatchKey = "kSyncPersistOverwriteWatch";
    // In the database's package: the record of a request to the cloud whose reply is out.
    static constexpr const char* kRequestOutFileName = "sync-request-out.plist";
    static constexpr const char* kSettingsUnreadMessage =
        "The collection's settings file could not be read when it was opened, so the collection is not synced "
        "until it is opened again with that file readable.";

    // The one instance, created on first use.
    static CBCloudSync& sharedCloudSync();

    CBCloudSync();
    ~CBCloudSync() override;
    CBCloudSync(const CBCloudSync&) = delete;
    CBCloudSync& operator=(const CBCloudSync&) = delete;

    // ---- For the windows ----
    // The one delegate (not retained); null for none.
    void setSyncDelegate(CloudSyncDelegate* delegate);
    CloudSyncDelegate* syncDelegate() const;
    // The engine: windows add and remove themselves as its progress delegates.
    KWOSyncService& mySyncService() { return *mySyncService_; }

    // Starts one run; it runs even when there is nothing to do.
    void syncChanges();
    // Asks for a cancel; silent: no cloudSyncCancelled follows.
    void cancel(bool silent);
    bool isRunning() const;
    // Empties the working lists and re-initialises the counters; binds to the open document.
    void resetSync();
    // Starts a status check; answers lastCloudSyncStat (0: the answer comes later, through
    // returnWithSyncStatus and "CBDeterminedSyncStatus").
    int32_t determineCloudSyncStatus(bool force, bool fast);
    int32_t determineCloudSyncStatus() { return determineCloudSyncStatus(false, false); }
    // The local counts, without network.
    void determineLocalSyncStatus();
    bool hasChanges() const;
    // Also NO for a copy made with Save As until its first sync has been agreed to in the sync window.
    bool shouldSync() const;
    KWOSyncParameters getSyncParameters() const;

    // ---- State for the windows ----
    int32_t lastCloudSyncStat() const { return lastCloudSyncStat_.load(); }
    // The state of the last status check: a full or a fast one; none before the first answer.
    using SyncStateData = std::variant<std::monostate, KWOSyncStateData, KWOFastSyncStateData>;
    SyncStateData lastSyncStateData() const;
    // The user id of the last state read (empty without one).
    std::string lastSyncStateUserID() const;

    int64_t numLocalChanges() const { return numLocalChanges_.load(); }
    void setNumLocalChanges(int64_t n) { numLocalChanges_.store(n); }
    int64_t numLocalDeletes() const { return numLocalDeletes_.load(); }
    void setNumLocalDeletes(int64_t n) { numLocalDeletes_.store(n); }
    int64_t numCloudChanges() const { return numCloudChanges_.load(); }
    int64_t numCloudDeletes() const { return numCloudDeletes_.load(); }
    int64_t numCloudItems() const { return numCloudItems_.load(); }
    int64_t numLocalItems() const { return numLocalItems_.load(); }
    int64_t cloudUpdateCount() const { return cloudUpdateCount_.load(); }
    int64_t cloudClearCount() const { return cloudClearCount_.load(); }
    int64_t totalChangesDone() const { return totalChangesDone_.load(); }
    int64_t lastUpdateCount() const { return lastUpdateCount_.load(); }
    int64_t clearCount() const { return clearCount_.load(); }
    void setClearCount(int64_t count) { clearCount_.store(count); }
    int64_t autoSyncTime() const { return autoSyncTime_.load(); }
    bool syncingChanges() const { return syncingChanges_.load(); }
    bool cancelling() const { return cancelling_.load(); }
    bool silentCancel() const { return silentCancel_.load(); }
    bool cancelled() const { return cancelled_.load(); }
    bool isSilent() const { return false; }
    int64_t lastError() const { return 0; }
    std::string lastErrorMsg() const;
    std::vector<std::string> errorList() const;
    void clearErrorList();

    // ---- Forwarding to the syncDelegate (any thread) ----
    void addGUIMessage(const std::string& text);
    void addGUIMessage(const std::string& text, bool popup, bool resetSync);
    void addGUIMessageForResponseError(const KWOSyncResponse& response, bool popup, bool resetSync);
    void setProgressMessage(const std::string& text);
    void setProgressMessageSub(const std::string& text);
    void setProgress(double fraction);
    void setProgressSub(double fraction);

    // ---- Bookkeeping ----
    void storePersistentSyncData(int64_t newClearCount);
    void savePersistentSyncDataWithSyncItem(const KWOSyncMeta& meta);

    // ---- KWOSyncServiceDataDelegate ----
    std::vector<std::string> getDirtyGUIDs() override;
    std::vector<std::string> getDeletedGUIDs() override;
    KWOSyncableItemPtr getSyncableItemForGUID(const std::string& guid) override;
    Result deleteWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta& meta) override;
    Result addWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta& meta) override;
    Result updateWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta& meta) override;
    Result conflictWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta& meta) override;
    Result refuseSyncItem(const KWOSyncItem& item, const KWOSyncMeta& meta) override;
    void didSkipItemDeletedLocally(const KWOSyncItem& item) override;
    void didFindRemovalMadeElsewhere(const KWOSyncItem& item) override;
    void setPendingDownloadRestart(std::optional<int64_t> updateCount) override;
    void fetchWaitingCovers() override;
    bool frontCoverChangedSince(const std::optional<std::string>& agreedBefore, const KWOSyncItem& item) override;
    bool isNewToCloud(KWOSyncableItem& item) override;
    std::string keepOverwriteWatch(const platform::Value& saved) override;
    platform::Value keptOverwriteWatch() override;
    std::string keepRequestOut(const platform::Value& record) override;
    void forgetRequestOut() override;
    std::string takeRequestOut(platform::Value& record) override;
    std::optional<std::string> agreedFormOf(const std::string& guid) override;
    std::string titleOfSyncableItem(KWOSyncableItem& item) override;
    std::string titleOfRemovedItem(const std::string& guid) override;
    bool shouldUploadCoverForSyncableItem(KWOSyncableItem& item, const KWOSyncCoverInfo& info) override;
    bool shouldUploadBackCoverForSyncableItem(KWOSyncableItem& item, const KWOSyncCoverInfo& info) override;
    Result serverDidUpdateSyncableItem(KWOSyncableItem& item, const KWOSyncMeta& meta) override;
    Result serverDidDeleteItemWithGUID(const std::string& guid, const KWOSyncMeta& meta) override;
    Result serverDidReceiveCoverForSyncableItem(KWOSyncableItem& item, const KWOSyncMeta& meta) override;
    Result didReceiveErrorWhileUploadingCoverForItem(KWOSyncableItem& item, const KWOSyncMeta& meta,
                                                     const std::string& message) override;
    Result serverDidReceiveBackCoverForSyncableItem(KWOSyncableItem& item, const KWOSyncMeta& meta) override;
    Result didReceiveErrorWhileUploadingBackCoverForItem(KWOSyncableItem& item, const KWOSyncMeta& meta,
                                                         const std::string& message) override;

    // ---- KWOSyncServiceProgressDelegate ----
    void syncServiceDidSyncOneItem(KWOSyncService& service) override;
    void syncServiceDidSync(KWOSyncService& service) override;
    void syncServiceDidCancel(KWOSyncService& service) override;

    // ---- Seams ----
    // The on-line refresh of an arriving linked item (filled by the on-line subsystem's install, through the
    // application's wiring): runs the item's update search synchronously in its context and applies the
    // result; answers the search's return code (0 success, 1 failed, 2 timed out, 3 cancelled, 5 server
    // error) and the XML of the result (for its cover), if any. Empty: linked items are not refreshed.
    struct OnlineRefresh {
        int64_t returnCode = 0;
        std::string resultXML;
    };
    std::function<OnlineRefresh(const platform::ManagedObjectPtr& item)> onlineRefresh;
    // Fetches the bytes of a cover address from the cloud (http(s) only, capped, with a time-out); tests
    // replace it. nullopt: nothing came.
    std::function<std::optional<std::vector<uint8_t>>(const std::string& url)> fetchCover;

    // The database the controller binds to at every re-initialisation; by default the application's open one.
    void setDocumentProvider(std::function<CBDocument*()> provider);
    CBDocument* boundDocument() const;

    // Fills CBSubsystemSeams::shared().cloudSync with this controller; clears it again.
    static void installCloudSyncSeam();
    static void uninstallCloudSyncSeam();

    // The text of the last element under the base tag that the path matches in an item's XML; "" when none.
    static std::string valuestring(const std::string& path, const std::string& xml);
    // The title an item's XML names, with its release year as the list shows it: "Title (1991)".
    static std::string cloudItemTitle(const std::string& xml);

    struct Impl;

private:
    // One step's save of the background context with the step's update count and clear count.
    Result saveContextAndSyncVars(int64_t usn, int64_t newClearCount);
    // Pushes the main context to the store; false when cancelling or when the save failed.
    bool saveToMainObjectContext();
    static void endStatusCheckLater(std::weak_ptr<CBCloudSync*> alive, uint64_t check);
    // Saves the background context, rolling it back when the save fails.
    Result saveBackgroundContext();
    // The front cover of an arriving item, in the background context (on its queue). A cloud cover of the byte size
    // of the one here is fetched only with sameSizeUnless: it is stored unless its bytes have that MD5. fetchedDigest
    // is given the MD5 of the bytes fetched ("" when none were).
    bool downloadCoverForCollectible(platform::ManagedObject& item, const std::string& title, const std::string& xml,
                                     const std::optional<std::string>& sameSizeUnless = std::nullopt,
                                     std::string* fetchedDigest = nullptr);
    // The same for the cloud form of a synced item: a cover that does not arrive waits for the next sync.
    void fetchCloudCover(platform::ManagedObject& item, const std::string& title, const std::string& xml,
                         const std::optional<std::string>& sameSizeUnless = std::nullopt,
                         std::string* fetchedDigest = nullptr);
    // A movie changed here and on another computer: the other computer's front cover comes here when only it changed
    // the cover since both last agreed with the cloud (agreed); a cover changed on both is named in notes. Where the
    // agreed form names no cover (kept by an earlier version), a cloud cover other than the one here comes here, and
    // that is named in notes. The cloud's copy has update count usn; fetchedDigest is given the MD5 of the cloud's
    // cover when it was fetched.
    void mergeFrontCover(platform::ManagedObject& item, const std::string& title, const std::string& agreed,
                         const std::string& cloudXML, int64_t usn, std::vector<std::string>& notes,
                         std::string& fetchedDigest);
    // Whether the cloud's cover kept waiting for the item is still to be fetched; an entry the person's newer cover
    // replaced is forgotten.
    static bool waitingCoverStillWanted(const CBCloudCoversToFetch& covers, const std::string& guid,
                                        CBCollectible& item);
    void noteError(const std::string& text);
    // Where the open database keeps the record of a request out ("" without a package); main thread.
    std::string requestOutPathHere();
    // True, with the person told why, when the changed item of that key has a day that cannot be decided here
    // (CBCollectible::hasUndecidedDays): it is not sent and stays changed (main thread).
    bool holdsBackUndecidedDays(CBDocument& open, const std::string& guid);
    // The agreed cloud forms of the bound database's items.
    CBCloudAgreedCopies agreedCopies() const;
    // The covers the bound database still has to fetch from the cloud.
    CBCloudCoversToFetch coversToFetch() const;
    void updateIndex(platform::ManagedObject& item);
    // The engine is done with an item of the main context the cloud acknowledged (main thread).
    void letGoOfSentItem();
    // Lets go of what the main context holds unused once items were let go (main thread).
    void releaseItemsLetGo();
    // How many items the engine lets go of between two releases of what the main context holds unused.
    static constexpr size_t kReleaseEvery = 100;
    void processSyncStatus(const KWOSyncResponse& response, const SyncStateData& state);
    void reinitialise();
    std::shared_ptr<CBDocument> document() const;

    std::unique_ptr<Impl> impl_;
    std::unique_ptr<KWOSyncService> mySyncService_;

    std::atomic<int32_t> lastCloudSyncStat_{0};
    std::atomic<int64_t> numLocalChanges_{0};
    std::atomic<int64_t> numLocalDeletes_{0};
    std::atomic<int64_t> numCloudChanges_{0};
    std::atomic<int64_t> numCloudDeletes_{0};
    std::atomic<int64_t> numCloudItems_{0};
    std::atomic<int64_t> numLocalItems_{0};
    std::atomic<int64_t> cloudUpdateCount_{-1};
    std::atomic<int64_t> cloudClearCount_{0};
    std::atomic<int64_t> totalChangesDone_{0};
    std::atomic<int64_t> lastUpdateCount_{-1};
    std::atomic<int64_t> clearCount_{0};
    std::atomic<int64_t> autoSyncTime_{5};
    std::atomic<bool> syncingChanges_{false};
    std::atomic<bool> cancelling_{false};
    std::atomic<bool> silentCancel_{true};
    std::atomic<bool> cancelled_{false};
};

}  // namespace trovex
