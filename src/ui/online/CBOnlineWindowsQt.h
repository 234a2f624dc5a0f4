#pragma once

namespace trovex::ui::CBOnlineWindowsQt {

// Fills the on-line commands' windows with this layer's and registers the commands of the main window's menus
// (update, link, unlink, IMDb ratings, cover search, submission). Called once at start-up; uninstall empties
// them again.
void install();
void uninstall();

}  // namespace trovex::ui::CBOnlineWindowsQt
