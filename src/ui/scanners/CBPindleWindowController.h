#pragma once

#include <QPointer>

#include "core/scanners/CBPindleWindowModel.h"
#include "ui/document/QtWindowController.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace trovex {
class CBXMPP;
class CBSettingsManager;
}  // namespace trovex

namespace trovex::ui {

// The phone scanner's pairing window: the scanner ID (Apply stores it, Clear forgets it), Connect and
// Disconnect, the link status with its icon, and the phone application's web page.
class CBPindleWindowController : public QtWindowController {
public:
    CBPindleWindowController();
    CBPindleWindowController(CBXMPP& link, CBSettingsManager& settings);
    ~CBPindleWindowController() override;

    // Opens the window modally for the main window's document.
    static void runModal();

    std::string windowNibName() const override { return "PindleScanner"; }
    void awakeFromNib() override;

    void saveIDClicked();
    void connect();
    void disconnect();
    void visitWebsite();
    void updateUIWithStatus(int status);

    const CBPindleWindowModel& model() const { return model_; }
    QLineEdit* pindleIDTextField() const { return pindleIDTextField_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* connectButton() const { return connectButton_; }
    QPushButton* disconnectButton() const { return disconnectButton_; }
    QLabel* statusImage() const { return statusImage_; }
    QLabel* statusText() const { return statusText_; }
    QLabel* problemText() const { return problemText_; }
    QPushButton* urlButton() const { return urlButton_; }

protected:
    QWidget* buildWindow() override;

private:
    void showModel();

    CBXMPP& link_;
    CBPindleWindowModel model_;
    QPointer<QLineEdit> pindleIDTextField_;
    QPointer<QPushButton> applyButton_, connectButton_, disconnectButton_, urlButton_;
    QPointer<QLabel> statusImage_, statusText_, problemText_;
};

}  // namespace trovex::ui
