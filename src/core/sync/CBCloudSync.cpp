/*
 * Connects the sync service to the open document: it checks how database and cloud stand to each
 * other, starts and cancels runs, and keeps the sync bookkeeping in the document's preferences. A
 * status check resets the counters, asks the service and lets processSyncStatus judge the reply
 * against the stored counts and identities; a run first stores its starting point and then hands
 * the parameters to the service, which reports back through the delegate methods. The document,
 * delegate, error texts and restart point are shared between threads under the mutex in impl_.
 * That mutex is released before the delegate is called or the main thread is waited for.
 */
#include "core/sync/CBCloudSync.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/CBSyncRecordHandOver.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBDebugger.h"
#include "core/sync/CBCloudSyncImpl.h"
#include "platform/KeepAside.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"

namespace trovex {

using platform::Value;

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The fallback applies only to a preference that is absent; a stored 0 is returned as 0.
int64_t integerPreference(const CBDocument& document, std::string_view key, int64_t fallback) {
    Value value = document.preferenceForKey(key);
    return value.isNull() ? fallback : value.integerValue();
}

// An absent value becomes empty text, which processSyncStatus reads as an identity that is not
// known.
std::string textPreference(const Value& value) { return value.isNull() ? std::string() : value.stringValue(); }

void postDeterminedSyncStatus(int64_t number) {
    platform::NotificationCenter::defaultCenter().postNotificationName(CBCollectible::kDeterminedSyncStatus,
                                                                       Value(number));
}

// Runs fn on the main thread, waiting; at once when already there.
void onMain(const std::function<void()>& fn) {
    // Waiting for the main queue from the main thread itself would never end, so fn is then run
    // directly.
    if (platform::isMainThread())
        fn();
    else
        platform::MainQueue::sync(fn);
}

}  // namespace

CBCloudSync& CBCloudSync::sharedCloudSync() {
    // Allocated once and never deleted, so the object stays valid for callbacks and for other
    // static objects while the program ends.
    static auto* controller = new CBCloudSync();
    return *controller;
}

CBCloudSync::CBCloudSync() : impl_(std::make_unique<Impl>()), mySyncService_(std::make_unique<KWOSyncService>()) {
    // Callbacks hold this pointer weakly and test it twice: that the holder still exists, and that
    // the destructor has not set it to null.
    impl_->alive = std::make_shared<CBCloudSync*>(this);
    impl_->documentProvider = [] {
        CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
        return delegate ? delegate->currentDocument() : nullptr;
    };
    mySyncService_->setDataDelegate(this);
    mySyncService_->addProgressDelegate(this);
    // Has to come after the document provider is set, since this asks it for the document to bind.
    reinitialise();
}

CBCloudSync::~CBCloudSync() {
    *impl_->alive = nullptr;
    // The service is detached from this object before it is destroyed, so that it has no delegate
    // left to report to while it goes.
    mySyncService_->removeProgressDelegate(this);
    mySyncService_->setDataDelegate(nullptr);
    // The engine goes first: a run still going ends before the state it uses.
    mySyncService_.reset();
}

void CBCloudSync::setDocumentProvider(std::function<CBDocument*()> provider) {
    // The new provider is first asked at the next reinitialise; until then the document bound
    // before stays bound.
    impl_->documentProvider = std::move(provider);
}

// The plain pointer does not keep the document alive. Code that works on it for longer should hold
// the shared pointer from document().
CBDocument* CBCloudSync::boundDocument() const { return document().get(); }

std::shared_ptr<CBDocument> CBCloudSync::document() const {
    std::lock_guard lock(impl_->mutex);
    // Only a weak reference is stored, so the sync does not keep a document in memory. The result
    // is null once the document is gone, and otherwise keeps it alive for as long as the caller
    // holds it.
    return impl_->document.lock();
}

void CBCloudSync::setSyncDelegate(CloudSyncDelegate* delegate) {
    std::lock_guard lock(impl_->mutex);
    // The delegate is not owned, and callers use the pointer after the lock is released. It must
    // therefore outlive such calls, and be replaced by null before it goes away.
    impl_->delegate = delegate;
}

CloudSyncDelegate* CBCloudSync::syncDelegate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delegate;
}

bool CBCloudSync::isRunning() const { return mySyncService_->isRunning(); }

// ---- Creation and re-initialisation ----

