#include "core/sync/CBCloudSyncController.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/CBSyncRecordHandOver.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBDebugger.h"
#include "core/sync/CBCloudSync.h"
#include "core/sync/CBCloudSyncAccess.h"
#include "core/sync/KWOSyncRecords.h"
#include "platform/MainQueue.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

namespace {

constexpr const char* kSyncingChanges = "Syncing changes with KWO Cloud";
constexpr const char* kShowViewCollection = "kPreferencesShowViewCollection";
constexpr const char* kLastUpdateCountKey = "kSyncPersistLastUpdateCount";
constexpr const char* kLastSyncedUserIDKey = "kSyncPersistLastSyncedUserID";
constexpr const char* kLastClearCountKey = "kSyncPersistLastClearCount";

constexpr const char* kDifferentDatabase =
    "This database is different from the one in KWO Cloud. Open the correct database before syncing.";
constexpr const char* kDifferentDatabasePath =
    "/%@/%@-trovex/manual/macos/topic/error-different-database-than-the-one-in-kwo-cloud";
constexpr const char* kClearedCollection =
    "You cleared your collection in KWO Cloud. You can upload this database or start with a new one. Upload this "
    "database?";
constexpr const char* kClearedCollectionPath = "/%@/%@-trovex/manual/mac/topic/error-cleared-collection-in-kwo-cloud";
constexpr const char* kDifferentAccount =
    "This database was synced with a different KWO Account. Login with the correct account before syncing.";
constexpr const char* kKeptApart =
    "This database is kept apart from KWO Cloud: nothing was synced. To sync with KWO Cloud, start from its "
    "collection, bring both collections together, or open the database that was synced before.";
constexpr const char* kCopyNotSynced =
    "This copy is not synced: it would sync as the same collection as the database it was copied from.";
constexpr const char* kRecordNotGivenBack =
    "What this computer was sending to KWO Cloud when its sync last ended stays with this copy: it could not be given "
    "back to the database this one was copied from, so a sync of that database will not name a change made on another "
    "computer that it may have replaced (";
constexpr const char* kDifferentAccountPath =
    "/%@/%@-trovex/manual/mac/topic/error-database-synced-with-different-kwo-account";

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Fills every "%@" of format with value.
std::string fillAll(const std::string& format, const std::string& value) {
    std::string out;
    size_t from = 0;
    for (size_t at = format.find("%@"); at != std::string::npos; at = format.find("%@", from)) {
        out.append(format, from, at - from).append(value);
        from = at + 2;
    }
    return out.append(format, from);
}

// The service's code for a user name or password it does not accept; also given when no account is set up.
constexpr int64_t kCredentialsRefused = 103;

std::string counterText(int64_t count) { return std::to_string(count < 0 ? 0 : count); }

}  // namespace

CBCloudSyncController::CBCloudSyncController(CBCloudSyncAccess& cloudSync, CBDocument* document, CBCloudSyncView& view)
    : cloudSync_(cloudSync), document_(document), view_(view), alive_(std::make_shared<CBCloudSyncController*>(this)) {
    cloudSync_.addProgressDelegate(this);
}

CBCloudSyncController::~CBCloudSyncController() {
    *alive_ = nullptr;
    if (observing_) platform::NotificationCenter::defaultCenter().removeObserver(statusToken_);
    if (delegateTaken_) cloudSync_.setSyncDelegate(nullptr);
    cloudSync_.removeProgressDelegate(this);
}

void CBCloudSyncController::onMain(std::function<void()> fn) {
    if (platform::isMainThread()) {
        fn();
        return;
    }
    std::weak_ptr<CBCloudSyncController*> alive = alive_;
    platform::MainQueue::async([alive, fn = std::move(fn)] {
        if (auto self = alive.lock(); self && *self) fn();
    });
}

void CBCloudSyncController::show(bool redrawNow) { view_.showDisplay(display_, redrawNow); }

// ---- Opening ----

