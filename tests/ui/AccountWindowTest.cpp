#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMyKwoAccount.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/DocumentTestSupport.h"
#include "core/online/CBMovieSearchController.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "support/OnlineStart.h"
#include "support/ScriptedMessageService.h"
#include "support/SecretServiceSession.h"
#include "support/StandinServer.h"
#include "ui/StandinShell.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBApplicationShellQt.h"
#include "ui/online/CBAddAutomaticallyMovie.h"
#include "ui/online/CBAddWindows.h"
#include "ui/sync/CBMyKwoAccountWindowController.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The program as a person starts it, with a real Secret Service, the on-line stand-in (whose account is
// standin/standin) and the account and add windows installed.
class AccountWindowTest : public StandinShellTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prepare({.area = "account-window"}));
        CBAccountManager::sharedManager().resetForTesting();
        CBAccountWindows::install();
        CBAddWindows::install();
        ASSERT_NO_FATAL_FAILURE(launch());
        messages_.acceptAlertsByDefault();
    }
    void TearDown() override {
        if (addWindow_ && addWindow_->window()->isVisible()) addWindow_->window()->close();
        addWindow_.reset();
        CBAddWindows::uninstall();
        CBAccountWindows::uninstall();
        shell_->terminate();
        shell_.reset();
    }

    CBLayoutWindowController* mainWindow() { return shell_->layoutController(); }
    QMenu* helpMenu() {
        for (QAction* menu : mainWindow()->menuBar()->actions())
            if (menu->text() == QStringLiteral("&Help")) return menu->menu();
        return nullptr;
    }
    QAction* helpItem(const char* name) { return helpMenu()->findChild<QAction*>(QString::fromUtf8(name)); }
    QWidget* accountSheet() { return uitest::shownWindowNamed(QStringLiteral("MyKwoAccount")); }

    enum class Press { LoginButton, ReturnInPassword };
    // Types into the account sheet's fields and presses Login (or Return in the password field), then waits while
    // the account is checked and stored.
    void logIn(const QString& userName, const QString& password, Press press = Press::LoginButton) {
        QWidget* sheet = accountSheet();
        ASSERT_NE(sheet, nullptr);
        auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("userName"));
        auto* secret = sheet->findChild<QLineEdit*>(QStringLiteral("password"));
        auto* login = sheet->findChild<QPushButton*>(QStringLiteral("login"));
        name->clear();
        QTest::keyClicks(name, userName);
        secret->clear();
        QTest::keyClicks(secret, password);
        if (press == Press::LoginButton) {
            login->click();
        } else {
            secret->setFocus();
            QTest::keyClick(secret, Qt::Key_Return);
        }
        EXPECT_FALSE(login->isEnabled()) << "a Login runs";
        ASSERT_TRUE(uitest::pumpUntil([login] { return login->isEnabled(); }, seconds(60)));
    }
    QString statusLine() { return accountSheet()->findChild<QLabel*>(QStringLiteral("statusText"))->text(); }
    void closeSheet() {
        accountSheet()->findChild<QPushButton*>(QStringLiteral("close"))->click();
        ASSERT_TRUE(uitest::pumpUntil([this] { return accountSheet() == nullptr; }));
    }
    QString cloudItemTitle() {
        Q_EMIT helpMenu()->aboutToShow();
        return helpItem("openConnectSite")->text();
    }
    // A title search in the add window; answers once a search has come back.
    void searchTitle(const QString& title) {
        if (!addWindow_) {
            addWindow_ = CBAddWindows::addWindowFor(*CBApplication::shared().mainWindowDocument());
            addWindow_->window();
        }
        (void)addWindow_->prepareItemForBeginEdit();
        addWindow_->window()->show();
        // The queue hidden, so that the search button searches at once.
        if (!addWindow_->searchController().searchAllHidden()) addWindow_->queueToggle()->click();
        // The window's results list is rebuilt for each search: a new last entry means the search came back.
        auto lastResult = [this]() -> const void* {
            const auto& results = addWindow_->searchController().searchResults();
            return results.empty() ? nullptr : results.back().get();
        };
        const void* before = lastResult();
        addWindow_->titleTextField()->setText(title);
        addWindow_->searchButton()->click();
        ASSERT_TRUE(
            uitest::pumpUntil([&] { return lastResult() != before || accountSheet() != nullptr; }, seconds(15)));
    }

    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<CBAddAutomaticallyMovie> addWindow_;
};