void CBCloudSync::reinitialise() {
    numLocalChanges_ = 0;
    numLocalDeletes_ = 0;
    numCloudChanges_ = 0;
    numCloudDeletes_ = 0;
    numCloudItems_ = 0;
    numLocalItems_ = 0;
    cloudClearCount_ = 0;
    totalChangesDone_ = 0;
    // With -1 the cloud is never ahead of the stored count, so hasChanges does not report cloud
    // changes before a reply has come.
    cloudUpdateCount_ = -1;
    syncingChanges_ = false;
    lastCloudSyncStat_ = kCloudSyncStatusInStep;
    // The provider is outside code, so it is called before the mutex is taken.
    CBDocument* open = impl_->documentProvider ? impl_->documentProvider() : nullptr;
    std::shared_ptr<CBDocument> bound = open ? open->shared_from_this() : nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->document = bound;
        if (!bound) {
            impl_->mainManagedObjectContext.reset();
            impl_->backgroundManagedObjectContext.reset();
        } else if (!mySyncService_->isRunning() || !impl_->backgroundManagedObjectContext) {
            // A running sync keeps the context it applies in.
            impl_->mainManagedObjectContext = bound->managedObjectContext();
            // Replaced together with the main context, which is its parent, so that both belong to
            // the same database.
            impl_->backgroundManagedObjectContext = std::make_shared<platform::ManagedObjectContext>(
                impl_->mainManagedObjectContext, platform::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        }
    }
    if (!bound) {
        // The same values a database gets that has never synced: -1 for the update count and 0 for
        // the clear count.
        lastUpdateCount_ = -1;
        clearCount_ = 0;
        return;
    }
    lastUpdateCount_ = integerPreference(*bound, "kSyncPersistLastUpdateCount", -1);
    clearCount_ = integerPreference(*bound, "kSyncPersistLastClearCount", 0);
    // Without a delegate or a context the item count stays at the 0 set above, and shouldSync then
    // refuses.
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    if (delegate && impl_->mainManagedObjectContext)
        numLocalItems_ = static_cast<int64_t>(impl_->mainManagedObjectContext->countForFetchRequest(
            platform::FetchRequest(delegate->collectibleEntityName())));
}

void CBCloudSync::resetSync() { reinitialise(); }

// ---- Run parameters ----

KWOSyncParameters CBCloudSync::getSyncParameters() const {
    KWOSyncParameters p;
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    std::shared_ptr<CBDocument> open = document();
    CBAccountManager& account = CBAccountManager::sharedManager();
    // A missing name becomes empty text, which determineCloudSyncStatus takes as not being logged
    // in.
    p.username = account.kwouserName().value_or("");
    p.password = account.kwopassword();
    Value lastSync = platform::UserDefaults::standard().objectForKey("kSyncPersistLastSyncTime");
    if (lastSync.isDate()) p.lastSyncDate = lastSync.date();
    if (delegate) {
        p.syncURL = delegate->cloudSyncURL();
        p.xmlTagName = delegate->baseXMLTag();
        p.dataSetVersion = p.dataSetUpVersion = delegate->dataSetVersion();
        const CBApplication& application = CBApplication::shared();
        p.appVersion = "<appversion>" + std::to_string(application.majorNumber()) + "." +
                       std::to_string(application.minorNumber()) + "." + std::to_string(application.buildNumber()) +
                       "</appversion>";
    }
    // For the item tag "movie" these become "movielist" and "movieinfo".
    p.xmlListTagName = p.xmlTagName + "list";
    p.xmlInfoTagName = p.xmlTagName + "info";
    if (open) {
        // Read from the preferences and not from lastUpdateCount_: a run starts from what
        // storePersistentSyncData wrote last.
        p.lastUpdateCount = integerPreference(*open, "kSyncPersistLastUpdateCount", -1);
        p.clearCount = integerPreference(*open, "kSyncPersistLastClearCount", 0);
    }
    return p;
}

// ---- Runs and cancels ----