void CBCloudSyncController::awakeFromNib() {
    CB_DEBUG("Sync window opened");
    display_.progressValue = 0;
    display_.progressValueSub = 0;
    display_.barsAnimated = false;
    cloudSync_.resetSync();
    updateChangeCounters();
    cloudSync_.setSyncDelegate(this);
    delegateTaken_ = true;
    std::weak_ptr<CBCloudSyncController*> alive = alive_;
    // The report may be posted on any thread; it is handled on the main thread once the posting call is over.
    statusToken_ = platform::NotificationCenter::defaultCenter().addObserverForName(
        CBCollectible::kDeterminedSyncStatus, {}, [alive](const platform::Notification&) {
            platform::MainQueue::async([alive] {
                if (auto self = alive.lock(); self && *self) (*self)->returnSyncStatus();
            });
        });
    observing_ = true;
    synchronizeWithCloud();
}

void CBCloudSyncController::synchronizeWithCloud() {
    loginRefused_ = false;
    addGUIMessage("Getting changes...");
    cloudSync_.resetSync();
    cloudSync_.determineCloudSyncStatus(true, false);
}

// ---- The log, the counters and the button ----

void CBCloudSyncController::addGUIMessage(const std::string& message, bool resetLog) {
    if (message.empty()) return;
    // Queued, so a line shows after the callback that produced it has returned.
    std::weak_ptr<CBCloudSyncController*> alive = alive_;
    platform::MainQueue::async([alive, message, resetLog] {
        auto self = alive.lock();
        if (!self || !*self) return;
        CBCloudSyncController& window = **self;
        if (window.log_.empty() || resetLog) {
            window.log_.assign(1, message);
            window.view_.resetLog(message);
        } else {
            window.log_.push_front(message);
            if (window.log_.size() > kLogLines) window.log_.pop_back();
            window.view_.prependLog(message);
        }
    });
}

void CBCloudSyncController::updateChangeCounters() {
    display_.counters = {counterText(cloudSync_.numLocalChanges()), counterText(cloudSync_.numLocalDeletes()),
                         counterText(cloudSync_.numCloudChanges()), counterText(cloudSync_.numCloudDeletes())};
    show();
}

void CBCloudSyncController::updateSyncButton(bool cancel, bool enabled) {
    display_.syncButtonIsCancel = cancel;
    display_.syncButtonEnabled = enabled;
    show();
}

std::string CBCloudSyncController::loggedInUser() {
    CBAccountManager& account = CBAccountManager::sharedManager();
    if (!account.signedIn()) return {};
    return account.kwouserName().value_or("");
}

// ---- Actions ----

void CBCloudSyncController::syncChanges() {
    if (cloudSync_.isRunning()) {
        cloudSync_.cancel(true);
        display_.closeEnabled = true;
        updateSyncButton(true, false);
        return;
    }
    display_.progressMessage = kSyncingChanges;
    updateSyncButton(true, true);
    cloudSync_.syncChanges();
}

void CBCloudSyncController::goToCloudCollection() {
    const std::string user = loggedInUser();
    if (user.empty()) return;
    if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared()) delegate->openMyConnectSite(user);
}

bool CBCloudSyncController::windowShouldClose() const { return !cloudSync_.isRunning(); }

// ---- The status report ----

std::string CBCloudSyncController::helpLink(const char* pathFormat) {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    if (!delegate) return {};
    return delegate->makerSiteURL() + fillAll(pathFormat, lowercase(delegate->applicationName()));
}

int32_t CBCloudSyncController::popupURLMessage(const std::string& message, const std::string& link,
                                               CBURLMessageButtons buttons) {
    CBURLMessage panel;
    panel.title = kSyncTitle;
    panel.message = message;
    panel.linkTitle = "More info";
    panel.link = link;
    panel.buttons = buttons;
    return CBMessageService::shared().runURLMessage(panel);
}