TEST_F(AccountWindowTest, TheHelpMenuOpensTheAccountSheetWhoseLoginIsStoredAndChangesTheCloudItem) {
    EXPECT_EQ(cloudItemTitle(), QStringLiteral("What is KWO Cloud?"));
    helpItem("showMyKWOAccount")->trigger();
    ASSERT_TRUE(uitest::pumpUntil([this] { return accountSheet() != nullptr; }));
    helpItem("showMyKWOAccount")->trigger();
    EXPECT_EQ(mainWindow()->findChildren<QWidget*>(QStringLiteral("MyKwoAccount")).size(), 1) << "one at a time";
    EXPECT_EQ(statusLine(), QString()) << "the Secret Service answers";

    // A wrong password is refused by the service and stores nothing.
    ASSERT_NO_FATAL_FAILURE(logIn(QStringLiteral("nobody"), QStringLiteral("wrong")));
    EXPECT_EQ(statusLine(), QString::fromUtf8(CBMyKwoAccount::kRefusedText));
    uitest::saveScreenshot(accountSheet(), "account-window-refused");
    EXPECT_FALSE(CBAccountManager::sharedManager().signedIn());
    EXPECT_EQ(platform::SecretStore::findPassword("Movie Trovex Connect Sync", "nobody").status,
              platform::SecretStore::Status::NotFound);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("ConnectUserName"), std::nullopt);

    // Return in the password field presses Login.
    ASSERT_NO_FATAL_FAILURE(logIn(QStringLiteral("standin"), QStringLiteral("standin"), Press::ReturnInPassword));
    EXPECT_EQ(statusLine(), QStringLiteral("Logged in as standin."));
    uitest::saveScreenshot(accountSheet(), "account-window-logged-in");
    // The service was asked once for each Login.
    int checks = 0;
    for (const auto& request : standin().journal())
        if (request.value("decoded", std::string()).find("<action>getfastsyncstate</action>") != std::string::npos)
            ++checks;
    EXPECT_EQ(checks, 2);
    ASSERT_NO_FATAL_FAILURE(closeSheet());

    EXPECT_TRUE(CBAccountManager::sharedManager().signedIn());
    EXPECT_EQ(platform::SecretStore::findPassword("Movie Trovex Connect Sync", "standin").password, "standin");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("ConnectUserName"), "standin");
    EXPECT_EQ(cloudItemTitle(), QStringLiteral("View my collection in KWO Cloud"));

    // Opened again, the sheet shows the stored account.
    helpItem("showMyKWOAccount")->trigger();
    ASSERT_TRUE(uitest::pumpUntil([this] { return accountSheet() != nullptr; }));
    EXPECT_EQ(accountSheet()->findChild<QLineEdit*>(QStringLiteral("userName"))->text(), QStringLiteral("standin"));
    EXPECT_EQ(accountSheet()->findChild<QLineEdit*>(QStringLiteral("password"))->text(), QStringLiteral("standin"));
    ASSERT_NO_FATAL_FAILURE(closeSheet());
    EXPECT_TRUE(messages_.requests().empty());

    // A start that finds no password (no secret store on that desktop) still shows the stored user name.
    CBAccountManager::sharedManager().resetForTesting();
    helpItem("showMyKWOAccount")->trigger();
    ASSERT_TRUE(uitest::pumpUntil([this] { return accountSheet() != nullptr; }));
    EXPECT_EQ(accountSheet()->findChild<QLineEdit*>(QStringLiteral("userName"))->text(), QStringLiteral("standin"));
    EXPECT_EQ(accountSheet()->findChild<QLineEdit*>(QStringLiteral("password"))->text(), QString());
    ASSERT_NO_FATAL_FAILURE(closeSheet());
}

