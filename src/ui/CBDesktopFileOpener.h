#pragma once

#include "core/moviemodel/CBFileOpener.h"

namespace trovex::ui {

// An item's linked files and folders open in the applications the desktop assigns to them; the model hands over
// only paths it has checked. A file no application takes is told to the person, with the reason.
class CBDesktopFileOpener : public CBFileOpener {
public:
    bool openFolderInPlayer(const std::string& folderPath) override { return openFile(folderPath); }
    bool openFile(const std::string& filePath) override;
};

}  // namespace trovex::ui
