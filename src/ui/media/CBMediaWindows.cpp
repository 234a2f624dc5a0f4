#include "ui/media/CBMediaWindows.h"

#include "ui/media/CBAddFilesWindow.h"

namespace trovex::ui::CBMediaWindows {

void install(CBMediaCommands::DocumentProvider mainDocument) {
    CBMediaCommands::installSeams(&openAddFilesWindow, std::move(mainDocument));
}

void uninstall() {
    CBMediaCommands::removeSeams();
    if (CBAddFilesWindow* open = openAddFilesWindowInstance()) delete open;
}

}  // namespace trovex::ui::CBMediaWindows
