#pragma once

namespace trovex::ui {

// The cloud sync's place in the windows: the controller behind the main window's sync seam and toolbar items and
// the Sync command with its alerts.
namespace CBCloudSyncWindows {

void install();
void uninstall();

// The Sync command: with the example database or without an account it says why not (and then offers the
// account window); otherwise the main window's doCloudSync.
void syncWithConnect();

}  // namespace CBCloudSyncWindows

}  // namespace trovex::ui