void CBCloudSync::syncChanges() {
    // The status check refuses such a collection already; nor does a run that skips it start.
    if (std::shared_ptr<CBDocument> open = document(); open && open->preferencesLeftUnread()) {
        addGUIMessage(kSettingsUnreadMessage, true, false);
        return;
    }
    // Both flags are cleared before the bookkeeping below, because storePersistentSyncData stores
    // nothing while cancelling_ is set.
    cancelled_ = false;
    cancelling_ = false;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->coversKeptThisRun.clear();
    }
    // Stored while the restart point a cut-short run left still caps it: the changes after that point are not
    // all here, and this run's download starts from the stored count.
    storePersistentSyncData(clearCount_.load());
    {
        std::lock_guard lock(impl_->mutex);
        impl_->removedTitles.clear();
        // With a count of 120 and a restart point of 100, both the stored count and this one are
        // now 100. The restart point can then be dropped, so that it does not hold back the counts
        // this run reaches.
        if (impl_->pendingDownloadRestart)
            lastUpdateCount_ = std::min(lastUpdateCount_.load(), *impl_->pendingDownloadRestart);
        impl_->pendingDownloadRestart.reset();
    }
    // Worked out before the service starts, from the counts of the last status check and the count
    // just lowered.
    syncingChanges_ = shouldSync() && lastCloudSyncStat_.load() == kCloudSyncStatusInStep;
    // The parameters are gathered last, since they read the update count stored a few lines above.
    mySyncService_->start(getSyncParameters());
}

void CBCloudSync::cancel(bool silent) {
    silentCancel_ = silent;
    // A cancel while idle has nothing to stop: it must not leave the next bookkeeping suppressed.
    if (!mySyncService_->isRunning()) return;
    // Set before the service is told, so that no bookkeeping is stored while the run winds down.
    // It is cleared when the cancel is reported, or at the latest by the next syncChanges.
    cancelling_ = true;
    mySyncService_->cancel(false, nullptr);
}

void CBCloudSync::syncServiceDidSync(KWOSyncService&) {
    // A finished run has applied every change the cloud had: what is left waiting is only what changed here
    // meanwhile. The counts read at the start also held this run's own uploads, so they are not counted down.
    numCloudChanges_ = 0;
    numCloudDeletes_ = 0;
    platform::MainQueue::sync([this] {
        // The items are released before the local changes are counted, both in the same turn of
        // the main thread.
        releaseItemsLetGo();
        determineLocalSyncStatus();
    });
}

void CBCloudSync::syncServiceDidCancel(KWOSyncService&) {
    // Set before the delegate is told, so that it already finds the run marked as cancelled.
    cancelled_ = true;
    if (!silentCancel_.load())
        if (CloudSyncDelegate* delegate = syncDelegate()) delegate->cloudSyncCancelled();
    // From here on storePersistentSyncData stores again.
    cancelling_ = false;
    (void)saveToMainObjectContext();
    platform::MainQueue::sync([this] { releaseItemsLetGo(); });
}

// ---- Counters ----

bool CBCloudSync::hasChanges() const {
    // The comparison of update counts matters after a fast check, whose reply carries no numbers
    // of changes or deletions. A last count of 40 against 42 in the cloud is a change even with
    // all four counters at 0.
    return numLocalChanges_ + numLocalDeletes_ + numCloudChanges_ + numCloudDeletes_ > 0 ||
           lastUpdateCount_ < cloudUpdateCount_;
}

bool CBCloudSync::shouldSync() const {
    // The counters come from the last status check, so this answer is only as recent as that check
    // and the local changes counted since.
    if (!(numLocalItems_ > 0 && hasChanges() && lastCloudSyncStat_ == kCloudSyncStatusInStep)) return false;
    // A copy made with Save As syncs only once the person has agreed in the sync window.
    std::shared_ptr<CBDocument> open = document();
    return !open || !open->preferenceForKey(CBDocument::kSyncSavedAsCopyKey).boolValue();
}

void CBCloudSync::determineLocalSyncStatus() {
    std::shared_ptr<CBDocument> open = document();
    // With no document bound, the counters keep their earlier values.
    if (!open) return;
    numLocalChanges_ = open->dirtyCollectiblesCount();
    numLocalDeletes_ = open->deletedCollectiblesCount();
}

// ---- Status check ----

// A status check ends on the main thread's next turn (the window hears of it), unless a newer check has started
// meanwhile.
void CBCloudSync::endStatusCheckLater(std::weak_ptr<CBCloudSync*> alive, uint64_t check) {
    // Queued even when called on the main thread, so determineCloudSyncStatus has returned before
    // the delegate hears that the check has ended.
    platform::MainQueue::async([alive = std::move(alive), check] {
        auto self = alive.lock();
        // The tests depend on their order: the holder must exist before it is read, and the
        // pointer in it must not be null before impl_ is reached.
        if (!self || !*self || (*self)->impl_->statusCheck.load() != check) return;
        if (CloudSyncDelegate* delegate = (*self)->syncDelegate()) delegate->returnWithSyncStatus();
        postDeterminedSyncStatus(1);
    });
}

