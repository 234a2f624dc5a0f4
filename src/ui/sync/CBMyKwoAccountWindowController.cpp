/*
 * Puts an account dialog over one CBMyKwoAccount, which holds the user name, the password, the
 * status text and whether a login runs. awakeFromNib copies the account into the fields, and
 * loginClicked copies the fields back before it starts a login. showStatus is the callback of both
 * the keyring check and the login, so the status line and the Login button follow the account. The
 * CBAccountWindows functions join the dialog to the rest of the program: install fills the seams,
 * and one weak pointer finds the sheet that is running.
 */
#include "ui/sync/CBMyKwoAccountWindowController.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/online/CBAddAutomatically.h"
#include "core/sync/CBSyncAccountCheck.h"
#include "ui/document/CBLinkLabel.h"

namespace trovex::ui {

CBMyKwoAccountWindowController::CBMyKwoAccountWindowController() : account_(CBAccountManager::sharedManager()) {}

CBMyKwoAccountWindowController::~CBMyKwoAccountWindowController() = default;

// Only lays out and connects; the texts come later from awakeFromNib. The dialog is the Qt parent
// of the widgets and deletes them with itself, so the member pointers do not own them and must not
// be used after the window is gone.
QWidget* CBMyKwoAccountWindowController::buildWindow() {
    auto* window = new QDialog(nullptr, Qt::Dialog);
    window->setObjectName(QStringLiteral("MyKwoAccount"));
    window->setWindowTitle(QStringLiteral("KWO Account"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* intro =
        new QLabel(QStringLiteral("Log in with your KWO account to sync your collection with KWO Cloud."), window);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    userName_ = new QLineEdit(window);
    userName_->setObjectName(QStringLiteral("userName"));
    userName_->setMinimumWidth(260);
    form->addRow(QStringLiteral("User name:"), userName_);
    password_ = new QLineEdit(window);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), password_);
    layout->addLayout(form);

    statusText_ = new QLabel(window);
    // Plain text makes Qt show characters such as < as they are; by default a label may take such
    // text for markup.
    statusText_->setTextFormat(Qt::PlainText);
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusText_->setWordWrap(true);
    layout->addWidget(statusText_);

    auto* links = new QHBoxLayout;
    auto* myKwo = new CBLinkLabel(window);
    myKwo->setObjectName(QStringLiteral("openMyKWO"));
    myKwo->setText(QStringLiteral("My KWO Account"));
    myKwo->setAction([this] { openMyKWO(); });
    auto* updates = new CBLinkLabel(window);
    updates->setObjectName(QStringLiteral("recentUpdates"));
    updates->setText(QStringLiteral("Recent Updates"));
    updates->setAction([this] { recentUpdatesClicked(); });
    links->addWidget(myKwo);
    links->addSpacing(16);
    links->addWidget(updates);
    links->addStretch(1);
    layout->addLayout(links);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Close"), window);
    close_->setObjectName(QStringLiteral("close"));
    login_ = new QPushButton(QStringLiteral("Login"), window);
    login_->setObjectName(QStringLiteral("login"));
    login_->setDefault(true);
    buttons->addWidget(close_);
    buttons->addWidget(login_);
    layout->addLayout(buttons);

    // context() is the receiver, so Qt drops these connections when that object is destroyed and
    // the captured this is no longer reached through them.
    QObject::connect(login_, &QPushButton::clicked, context(), [this] { loginClicked(); });
    // Return in the password field is Login (a Login under way ignores it).
    QObject::connect(password_, &QLineEdit::returnPressed, context(), [this] { loginClicked(); });
    QObject::connect(close_, &QPushButton::clicked, context(), [this] { cancelWindow(); });
    return window;
}

void CBMyKwoAccountWindowController::awakeFromNib() {
    // The account gets its document first, and the fields are read from it afterwards; in the
    // other order they would show the values from before awake.
    account_.awake(rootDocument());
    userName_->setText(QString::fromStdString(account_.userName));
    password_->setText(QString::fromStdString(account_.password));
    showStatus();
    // The keyring may take its time, or never answer: the window is shown and answers meanwhile.
    account_.checkSecretStore([this] { showStatus(); });
}

// Runs the whole fill again, so text already in the fields is replaced and the keyring check is
// started once more.
bool CBMyKwoAccountWindowController::prepareItemForBeginEdit() {
    awakeFromNib();
    return true;
}

// Reads everything from account_, so a change goes into the account first and is shown by calling
// this. It touches widgets and so belongs on the main thread.
void CBMyKwoAccountWindowController::showStatus() {
    statusText_->setText(QString::fromStdString(account_.statusText));
    // One Login at a time; Close always answers.
    login_->setEnabled(!account_.loggingIn());
    // A longer status wraps onto more lines: the window grows with it instead of cutting it off.
    statusText_->window()->adjustSize();
}

// The address is asked for at each click; without an application delegate the click does nothing.
void CBMyKwoAccountWindowController::openMyKWO() {
    if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared())
        CBApplicationDelegate::openWebPage(delegate->shopLoginURLString());
}

