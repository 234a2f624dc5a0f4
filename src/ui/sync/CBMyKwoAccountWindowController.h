#pragma once

#include <memory>

#include "core/document/CBMyKwoAccount.h"
#include "ui/document/QtWindowController.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace trovex::ui {

class CBLinkLabel;

// The account window ("MyKwoAccount"), a sheet on the main window: the user name, the password, a status line,
// Login, and the links to the account page of the web shop and to the what's-new page.
class CBMyKwoAccountWindowController : public QtWindowController {
public:
    CBMyKwoAccountWindowController();
    ~CBMyKwoAccountWindowController() override;

    std::string windowNibName() const override { return "MyKwoAccount"; }
    void awakeFromNib() override;
    // The fields are filled again once the window knows its database, which keeps the user name.
    bool prepareItemForBeginEdit() override;

    void openMyKWO();
    void recentUpdatesClicked();
    void loginClicked();

    QLineEdit* userNameField() const { return userName_; }
    QLineEdit* passwordField() const { return password_; }
    QLabel* statusLine() const { return statusText_; }

protected:
    QWidget* buildWindow() override;

private:
    void showStatus();

    CBMyKwoAccount account_;
    QLineEdit* userName_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* statusText_ = nullptr;
    QPushButton* login_ = nullptr;
    QPushButton* close_ = nullptr;
};

// Fills the account seams: the credentials for every request, their loading at launch, and the account sheet
// (at most one at a time; its end refreshes the main window's sync status).
namespace CBAccountWindows {
void install();
void uninstall();
// The application's open database, which keeps the user name.
CBDocument* openDocument();
bool isAccountSheetOpen();
}  // namespace CBAccountWindows

}  // namespace trovex::ui
