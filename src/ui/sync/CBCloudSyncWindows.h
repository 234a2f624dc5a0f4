#pragma once

namespace trovex::ui {

class CBLayoutWindowController;

// The cloud sync's place in the windows: the controller behind the main window's sync seam and toolbar items, the
// Sync command with its alerts, and the sync the main window runs when asked.
namespace CBCloudSyncWindows {

void install();
void uninstall();

// The Sync command: with the example database or without an account it says why not (and then offers the
// account window); otherwise the main window's doCloudSync.
void syncWithConnect();
// What the main window runs, modally, once automatic sync is blocked: the check and one run, with progress in the
// main window's status line and the closing messages.
void runCloudSync(CBLayoutWindowController& window);

}  // namespace CBCloudSyncWindows

}  // namespace trovex::ui