void CBCloudSyncController::returnSyncStatus() {
    if (cloudSync_.isRunning()) return;
    updateSyncButton(false, false);
    cloudSync_.determineLocalSyncStatus();
    const int32_t status = cloudSync_.lastCloudSyncStat();
    // A copy made with Save As keeps its source collection's sync identity; the person says once whether it syncs so.
    const bool mayLeadToARun = status == 0 || status == 2 || status == 4;
    if (mayLeadToARun && isUnconfirmedCopy() && !confirmCopySyncsAsItsSource()) {
        addGUIMessage(kCopyNotSynced, true);
        // The record of what was being sent to the cloud when a sync last ended goes back to the database this one
        // was copied from, which goes on syncing: its next sync judges it.
        if (const std::optional<std::string> copy = document_->fileURL()) {
            if (std::string why = CBSyncRecordHandOver::giveBack(*copy); !why.empty())
                popupErrorMessage(std::string(kRecordNotGivenBack) + why + ").", false);
        }
        // What waits here is still counted.
        updateChangeCounters();
        updateSyncButton(false, false);
        return;
    }
    switch (status) {
        case 1:
            addGUIMessage(kDifferentDatabase);
            (void)popupURLMessage(kDifferentDatabase, helpLink(kDifferentDatabasePath), CBURLMessageButtons::OnlyOK);
            return;
        case 2:
            if (popupURLMessage(kClearedCollection, helpLink(kClearedCollectionPath), CBURLMessageButtons::YesNo) !=
                kURLMessageYes)
                return;
            prepareFullUpload();
            // The run now brings down every change the cloud holds, not only those after the count just given up:
            // the service is asked again, so the window shows the counts the run will use. The log keeps what the
            // first check found.
            keepLog_ = true;
            synchronizeWithCloud();
            return;
        case 3:
            updateSyncButton(false, false);
            (void)popupURLMessage(kDifferentAccount, helpLink(kDifferentAccountPath), CBURLMessageButtons::OnlyOK);
            return;
        case 4: {
            const size_t count = storedMovieCount();
            // Every movie of a database never synced goes up as a new one: against a cloud collection that
            // already holds movies (another computer's, or this one's own export imported here) that would be a
            // second copy of each. The person chooses instead.
            const int64_t inCloud = cloudSync_.stateTotal();
            if (count > 0 && (inCloud > 0 || (inCloud < 0 && cloudSync_.stateUpdateCount() > 0))) {
                const NeverSyncedChoice choice = askHowToMeetCloudCollection(count, inCloud);
                if (choice == NeverSyncedChoice::StartFromCloud && startFromCloudCollection(count)) {
                    // The emptied database is checked again: it now takes the cloud's collection as it is.
                    synchronizeWithCloud();
                    return;
                }
                if (choice == NeverSyncedChoice::BringTogether && confirmBringingTogether(count, inCloud)) {
                    bringCollectionsTogether(count);
                    return;
                }
                addGUIMessage(kKeptApart, true);
                updateSyncButton(false, false);
                return;
            }
            if (count > 0 && cloudSync_.stateUpdateCount() == 0) markAllItemsDirty();
            cloudSync_.determineLocalSyncStatus();
            if (cloudSync_.lastUpdateCount() < 1 && document_) {
                document_->setPreference(platform::Value(0), kLastUpdateCountKey);
                (void)document_->savePreferencesToFile();
                updateChangeCounters();
            }
            break;
        }
        default: break;
    }
    cloudSync_.determineLocalSyncStatus();
    updateChangeCounters();
    const int64_t total = cloudSync_.numLocalChanges() + cloudSync_.numLocalDeletes() + cloudSync_.numCloudChanges() +
                          cloudSync_.numCloudDeletes();
    if (status == 0) {
        if (!keepLog_)
            addGUIMessage(total > 0 ? "Click \"Sync Changes\" to start processing the changes"
                                    : "There are no changes that have to be synchronized with KWO Cloud",
                          true);
        else if (total > 0)
            // After a run the log keeps its account of the run; a change made since is said on top of it.
            addGUIMessage("Click \"Sync Changes\" to start processing the changes");
    }
    // Without a usable account the run would be refused just like the check.
    const bool refused = status == kCloudSyncStatusRequestFailed && loginRefused_;
    updateSyncButton(false, total > 0 && !refused);
}

namespace {

std::string moviesText(size_t count) { return std::to_string(count) + (count == 1 ? " movie" : " movies"); }

// "holds 12 movies", or what a fast check can say.
std::string cloudHolds(int64_t cloudCount) {
    return cloudCount > 0 ? "holds " + moviesText(static_cast<size_t>(cloudCount)) : std::string("is not empty");
}

}  // namespace

