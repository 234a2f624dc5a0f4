/*
 * Shows the modal scanner dialog and holds its caller in a nested event loop until the manager's
 * dialog has ended. The Close button and the window frame only tell the manager; run watches the
 * manager's change notification, refreshes the labels on each one and leaves the loop once
 * isDialogRunning() is false. One dialog object is kept between runs.
 */
#include "ui/scanners/CBScannerDialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/scanners/CBScannerManager.h"
#include "platform/NotificationCenter.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

namespace {

// Closing the window ends the dialog as its Close button does.
class ScannerDialogWindow : public QWidget {
public:
    explicit ScannerDialogWindow(CBScannerManager& manager) : QWidget(nullptr, Qt::Dialog), manager_(manager) {}

protected:
    // The base class accepts the event, which hides the window but doesn't destroy it, so a later
    // run can show it again.
    void closeEvent(QCloseEvent* event) override {
        manager_.closeScannerDialog();
        QWidget::closeEvent(event);
    }

private:
    CBScannerManager& manager_;
};

CBScannerDialog* shared = nullptr;

}  // namespace

CBScannerDialog::CBScannerDialog(CBScannerManager& manager) : manager_(manager) {
    window_ = new ScannerDialogWindow(manager);
    window_->setObjectName(QStringLiteral("scannerDialog"));
    window_->setWindowTitle(QStringLiteral("Scanners"));
    window_->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(24, 20, 24, 16);
    name_ = new QLabel(window_);
    name_->setTextFormat(Qt::PlainText);
    name_->setObjectName(QStringLiteral("scannerName"));
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    text_ = new QLabel(window_);
    text_->setTextFormat(Qt::PlainText);
    text_->setObjectName(QStringLiteral("scannerDialogText"));
    auto* close = new QPushButton(QStringLiteral("Close"), window_);
    close->setObjectName(QStringLiteral("closeScannerDialog:"));
    close->setDefault(true);
    layout->addWidget(name_);
    layout->addWidget(text_);
    layout->addWidget(close, 0, Qt::AlignRight);
    window_->setMinimumWidth(280);
    QObject::connect(close, &QPushButton::clicked, window_, [this] { manager_.closeScannerDialog(); });
}

QWidget* CBScannerDialog::openDialog() {
    return shared && shared->window_ && shared->window_->isVisible() ? shared->window_.data() : nullptr;
}

void CBScannerDialog::refresh() {
    name_->setText(QString::fromStdString(manager_.scannerName()));
    text_->setText(QString::fromStdString(manager_.scannerDialogText()));
}

void CBScannerDialog::run(CBScannerManager& manager) {
    // A new dialog is needed on the first run, for another manager (the reference manager_ can't
    // be pointed elsewhere) and when the window has been destroyed.
    if (!shared || &shared->manager_ != &manager || !shared->window_) {
        delete shared;
        shared = new CBScannerDialog(manager);
    }
    CBScannerDialog& dialog = *shared;
    QEventLoop loop;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto token = center.addObserver(
        &dialog,
        [&](const platform::Notification&) {
            dialog.refresh();
            if (!manager.isDialogRunning()) loop.quit();
        },
        CBScannerManagerDidChangeNotification);
    // Filled before showing, so that a reused dialog doesn't appear with the scanner of its last
    // run.
    dialog.refresh();
    // Centres the dialog on the main window. A 1000 x 800 window at (100, 100) has its centre at
    // (599, 499), a 280 x 120 dialog at (139, 59), so the dialog moves to (460, 440).
    if (QWidget* parent = applicationMainWindow())
        dialog.window_->move(parent->geometry().center() - dialog.window_->rect().center());
    dialog.window_->show();
    dialog.window_->raise();
    // A quit() before exec() has no effect, so a dialog that has already ended must not enter the
    // loop.
    if (manager.isDialogRunning()) loop.exec();
    // The lambda refers to the local loop, so it must be gone before this function returns.
    center.removeObserver(token);
    if (dialog.window_) dialog.window_->hide();
}

}  // namespace trovex::ui