// The sync service gives no verdict (stopped, an error page, no answer in time) while the maker's web host answers:
// the login is stored, since the on-line movie database uses it too, and the sheet says it could not be checked.
TEST_F(AccountWindowTest, ALoginTheSyncServiceCannotCheckIsStoredAndTheSheetSaysSo) {
    struct Case {
        const char* name;
        const char* fault;  // a fault of the stand-in's sync service, or none: the service is not there at all
    } cases[] = {{"cloud-stopped", nullptr}, {"cloud-html", "html"}, {"cloud-timeout", "timeout"}};
    helpItem("showMyKWOAccount")->trigger();
    ASSERT_TRUE(uitest::pumpUntil([this] { return accountSheet() != nullptr; }));
    auto& defaults = platform::UserDefaults::standard();
    const std::optional<std::string> cloudHost = defaults.stringForKey("kServiceHostCloudSync");
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] {
        defaults.setObject(platform::Value(cloudHost.value_or("")), "kServiceHostCloudSync");
        platform::net::HttpClient::setTimeoutScale(1);
    }};
    // The service's ten seconds become one.
    platform::net::HttpClient::setTimeoutScale(0.1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBAccountManager::sharedManager().resetForTesting();
        if (c.fault)
            standin().fault({{"pattern", "getfastsyncstate"}, {"fault", c.fault}, {"count", 1}, {"delayMs", 3000}});
        else
            defaults.setObject(platform::Value("http://127.0.0.1:9"), "kServiceHostCloudSync");
        const std::string password = std::string("pw-") + c.name;
        ASSERT_NO_FATAL_FAILURE(logIn(QString::fromUtf8(c.name), QString::fromStdString(password)));
        const std::string status = statusLine().toStdString();
        EXPECT_EQ(status.rfind(std::string("Logged in as ") + c.name + ". " + CBMyKwoAccount::kNotCheckedText, 0), 0u)
            << status;
        EXPECT_NE(status.find(CBMyKwoAccount::kNotCheckedEnd), std::string::npos) << status;
        EXPECT_TRUE(CBAccountManager::sharedManager().signedIn());
        EXPECT_EQ(platform::SecretStore::findPassword("Movie Trovex Connect Sync", c.name).password, password);
        EXPECT_EQ(defaults.stringForKey("ConnectUserName"), c.name);
        defaults.setObject(platform::Value(cloudHost.value_or("")), "kServiceHostCloudSync");
    }
    uitest::saveScreenshot(accountSheet(), "account-window-not-checked");
    ASSERT_NO_FATAL_FAILURE(closeSheet());
    EXPECT_TRUE(messages_.requests().empty()) << "the connection test passed";
}

TEST_F(AccountWindowTest, ARefusedLoginOpensTheAccountSheetAndTheCorrectedAccountSearches) {
    // An account whose password has since changed on the service: stored and signed in, but refused.
    CBAccountManager::sharedManager().login(CBApplication::shared().mainWindowDocument(), "someone", "wrong");

    // The stand-in refuses the account (104); following the panel's link brings the account sheet.
    messages_.answerURLMessage(kURLMessageSpecialLink);
    ASSERT_NO_FATAL_FAILURE(searchTitle(QStringLiteral("Night")));
    ASSERT_TRUE(uitest::pumpUntil([this] { return accountSheet() != nullptr; }));
    ASSERT_FALSE(messages_.requests().empty());
    const auto* panel = std::get_if<CBURLMessage>(&messages_.requests().back());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title, "KWO Login failed");
    EXPECT_EQ(panel->link, CBURLMessage::kSpecialLink);
    uitest::saveScreenshot(accountSheet(), "account-window-after-refused-login");

    ASSERT_NO_FATAL_FAILURE(logIn(QStringLiteral("standin"), QStringLiteral("standin")));
    ASSERT_NO_FATAL_FAILURE(closeSheet());
    // The refused request carried the signed-in account; the corrected one is what the next requests carry.
    const nlohmann::json journal = standin().journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_NE(journal.front().value("decoded", std::string()).find("<name>someone</name>"), std::string::npos);
    EXPECT_NE(journal.back().value("decoded", std::string()).find("<name>standin</name>"), std::string::npos)
        << "the Login asked the service about the corrected account";
    std::optional<CBAccountCredentials> account = CBSubsystemSeams::shared().accountCredentials();
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->name, "standin");
    EXPECT_EQ(account->password, "standin");
}

TEST_F(AccountWindowTest, CloseAnswersWhileTheAccountIsCheckedAndTheLoginStillEnds) {
    helpItem("showMyKWOAccount")->trigger();
    ASSERT_TRUE(uitest::pumpUntil([this] { return accountSheet() != nullptr; }));
    // The service takes its time to answer.
    standin().fault({{"pattern", "getfastsyncstate"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 5000}});
    QWidget* sheet = accountSheet();
    auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("userName"));
    auto* secret = sheet->findChild<QLineEdit*>(QStringLiteral("password"));
    name->setText(QStringLiteral("standin"));
    secret->setText(QStringLiteral("standin"));
    sheet->findChild<QPushButton*>(QStringLiteral("login"))->click();
    EXPECT_EQ(statusLine(), QString::fromUtf8(CBMyKwoAccount::kCheckingText));
    uitest::saveScreenshot(sheet, "account-window-checking");
    ASSERT_NO_FATAL_FAILURE(closeSheet());
    EXPECT_FALSE(CBAccountManager::sharedManager().signedIn()) << "closed before the answer came";
    // The Login the person asked for ends without its window.
    ASSERT_TRUE(uitest::pumpUntil([] { return CBAccountManager::sharedManager().signedIn(); }, seconds(60)));
    EXPECT_EQ(platform::SecretStore::findPassword("Movie Trovex Connect Sync", "standin").password, "standin");
}

}  // namespace
}  // namespace trovex::ui