void CBMyKwoAccountWindowController::recentUpdatesClicked() {
    if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared())
        CBApplicationDelegate::openWebPage(delegate->recentUpdatesURLString());
}

// The account runs the login, and the steps here give it what it needs from the program: the
// connection test, the alert, the credential check and what follows storing. The document is
// passed as a function, so it is looked up when asked for and not fixed at the click.
void CBMyKwoAccountWindowController::loginClicked() {
    // Return in the password field and the Login button both lead here, so a second call must stop
    // before it overwrites the name and password of the login under way.
    if (account_.loggingIn()) return;
    account_.userName = userName_->text().toStdString();
    account_.password = password_->text().toStdString();
    CBMyKwoAccount::LoginSteps steps;
    // Any result other than kConnectionOK counts as no connection.
    steps.connectionOK = [] { return CBAddAutomatically::testConnectionResult() == CBAddAutomatically::kConnectionOK; };
    steps.connectionFailed = [] { CBAddAutomatically::showConnectionErrorAlert(); };
    // The base parameters are read now, at the click, and copied into the step; the name and
    // password arrive as arguments when the check runs.
    steps.checkCredentials = [base = CBSyncAccountCheck::parameters()](const std::string& name,
                                                                       const std::string& password) {
        return CBSyncAccountCheck::check(base, name, password);
    };
    // The sheet's end asks for the sync status; a Login that ends after the sheet asks again.
    steps.stored = [] {
        // While the sheet is open, the end handler set in showAccountSheet makes the call below,
        // so making it here too would ask twice. The step captures nothing of the window and does
        // not need it to exist.
        if (CBAccountWindows::isAccountSheetOpen()) return;
        if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared()) delegate->didEndKwoAccountSheet();
    };
    (void)account_.login([] { return CBAccountWindows::openDocument(); }, std::move(steps), [this] { showStatus(); });
}

namespace CBAccountWindows {

namespace {

// One slot for the whole program, returned by reference so that showAccountSheet can replace its
// content. Being weak, it does not keep a controller alive, and lock() gives null once the
// controller is gone.
std::weak_ptr<CBMyKwoAccountWindowController>& openSheet() {
    static std::weak_ptr<CBMyKwoAccountWindowController> sheet;
    return sheet;
}

}  // namespace

CBDocument* openDocument() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    return delegate ? delegate->currentDocument() : nullptr;
}

// Both tests are needed: a controller can outlive its sheet, and then it counts as closed.
bool isAccountSheetOpen() {
    std::shared_ptr<CBMyKwoAccountWindowController> open = openSheet().lock();
    return open && open->isSheetRunning();
}

namespace {

void showAccountSheet() {
    if (std::shared_ptr<CBMyKwoAccountWindowController> open = openSheet().lock(); open && open->isSheetRunning()) {
        open->window()->raise();
        open->window()->activateWindow();
        return;
    }
    auto sheet = std::make_shared<CBMyKwoAccountWindowController>();
    // Recorded before the sheet begins, so that isAccountSheetOpen and a second request find it
    // from the start.
    openSheet() = sheet;
    sheet->setSheetParent(applicationMainWindow());
    // The end code is ignored: the delegate is told however the sheet ended.
    sheet->beginSheet(openDocument(), [](int64_t) {
        if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared()) delegate->didEndKwoAccountSheet();
    });
    sheet->window()->activateWindow();
}

}  // namespace

// Each seam looks up the shared manager or the open document when it is called, so install does
// not need a document to be open.
void install() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.accountCredentials = [] { return CBAccountManager::sharedManager().credentials(); };
    seams.retrieveLogin = [] { (void)CBAccountManager::sharedManager().retrieveLogin(openDocument()); };
    seams.showAccountSheet = showAccountSheet;
}

void uninstall() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.accountCredentials = nullptr;
    seams.retrieveLogin = nullptr;
    seams.showAccountSheet = nullptr;
    // The seams are already empty here, so nothing that runs while the sheet closes can open
    // another through them. The locked pointer keeps the controller alive until cancelWindow
    // returns.
    if (std::shared_ptr<CBMyKwoAccountWindowController> open = openSheet().lock()) open->cancelWindow();
}

}  // namespace CBAccountWindows

}  // namespace trovex::ui
