#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace trovex::ui {

// The file choosers of the import and export windows, as sheets on the window; nullopt when cancelled. Tests
// replace them (an empty function puts the dialogs back).
struct CBExchangeFileChooser {
    enum class Kind { SaveFile, OpenFile, Folder };
    using Chooser = std::function<std::optional<std::string>(QWidget* parent, Kind kind, const std::string& extension,
                                                             const std::string& startPath)>;
    static std::optional<std::string> choose(QWidget* parent, Kind kind, const std::string& extension,
                                             const std::string& startPath);
    static void setChooser(Chooser chooser);
};

}  // namespace trovex::ui
