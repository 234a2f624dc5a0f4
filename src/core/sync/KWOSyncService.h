#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sync/KWOSyncOverwriteWatch.h"
#include "core/sync/KWOSyncRecords.h"
#include "core/sync/KWOSyncServiceDelegates.h"
#include "platform/OperationQueue.h"

namespace trovex {

// The cloud sync client: the wire protocol as class-level operations (any thread, no shared state), and an
// engine that runs one two-way sync at a time on its own serial queue.
class KWOSyncService {
public:
    // ---- Protocol ----

    using Completion = std::function<void(const std::string& replyXML, const KWOSyncResponse& response)>;
    // Time-out of a sync request, in seconds.
    static constexpr double kRequestTimeout = 10;
    // The largest reply body read; a larger one is a transport failure.
    static constexpr size_t kMaxReplyBytes = 64 * 1024 * 1024;

    // Cleans the request of characters XML cannot carry, then exchanges it: on the calling thread when
    // synchronous, else on a background thread with the completion on the main thread (which must turn).
    static void getResultXMLForQuery(const std::string& query, bool synchronous, const KWOSyncParameters& parameters,
                                     Completion completion);
    // The exchange itself, on the calling thread; the completion always runs once.
    static void getResultXMLForQuery(const std::string& query, const KWOSyncParameters& parameters,
                                     const Completion& completion);
    static void getSyncStateForParameters(
        const KWOSyncParameters& parameters, bool synchronous,
        std::function<void(std::optional<KWOSyncStateData>, const KWOSyncResponse&)> completion);
    static void getFastSyncStateForParameters(
        const KWOSyncParameters& parameters, bool synchronous,
        std::function<void(std::optional<KWOFastSyncStateData>, const KWOSyncResponse&)> completion);

    // The envelope up to and including <data>; closeXMLTags ends it.
    static std::string xmlWithMetaAction(std::string_view action, const KWOSyncParameters& parameters, bool up);
    static void closeXMLTags(std::string& xml);
    // The whole request of each action.
    static std::string stateRequest(std::string_view action, const KWOSyncParameters& parameters);
    static std::string chunkRequest(const KWOSyncParameters& parameters, int64_t afterUSN, int64_t max);
    static std::string updateRequest(const KWOSyncParameters& parameters, const std::string& itemCloudXML);
    static std::string deleteRequest(const KWOSyncParameters& parameters, const std::vector<std::string>& guids);
    static std::string coverUploadRequest(const KWOSyncParameters& parameters, const std::string& guid,
                                          std::string_view coverType);

    // The multipart body of a cover upload and its boundary.
    static constexpr std::string_view kCoverBoundary = "---------------------------7cf29e12c04";
    // The image type of the bytes (JPEG, GIF or PNG by their signature), else by the file name's extension
    // in any case; nullopt for anything else.
    static std::optional<std::string> coverMimeType(std::string_view path, const std::vector<uint8_t>& bytes);
    // The file name the form carries: the path's last component without quotes, back-slashes or control
    // characters.
    static std::string coverFormFileName(std::string_view path);
    static std::vector<uint8_t> coverUploadBody(const std::string& mangledEnvelope, std::string_view fileName,
                                                std::string_view mimeType, const std::vector<uint8_t>& bytes);
    // Sends a cover; answers the decoded reply and its response (code 123 for a type that is not an image's).
    static std::pair<std::string, KWOSyncResponse> uploadCover(const KWOSyncParameters& parameters,
                                                               const std::string& guid, std::string_view coverType,
                                                               std::string_view path,
                                                               const std::vector<uint8_t>& bytes);

    // A cover address the service gave (KWOSyncCoverInfo) is fetched only over https, or over http from the
    // sync service's own host; answers the bytes, nullopt when refused or failed.
    static bool isAllowedCoverURL(std::string_view url, std::string_view syncURL);
    static constexpr size_t kMaxCoverBytes = 16 * 1024 * 1024;
    static constexpr double kCoverTimeout = 30;
    static std::optional<std::vector<uint8_t>> fetchServerCover(const std::string& url,
                                                                const KWOSyncParameters& parameters);

    static KWOSyncResponse parseResponse(const std::string& xml);
    static KWOSyncMeta parseMeta(const std::string& xml);
    // The cover facts of an update reply, found at data/{info}/{list}/{tag}.
    static KWOSyncCoverInfo parseCoverInfo(const std::string& xml, const KWOSyncParameters& parameters);
    // The items of a chunk reply, cut out of its text by the item's start and end tags.
    static std::vector<KWOSyncItem> cutChunkItems(const std::string& xml, std::string_view tagName);
    static std::optional<platform::Date> formatServerDate(std::string_view text);
    static std::vector<std::vector<std::string>> splitArray(const std::vector<std::string>& list, int64_t maxSize);
    static std::string escapeXML(std::string_view text);
    // An item's key in a request, escaped exactly once as the item's own text writes it: the same key, whatever
    // it holds, names the same item in an update, a delete and a cover upload.
    static std::string escapedKey(std::string_view key);
    static std::optional<std::string> mangleString(std::string_view text);
    static std::optional<std::string> unMangleString(std::string_view text);

