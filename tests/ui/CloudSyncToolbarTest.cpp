// The cloud sync from the main window as a person uses it: the Sync Now item and the toolbar's sync item.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <memory>

#include "core/browse/CBMainWindowCore.h"
#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/DocumentTestSupport.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/sync/KWOSyncRecords.h"
#include "support/OnlineStart.h"
#include "support/ScriptedMessageService.h"
#include "support/SecretServiceSession.h"
#include "support/StandinServer.h"
#include "support/StoreQuery.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBApplicationShellQt.h"
#include "ui/sync/CBCloudSyncWindows.h"
#include "ui/sync/CBMyKwoAccountWindowController.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

class SyncDocumentsShell : public CBApplicationShellQt {
public:
    using CBApplicationShellQt::CBApplicationShellQt;
    std::string documents;
    std::string documentsFolder() const override { return documents; }
};

class CloudSyncToolbarTest : public ::testing::Test {
protected:
    static testsupport::StandinServer& standin() {
        static auto* server = new testsupport::StandinServer;  // ended at exit by its owner
        return *server;
    }

    void SetUp() override {
        uitest::application();
        documenttest::freshDefaults();
        root_ = fs::path(std::getenv("HOME")) / "cloud-sync-toolbar" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        testsupport::SecretServiceSession& secrets = testsupport::SecretServiceSession::shared();
        ASSERT_TRUE(secrets.running()) << secrets.error();
        ASSERT_NO_FATAL_FAILURE(testsupport::useStandin(standin()));
        standin().syncControl("clear");
        CBAccountManager::sharedManager().resetForTesting();
        CBAccountWindows::install();
        CBCloudSyncWindows::install();
        delegate_.init();
        shell_ = std::make_unique<SyncDocumentsShell>(uitest::application(), delegate_);
        shell_->documents = (root_ / "Documents").string();
        shell_->launch();
        ASSERT_TRUE(uitest::pumpUntil([this] { return delegate_.hasFinishedLaunching(); }));
        messages_.acceptAlertsByDefault();
    }
    void TearDown() override {
        CBCloudSyncWindows::uninstall();
        CBAccountWindows::uninstall();
        shell_->terminate();
        shell_.reset();
        CBAccountManager::sharedManager().resetForTesting();
    }

    CBLayoutWindowController* mainWindow() { return shell_->layoutController(); }
    CBDocument& document() { return *CBApplication::shared().mainWindowDocument(); }
    QString statusText() {
        auto* line = mainWindow()->findChild<QLabel*>(QStringLiteral("syncStatusTextField"));
        return line ? line->text() : QString();
    }
    std::vector<std::string> alertTexts() {
        std::vector<std::string> out;
        for (const CBAlert& alert : messages_.alerts()) out.push_back(alert.message + " | " + alert.informativeText);
        return out;
    }

    fs::path root_;
    testsupport::ScriptedMessageService messages_;
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
    std::unique_ptr<SyncDocumentsShell> shell_;
};

// Not signed in, Sync Now says so and opens the account window; signed in, the sync items open the sync window
// (tests/ui/SyncWindowTest.cpp runs syncs through it).
TEST_F(CloudSyncToolbarTest, SyncNowAsksToSignInFirstAndLeavesAutomaticSyncFree) {
    QAction* syncNow = mainWindow()->toolbarItem("connectSync");
    QAction* syncItem = mainWindow()->syncStatusItem();
    ASSERT_TRUE(syncNow && syncItem);
    mainWindow()->validateCommands();
    EXPECT_TRUE(syncNow->isEnabled());
    EXPECT_TRUE(syncItem->isEnabled());
    EXPECT_NE(syncItem->toolTip().toStdString(), "Waits for sync and the account");

    syncNow->trigger();
    ASSERT_FALSE(messages_.alerts().empty());
    EXPECT_EQ(messages_.alerts().back().informativeText,
              "You need to be logged in to your KWO Cloud account to enable Cloud synchronization. Log in first.");
    QWidget* sheet = nullptr;
    ASSERT_TRUE(uitest::pumpUntil([&] { return (sheet = uitest::shownWindowNamed(QStringLiteral("MyKwoAccount"))); }));
    sheet->findChild<QPushButton*>(QStringLiteral("close"))->click();
    ASSERT_TRUE(uitest::pumpUntil([] { return uitest::shownWindowNamed(QStringLiteral("MyKwoAccount")) == nullptr; }));

    // Automatic sync is free again afterwards.
    ASSERT_NE(mainWindow()->core(), nullptr);
    EXPECT_EQ(mainWindow()->core()->autoSync.autosyncBlocked(), 0);
}

}  // namespace
}  // namespace trovex::ui
