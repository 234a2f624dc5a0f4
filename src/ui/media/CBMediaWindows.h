#pragma once

#include "core/media/CBMediaCommands.h"

namespace trovex {
class CBRegistries;
}

namespace trovex::ui::CBMediaWindows {

// File > Add Link Files…, Move Images… and Remove Orphan Images… open their windows on the application's main-window document
// unless another is given.
void install(const CBRegistries& registries, CBMediaCommands::DocumentProvider mainDocument = {});
void uninstall();

}  // namespace trovex::ui::CBMediaWindows