// Starts the check and returns without waiting for the reply. "In step" as the return value
// therefore says only that nothing has failed yet; the verdict is set by processSyncStatus and
// announced by endStatusCheckLater. Without force, a database that has never synced is not
// checked.
int32_t CBCloudSync::determineCloudSyncStatus(bool force, bool fast) {
    numCloudChanges_ = 0;
    numCloudDeletes_ = 0;
    numLocalChanges_ = 0;
    numLocalDeletes_ = 0;
    // Binds the document that is open now, which is why document() is asked only afterwards.
    resetSync();
    lastCloudSyncStat_ = kCloudSyncStatusInStep;
    std::shared_ptr<CBDocument> open = document();
    if (!open) return lastCloudSyncStat_;
    if (open->preferencesLeftUnread()) {
        // Its sync identity and counts are in the settings file that could not be read: synced without them, the
        // collection would be taken for another one, and what the sync learns could not be kept.
        addGUIMessage(kSettingsUnreadMessage, !fast, false);
        lastCloudSyncStat_ = kCloudSyncStatusRequestFailed;
        // Raising the number also makes the reply to an earlier check void, so it cannot overwrite
        // this result.
        endStatusCheckLater(impl_->alive, ++impl_->statusCheck);
        return lastCloudSyncStat_;
    }
    if (!force && integerPreference(*open, "kSyncPersistLastUpdateCount", -1) < 0) {
        // Nothing was asked, so only the notification goes out; the delegate is not called and the
        // check number stays as it is.
        postDeterminedSyncStatus(1);
        return lastCloudSyncStat_;
    }
    std::weak_ptr<CBCloudSync*> alive = impl_->alive;
    const uint64_t check = ++impl_->statusCheck;
    const KWOSyncParameters parameters = getSyncParameters();
    // A missing password and an empty one are treated alike.
    if (parameters.username.empty() || !parameters.password || parameters.password->empty()) {
        // Without an account the service can only refuse: it is not asked, and the check fails with the reason.
        KWOSyncResponse refused = KWOSyncResponse::responseWithIsError(true, 103, kNeedsLoginMessage);
        addGUIMessageForResponseError(refused, true, false);
        lastCloudSyncStat_ = kCloudSyncStatusRequestFailed;
        endStatusCheckLater(alive, check);
        return lastCloudSyncStat_;
    }
    // Shared by both kinds of request. If check 8 starts while check 7 is still out, the reply to
    // 7 finds the number 8 and is dropped without touching the status.
    auto finish = [alive, check](const KWOSyncResponse& response, SyncStateData state) {
        auto self = alive.lock();
        if (!self || !*self || (*self)->impl_->statusCheck.load() != check) return;
        (*self)->processSyncStatus(response, state);
        endStatusCheckLater(alive, check);
    };
    if (fast)
        KWOSyncService::getFastSyncStateForParameters(
            parameters, false, [finish](std::optional<KWOFastSyncStateData> state, const KWOSyncResponse& response) {
                // A reply without a state is passed on as an empty variant, which
                // processSyncStatus counts as a failed request even when the response itself is no
                // error.
                finish(response, state ? SyncStateData(*state) : SyncStateData());
            });
    else
        KWOSyncService::getSyncStateForParameters(
            parameters, false, [finish](std::optional<KWOSyncStateData> state, const KWOSyncResponse& response) {
                finish(response, state ? SyncStateData(*state) : SyncStateData());
            });
    return lastCloudSyncStat_;
}