CBCloudSyncController::NeverSyncedChoice CBCloudSyncController::askHowToMeetCloudCollection(size_t localCount,
                                                                                            int64_t cloudCount) {
    if (!document_) return NeverSyncedChoice::KeepApart;
    const std::string here = moviesText(localCount);
    CBAlert question;
    question.title = kSyncTitle;
    question.message = "Your KWO Cloud collection already holds movies";
    question.informativeText =
        "This database has never been synced, and your collection in KWO Cloud " + cloudHolds(cloudCount) +
        ". Syncing this database's " + here +
        " would add each as a new movie, so a movie in both would be there twice, here and on your other "
        "computers.\n\nStart from KWO Cloud: this database's " +
        here + " are removed here and the collection in KWO Cloud is brought in.\nBring Together: this database's " +
        here + " go up to KWO Cloud and the cloud's movies come down here.\nKeep Apart: nothing is synced.";
    question.buttons = {"Keep Apart", "Start from KWO Cloud", "Bring Together"};
    question.closeAnswer = 0;
    question.sheet = true;
    switch (CBMessageService::shared().runAlert(question)) {
        case 1: return NeverSyncedChoice::StartFromCloud;
        case 2: return NeverSyncedChoice::BringTogether;
        default: return NeverSyncedChoice::KeepApart;
    }
}

bool CBCloudSyncController::confirmBringingTogether(size_t localCount, int64_t cloudCount) {
    CBAlert warning;
    warning.title = kSyncTitle;
    warning.message = "Movies held in both places will then be there twice";
    warning.informativeText = "This database's " + moviesText(localCount) +
                              " are added to your collection in KWO Cloud, which " + cloudHolds(cloudCount) +
                              ", and the cloud's movies are added here. A movie that is both here and in KWO Cloud "
                              "is then there twice, here and on your other computers.";
    warning.buttons = {"Cancel", "Bring Together"};
    warning.closeAnswer = 0;
    warning.style = CBAlertStyle::Warning;
    warning.sheet = true;
    return CBMessageService::shared().runAlert(warning) == 1;
}

void CBCloudSyncController::bringCollectionsTogether(size_t localCount) {
    // Every movie here goes up as a new one, as for an empty cloud; from update count 0 everything the cloud
    // holds comes down in the same run.
    markAllItemsDirty();
    const int64_t clearCount = cloudSync_.cloudClearCount();
    document_->setPreference(platform::Value(0), kLastUpdateCountKey);
    document_->setPreference(platform::Value(cloudSync_.stateUserID()), kLastSyncedUserIDKey);
    document_->setPreference(platform::Value(clearCount), kLastClearCountKey);
    (void)document_->savePreferencesToFile();
    // The controller takes up the new bookkeeping before the run starts from it.
    cloudSync_.resetSync();
    cloudSync_.setClearCount(clearCount);
    cloudSync_.determineLocalSyncStatus();
    updateChangeCounters();
    addGUIMessage("Bringing both collections together: this database's " + moviesText(localCount) +
                  " go up to KWO Cloud and the cloud's movies come down");
    keepLog_ = true;
    syncChanges();
}

bool CBCloudSyncController::isUnconfirmedCopy() const {
    return document_ && document_->preferenceForKey(CBDocument::kSyncSavedAsCopyKey).boolValue();
}

bool CBCloudSyncController::confirmCopySyncsAsItsSource() {
    CBAlert question;
    question.title = kSyncTitle;
    question.message = "This database is a copy made with Save As";
    question.informativeText =
        "It syncs with KWO Cloud as the same collection as the database it was copied from: a movie removed here "
        "is removed there at its next sync, and a change made in either reaches the other.\n\nSync this copy as "
        "the same collection?";
    question.buttons = {"Don't Sync", "Sync as the Same Collection"};
    question.closeAnswer = 0;
    question.sheet = true;
    if (CBMessageService::shared().runAlert(question) != 1) return false;
    // Asked once: from here on it syncs like any database.
    document_->removePreferenceForKey(CBDocument::kSyncSavedAsCopyKey);
    (void)document_->savePreferencesToFile();
    return true;
}