    // ---- The engine ----

    KWOSyncService();
    // Waits for a run in progress; its main-thread hops need the main thread turning, so the owner cancels
    // and lets the run end first.
    ~KWOSyncService();
    KWOSyncService(const KWOSyncService&) = delete;
    KWOSyncService& operator=(const KWOSyncService&) = delete;

    void start(const KWOSyncParameters& parameters);
    void cancel(bool silent, std::function<void()> callback);
    bool isRunning() const { return isRunning_.load(); }
    bool isCanceled() const { return isCanceled_.load(); }
    // No run in progress and its queue done with the last one (a cancelled run clears isRunning before its
    // last callbacks).
    bool isIdle() const { return !isRunning_.load() && backgroundQueue_.operationCount() == 0; }

    void addProgressDelegate(KWOSyncServiceProgressDelegate* delegate);
    void removeProgressDelegate(KWOSyncServiceProgressDelegate* delegate);
    // Position in the list; nullopt when absent.
    std::optional<size_t> indexForProgressDelegate(KWOSyncServiceProgressDelegate* delegate) const;
    void setDataDelegate(KWOSyncServiceDataDelegate* delegate) { dataDelegate_ = delegate; }

    // The download phase, on the calling thread (a run calls it on its queue).
    void getChanges(const KWOSyncParameters& parameters);

    // Diagnostic log: nothing is written unless a sink is set.
    void setLogSink(std::function<void(std::string_view)> sink);
    void writeToLog(std::string_view text);

    int64_t updateCount() const { return updateCount_.load(); }
    int64_t progress() const { return progress_.load(); }
    int64_t maxProgress() const { return maxProgress_.load(); }
    int64_t numLocalChangesProcessed() const { return numLocalChangesProcessed_.load(); }
    std::optional<KWOSyncResponse> lastSyncResponse() const;
    std::optional<KWOSyncStateData> lastSyncStateData() const;

private:
    using Result = KWOSyncServiceDataDelegateResult;
    // Where the download starts again after the upload, when the cloud's update count moved under it.
    struct RestartPoint {
        bool needed = false;
        int64_t updateCount = 0;
    };
    using ProgressCall = std::function<void(KWOSyncServiceProgressDelegate&)>;

