#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/sync/CBCloudAgreedCopyKeeper.h"
#include "core/sync/CBCloudSync.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

// The controller's state shared by its two source files (the status side and the applying side).
struct CBCloudSync::Impl {
    mutable std::mutex mutex;
    CloudSyncDelegate* delegate = nullptr;
    SyncStateData lastSyncStateData;
    std::string lastErrorMsg;
    std::vector<std::string> errorList;
    std::function<CBDocument*()> documentProvider;
    // The database bound at the last re-initialisation and its two contexts.
    std::weak_ptr<CBDocument> document;
    std::shared_ptr<platform::ManagedObjectContext> mainManagedObjectContext;
    std::shared_ptr<platform::ManagedObjectContext> backgroundManagedObjectContext;
    // Raised by every status check: the answer of a check that a later one replaced is dropped, so it cannot
    // overwrite the newer status (or reach a window that asked later).
    std::atomic<uint64_t> statusCheck{0};
    // Titles of items removed here whose arriving change this run passed over, by sync key: their removal,
    // sent later in the run, is named with them.
    std::map<std::string, std::string> removedTitles;
    // The items whose cloud cover this run's download could not fetch and kept waiting.
    std::set<std::string> coversKeptThisRun;
    // While the run's restarted download has not run: the count the stored one may not pass.
    std::optional<int64_t> pendingDownloadRestart;
    // Keeps the agreed form of a synced movie that has none as it is first changed here.
    CBCloudAgreedCopyKeeper agreedCopyKeeper;
    // Where the run records a request to the cloud whose reply is out (found at its start; "" without a package).
    std::string requestOutPath;
    // Items sent that the engine let go of since the last release (main thread).
    size_t itemsLetGo = 0;
    // Lets completions queued for the main thread find out that the controller is gone.
    std::shared_ptr<CBCloudSync*> alive;
};

}  // namespace trovex
