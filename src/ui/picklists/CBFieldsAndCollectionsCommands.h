#pragma once

namespace trovex::ui::CBFieldsAndCollectionsCommands {

// Registers the main window's commands of the user-defined field designer, the field defaults and field
// captions windows and the collections manager (once, at start-up).
void install();

}  // namespace trovex::ui::CBFieldsAndCollectionsCommands