    void run(KWOSyncParameters parameters);
    // After the first download, while there are changes to send: downloads what the cloud took meanwhile.
    void downloadWhatLandedMeanwhile(const KWOSyncParameters& parameters);
    void handleChunkReply(const std::string& text, const KWOSyncResponse& response, const KWOSyncParameters& parameters,
                          const std::vector<std::string>& deletedGUIDs);
    // Whether the front cover the cloud's copy of the item names is the one this computer's cover upload whose reply
    // never came sent (its size, then its bytes, fetched); true when the upload held for the item was no cover.
    bool isUnansweredCoverFound(const KWOSyncItem& item, const KWOSyncParameters& parameters);
    // What the main thread found of an arriving item here.
    struct LocalState {
        bool exists = false;
        bool dirty = false;
    };
    using SuccessReport = void (KWOSyncServiceProgressDelegate::*)(KWOSyncService&, const std::string&);
    // Applies an arriving item through the data delegate; answers its result and the report it earns.
    std::pair<Result, SuccessReport> applyDownloadedItem(const KWOSyncItem& item, const KWOSyncMeta& meta,
                                                         LocalState local);
    // An item read on the main thread for its upload, with its cloud text.
    struct PreparedUpload {
        std::string guid;
        KWOSyncableItemPtr item;
        std::string cloudXML;
        // What the person calls it, and the form both computers last agreed on (for its record only: "" when it is
        // new to the cloud).
        std::string title;
        std::string agreedForm;
        bool newToCloud = false;
        bool ready = false;
    };
    // On the main thread: the progress of the step about to start, then the item read for it.
    void prepareUploadHere(const std::string& guid, int64_t done, PreparedUpload& prepared);
    // Uploads one item. The main thread's last turn for it also reads the next one (nextGUID, when given) into
    // prepared, so each item waits for the main thread once less.
    void uploadItem(const KWOSyncParameters& parameters, const std::string& guid, const std::string* nextGUID,
                    PreparedUpload& prepared, RestartPoint& restart);
    // A cover the delegate wants sent, read on the main thread together with the question that asked for it.
    struct CoverToSend {
        std::optional<std::string> path;
        std::optional<std::vector<uint8_t>> data;
        // The item's form as its update, which the cover follows, sent it.
        std::string itemForm;
        // What the person calls the item, when the request is recorded first.
        std::string title;
        // Whether the request is recorded first: the item was in the cloud before this run's update of it.
        bool recordFirst = false;
    };
    static CoverToSend coverToSend(KWOSyncableItem& item, bool back);
    void uploadCoverStep(const KWOSyncParameters& parameters, KWOSyncableItem& item, const std::string& guid,
                         const KWOSyncMeta& updateMeta, bool back, const CoverToSend& cover, RestartPoint& restart,
                         const std::function<void()>& thenOnMain, const std::function<void()>& lastOnMain);
    void sendDeletes(const KWOSyncParameters& parameters, const std::vector<std::string>& chunk, RestartPoint& restart);
    // Puts the record of a request about to change the cloud on the disk (entry: what the watch keeps should its reply
    // never come); false, the run ending with the reason, when it could not be written.
    bool recordRequestOut(const KWOSyncOverwriteWatch& entry);
    // The record of a request whose reply was judged goes once the settings hold what the watch made of it
    // (notKept: why they could not be written, empty when they were). Otherwise it stays for the next run, and this
    // one stops: no later request may record over it. Engine's thread.
    void forgetRequestOutOnceKept(const std::string& notKept);
    // What the person is told of a record that stays so (recordNotKept_).
    std::string recordStaysMessage() const;
    // A request sent at count `before` that makes `steps` changes should leave the count at before + steps. The
    // first mismatch of a run asks for a download from `before` minus 1 (never below 0, so that a change made first
    // in an empty cloud comes down too).
    void applyMismatchRule(int64_t before, int64_t steps, int64_t actual, RestartPoint& restart);
    // A failed data-delegate result ends the run silently; either way the delegates hear of it.
    void reportResult(const Result& result,
                      void (KWOSyncServiceProgressDelegate::*onSuccess)(KWOSyncService&, const std::string&));
    void reportProgressMessage();
    // At the end of a run: the run ends with an error naming the uploads that may have replaced another computer's
    // change it never saw, as its downloads (or an earlier run's, kept) judged them.
    void reportReplacedChanges();
    // Hands the watch to the data delegate to keep with the database (on the main thread); empty, or why it could
    // not be written.
    std::string keepOverwriteWatch();
    static std::string titleOf(const Result& result, const std::string& guid);
    // On the main thread: the delegates hear of a successful step.
    void notifySuccessHere(const Result& result,
                           void (KWOSyncServiceProgressDelegate::*onSuccess)(KWOSyncService&, const std::string&));

    bool shouldStop() const;
    void setLastResponse(KWOSyncResponse response);
    std::vector<KWOSyncServiceProgressDelegate*> delegates() const;
    // To every progress delegate still registered, on the main thread; waiting or not.
    void notifyOnMain(ProgressCall call, bool wait);
    void notifyHere(const ProgressCall& call);
    void onMain(const std::function<void()>& fn);
    void systemLog(std::string_view text);

    std::atomic<bool> isRunning_{false};
    std::atomic<bool> isCanceled_{false};
    std::atomic<bool> isSilent_{false};
    std::atomic<int64_t> updateCount_{0};
    // How many times a run downloads again what landed while its download was applied (a busy account cannot hold
    // the run there).
    static constexpr int kMaxDownloadsBeforeUpload = 5;
    std::atomic<int64_t> progress_{0};
    std::atomic<int64_t> maxProgress_{0};
    std::atomic<int64_t> numLocalChangesProcessed_{0};

    mutable std::mutex mutex_;
    std::optional<KWOSyncResponse> lastSyncResponse_;
    std::optional<KWOSyncStateData> lastSyncStateData_;
    std::vector<KWOSyncServiceProgressDelegate*> progressDelegates_;
    std::vector<std::function<void()>> callbackBlocks_;
    KWOSyncServiceDataDelegate* dataDelegate_ = nullptr;
    // The run's own uploads and, during the download after them, what it brings (the engine's queue only).
    KWOSyncOverwriteWatch overwrites_;
    bool watchingDownload_ = false;
    // The count after which the watched downloads of this phase of the run brought every change.
    int64_t watchedFrom_ = 0;
    // Whether the data delegate keeps no watch (main thread).
    bool keptNone_ = true;
    // Why the record of a request out stays on the disk though its reply was judged (the settings could not be
    // written); empty while none does. Engine's thread.
    std::string recordNotKept_;
    std::atomic<bool> recordStays_{false};  // recordNotKept_ is set: the run stops

    // Callbacks queued for the main thread check it, so none reaches an engine that went.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::mutex logMutex_;
    std::function<void(std::string_view)> logSink_;

    // Last: destroyed first, so a run still going ends before the members it uses.
    platform::OperationQueue backgroundQueue_{1};
};

}  // namespace trovex
