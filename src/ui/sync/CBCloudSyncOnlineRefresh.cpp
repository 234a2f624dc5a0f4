/*
 * Runs an arriving item's update search to its end and merges the reply into that item before the
 * sync goes on. install puts refreshArrivingItem into the sync's onlineRefresh slot and uninstall
 * empties the slot. An item that yields no search, or a search that ends in one of four codes,
 * comes back early with empty XML and without a merge.
 */
#include "ui/sync/CBCloudSyncOnlineRefresh.h"

#include <memory>

#include "core/model/CBCollectible.h"
#include "core/online/CBSearch.h"

namespace trovex::ui {

namespace CBCloudSyncOnlineRefresh {

CBCloudSync::OnlineRefresh refreshArrivingItem(CBCloudSync& sync, const platform::ManagedObjectPtr& object) {
    auto item = std::dynamic_pointer_cast<CBCollectible>(object);
    if (!item) return {kSearchNoRequest, {}};
    item->loadTransients();
    auto search = std::dynamic_pointer_cast<CBSearch>(item->generateSearch());
    if (!search) return {kSearchNoRequest, {}};
    CBSearchOutcome outcome = search->startSearchingSynchronously();
    switch (outcome.returnCode) {
        case kSearchNoConnection:
        case kSearchTimedOut:
        case kSearchCancelled:
        case kSearchUndecodable:
            // The sync puts the code's text on its secondary progress line.
            return {outcome.returnCode, {}};
        // Any code not listed above goes on to the merge and is handed back with the reply's XML.
        default: break;
    }
    sync.setProgressSub(0.3);
    // The item's changes come from the sync: they are not the person's edits.
    item->setSyncingWithCloud(true);
    search->updateCollectible();
    item->setSyncingWithCloud(false);
    sync.setProgressSub(0.5);
    // Has to follow the merge, so that the mark is cleared after updateCollectible has written to
    // the item.
    item->setDirty(false, false);
    return {outcome.returnCode, search->resultXML().value_or(std::string())};
}

void install(CBCloudSync& sync) {
    sync.onlineRefresh = [&sync](const platform::ManagedObjectPtr& object) {
        return refreshArrivingItem(sync, object);
    };
}

void uninstall(CBCloudSync& sync) { sync.onlineRefresh = nullptr; }

}  // namespace CBCloudSyncOnlineRefresh

}  // namespace trovex::ui