void CBCloudSync::processSyncStatus(const KWOSyncResponse& response, const SyncStateData& state) {
    std::shared_ptr<CBDocument> open = document();
    // The document may have been closed while the request was out, so it is tested again here.
    if (response.isError || std::holds_alternative<std::monostate>(state) || !open) {
        if (response.isError)
            addGUIMessageForResponseError(response, true, false);
        else
            addGUIMessage(kKWOSyncInvalidXMLMessage, true, false);
        lastCloudSyncStat_ = kCloudSyncStatusRequestFailed;
        return;
    }
    {
        std::lock_guard lock(impl_->mutex);
        // Kept because storePersistentSyncData later takes the user ID from it.
        impl_->lastSyncStateData = state;
    }
    const bool full = std::holds_alternative<KWOSyncStateData>(state);
    // The full state contains the fields of the fast one, so what both have in common is read
    // through one reference.
    const KWOFastSyncStateData& fastState =
        full ? static_cast<const KWOFastSyncStateData&>(std::get<KWOSyncStateData>(state))
             : std::get<KWOFastSyncStateData>(state);
    // A reply without an interval (or with none worth the name) keeps the one held before.
    if (fastState.autoSyncTime > 0) autoSyncTime_ = fastState.autoSyncTime;
    cloudClearCount_ = fastState.clearCount;
    cloudUpdateCount_ = fastState.updateCount;
    reinitialise();  // numLocalItems from the current database, keeping the cloud's counts below
    // Set again because reinitialise has just put them back to 0 and -1.
    cloudClearCount_ = fastState.clearCount;
    cloudUpdateCount_ = fastState.updateCount;

    // Stored values are read from the preferences, with L at -1 for a database that has never
    // synced. The identities are lowercased, so that a different spelling of the same ID does not
    // count as another one.
    const int64_t L = integerPreference(*open, "kSyncPersistLastUpdateCount", -1);
    const std::string U = lowered(textPreference(open->preferenceForKey("kSyncPersistLastSyncedUserID")));
    const int64_t C = integerPreference(*open, "kSyncPersistLastClearCount", 0);
    const std::string G = lowered(textPreference(open->preferenceForKey("kSyncPersistDBGUID")));
    const std::string A = lowered(textPreference(open->applicationPreferenceForKey("kLastSyncDBGUID")));
    // A fast reply has no total. The -1 stands for "not known" and must not be confused with an
    // empty collection, which is 0.
    const int64_t T = full ? std::get<KWOSyncStateData>(state).total : -1;
    const std::string stateUser = lowered(fastState.userIDString);
    const bool hasItems = numLocalItems_ > 0;

    int32_t status = kCloudSyncStatusInStep;
    // The first case that fits decides, so a change of account outranks everything below it. It is
    // tested only when both user IDs are known and the database has synced before.
    if (!U.empty() && L >= 1 && !stateUser.empty() && stateUser != U) {
        // A total of 0 in the other account is reported as a cleared cloud. After a fast check the
        // total is -1, so the result is then always the other account.
        status = T != 0 ? kCloudSyncStatusOtherAccount : kCloudSyncStatusCloudCleared;
    } else if (fastState.updateCount > 0 && (L > 0 || hasItems) && !A.empty() && A != G) {
        // The database this computer synced last is not the one open now, although the cloud holds
        // changes and this database has synced or holds items.
        status = kCloudSyncStatusOtherDatabase;
    } else if (L < 0) {
        if (hasItems) {
            // Returning here leaves the change counters at the zeros set by reinitialise. An empty
            // database that has never synced passes on instead and stays in step.
            lastCloudSyncStat_ = kCloudSyncStatusNeverSynchronized;
            return;
        }
    } else if (fastState.clearCount > C) {
        // The cloud was cleared after this database last stored its clear count, for example with
        // 3 in the reply and 2 stored here.
        status = kCloudSyncStatusCloudCleared;
    } else if (L > 0 && fastState.updateCount < L) {
        // A service that lost its collection (started again empty) counts its changes from the start: taken as
        // up to date, the changes sent to it since would never be asked for.
        status = kCloudSyncStatusCloudCleared;
        // Reached, for example, with 12 in the reply and 50 stored. A stored count of 0 never
        // leads here.
        addGUIMessage("KWO Cloud's update count (" + std::to_string(fastState.updateCount) +
                      ") is below the one this database last synced with (" + std::to_string(L) +
                      "): the collection in KWO Cloud was emptied since the last sync");
    }
    lastCloudSyncStat_ = status;
    // Counted anew, since reinitialise has reset both.
    numLocalChanges_ = open->dirtyCollectiblesCount();
    numLocalDeletes_ = open->deletedCollectiblesCount();
    // After a fast check the cloud's change, deletion and item counters remain 0.
    if (full) {
        const auto& fullState = std::get<KWOSyncStateData>(state);
        numCloudChanges_ = fullState.updates;
        numCloudDeletes_ = fullState.deletes;
        numCloudItems_ = fullState.total;
    }
    // A database that has not yet received anything from the cloud has nothing those deletions
    // could remove.
    if (lastUpdateCount_ < 1) numCloudDeletes_ = 0;
}

CBCloudSync::SyncStateData CBCloudSync::lastSyncStateData() const {
    std::lock_guard lock(impl_->mutex);
    // Returned as a copy, so the caller can read it without the lock while a newer reply comes in.
    return impl_->lastSyncStateData;
}