bool CBCloudSyncController::startFromCloudCollection(size_t localCount) {
    if (!document_) return false;
    const std::string movies = localCount == 1 ? "movie" : "movies";
    // The movies go without a removal for the cloud: it never held them.
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    for (const platform::ManagedObjectPtr& object : document_->allRootObjects()) context.deleteObject(*object);
    platform::StoreError error;
    if (!context.save(&error)) {
        context.rollback();
        popupErrorMessage("The movies of this database could not be removed: " + error.message, false);
        return false;
    }
    document_->setDeletedCollectibles({});
    // From here the database is in step with the cloud at nothing: everything the cloud holds comes down.
    const int64_t clearCount = cloudSync_.cloudClearCount();
    document_->setPreference(platform::Value(0), kLastUpdateCountKey);
    document_->setPreference(platform::Value(cloudSync_.stateUserID()), kLastSyncedUserIDKey);
    document_->setPreference(platform::Value(clearCount), kLastClearCountKey);
    cloudSync_.setClearCount(clearCount);
    (void)document_->savePreferencesToFile();
    reloadMainList();
    addGUIMessage("Removed this database's " + std::to_string(localCount) + " " + movies +
                  ": the collection in KWO Cloud is brought in");
    keepLog_ = true;
    return true;
}

void CBCloudSyncController::reloadMainList() {
    if (const auto& reload = CBSubsystemSeams::shared().reloadOutlineView) reload();
}

namespace {

// The primary keys of the stored collectibles of the context's store, ascending; false when they cannot be read.
bool storedCollectibleKeys(platform::ManagedObjectContext& context, const platform::EntityDescription& entity,
                           std::vector<int64_t>& keys) {
    const std::shared_ptr<platform::SQLiteStore>& store = context.store();
    if (!store || context.parentContext()) return false;
    std::lock_guard lock(store->mutex());
    platform::StoreError error;
    return store->readColumns(
        entity, {}, {}, [&](const platform::SQLiteStore::Columns& row) { keys.push_back(row.primaryKey); }, &error);
}

}  // namespace

size_t CBCloudSyncController::storedMovieCount() const {
    std::shared_ptr<platform::ManagedObjectContext> context = document_ ? document_->managedObjectContext() : nullptr;
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    if (!context || !delegate) return 0;
    // Counted by the store, with what is added or removed here: the movies are not read to be counted.
    return context->countForFetchRequest(platform::FetchRequest(delegate->collectibleEntityName()));
}

void CBCloudSyncController::markAllItemsDirty() {
    if (!document_) return;
    std::shared_ptr<platform::ManagedObjectContext> context = document_->managedObjectContext();
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    const platform::EntityDescription* entity =
        context && delegate ? context->model().entity(delegate->collectibleEntityName()) : nullptr;
    std::vector<int64_t> keys;
    // With nothing else waiting to be saved, the marks are stored a batch at a time and the marked movies that only
    // the context holds let go, so that a collection of 100,000 is never held whole; the store then holds what the
    // run will send. Otherwise every movie is marked in memory, and the run's first step stores the marks with the
    // rest.
    if (!entity || context->hasChanges() || !storedCollectibleKeys(*context, *entity, keys)) {
        for (const platform::ManagedObjectPtr& object : document_->allRootObjects())
            if (auto* collectible = dynamic_cast<CBCollectible*>(object.get())) collectible->setDirty(true, false);
        return;
    }
    bool storing = true;
    for (size_t from = 0; from < keys.size(); from += kMarkBatch) {
        const std::vector<int64_t> batch(
            keys.begin() + static_cast<std::ptrdiff_t>(from),
            keys.begin() + static_cast<std::ptrdiff_t>(std::min(from + kMarkBatch, keys.size())));
        std::vector<platform::ManagedObject*> marked = context->objectsWithSavedKeys(*entity, batch);
        for (platform::ManagedObject* object : marked)
            if (auto* collectible = dynamic_cast<CBCollectible*>(object)) collectible->setDirty(true, false);
        if (!storing) continue;
        platform::StoreError error;
        if (!context->save(&error)) {
            // The marks stay waiting, as they would have without this save.
            CB_DEBUG("The movies marked to be sent could not be saved yet: " + error.message);
            storing = false;
            continue;
        }
        (void)context->releaseUnusedObjects();
    }
}

