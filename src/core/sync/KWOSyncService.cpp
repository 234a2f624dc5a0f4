// The sync engine: one run at a time on a serial queue (download, upload, deletes, a restart when the cloud
// moved under the upload), reporting every step to its progress delegates.
#include "core/sync/KWOSyncService.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "core/support/CBDebugger.h"
#include "core/sync/CBCloudFieldMerge.h"
#include "platform/Digest.h"
#include "platform/MainQueue.h"
#include "platform/Thread.h"

namespace trovex {

namespace {

// The text of the last element of that name in an item's form; nullopt when it has none. The cloud puts its cover
// facts after the item's own text, so where a sender put one of their names in its form too, the cloud's is the
// last.
std::optional<std::string> lastElementText(const std::string& xml, std::string_view name) {
    const std::string opening = "<" + std::string(name) + ">";
    const size_t at = xml.rfind(opening);
    if (at == std::string::npos) return std::nullopt;
    const size_t end = xml.find("</" + std::string(name) + ">", at);
    if (end == std::string::npos) return std::nullopt;
    return xml.substr(at + opening.size(), end - at - opening.size());
}

// The front cover size an item's form names (the cloud's, or the one agreed on); nullopt when it names none.
std::optional<int64_t> frontCoverSizeIn(const std::string& xml) {
    const std::optional<std::string> text = lastElementText(xml, "coverfrontfilesize");
    if (!text) return std::nullopt;
    return std::atoll(text->c_str());
}

// Whether an item's cloud form names a front cover that was sent up (an address and a size).
bool carriesSentFrontCover(const std::string& xml) {
    return !lastElementText(xml, "coverfront").value_or("").empty() && frontCoverSizeIn(xml).value_or(0) > 0;
}

// Whether the cloud's form of an item holds every field an update changed against the form it was made from (base),
// as that update sent it: the update reached the cloud, whatever other fields changed after it.
bool carriesChangesSent(const std::string& base, const std::string& sent, const std::string& cloud,
                        const std::string& tagName) {
    if (base.empty() || CBCloudFieldMerge::changedFields(base, sent, tagName).empty()) return false;
    const CBCloudFieldMerge::Outcome merged = CBCloudFieldMerge::merge(base, sent, cloud, tagName);
    return merged.readable && merged.keptFromHere.empty() && merged.changedOnBoth.empty();
}

// Whether the cloud's form of an item holds another front cover than the agreed form an update was made from (a form
// that names no cover size, as the earlier version kept, tells nothing).
bool coverChangedSince(const std::string& base, const std::string& cloud) {
    const std::optional<int64_t> agreed = frontCoverSizeIn(base);
    const std::optional<int64_t> now = frontCoverSizeIn(cloud);
    return agreed && now && *agreed != *now;
}

std::string joined(const std::vector<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) text += (text.empty() ? "" : ", ") + key;
    return text;
}

}  // namespace

KWOSyncService::KWOSyncService() = default;