std::string CBCloudSync::lastSyncStateUserID() const {
    std::lock_guard lock(impl_->mutex);
    if (const auto* full = std::get_if<KWOSyncStateData>(&impl_->lastSyncStateData)) return full->userIDString;
    if (const auto* fast = std::get_if<KWOFastSyncStateData>(&impl_->lastSyncStateData)) return fast->userIDString;
    // Before the first reply there is no user ID; storePersistentSyncData then leaves the stored
    // one alone.
    return {};
}

// ---- Bookkeeping ----

void CBCloudSync::storePersistentSyncData(int64_t newClearCount) {
    // While a cancel is under way the stored counts stay as they were.
    if (cancelling_.load()) return;
    std::shared_ptr<CBDocument> open = document();
    if (!open) return;
    const std::string userID = lastSyncStateUserID();
    int64_t reached = lastUpdateCount_.load();
    {
        // Changes the cloud made under this run's upload are not all here yet: the next run starts before them.
        std::lock_guard lock(impl_->mutex);
        // With 130 reached and a restart point of 100, 100 is stored, and the next run asks for
        // everything after that again.
        if (impl_->pendingDownloadRestart) reached = std::min(reached, *impl_->pendingDownloadRestart);
    }
    onMain([&] {
        // A negative count means never synced and is not written, so it cannot replace a count
        // stored earlier.
        if (reached >= 0) open->setPreference(Value(reached), "kSyncPersistLastUpdateCount");
        // Kept for the application and not in the document: processSyncStatus compares it with the
        // open document's own ID to see whether another database was synced in between.
        open->setApplicationPreference(open->preferenceForKey("kSyncPersistDBGUID"), "kLastSyncDBGUID");
        if (!userID.empty()) open->setPreference(Value(userID), "kSyncPersistLastSyncedUserID");
        // No step records a sync time, so the stored one goes.
        open->setApplicationPreference(Value(), "kSyncPersistLastSyncTime");
        open->setPreference(Value(newClearCount), "kSyncPersistLastClearCount");
        // Follows the stored value, because several callers pass clearCount_ back in as the count
        // to store.
        clearCount_ = newClearCount;
        if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared())
            open->setPreference(Value(static_cast<int64_t>(delegate->dataSetVersion())), "kSyncLastDataSetVersion");
        // A failure is logged and told by the document.
        if (!open->savePreferencesToFile()) CB_DEBUG("Sync bookkeeping: the preferences file could not be written");
    });
}

void CBCloudSync::savePersistentSyncDataWithSyncItem(const KWOSyncMeta& meta) {
    storePersistentSyncData(meta.clearCount);
}

// Returns empty text on success and otherwise the reason, worded to fit inside a longer sentence.
std::string CBCloudSync::keepOverwriteWatch(const Value& saved) {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return "the database was closed";
    // The value is set before the file is written, so after a failed write the open document still
    // holds it.
    open->setPreference(saved, kOverwriteWatchKey);
    // A failure is also told by the document, with its reason.
    std::string why;
    if (open->savePreferencesToFile(&why)) return {};
    CB_DEBUG("Sync bookkeeping: the preferences file could not be written: " + why);
    if (!why.empty() && why.back() == '.') why.pop_back();  // it goes inside a sentence
    return why.empty() ? std::string("the settings file could not be written") : why;
}

Value CBCloudSync::keptOverwriteWatch() {
    std::shared_ptr<CBDocument> open = document();
    // A closed document and a watch that was never kept both give a null value.
    return open ? open->preferenceForKey(kOverwriteWatchKey) : Value();
}

static_assert(std::string_view(CBCloudSync::kRequestOutFileName) == CBDocument::kSyncRequestOutFileName,
              "Save As moves the record the sync writes");

std::string CBCloudSync::requestOutPathHere() {
    std::shared_ptr<CBDocument> open = document();
    const std::optional<std::string> package = open ? open->fileURL() : std::nullopt;
    // The record lies inside the document's package. A document with no file yet has no path for
    // it, and the callers take the empty text as having nowhere to write.
    return package ? (std::filesystem::path(*package) / kRequestOutFileName).string() : std::string();
}