void CBCloudSyncController::prepareFullUpload() {
    if (!document_) return;
    const int64_t clearCount = cloudSync_.cloudClearCount();
    document_->setPreference(platform::Value(0), kLastUpdateCountKey);
    document_->setPreference(platform::Value(cloudSync_.stateUserID()), kLastSyncedUserIDKey);
    cloudSync_.setClearCount(clearCount);
    document_->setPreference(platform::Value(clearCount), kLastClearCountKey);
    markAllItemsDirty();
    // Everything is sent again, so the deletions still waiting have nothing left to delete.
    document_->setDeletedCollectibles({});
    (void)document_->savePreferencesToFile();
    // The controller takes up the new bookkeeping: the run must start from 0, not store the count it held before.
    cloudSync_.resetSync();
    cloudSync_.setClearCount(clearCount);
    cloudSync_.determineLocalSyncStatus();
    updateChangeCounters();
}

// ---- The run ----

void CBCloudSyncController::syncServiceWillSync(KWOSyncService&) {
    onMain([this] {
        display_.closeEnabled = false;
        display_.syncButtonIsCancel = true;
        display_.syncButtonEnabled = true;
        display_.progressValue = 0;
        display_.progressValueSub = 0;
        display_.barsAnimated = true;
        display_.progressMessage = kSyncingChanges;
        display_.progressMessageSub.clear();
        show();
    });
}

void CBCloudSyncController::syncServiceDidSync(KWOSyncService&) {
    onMain([this] {
        display_.progressValue = 1;
        display_.progressValueSub = 0;
        display_.progressMessage = "Done";
        display_.progressMessageSub = "Done";
        display_.barsAnimated = false;
        display_.closeEnabled = true;
        display_.syncButtonIsCancel = false;
        display_.syncButtonEnabled = false;
        keepLog_ = true;
        updateChangeCounters();
        // The list behind the window shows what arrived.
        reloadMainList();
        // The summary and its questions come once the engine's report is over.
        std::weak_ptr<CBCloudSyncController*> alive = alive_;
        platform::MainQueue::async([alive] {
            if (auto self = alive.lock(); self && *self) (*self)->finishRun();
        });
    });
}

void CBCloudSyncController::finishRun() {
    if (!cloudSync_.errorList().empty()) {
        showErrorList();
        resetSync();
        return;
    }
    const int64_t done = cloudSync_.totalChangesDone();
    addGUIMessage(done == 1 ? std::string("1 change has been synchronized with KWO Cloud")
                            : std::to_string(done) + " changes have been synchronized with KWO Cloud");
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (!defaults.boolForKey(kShowViewCollection)) {
        CBAlert alert;
        alert.title = kSyncTitle;
        alert.informativeText = "Finished syncing changes";
        alert.buttons = {"OK"};
        alert.sheet = true;
        (void)CBMessageService::shared().runAlert(alert);
        return;
    }
    CBCheckboxMessage question;
    question.title = "Synchronize with KWO Cloud";
    question.message = "Finished syncing changes. Would you like to view your collection in KWO Cloud?";
    question.checkboxTitle = "Do not show this message again";
    question.checkboxState = false;
    const CBCheckboxAnswer answer = CBMessageService::shared().runCheckboxMessage(question);
    (void)defaults.setObject(platform::Value(!answer.checked), kShowViewCollection);
    (void)CBFailureAlerts::synchronizeProgramSettings();
    if (answer.returnCode == 1) goToCloudCollection();
}

void CBCloudSyncController::resetSync() {
    display_.progressValue = 0;
    display_.progressValueSub = 0;
    display_.progressMessage.clear();
    display_.progressMessageSub.clear();
    show();
    cloudSync_.resetSync();
}

void CBCloudSyncController::showErrorList() {
    const std::vector<std::string> rows = cloudSync_.errorList();
    if (rows.empty()) return;
    std::weak_ptr<CBCloudSyncController*> alive = alive_;
    view_.showErrorList(rows, [alive] {
        if (auto self = alive.lock(); self && *self) (*self)->cloudSync_.resetSync();
    });
}