KWOSyncService::~KWOSyncService() {
    isSilent_ = true;
    isCanceled_ = true;
    // The run's last steps hop to the main thread; turn it while they finish.
    if (platform::isMainThread()) {
        while (isRunning_.load()) {
            if (!platform::MainQueue::processPending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    backgroundQueue_.waitUntilAllOperationsAreFinished();
    std::lock_guard lock(mutex_);
    alive_.reset();
}

// ---- Delegates and log ----

void KWOSyncService::addProgressDelegate(KWOSyncServiceProgressDelegate* delegate) {
    std::lock_guard lock(mutex_);
    if (!delegate ||
        std::find(progressDelegates_.begin(), progressDelegates_.end(), delegate) != progressDelegates_.end())
        return;
    progressDelegates_.push_back(delegate);
}

void KWOSyncService::removeProgressDelegate(KWOSyncServiceProgressDelegate* delegate) {
    std::lock_guard lock(mutex_);
    std::erase(progressDelegates_, delegate);
}

std::optional<size_t> KWOSyncService::indexForProgressDelegate(KWOSyncServiceProgressDelegate* delegate) const {
    std::lock_guard lock(mutex_);
    auto it = std::find(progressDelegates_.begin(), progressDelegates_.end(), delegate);
    if (it == progressDelegates_.end()) return std::nullopt;
    return static_cast<size_t>(it - progressDelegates_.begin());
}

std::vector<KWOSyncServiceProgressDelegate*> KWOSyncService::delegates() const {
    std::lock_guard lock(mutex_);
    return progressDelegates_;
}

void KWOSyncService::setLogSink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(logMutex_);
    logSink_ = std::move(sink);
}

void KWOSyncService::writeToLog(std::string_view text) {
    std::lock_guard lock(logMutex_);
    if (!logSink_ || text.empty()) return;
    logSink_(std::string(text) + "\n");
}

void KWOSyncService::systemLog(std::string_view text) { CB_DEBUG(std::string(text)); }

std::optional<KWOSyncResponse> KWOSyncService::lastSyncResponse() const {
    std::lock_guard lock(mutex_);
    return lastSyncResponse_;
}

std::optional<KWOSyncStateData> KWOSyncService::lastSyncStateData() const {
    std::lock_guard lock(mutex_);
    return lastSyncStateData_;
}

void KWOSyncService::setLastResponse(KWOSyncResponse response) {
    std::lock_guard lock(mutex_);
    lastSyncResponse_ = std::move(response);
}

bool KWOSyncService::shouldStop() const {
    if (isCanceled_.load() || recordStays_.load()) return true;
    std::lock_guard lock(mutex_);
    return lastSyncResponse_ && lastSyncResponse_->isError;
}

void KWOSyncService::notifyHere(const ProgressCall& call) {
    for (KWOSyncServiceProgressDelegate* delegate : delegates())
        if (indexForProgressDelegate(delegate)) call(*delegate);
}

void KWOSyncService::notifyOnMain(ProgressCall call, bool wait) {
    std::weak_ptr<int> alive;
    {
        std::lock_guard lock(mutex_);
        alive = alive_;
    }
    // A delegate that left meanwhile, or an engine that went, hears nothing.
    auto deliver = [this, alive, call = std::move(call)] {
        if (alive.lock()) notifyHere(call);
    };
    if (wait)
        platform::MainQueue::sync(deliver);
    else
        platform::MainQueue::async(deliver);
}

void KWOSyncService::onMain(const std::function<void()>& fn) { platform::MainQueue::sync(fn); }

// ---- A run ----

void KWOSyncService::start(const KWOSyncParameters& parameters) {
    if (isRunning_.load()) {
        systemLog("Skipping Sync: Already running");
        return;
    }
    if (!dataDelegate_) {
        systemLog("Skipping Sync: no data delegate");
        return;
    }
    isCanceled_ = false;
    isSilent_ = false;
    isRunning_ = true;
    numLocalChangesProcessed_ = 0;
    progress_ = 0;
    maxProgress_ = 0;
    updateCount_ = parameters.lastUpdateCount;
    notifyHere([this](KWOSyncServiceProgressDelegate& d) { d.syncServiceWillSync(*this); });
    maxProgress_ +=
        static_cast<int64_t>(dataDelegate_->getDirtyGUIDs().size() + dataDelegate_->getDeletedGUIDs().size());
    // The description leaves the password out.
    writeToLog("Start Sync\n" + parameters.description());
    backgroundQueue_.addOperation([this, parameters] { run(parameters); });
}

void KWOSyncService::run(KWOSyncParameters parameters) {
    RestartPoint restart;
    // What an earlier run left to judge (uploads whose download or reply never came) is judged by this run's first
    // download; a request whose reply was still out when the program ended is judged as one whose reply never came.
    std::string cannotGoOn;
    bool recordTaken = false;
    recordNotKept_.clear();
    recordStays_ = false;
    onMain([&] {
        const platform::Value kept = dataDelegate_->keptOverwriteWatch();
        keptNone_ = kept.isNull();
        overwrites_ = KWOSyncOverwriteWatch::fromSaved(kept);
        platform::Value out;
        cannotGoOn = dataDelegate_->takeRequestOut(out);
        if (out.isNull()) return;
        overwrites_.takeUnanswered(KWOSyncOverwriteWatch::fromSaved(out));
        // The record goes only once the settings holding its entry are on the disk: a run that stops before its
        // download would otherwise leave nothing to judge it by.
        const std::string notKept = keepOverwriteWatch();
        recordTaken = notKept.empty();
        if (!recordTaken)
            cannotGoOn =
                "What this computer was sending to KWO Cloud when its sync last ended could not be kept with "
                "the collection's settings (" +
                notKept + "), so the sync stopped; it stays recorded for the next sync.";
    });
    if (recordTaken) dataDelegate_->forgetRequestOut();
    const bool judgeKept = !overwrites_.empty();
    // Until the download has judged the requests an earlier run left unanswered, no count past the earliest of them
    // is stored as reached: a download cut short after bringing one of their items leaves the next run the changes to
    // judge them by (the watch on the disk still holds them).
    const std::optional<int64_t> judgedFrom = judgeKept ? overwrites_.earliestUnanswered() : std::nullopt;
    if (judgedFrom) dataDelegate_->setPendingDownloadRestart(std::max<int64_t>(0, *judgedFrom));
    watchingDownload_ = judgeKept;
    watchedFrom_ = parameters.lastUpdateCount;
    if (cannotGoOn.empty()) {
        getChanges(parameters);
        downloadWhatLandedMeanwhile(parameters);
    } else {
        writeToLog("Not synced: " + cannotGoOn);
        setLastResponse({true, kKWOSyncClientErrorCode, cannotGoOn});
    }
    watchingDownload_ = false;
    // After the download, which forgets those of the movies removed elsewhere, and before anything goes up.
    if (!shouldStop()) dataDelegate_->fetchWaitingCovers();
    if (judgeKept && !shouldStop()) {
        KWOSyncOverwriteWatch judged;
        judged.addToTell(overwrites_.toTell(), overwrites_.unsureToTell());
        std::vector<std::string> unsure;
        const std::vector<std::string> replaced = overwrites_.replacedTitles(&unsure);
        judged.addToTell(replaced, unsure);
        overwrites_ = std::move(judged);
        std::string notKept;
        onMain([&] { notKept = keepOverwriteWatch(); });
        if (judgedFrom && notKept.empty()) dataDelegate_->setPendingDownloadRestart(std::nullopt);
    }

    if (!shouldStop()) {
        std::vector<std::string> dirty;
        onMain([&] { dirty = dataDelegate_->getDirtyGUIDs(); });
        PreparedUpload prepared;
        for (size_t i = 0; i < dirty.size(); ++i) {
            if (shouldStop()) break;
            uploadItem(parameters, dirty[i], i + 1 < dirty.size() ? &dirty[i + 1] : nullptr, prepared, restart);
        }
        // An item read ahead for a step that did not come may hold main-thread objects: it goes there.
        if (prepared.item) onMain([&] { prepared = {}; });
    }

    if (!shouldStop()) {
        std::vector<std::string> deleted;
        onMain([&] { deleted = dataDelegate_->getDeletedGUIDs(); });
        if (!deleted.empty()) {
            int64_t chunkSize = lastSyncStateData() ? lastSyncStateData()->upDeleteChunkSize : 0;
            for (const std::vector<std::string>& chunk : splitArray(deleted, chunkSize)) {
                if (shouldStop()) break;
                reportProgressMessage();
                sendDeletes(parameters, chunk, restart);
                progress_ += static_cast<int64_t>(chunk.size());
            }
        }
    }

    // Downloading again after a failed step would replace its error by the download's outcome.
    if (restart.needed && !shouldStop()) {
        writeToLog("Cloud collection changed during sending of changes. Incremental sync starting from " +
                   std::to_string(restart.updateCount));
        KWOSyncParameters again = parameters;
        again.lastUpdateCount = restart.updateCount;
        watchingDownload_ = true;
        watchedFrom_ = again.lastUpdateCount;
        getChanges(again);
        watchingDownload_ = false;
        if (!shouldStop()) {
            dataDelegate_->setPendingDownloadRestart(std::nullopt);
            std::vector<std::string> unsure;
            const std::vector<std::string> replaced = overwrites_.replacedTitles(&unsure);
            overwrites_.addToTell(replaced, unsure);
        }
    }
    // A run that reached its end tells what it judged; one that stopped keeps it for the next.
    if (!shouldStop()) reportReplacedChanges();
    if (recordStays_.load() && !isCanceled_.load() && !(lastSyncResponse() && lastSyncResponse()->isError))
        setLastResponse({true, kKWOSyncClientErrorCode, recordStaysMessage()});

    if (!isSilent_.load()) {
        std::optional<KWOSyncResponse> response = lastSyncResponse();
        if (isCanceled_.load()) {
            isRunning_ = false;
            writeToLog("Sync Canceled");
            notifyOnMain([this](KWOSyncServiceProgressDelegate& d) { d.syncServiceDidCancel(*this); }, true);
        } else if (response && response->isError) {
            writeToLog("Sync Error: " + response->responseMessage);
            Result result = Result::resultWithSyncResponse(*response);
            notifyOnMain(
                [this, result](KWOSyncServiceProgressDelegate& d) { d.syncServiceDidEncounterError(*this, result); },
                true);
        } else {
            notifyOnMain([this](KWOSyncServiceProgressDelegate& d) { d.syncServiceDidSync(*this); }, true);
        }
    }

    // The kept blocks run before the run counts as over; a cancel asked meanwhile adds to them.
    onMain([&] {
        while (true) {
            std::vector<std::function<void()>> blocks;
            {
                std::lock_guard lock(mutex_);
                blocks.swap(callbackBlocks_);
                if (blocks.empty()) {
                    lastSyncResponse_.reset();
                    isRunning_ = false;
                    break;
                }
            }
            for (auto& block : blocks)
                if (block) block();
        }
    });
    systemLog("Sync Done");
}

void KWOSyncService::cancel(bool silent, std::function<void()> callback) {
    {
        std::lock_guard lock(mutex_);
        if (isRunning_.load()) {
            isCanceled_ = true;
            isSilent_ = silent;
            if (callback) callbackBlocks_.push_back(std::move(callback));
            return;
        }
    }
    if (callback) callback();
}

void KWOSyncService::reportProgressMessage() {
    int64_t done = progress_.load();
    int64_t max = maxProgress_.load();
    notifyOnMain(
        [this, done, max](KWOSyncServiceProgressDelegate& d) {
            d.syncServiceDidUpdateProgressWithMessage(*this, "", done, max);
        },
        false);
}

void KWOSyncService::reportResult(const Result& result,
                                  void (KWOSyncServiceProgressDelegate::*onSuccess)(KWOSyncService&,
                                                                                    const std::string&)) {
    if (!result.isSuccess) {
        cancel(true, nullptr);
        notifyOnMain(
            [this, result](KWOSyncServiceProgressDelegate& d) { d.syncServiceDidEncounterError(*this, result); },
            false);
        return;
    }
    std::string title = result.collectibleTitle;
    notifyOnMain([this, onSuccess, title](KWOSyncServiceProgressDelegate& d) { (d.*onSuccess)(*this, title); }, false);
}

// ---- Download ----

void KWOSyncService::downloadWhatLandedMeanwhile(const KWOSyncParameters& parameters) {
    // Applying a download takes a while (covers are fetched, each item is saved): what another computer sent
    // meanwhile comes down too before anything goes up, so that an upload meets as few unseen changes as can be.
    bool localChanges = false;
    onMain(
        [&] { localChanges = !dataDelegate_->getDirtyGUIDs().empty() || !dataDelegate_->getDeletedGUIDs().empty(); });
    int64_t reached = parameters.lastUpdateCount;
    for (int round = 0; localChanges && round < kMaxDownloadsBeforeUpload; ++round) {
        if (shouldStop() || updateCount_.load() == reached) return;
        reached = updateCount_.load();
        KWOSyncParameters again = parameters;
        again.lastUpdateCount = reached;
        getChanges(again);
    }
}

void KWOSyncService::getChanges(const KWOSyncParameters& parameters) {
    std::optional<KWOSyncStateData> state;
    getSyncStateForParameters(parameters, true,
                              [&](std::optional<KWOSyncStateData> data, const KWOSyncResponse& response) {
                                  setLastResponse(response);
                                  state = std::move(data);
                              });
    {
        std::lock_guard lock(mutex_);
        lastSyncStateData_ = state;
    }
    if (!state) return;
    maxProgress_ += state->updates + state->deletes;
    if (state->updateCount == parameters.lastUpdateCount) return;

    updateCount_ = parameters.lastUpdateCount;
    std::vector<std::string> deleted;
    onMain([&] { deleted = dataDelegate_->getDeletedGUIDs(); });
    const int64_t target = state->updateCount;
    while (updateCount_.load() < target) {
        if (isCanceled_.load()) {
            writeToLog("Break chunk loop, sync canceled");
            break;
        }
        if (shouldStop()) {
            writeToLog("Break chunk loop, error encountered");
            break;
        }
        int64_t before = updateCount_.load();
        writeToLog("GetChunk - afterUSN: " + std::to_string(before) + " - max " + std::to_string(state->downChunkSize));
        getResultXMLForQuery(chunkRequest(parameters, before, state->downChunkSize), true, parameters,
                             [&](const std::string& text, const KWOSyncResponse& response) {
                                 handleChunkReply(text, response, parameters, deleted);
                             });
        // A chunk that does not move the count on would be asked for again without end.
        if (!shouldStop() && updateCount_.load() <= before) {
            setLastResponse({true, kKWOSyncClientErrorCode,
                             "The cloud service sent no changes after update count " + std::to_string(before) +
                                 " although it holds changes up to " + std::to_string(target) + "."});
        }
    }
}

void KWOSyncService::handleChunkReply(const std::string& text, const KWOSyncResponse& response,
                                      const KWOSyncParameters& parameters,
                                      const std::vector<std::string>& deletedGUIDs) {
    const std::string& tagName = parameters.xmlTagName;
    setLastResponse(response);
    if (response.isError) return;
    KWOSyncMeta meta = parseMeta(text);
    updateCount_ = meta.chunkHighUSN;
    // A success report waits for the next item's turn on the main thread, where it goes first; the last one is
    // posted once the chunk is done.
    ProgressCall pendingReport;
    for (const KWOSyncItem& item : cutChunkItems(text, tagName)) {
        const bool deletedHere = std::find(deletedGUIDs.begin(), deletedGUIDs.end(), item.guid) != deletedGUIDs.end();
        ++progress_;
        const int64_t done = progress_.load();
        const int64_t max = maxProgress_.load();
        LocalState local;
        // One wait for the main thread per item: its report, its progress and the look-up of the local item go
        // together, in the order they would have gone one by one.
        onMain([&] {
            if (pendingReport) notifyHere(std::exchange(pendingReport, nullptr));
            notifyHere([this](KWOSyncServiceProgressDelegate& d) { d.syncServiceDidSyncOneItem(*this); });
            if (isCanceled_.load() || deletedHere) return;
            notifyHere([this, done, max](KWOSyncServiceProgressDelegate& d) {
                d.syncServiceDidUpdateProgressWithMessage(*this, "", done, max);
            });
            KWOSyncableItemPtr found = dataDelegate_->getSyncableItemForGUID(item.guid);
            local.exists = found != nullptr;
            local.dirty = found && found->getIsDirty();
        });
        if (isCanceled_.load()) break;
        // Whether another computer's item took two counts is judged once it is applied (agreedBefore: the form
        // agreed on before it came), when this database holds it.
        bool judgeTwoStepsAfter = false;
        std::optional<std::string> agreedBefore;
        if (watchingDownload_) {
            // The cloud's cover is the one this computer's cover upload whose reply never came sent.
            bool ownCoverFound = false;
            if (std::optional<std::string> sent = overwrites_.unansweredForm(item.guid); sent && !item.isDeleted) {
                const std::optional<int64_t> coverSize = overwrites_.unansweredFrontCoverSize(item.guid);
                const std::string base = overwrites_.unansweredBase(item.guid);
                const bool coverAsSent = isUnansweredCoverFound(item, parameters);
                ownCoverFound = coverSize && coverAsSent;
                // An update leaves the cloud's cover as it was: one that changed since came with a later upload.
                const bool coverSinceUpdate = !coverSize && coverChangedSince(base, item.xml);
                if (coverAsSent && !coverSinceUpdate && CBCloudFieldMerge::sameFields(*sent, item.xml, tagName))
                    overwrites_.unansweredUploadFound(item.usn, item.guid);
                else if (coverSize ? coverAsSent : carriesChangesSent(base, *sent, item.xml, tagName))
                    overwrites_.unansweredUploadFoundBefore(item.usn, item.guid);
                else
                    overwrites_.unansweredUploadNotFound(item.usn, item.guid, watchedFrom_);
            }
            if (item.isDeleted && overwrites_.isUnansweredRemoval(item.guid))
                overwrites_.unansweredUploadFound(item.usn, item.guid);
            // Another computer's item that went up with its cover took two counts: its update, then its cover. A
            // cover of the agreed byte size is told by its bytes, which the step applying the item fetches.
            const bool mayBeTwoSteps = !item.isDeleted && !deletedHere && !ownCoverFound;
            judgeTwoStepsAfter = mayBeTwoSteps && local.exists;
            if (judgeTwoStepsAfter)
                agreedBefore = dataDelegate_->agreedFormOf(item.guid);
            else
                overwrites_.downloaded(item.usn, item.guid, mayBeTwoSteps && carriesSentFrontCover(item.xml));
        }
        if (deletedHere) {
            writeToLog("Skipping: " + item.guid + " has been deleted locally");
            if (!item.isDeleted)
                dataDelegate_->didSkipItemDeletedLocally(item);
            else
                onMain([&] { dataDelegate_->didFindRemovalMadeElsewhere(item); });
            continue;
        }
        auto [result, onSuccess] = applyDownloadedItem(item, meta, local);
        if (judgeTwoStepsAfter)
            overwrites_.downloaded(item.usn, item.guid, dataDelegate_->frontCoverChangedSince(agreedBefore, item),
                                   agreedBefore && !CBCloudFieldMerge::sameFields(*agreedBefore, item.xml, tagName));
        if (result.isSuccess && !onSuccess) {
            continue;
        } else if (result.isSuccess) {
            pendingReport = [this, onSuccess, title = result.collectibleTitle](KWOSyncServiceProgressDelegate& d) {
                (d.*onSuccess)(*this, title);
            };
        } else {
            reportResult(result, onSuccess);
        }
    }
    if (pendingReport) notifyOnMain(std::move(pendingReport), false);
}

bool KWOSyncService::isUnansweredCoverFound(const KWOSyncItem& item, const KWOSyncParameters& parameters) {
    const std::optional<int64_t> sentSize = overwrites_.unansweredFrontCoverSize(item.guid);
    if (!sentSize) return true;
    if (frontCoverSizeIn(item.xml) != sentSize) return false;
    // Another computer's cover may have the very same size: the bytes tell.
    std::string sentDigest = overwrites_.unansweredFrontCoverDigest(item.guid);
    if (sentDigest.empty()) {
        // Kept without the digest of what was sent: this computer's cover stands for it while it still has that
        // size; one changed since tells nothing.
        std::optional<std::vector<uint8_t>> here;
        onMain([&] {
            if (KWOSyncableItemPtr local = dataDelegate_->getSyncableItemForGUID(item.guid))
                here = local->getCoverData();
        });
        if (!here || here->size() != static_cast<size_t>(*sentSize)) return false;
        sentDigest = platform::Digest::MD5DigestHex(*here);
    }
    const std::optional<std::vector<uint8_t>> cloud =
        fetchServerCover(lastElementText(item.xml, "coverfront").value_or(""), parameters);
    return cloud && platform::Digest::MD5DigestHex(*cloud) == sentDigest;
}

std::pair<KWOSyncService::Result, KWOSyncService::SuccessReport> KWOSyncService::applyDownloadedItem(
    const KWOSyncItem& item, const KWOSyncMeta& meta, LocalState local) {
    Result result;
    SuccessReport onSuccess = nullptr;
    if (item.guid.empty()) {
        // Without one clear key the item could be matched to no movie here, and would be added again each time.
        writeToLog("Refused: an item without one clear sync key, update count " + std::to_string(item.usn));
        return {dataDelegate_->refuseSyncItem(item, meta), nullptr};
    }
    if (local.exists && local.dirty) {
        writeToLog("Conflict: " + item.guid);
        result = dataDelegate_->conflictWithSyncItem(item, meta);
        onSuccess = &KWOSyncServiceProgressDelegate::didResolveConflictLocally;
    } else if (item.isDeleted) {
        writeToLog("Delete locally: " + item.guid);
        result = dataDelegate_->deleteWithSyncItem(item, meta);
        onSuccess = &KWOSyncServiceProgressDelegate::didDeleteLocally;
    } else if (!local.exists) {
        writeToLog("Add locally: " + item.guid);
        result = dataDelegate_->addWithSyncItem(item, meta);
        onSuccess = &KWOSyncServiceProgressDelegate::didAddLocally;
    } else {
        writeToLog("Update locally: " + item.guid);
        result = dataDelegate_->updateWithSyncItem(item, meta);
        onSuccess = &KWOSyncServiceProgressDelegate::didUpdateLocally;
    }
    if (result.isSuccess) ++numLocalChangesProcessed_;
    return {result, onSuccess};
}

// ---- Upload ----

void KWOSyncService::applyMismatchRule(int64_t before, int64_t steps, int64_t actual, RestartPoint& restart) {
    if (actual == before + steps || restart.needed) return;
    restart.needed = true;
    restart.updateCount = std::max<int64_t>(0, before - 1);
    systemLog("Expected update count mismatch");
    dataDelegate_->setPendingDownloadRestart(restart.updateCount);
}

void KWOSyncService::prepareUploadHere(const std::string& guid, int64_t done, PreparedUpload& prepared) {
    const int64_t max = maxProgress_.load();
    notifyHere([this, done, max](KWOSyncServiceProgressDelegate& d) {
        d.syncServiceDidUpdateProgressWithMessage(*this, "", done, max);
    });
    prepared.guid = guid;
    prepared.item = dataDelegate_->getSyncableItemForGUID(guid);
    prepared.cloudXML = prepared.item ? prepared.item->getCloudV2XML() : std::string();
    // What its record needs; an item new to the cloud goes unrecorded.
    prepared.newToCloud = prepared.item && dataDelegate_->isNewToCloud(*prepared.item);
    if (prepared.item && !prepared.newToCloud) {
        prepared.title = dataDelegate_->titleOfSyncableItem(*prepared.item);
        prepared.agreedForm = dataDelegate_->agreedFormOf(guid).value_or("");
    }
    prepared.ready = true;
}

void KWOSyncService::notifySuccessHere(const Result& result,
                                       void (KWOSyncServiceProgressDelegate::*onSuccess)(KWOSyncService&,
                                                                                         const std::string&)) {
    const std::string& title = result.collectibleTitle;
    notifyHere([this, onSuccess, &title](KWOSyncServiceProgressDelegate& d) { (d.*onSuccess)(*this, title); });
}

void KWOSyncService::uploadItem(const KWOSyncParameters& parameters, const std::string& guid,
                                const std::string* nextGUID, PreparedUpload& prepared, RestartPoint& restart) {
    notifyHere([this](KWOSyncServiceProgressDelegate& d) { d.syncServiceDidSyncOneItem(*this); });
    if (!prepared.ready || prepared.guid != guid) {
        const int64_t done = progress_.load();
        onMain([&] {
            prepared = {};
            prepareUploadHere(guid, done, prepared);
        });
    }
    KWOSyncableItemPtr item = std::move(prepared.item);
    std::string cloudXML = std::move(prepared.cloudXML);
    const std::string title = std::move(prepared.title);
    const std::string agreedForm = std::move(prepared.agreedForm);
    // An item new to the cloud can have taken the place of nothing: its request goes unrecorded, which spares a
    // first upload a write for each of its items. (Asked as the item was prepared: nothing but this item's own
    // acknowledgement gives it an agreed copy before then.)
    const bool newToCloud = prepared.newToCloud;
    const bool recordFirst = !newToCloud;
    prepared = {};
    // Called last in the main thread's final turn for this item, once it has let the item go.
    auto prepareNext = [&] {
        if (nextGUID && !shouldStop()) prepareUploadHere(*nextGUID, progress_.load() + 1, prepared);
    };
    if (!item) {
        writeToLog("Skipping: no item for " + guid);
        ++progress_;
        return;
    }
    const int64_t before = updateCount_.load();
    // What the watch keeps should the reply never come.
    auto unanswered = [&](const std::string& named) {
        KWOSyncOverwriteWatch entry;
        entry.unansweredUpload(before, guid, named, cloudXML, std::nullopt, agreedForm);
        return entry;
    };
    std::string reply;
    KWOSyncResponse response;
    const bool recorded = recordFirst && recordRequestOut(unanswered(title));
    const bool sending = recorded || !recordFirst;
    if (sending) {
        getResultXMLForQuery(updateRequest(parameters, cloudXML), true, parameters,
                             [&](const std::string& text, const KWOSyncResponse& r) {
                                 reply = text;
                                 response = r;
                             });
        setLastResponse(response);
    }
    if (!sending) {
        // The run ends with the reason the record could not be written.
    } else if (response.isError) {
        // The service may have booked it all the same: the next run's download tells.
        std::string notKept;
        onMain([&] {
            overwrites_.takeUnanswered(unanswered(recorded ? title : dataDelegate_->titleOfSyncableItem(*item)));
            notKept = keepOverwriteWatch();
        });
        if (recorded) forgetRequestOutOnceKept(notKept);
    } else {
        writeToLog("Update sent for: " + guid);
        KWOSyncMeta meta = parseMeta(reply);
        updateCount_ = meta.updateCount;
        KWOSyncCoverInfo info = parseCoverInfo(reply, parameters);
        // Before the acknowledgement books the new count, so that no booking ever passes over the missed change.
        applyMismatchRule(before, 1, meta.updateCount, restart);
        // Each hop to the main thread waits for it; the questions of one step share a hop.
        Result result;
        std::optional<CoverToSend> front;
        std::string notKept;
        onMain([&] {
            // Asked first, so that the acknowledgement knows whether the item's cover is still to go up: until the
            // cloud has that too, the item is not booked as sent.
            if (dataDelegate_->shouldUploadCoverForSyncableItem(*item, info)) {
                front = coverToSend(*item, false);
                front->itemForm = cloudXML;
                front->title = title;
                front->recordFirst = recordFirst;
            }
            result = dataDelegate_->serverDidUpdateSyncableItem(*item, meta);
            overwrites_.ownUpload(before, meta.updateCount, guid, titleOf(result, guid), newToCloud);
            notKept = keepOverwriteWatch();
            if (result.isSuccess) notifySuccessHere(result, &KWOSyncServiceProgressDelegate::didAddRemotely);
        });
        if (recorded) forgetRequestOutOnceKept(notKept);
        if (!result.isSuccess) reportResult(result, &KWOSyncServiceProgressDelegate::didAddRemotely);
        std::optional<CoverToSend> back;
        KWOSyncableItem& sent = *item;
        auto askForBackCover = [&] {
            if (dataDelegate_->shouldUploadBackCoverForSyncableItem(sent, info))
                back = coverToSend(sent, true);
            else
                item.reset();  // the item may hold main-thread objects: it goes there
        };
        auto afterFront = [&] {
            if (!item) prepareNext();
        };
        if (front) {
            uploadCoverStep(parameters, sent, guid, meta, false, *front, restart, askForBackCover, afterFront);
        } else {
            onMain([&] {
                askForBackCover();
                afterFront();
            });
        }
        if (back)
            uploadCoverStep(
                parameters, sent, guid, meta, true, *back, restart, [] {},
                [&] {
                    item.reset();
                    prepareNext();
                });
    }
    if (item)
        onMain([&] {
            item.reset();
            prepareNext();
        });
    ++progress_;
}

KWOSyncService::CoverToSend KWOSyncService::coverToSend(KWOSyncableItem& item, bool back) {
    CoverToSend cover;
    cover.path = back ? item.getBackCoverPath() : item.getCoverPath();
    cover.data = back ? item.getBackCoverData() : item.getCoverData();
    return cover;
}

void KWOSyncService::uploadCoverStep(const KWOSyncParameters& parameters, KWOSyncableItem& item,
                                     const std::string& guid, const KWOSyncMeta& updateMeta, bool back,
                                     const CoverToSend& cover, RestartPoint& restart,
                                     const std::function<void()>& thenOnMain, const std::function<void()>& lastOnMain) {
    const int64_t sentAt = updateCount_.load();
    // What the watch keeps should the reply never come (back covers never go up).
    const bool watched = !back && cover.data;
    const std::string sentDigest = watched ? platform::Digest::MD5DigestHex(*cover.data) : std::string();
    auto unanswered = [&](const std::string& named) {
        KWOSyncOverwriteWatch entry;
        entry.unansweredUpload(sentAt, guid, named, cover.itemForm, static_cast<int64_t>(cover.data->size()), {},
                               sentDigest);
        return entry;
    };
    const bool recorded = watched && cover.recordFirst && recordRequestOut(unanswered(cover.title));
    if (watched && cover.recordFirst && !recorded) {
        // Not sent: the run ends with the reason the record could not be written.
        onMain([&] {
            thenOnMain();
            lastOnMain();
        });
        return;
    }
    auto [reply, response] = uploadCover(parameters, guid, back ? "back" : "front", cover.path.value_or(""),
                                         cover.data.value_or(std::vector<uint8_t>()));
    const auto onSuccess =
        back ? &KWOSyncServiceProgressDelegate::didUploadBackCover : &KWOSyncServiceProgressDelegate::didUploadCover;
    if (!response.isError) {
        setLastResponse(response);
        writeToLog((back ? "Back cover sent for: " : "Cover sent for: ") + guid);
        const int64_t before = updateCount_.load();
        KWOSyncMeta meta = parseMeta(reply);
        updateCount_ = meta.updateCount;
        applyMismatchRule(before, 1, meta.updateCount, restart);
        Result result;
        std::string notKept;
        onMain([&] {
            result = back ? dataDelegate_->serverDidReceiveBackCoverForSyncableItem(item, meta)
                          : dataDelegate_->serverDidReceiveCoverForSyncableItem(item, meta);
            overwrites_.ownCoverUpload(before, meta.updateCount, guid, titleOf(result, guid));
            notKept = keepOverwriteWatch();
            thenOnMain();
            if (result.isSuccess) notifySuccessHere(result, onSuccess);
            lastOnMain();
        });
        if (recorded) forgetRequestOutOnceKept(notKept);
        if (!result.isSuccess) reportResult(result, onSuccess);
        return;
    }
    // A cover that did not arrive does not stop the run.
    setLastResponse({false, kKWOSyncCoverErrorCode, response.responseMessage});
    std::string notKept;
    onMain([&] {
        // The service may have booked it all the same, over a cover another computer sent meanwhile: a later
        // download tells.
        if (watched) {
            overwrites_.takeUnanswered(
                unanswered(cover.recordFirst ? cover.title : dataDelegate_->titleOfSyncableItem(item)));
            notKept = keepOverwriteWatch();
        }
        Result result =
            back ? dataDelegate_->didReceiveErrorWhileUploadingBackCoverForItem(item, updateMeta,
                                                                                response.responseMessage)
                 : dataDelegate_->didReceiveErrorWhileUploadingCoverForItem(item, updateMeta, response.responseMessage);
        thenOnMain();
        const std::string& title = result.collectibleTitle;
        notifyHere([this, back, &title](KWOSyncServiceProgressDelegate& d) {
            back ? d.didFailOnUploadingBackCover(*this, title) : d.didFailOnUploadingCover(*this, title);
        });
        lastOnMain();
    });
    if (recorded) forgetRequestOutOnceKept(notKept);
}

// The title a step's result names, or the item's sync key where it names none.
std::string KWOSyncService::titleOf(const Result& result, const std::string& guid) {
    return result.collectibleTitle.empty() ? guid : result.collectibleTitle;
}

std::string KWOSyncService::keepOverwriteWatch() {
    // One that can name nothing is kept as none, and written once: a run that meets no other computer's change does
    // not write the whole list of its uploads again at each of them.
    const bool none = !overwrites_.mayNameAny();
    if (none && keptNone_) return {};
    std::string notKept = dataDelegate_->keepOverwriteWatch(none ? platform::Value() : overwrites_.saved());
    // What the file holds after a failed write is not known: the next keeping writes it.
    keptNone_ = none && notKept.empty();
    return notKept;
}

void KWOSyncService::reportReplacedChanges() {
    const std::vector<std::string> titles = overwrites_.toTell();
    const std::vector<std::string> unsure = overwrites_.unsureToTell();
    // Its requests whose reply never came and that no download of it found wait for the next run's.
    overwrites_ = overwrites_.unansweredOnly();
    onMain([&] { keepOverwriteWatch(); });
    if (titles.empty()) return;
    const std::string list = joined(titles);
    writeToLog("Uploads that may have replaced another computer's changes: " + list);
    std::string message = kKWOSyncReplacedElsewhereMessage + list + ".";
    if (!unsure.empty()) message += kKWOSyncReplacedElsewhereUnsureMessage + joined(unsure) + ".";
    setLastResponse({true, kKWOSyncReplacedElsewhereCode, message});
}

// ---- Deletes ----

void KWOSyncService::sendDeletes(const KWOSyncParameters& parameters, const std::vector<std::string>& chunk,
                                 RestartPoint& restart) {
    // Each removal moves the cloud's count on by one; any more were another computer's changes, fetched after.
    const int64_t before = updateCount_.load();
    KWOSyncOverwriteWatch unanswered;
    onMain([&] {
        std::vector<std::pair<std::string, std::string>> sent;
        for (const std::string& guid : chunk) sent.emplace_back(guid, dataDelegate_->titleOfRemovedItem(guid));
        unanswered.unansweredRemovals(before, sent);
    });
    // Not sent when its record could not be written: the run ends with the reason.
    if (!recordRequestOut(unanswered)) return;
    std::string reply;
    KWOSyncResponse response;
    getResultXMLForQuery(deleteRequest(parameters, chunk), true, parameters,
                         [&](const std::string& text, const KWOSyncResponse& r) {
                             reply = text;
                             response = r;
                         });
    setLastResponse(response);
    writeToLog("Deletes sent for: " + joined(chunk));
    if (response.isError) {
        // The service may have booked them all the same: the next run's download tells.
        std::string notKept;
        onMain([&] {
            overwrites_.takeUnanswered(unanswered);
            notKept = keepOverwriteWatch();
        });
        forgetRequestOutOnceKept(notKept);
        return;
    }
    KWOSyncMeta meta = parseMeta(reply);
    updateCount_ = meta.updateCount;
    // Before the removals book the new count, so that no booking passes over another computer's changes.
    applyMismatchRule(before, static_cast<int64_t>(chunk.size()), meta.updateCount, restart);
    std::vector<std::pair<std::string, std::string>> removed;
    for (const std::string& guid : chunk) {
        Result result;
        onMain([&] { result = dataDelegate_->serverDidDeleteItemWithGUID(guid, meta); });
        removed.emplace_back(guid, titleOf(result, guid));
        reportResult(result, &KWOSyncServiceProgressDelegate::didDeleteRemotely);
    }
    // A removal may take the place of another computer's change to the item, as an upload may.
    overwrites_.ownRemovals(before, meta.updateCount, removed);
    std::string notKept;
    onMain([&] { notKept = keepOverwriteWatch(); });
    forgetRequestOutOnceKept(notKept);
}

bool KWOSyncService::recordRequestOut(const KWOSyncOverwriteWatch& entry) {
    // A record whose entry the settings could not take stays: another would be written over it.
    const std::string failure =
        recordNotKept_.empty() ? dataDelegate_->keepRequestOut(entry.saved()) : recordStaysMessage();
    if (failure.empty()) return true;
    writeToLog("Not sent: " + failure);
    setLastResponse({true, kKWOSyncClientErrorCode, failure});
    return false;
}

std::string KWOSyncService::recordStaysMessage() const {
    return "What was sent to KWO Cloud could not be kept with the collection's settings (" + recordNotKept_ +
           "), so the sync stopped; it stays recorded for the next sync.";
}

void KWOSyncService::forgetRequestOutOnceKept(const std::string& notKept) {
    if (notKept.empty()) {
        dataDelegate_->forgetRequestOut();
        return;
    }
    recordNotKept_ = notKept;
    writeToLog("Not kept: " + notKept);
    // An error the run already stops with is the one told, else this one, when the run ends.
    recordStays_ = true;
}

}  // namespace trovex
