#pragma once

namespace trovex::ui::CBLinkWindows {

// Fills the on-line commands' link window with this layer's and registers the main window's link commands
// ("linkItems:", "tableMenuLinkItems:"). Called once at start-up; uninstall empties them again.
void install();
void uninstall();

}  // namespace trovex::ui::CBLinkWindows
