#pragma once

#include <QPointer>

#include <array>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sync/CBCloudSyncController.h"
#include "core/sync/CBCloudSyncView.h"
#include "ui/document/QtWindowController.h"

class QDialog;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace trovex::ui {

class CBLinkLabel;

// The sync window ("CloudSync"), run modally over the main window: the account, the four change counters, the
// two progress bars with their messages, the log, "Sync Changes"/"Cancel" and Close, and the error-list sheet.
// What it shows and does is CBCloudSyncController's; this class draws it.
class CBCloudSyncWindowController : public QtWindowController, public CBCloudSyncView {
public:
    CBCloudSyncWindowController(std::unique_ptr<CBCloudSyncAccess> cloudSync, CBDocument* document);
    ~CBCloudSyncWindowController() override;

    std::string windowNibName() const override { return "CloudSync"; }
    void awakeFromNib() override;

    // Runs the window modally on the document, centred on the main window; returns once it has closed.
    static void runModal(std::unique_ptr<CBCloudSyncAccess> cloudSync, CBDocument* document);
    // Fills the seam through which the main window's doCloudSync runs this window on the application's
    // CBCloudSync; empties it again.
    static void installWindowSeam();
    static void uninstallWindowSeam();

    CBCloudSyncController& controller() { return *controller_; }

    // ---- CBCloudSyncView ----
    void showDisplay(const CBCloudSyncDisplay& display, bool redrawNow) override;
    void resetLog(const std::string& message) override;
    void prependLog(const std::string& message) override;
    void showErrorList(const std::vector<std::string>& rows, std::function<void()> ended) override;
    void closeWindow() override;

protected:
    QWidget* buildWindow() override;

private:
    QDialog* buildErrorListPanel(QWidget* window);
    void closeErrorListPanel();

    std::array<QPointer<QLabel>, 4> counters_;
    QPointer<QProgressBar> progressBar_, progressBarSub_;
    QPointer<QLabel> progressMessage_, progressMessageSub_;
    QPointer<QPlainTextEdit> messagesView_;
    QPointer<QPushButton> syncButton_, closeButton_;
    QPointer<CBLinkLabel> collectionLink_;
    QPointer<QDialog> errorListPanel_;
    QPointer<QTableWidget> errorListTable_;
    std::function<void()> errorListEnded_;
    std::unique_ptr<CBCloudSyncAccess> cloudSync_;
    // Last, so it goes first: the logic stops reaching the widgets before they go.
    std::unique_ptr<CBCloudSyncController> controller_;
};

}  // namespace trovex::ui
