#pragma once

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

#include "core/document/CBApplicationShell.h"

#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBLoadingPanel.h"

class QSocketNotifier;

namespace trovex {
class CBApplication;
class CBApplicationDelegate;
class CBDocument;
}  // namespace trovex

namespace trovex::ui {

class CBApplicationQt;

// The application's windows around the delegate: the main window with its menus, the loading
// panel, the file choosers, and the launch and quit sequences driven from Qt. It makes the delegate's
// documents (documents with windows) while it exists.
class CBApplicationShellQt : public CBApplicationShell {
public:
    CBApplicationShellQt(CBApplicationQt& application, CBApplicationDelegate& delegate);
    ~CBApplicationShellQt() override;
    CBApplicationShellQt(const CBApplicationShellQt&) = delete;
    CBApplicationShellQt& operator=(const CBApplicationShellQt&) = delete;

    // The launch up to the moment the database loads (0.1 s later, in the event loop).
    void launch();
    // Leaves the event loop (once it runs, when asked before); terminate() then runs the quit sequence.
    void quit() override;
    // The quit the person asks for (File > Quit, closing the main window): the database is saved first, and a
    // failed save lets the person try again, quit without saving or stay (the delegate asks).
    void requestQuit();
    bool isQuitting() const { return quitting_; }
    // The quit sequence (saves and closes the database); once.
    void terminate();
    // Quits on SIGTERM, SIGINT and SIGHUP (logging out, Ctrl+C), so the database is saved and closed.
    void quitOnTerminationSignals();

    CBLayoutWindowController* layoutController() const { return window_; }
    CBLoadingPanel* loadingPanel() const { return loadingPanel_; }
    CBApplicationDelegate& delegate() const { return delegate_; }

    // A document's windows are made: the main window takes it.
    void showDocumentWindow(const std::shared_ptr<CBDocument>& document);

    // ---- CBApplicationShell ----
    void showLoadingPanel(const std::string& text) override;
    void setLoadingText(const std::string& text) override;
    void hideLoadingPanel() override;
    void fillScreenWithMainWindow() override;
    std::string documentsFolder() const override;
    std::optional<std::string> chooseNewDatabasePath(const std::string& title, const std::string& extension,
                                                     const std::string& proposedName) override;
    std::optional<std::string> chooseSaveAsPath(const std::string& title, const std::string& extension,
                                                const std::string& folder, const std::string& name) override;
    std::optional<std::string> chooseDatabaseToOpen(const std::string& extension) override;
    void launchDidFinish() override;

private:
    void command(void (CBApplicationDelegate::*action)());
    // The save chooser, starting in folder with name in its name field.
    std::optional<std::string> chooseWhereToSave(const std::string& title, const std::string& extension,
                                                 const std::string& folder, const std::string& name);

    CBApplicationQt& application_;
    CBApplicationDelegate& delegate_;
    QPointer<CBLayoutWindowController> window_;
    QPointer<CBLoadingPanel> loadingPanel_;
    QSocketNotifier* signalNotifier_ = nullptr;
    bool quitting_ = false;
    bool terminated_ = false;
    bool frameRestored_ = false;
};

}  // namespace trovex::ui