void CBCloudSyncController::popupErrorMessage(const std::string& message, bool reset) {
    if (message.empty()) return;
    addGUIMessage(message);
    // Begun once the reporting call is over, as a sheet that does not hold up the engine.
    std::weak_ptr<CBCloudSyncController*> alive = alive_;
    platform::MainQueue::async([alive, message, reset] {
        CBAlert alert;
        alert.title = "Sync Error";
        alert.informativeText = message;
        alert.buttons = {"OK"};
        alert.sheet = true;
        alert.style = CBAlertStyle::Warning;
        (void)CBMessageService::shared().runAlert(alert);
        auto self = alive.lock();
        if (!self || !*self || !reset) return;
        CBCloudSyncController& window = **self;
        window.display_.closeEnabled = true;
        window.keepLog_ = true;
        window.updateSyncButton(false, false);
        window.reloadMainList();
        window.showErrorList();
        window.cloudSync_.resetSync();
    });
}

void CBCloudSyncController::syncServiceDidCancel(KWOSyncService& service) {
    if (!cloudSync_.isOwnEngine(service)) return;
    onMain([this] {
        display_.progressMessage = "Stopped";
        display_.progressMessageSub = "Stopped";
        display_.barsAnimated = false;
        display_.closeEnabled = true;
        keepLog_ = true;
        updateSyncButton(false, false);
        addGUIMessage("Stopped");
        // What arrived before the stop stays, and the list shows it.
        reloadMainList();
    });
}

void CBCloudSyncController::syncServiceDidEncounterError(KWOSyncService&,
                                                         const KWOSyncServiceDataDelegateResult& result) {
    const std::string message = result.errorMessage;
    onMain([this, message] { popupErrorMessage(message, true); });
}

void CBCloudSyncController::syncServiceDidUpdateProgressWithMessage(KWOSyncService&, const std::string& message,
                                                                    int64_t progress, int64_t max) {
    onMain([this, message, progress, max] {
        if (max > 0) display_.progressValue = static_cast<double>(progress) / static_cast<double>(max);
        if (!message.empty()) {
            display_.progressMessage = message;
            addGUIMessage(message);
        }
        updateChangeCounters();
    });
}

void CBCloudSyncController::reportLocalChange(const std::string& message) {
    onMain([this, message] {
        display_.progressMessage = message;
        addGUIMessage(message);
        updateChangeCounters();
    });
}

void CBCloudSyncController::didAddLocally(KWOSyncService&, const std::string& title) {
    reportLocalChange("Added to local database: " + title);
}

void CBCloudSyncController::didUpdateLocally(KWOSyncService&, const std::string& title) {
    // An item that came back as it was (this computer's own upload) is no change to tell.
    if (title.empty()) {
        onMain([this] { updateChangeCounters(); });
        return;
    }
    reportLocalChange("Updated in local database: " + title);
}

void CBCloudSyncController::didDeleteLocally(KWOSyncService&, const std::string& title) {
    if (title.empty()) {
        onMain([this] { updateChangeCounters(); });
        return;
    }
    reportLocalChange("Deleted from local database: " + title);
}

void CBCloudSyncController::didResolveConflictLocally(KWOSyncService&, const std::string&) {
    // What became of the clash (merged, kept, or none after all) is said by the controller as it resolves it.
    onMain([this] { updateChangeCounters(); });
}

void CBCloudSyncController::logWithCounters(const std::string& message) {
    onMain([this, message] {
        addGUIMessage(message);
        updateChangeCounters();
    });
}

void CBCloudSyncController::didAddRemotely(KWOSyncService&, const std::string& title) {
    logWithCounters("Update sent to KWO Cloud: " + title);
}

void CBCloudSyncController::didDeleteRemotely(KWOSyncService&, const std::string& title) {
    logWithCounters(title.empty() ? std::string("One removal sent to KWO Cloud")
                                  : "Removal sent to KWO Cloud: " + title);
}

void CBCloudSyncController::didUploadCover(KWOSyncService&, const std::string& title) {
    logWithCounters("Uploaded cover to KWO Cloud: " + title);
}

void CBCloudSyncController::didFailOnUploadingCover(KWOSyncService&, const std::string& title) {
    logWithCounters("Failed uploading cover to KWO Cloud: " + title);
}

void CBCloudSyncController::didUploadBackCover(KWOSyncService&, const std::string& title) {
    logWithCounters("Uploaded backcover to KWO Cloud: " + title);
}

