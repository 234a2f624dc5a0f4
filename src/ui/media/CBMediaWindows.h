#pragma once

#include "core/media/CBMediaCommands.h"

namespace trovex::ui::CBMediaWindows {

// File > Add Link Files… opens the add-or-link files window on the application's main-window document unless
// another is given.
void install(CBMediaCommands::DocumentProvider mainDocument = {});
void uninstall();

}  // namespace trovex::ui::CBMediaWindows