// Empty text lets the sync go on, with record filled if a readable one was found. Any other text
// is the reason why nothing may be sent yet.
std::string CBCloudSync::takeRequestOut(Value& record) {
    const std::string path = requestOutPathHere();
    {
        std::lock_guard lock(impl_->mutex);
        // Remembered for forgetRequestOut, which has to find this file even if the database has
        // moved by then.
        impl_->requestOutPath = path;
    }
    std::error_code error;
    // symlink_status looks at the entry itself and not at what it points to, so a link whose
    // target is gone still counts as present.
    if (path.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path, error))) return {};
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(path);
    // A file that can be read but holds something other than a dictionary is handled below, like
    // one that cannot be read.
    if (read.ok() && read.value.isDictionary()) {
        record = read.value;
        // The same record handed over at a Save As may also be in the collection it came from or went to: it is
        // judged here, and only here.
        const std::string notRemoved =
            CBSyncRecordHandOver::letOthersGo(record, std::filesystem::path(path).parent_path().string());
        if (!notRemoved.empty())
            noteError(
                "What this computer was sending to KWO Cloud when its sync last ended is judged by this "
                "collection, but the same record in another copy of it could not be removed (" +
                notRemoved +
                "). A sync of that copy would warn once more that a change made on another computer may be "
                "missing from a movie; removing that file avoids it.");
        return {};
    }
    const std::string why = read.ok() ? "it holds no record" : read.error;
    const std::string what =
        "What this computer was sending to KWO Cloud when its sync last ended could not be read (" + why + ")";
    // Moving the file keeps its contents and clears the way for the next record. Only if the move
    // fails is the sync held back.
    platform::KeptAside kept = platform::keepAside(path, "unread");
    if (!kept.ok()) return what + " nor moved aside (" + kept.error + "): nothing is sent until it can be.";
    // Once the file is out of the way the sync may go on, so this is noted as an error but not
    // returned.
    noteError(what + "; it is kept as " + kept.path +
              ". Whether it took the place of a change made on another computer is not known: check the movies "
              "changed there since.");
    return {};
}

// Must succeed before anything is sent: a returned text means the record was not written and tells
// the caller why the upload did not happen.
std::string CBCloudSync::keepRequestOut(const Value& record) {
    // The database may have been saved as a copy since the run began: the record goes where it now is.
    std::string path;
    // The document's place is looked up on the main thread, and path is filled by the time onMain
    // returns.
    onMain([&] { path = requestOutPathHere(); });
    {
        std::lock_guard lock(impl_->mutex);
        impl_->requestOutPath = path;
    }
    // Without a place for the record this counts as success, and the sending is not held back.
    if (path.empty()) return {};
    platform::PropertyList::WriteResult written = platform::PropertyList::writeToFile(record, path);
    if (written.ok()) return {};
    return "What was to be sent to KWO Cloud could not be recorded first (" + written.error + "); it was not sent.";
}

void CBCloudSync::forgetRequestOut() {
    // Where it was written, and where the database now is: a copy saved while it was out carries it too.
    std::string written, here;
    {
        std::lock_guard lock(impl_->mutex);
        written = impl_->requestOutPath;
    }
    onMain([&] { here = requestOutPathHere(); });
    // Both paths are usually the same. The second removal then finds no file, which remove reports
    // as false without an error, so nothing is logged.
    for (const std::string& path : {written, here}) {
        std::error_code error;
        if (!path.empty() && !std::filesystem::remove(path, error) && error)
            CB_DEBUG("Sync bookkeeping: " + path + " could not be removed: " + error.message());
    }
}

std::optional<std::string> CBCloudSync::agreedFormOf(const std::string& guid) { return agreedCopies().copyOf(guid); }

std::string CBCloudSync::titleOfSyncableItem(KWOSyncableItem& syncable) {
    std::shared_ptr<CBDocument> open = document();
    // Looked up in the document's main context. If the document is closed or the item is not found
    // there, the GUID is shown in place of a title.
    platform::ManagedObjectPtr object =
        open ? open->getCollectibleWithConnectHash(syncable.getGUID(), *open->managedObjectContext()) : nullptr;
    auto* item = dynamic_cast<CBCollectible*>(object.get());
    return item ? item->outlineTitle() : syncable.getGUID();
}

// Tries the titles noted during this run, then the document's own record of deleted items, and
// falls back to the GUID, so the result is never empty for an item with a GUID.
std::string CBCloudSync::titleOfRemovedItem(const std::string& guid) {
    {
        std::lock_guard lock(impl_->mutex);
        if (auto it = impl_->removedTitles.find(guid); it != impl_->removedTitles.end()) return it->second;
    }
    std::shared_ptr<CBDocument> open = document();
    const std::string title = open ? open->deletedCollectibleTitle(guid) : std::string();
    return title.empty() ? guid : title;
}

