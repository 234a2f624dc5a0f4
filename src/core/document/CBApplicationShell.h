#pragma once

#include <optional>
#include <string>

namespace trovex {

// What the application delegate asks of the window layer at launch and for the database commands: the
// loading panel, the main window's size, the Documents folder and the file choosers. The Qt layer
// installs the real one (CBApplicationDelegate::setShell); without one the delegate runs headless: no
// panel, no window, the platform's Documents folder, and every chooser answers "cancelled".
class CBApplicationShell {
public:
    virtual ~CBApplicationShell() = default;

    // The loading panel with its spinner, in front of everything; and its text while it is up.
    virtual void showLoadingPanel(const std::string& text) = 0;
    virtual void setLoadingText(const std::string& text) = 0;
    virtual void hideLoadingPanel() = 0;
    // The main window takes the whole screen (the first run).
    virtual void fillScreenWithMainWindow() = 0;
    // The user's Documents folder (not necessarily existing).
    virtual std::string documentsFolder() const = 0;

    // File choosers; nullopt when the user cancels. Paths are answered as chosen (the extension may be
    // missing).
    // A new database: a save chooser with this title, the package extension and a proposed name.
    virtual std::optional<std::string> chooseNewDatabasePath(const std::string& title, const std::string& extension,
                                                             const std::string& proposedName) = 0;
    // Save As: starting in folder with the current name proposed.
    virtual std::optional<std::string> chooseSaveAsPath(const std::string& title, const std::string& extension,
                                                        const std::string& folder, const std::string& name) = 0;
    // Open: a database package.
    virtual std::optional<std::string> chooseDatabaseToOpen(const std::string& extension) = 0;

    // The launch has run to its end (with or without a database).
    virtual void launchDidFinish() {}
    // The program ends (the quit sequence runs), as if the user had chosen Quit.
    virtual void quit() {}
};

}  // namespace trovex
