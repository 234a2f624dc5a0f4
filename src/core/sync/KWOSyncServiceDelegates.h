#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sync/KWOSyncRecords.h"
#include "platform/Value.h"

namespace trovex {

class KWOSyncService;

// One local item as the engine sees it. The engine calls these on the main thread only (the item is
// usually a collectible of the main context), in the same hop that looked the item up.
class KWOSyncableItem {
public:
    virtual ~KWOSyncableItem() = default;
    virtual int64_t getIndex() const = 0;
    virtual std::string getGUID() const = 0;
    virtual bool getIsDirty() const = 0;
    virtual std::string getCloudV2XML() = 0;
    virtual std::optional<std::string> getCoverPath() const = 0;
    virtual std::optional<std::vector<uint8_t>> getCoverData() = 0;
    virtual std::optional<std::string> getBackCoverPath() const = 0;
    virtual std::optional<std::vector<uint8_t>> getBackCoverData() = 0;
};

using KWOSyncableItemPtr = std::shared_ptr<KWOSyncableItem>;

// What the engine asks of the database. Threads: the key lists, the item look-up, the cover questions and
// the server acknowledgements (serverDid…, didReceiveError…) arrive on the main thread with the engine
// waiting, so they may touch main-context objects; the four changes of a downloaded item (delete, add,
// update, conflict) arrive on the engine's queue and are applied by the delegate in a context of its own.
class KWOSyncServiceDataDelegate {
public:
    virtual ~KWOSyncServiceDataDelegate() = default;
    using Result = KWOSyncServiceDataDelegateResult;

    virtual std::vector<std::string> getDirtyGUIDs() = 0;
    virtual std::vector<std::string> getDeletedGUIDs() = 0;
    virtual KWOSyncableItemPtr getSyncableItemForGUID(const std::string& guid) = 0;
    virtual Result deleteWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta& meta) = 0;
    virtual Result addWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta& meta) = 0;
    virtual Result updateWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta& meta) = 0;
    virtual Result conflictWithSyncItem(const KWOSyncItem& item, const KWOSyncMeta& meta) = 0;
    // An arriving item without one clear sync key: nothing of it is applied, but its step is booked, so the
    // items after it still arrive.
    virtual Result refuseSyncItem(const KWOSyncItem& item, const KWOSyncMeta& meta) = 0;
    // An arriving change of an item removed here: the removal wins and goes up later in the run; the person is
    // told what the other computer's change was to.
    virtual void didSkipItemDeletedLocally(const KWOSyncItem& item) {}
    // An arriving removal of an item removed here too: the cloud holds the removal already, so this one's is not sent
    // (sending it again would look, to the computer that removed it first, like a change made over its own); main
    // thread.
    virtual void didFindRemovalMadeElsewhere(const KWOSyncItem& item) {}
    // The cloud moved under the upload: until the download restarted from updateCount has run, the changes after it
    // are not all here, so no count above it may be booked as reached. nullopt: the restarted download has run.
    virtual void setPendingDownloadRestart(std::optional<int64_t> updateCount) {}
    // Before the download, on the engine's thread: fetches the covers earlier runs could not download.
    virtual void fetchWaitingCovers() {}
    // Whether the arriving copy of an item this database holds carries a front cover other than the one both had
    // agreed on before it came (agreedBefore, as agreedFormOf answered then): the other computer then sent the item
    // and its cover, two steps. Any thread, once the copy is applied: a cover of the agreed byte size is told apart by
    // the bytes that step fetched to compare.
    virtual bool frontCoverChangedSince(const std::optional<std::string>& agreedBefore, const KWOSyncItem& item) {
        return false;
    }
    // The watch of uploads that may have replaced another computer's change (KWOSyncOverwriteWatch::saved), kept
    // with the database between runs (null: none is kept), and read back; main thread. Keeping answers empty once it
    // is on the disk, else why it could not be written.
    virtual std::string keepOverwriteWatch(const platform::Value& saved) { return {}; }
    virtual platform::Value keptOverwriteWatch() { return {}; }
    // A request that changes the cloud is recorded on the disk before it goes (record: the watch's entry for it as
    // if its reply never came, KWOSyncOverwriteWatch::saved), so that a program ended while its reply is out leaves
    // what the next run needs to judge it. It is kept apart from the watch kept with the database, which is
    // written whole. Engine's thread; empty, or why it could not be written (the request is then not sent).
    virtual std::string keepRequestOut(const platform::Value& record) { return {}; }
    // Its reply was judged, and what the watch made of it is kept with the database: the record goes. Engine's
    // thread.
    virtual void forgetRequestOut() {}
    // The record a run that ended with its request out left (null when none), at the start of a run; main thread.
    // Empty, or why the run cannot go on: a record that cannot be read is told and moved aside, and where it cannot
    // be moved aside either it stays, and nothing is sent that would record another in its place.
    virtual std::string takeRequestOut(platform::Value& record) { return {}; }
    // The form of the item both computers last agreed on with the cloud, where one is kept; any thread.
    virtual std::optional<std::string> agreedFormOf(const std::string& guid) { return std::nullopt; }
    // Whether the cloud holds no copy of the item, asked as its upload is prepared; main thread.
    virtual bool isNewToCloud(KWOSyncableItem& item) { return false; }
    // What the person calls the item, to name it; main thread.
    virtual std::string titleOfSyncableItem(KWOSyncableItem& item) { return item.getGUID(); }
    // What the person called an item removed here whose removal is still to reach the cloud; main thread.
    virtual std::string titleOfRemovedItem(const std::string& guid) { return guid; }
    virtual bool shouldUploadCoverForSyncableItem(KWOSyncableItem& item, const KWOSyncCoverInfo& info) = 0;
    virtual bool shouldUploadBackCoverForSyncableItem(KWOSyncableItem& item, const KWOSyncCoverInfo& info) = 0;
    virtual Result serverDidUpdateSyncableItem(KWOSyncableItem& item, const KWOSyncMeta& meta) = 0;
    virtual Result serverDidDeleteItemWithGUID(const std::string& guid, const KWOSyncMeta& meta) = 0;
    virtual Result serverDidReceiveCoverForSyncableItem(KWOSyncableItem& item, const KWOSyncMeta& meta) = 0;
    virtual Result didReceiveErrorWhileUploadingCoverForItem(KWOSyncableItem& item, const KWOSyncMeta& meta,
                                                             const std::string& message) = 0;
    virtual Result serverDidReceiveBackCoverForSyncableItem(KWOSyncableItem& item, const KWOSyncMeta& meta) = 0;
    virtual Result didReceiveErrorWhileUploadingBackCoverForItem(KWOSyncableItem& item, const KWOSyncMeta& meta,
                                                                 const std::string& message) = 0;
};