void CBCloudSyncController::didFailOnUploadingBackCover(KWOSyncService&, const std::string& title) {
    logWithCounters("Failed uploading backcover to KWO Cloud: " + title);
}

// ---- The sync controller's forwarding ----

void CBCloudSyncController::logMessage(const std::string& message, bool) {
    onMain([this, message] { addGUIMessage(message); });
}

void CBCloudSyncController::responseErrorMessageForResponseError(const KWOSyncResponse& response, bool) {
    const int64_t code = response.responseCode;
    // Without an account the service was never asked: the person is told to log in, not that a login failed.
    const bool noAccount = response.responseMessage == CBCloudSync::kNeedsLoginMessage;
    if (code == kCredentialsRefused) onMain([this] { loginRefused_ = true; });
    // Always on a later turn: a check refused at once answers while the window is still being opened, and the
    // pop-up's link could not close a window that is not shown yet.
    std::weak_ptr<CBCloudSyncController*> alive = alive_;
    platform::MainQueue::async([alive, code, noAccount, message = response.responseMessage] {
        auto self = alive.lock();
        if (!self || !*self) return;
        (*self)->showServerError(code, noAccount, message);
    });
}

void CBCloudSyncController::showServerError(int64_t code, bool noAccount, const std::string& responseMessage) {
    CBURLMessage panel;
    std::optional<std::string> known = KWOSyncResponse::messageForCoreErrorCode(code);
    panel.title =
        noAccount || !known ? std::string(kSyncTitle) : KWOSyncResponse::popupTitleForCoreErrorCode(code).value_or("");
    // A failure the service's table does not name (the service not reached, a reply not read) says its own
    // reason instead of an empty panel.
    panel.message = noAccount ? std::string(CBCloudSync::kNeedsLoginMessage) : known.value_or(responseMessage);
    panel.linkTitle = KWOSyncResponse::urlTitleForCoreErrorCode(code).value_or("");
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    panel.link =
        delegate
            ? KWOSyncResponse::urlForCoreErrorCode(code, delegate->makerSiteURL(), delegate->manualPath()).value_or("")
            : std::string();
    panel.buttons = CBURLMessageButtons::OnlyOK;
    // The log tells how the check ended, after the panel has gone, in place of "Getting changes...".
    addGUIMessage(panel.message, true);
    if (CBMessageService::shared().runURLMessage(panel) != kURLMessageSpecialLink) return;
    // The account sheet belongs to the main window: this window makes way for it first.
    view_.closeWindow();
    platform::MainQueue::async([] {
        if (CBApplicationDelegate* d = CBApplicationDelegate::shared()) d->showMyKWOAccount();
    });
}

void CBCloudSyncController::progressMessage(const std::string& message) {
    onMain([this, message] {
        display_.progressMessage = message;
        show();
    });
}

void CBCloudSyncController::progress(double value) {
    onMain([this, value] {
        display_.progressValue = value;
        show();
    });
}

void CBCloudSyncController::progressMessageSub(const std::string& message) {
    onMain([this, message] {
        display_.progressMessageSub = message;
        show();
    });
}

void CBCloudSyncController::progressSub(double value) {
    onMain([this, value] {
        display_.progressValueSub = value;
        show();
    });
}

// ---- Progress of work done for the window ----

void CBCloudSyncController::didFinishDownloading() { progressMessageSub("Done"); }

void CBCloudSyncController::setOneItemValue(const std::string& text) {
    if (text.empty()) return;
    onMain([this, text] {
        display_.progressMessageSub = text;
        show(true);
    });
}

void CBCloudSyncController::setOneItemProgress(double value) {
    onMain([this, value] {
        display_.progressValueSub = value;
        show(true);
    });
}

void CBCloudSyncController::updateProgress(const platform::Value::Dictionary& report) {
    std::string message;
    double value = 0;
    if (auto it = report.find("message"); it != report.end()) message = it->second.stringValue();
    if (auto it = report.find("progress"); it != report.end()) value = it->second.doubleValue();
    onMain([this, message, value] {
        if (!message.empty()) display_.progressMessageSub = message;
        display_.progressValueSub = value;
        show(true);
    });
}

}  // namespace trovex
