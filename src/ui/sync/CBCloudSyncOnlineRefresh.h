#pragma once

#include "core/sync/CBCloudSync.h"

namespace trovex::ui {

// The on-line refresh of a linked item the cloud sync has just made: its update search against the on-line
// database, run synchronously on the calling (sync) thread, merged into the item. The cloud's own values are
// loaded afterwards by the sync and win.
namespace CBCloudSyncOnlineRefresh {

CBCloudSync::OnlineRefresh refreshArrivingItem(CBCloudSync& sync, const platform::ManagedObjectPtr& object);

// Fills and clears the controller's onlineRefresh seam.
void install(CBCloudSync& sync);
void uninstall(CBCloudSync& sync);

}  // namespace CBCloudSyncOnlineRefresh

}  // namespace trovex::ui