// Observers of a run; every method is optional. On the main thread, except syncServiceWillSync (the thread
// that starts the run) and syncServiceDidSyncOneItem during the upload (the engine's queue).
class KWOSyncServiceProgressDelegate {
public:
    virtual ~KWOSyncServiceProgressDelegate() = default;
    virtual void syncServiceWillSync(KWOSyncService&) {}
    virtual void syncServiceDidSync(KWOSyncService&) {}
    virtual void syncServiceDidSyncOneItem(KWOSyncService&) {}
    virtual void syncServiceDidCancel(KWOSyncService&) {}
    virtual void syncServiceDidUpdateProgressWithMessage(KWOSyncService&, const std::string& message, int64_t progress,
                                                         int64_t max) {}
    virtual void syncServiceDidEncounterError(KWOSyncService&, const KWOSyncServiceDataDelegateResult&) {}
    virtual void didAddLocally(KWOSyncService&, const std::string& title) {}
    virtual void didUpdateLocally(KWOSyncService&, const std::string& title) {}
    virtual void didDeleteLocally(KWOSyncService&, const std::string& title) {}
    virtual void didResolveConflictLocally(KWOSyncService&, const std::string& title) {}
    virtual void didAddRemotely(KWOSyncService&, const std::string& title) {}
    virtual void didDeleteRemotely(KWOSyncService&, const std::string& title) {}
    virtual void didUploadCover(KWOSyncService&, const std::string& title) {}
    virtual void didFailOnUploadingCover(KWOSyncService&, const std::string& title) {}
    virtual void didUploadBackCover(KWOSyncService&, const std::string& title) {}
    virtual void didFailOnUploadingBackCover(KWOSyncService&, const std::string& title) {}
};

}  // namespace trovex