// A count caps what storePersistentSyncData writes until the next run starts; nullopt lifts the
// cap.
void CBCloudSync::setPendingDownloadRestart(std::optional<int64_t> updateCount) {
    {
        std::lock_guard lock(impl_->mutex);
        // Must be set, and the lock released, before the call below: storePersistentSyncData takes
        // the same mutex to read it.
        impl_->pendingDownloadRestart = updateCount;
    }
    // Stored at once: a run that ends before its restarted download leaves the count where the next run finds the
    // missed changes.
    storePersistentSyncData(clearCount_.load());
}

// ---- Errors and forwarding ----

std::string CBCloudSync::lastErrorMsg() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastErrorMsg;
}

std::vector<std::string> CBCloudSync::errorList() const {
    std::lock_guard lock(impl_->mutex);
    // A copy, so the caller can go through it while a run adds further errors.
    return impl_->errorList;
}

void CBCloudSync::clearErrorList() {
    std::lock_guard lock(impl_->mutex);
    impl_->errorList.clear();
}

// Records the text for lastErrorMsg and errorList and also sends it to the delegate's log, without
// a popup.
void CBCloudSync::noteError(const std::string& text) {
    {
        // The lock ends before the message goes out, because syncDelegate takes the same mutex.
        std::lock_guard lock(impl_->mutex);
        impl_->lastErrorMsg = text;
        impl_->errorList.push_back(text);
    }
    addGUIMessage(text);
}

void CBCloudSync::addGUIMessage(const std::string& text) { addGUIMessage(text, false, false); }

void CBCloudSync::addGUIMessage(const std::string& text, bool popup, bool) {
    // Without a delegate the text is dropped; errors that have to last go through noteError.
    if (CloudSyncDelegate* delegate = syncDelegate()) delegate->logMessage(text, popup);
}

void CBCloudSync::addGUIMessageForResponseError(const KWOSyncResponse& response, bool popup, bool) {
    CloudSyncDelegate* delegate = syncDelegate();
    if (!delegate) return;
    // The delegate may first show the error in its own way. Only when it answers false is the
    // plain message of the response logged.
    if (!delegate->responseErrorMessageForResponseError(response, popup))
        delegate->logMessage(response.responseMessage, popup);
}

void CBCloudSync::setProgressMessage(const std::string& text) {
    if (CloudSyncDelegate* delegate = syncDelegate()) delegate->progressMessage(text);
}

void CBCloudSync::setProgressMessageSub(const std::string& text) {
    if (CloudSyncDelegate* delegate = syncDelegate()) delegate->progressMessageSub(text);
}

void CBCloudSync::setProgress(double fraction) {
    if (CloudSyncDelegate* delegate = syncDelegate()) delegate->progress(fraction);
}

void CBCloudSync::setProgressSub(double fraction) {
    if (CloudSyncDelegate* delegate = syncDelegate()) delegate->progressSub(fraction);
}

// ---- The seam ----

void CBCloudSync::installCloudSyncSeam() {
    // The functions look up the shared sync when they are called, so installing them does not yet
    // create it or bind a document.
    auto& engine = CBSubsystemSeams::shared().cloudSync;
    engine.isRunning = [] { return sharedCloudSync().isRunning(); };
    engine.syncingChanges = [] { return sharedCloudSync().syncingChanges(); };
    engine.shouldSync = [] { return sharedCloudSync().shouldSync(); };
    engine.hasChanges = [] { return sharedCloudSync().hasChanges(); };
    engine.addLocalChange = [] {
        CBCloudSync& sync = sharedCloudSync();
        // A quick count that does not ask the document; the next determineLocalSyncStatus replaces
        // it with the real number.
        sync.setNumLocalChanges(sync.numLocalChanges() + 1);
    };
    engine.determineLocalSyncStatus = [] {
        CBCloudSync& sync = sharedCloudSync();
        // With no document bound the count below would return without doing anything, so the open
        // one is bound first.
        if (!sync.boundDocument()) sync.resetSync();
        sync.determineLocalSyncStatus();
    };
    engine.determineCloudSyncStatus = [](bool force, bool fast) {
        (void)sharedCloudSync().determineCloudSyncStatus(force, fast);
    };
    engine.syncChanges = [] { sharedCloudSync().syncChanges(); };
    engine.cancel = [](bool silently) { sharedCloudSync().cancel(silently); };
    engine.autoSyncTime = [] { return sharedCloudSync().autoSyncTime(); };
}

// Assigning an empty value takes out all the functions at once; the shared sync object itself
// stays.
void CBCloudSync::uninstallCloudSyncSeam() { CBSubsystemSeams::shared().cloudSync = {}; }

}  // namespace trovex
