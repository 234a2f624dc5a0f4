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
#include "core/document/CBSubsystemSeams.h"
#include "core/document/DocumentTestSupport.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/sync/CBCloudSync.h"
#include "core/sync/KWOSyncRecords.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/OnlineStart.h"
#include "support/ScriptedMessageService.h"
#include "support/SecretServiceSession.h"
#include "support/StandinServer.h"
#include "support/StoreQuery.h"
#include "ui/StandinShell.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBApplicationShellQt.h"
#include "ui/sync/CBCloudSyncWindows.h"
#include "ui/sync/CBMyKwoAccountWindowController.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

class CloudSyncToolbarTest : public StandinShellTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prepare({.area = "cloud-sync-toolbar"}));
        standin().syncControl("clear");
        CBAccountManager::sharedManager().resetForTesting();
        CBAccountWindows::install();
        CBCloudSyncWindows::install();
        ASSERT_NO_FATAL_FAILURE(launch());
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

    testsupport::ScriptedMessageService messages_;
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

// With automatic sync on, a change is synced once after the engine's interval, never while a modal window holds
// the block, and an interval without changes sends nothing.
TEST_F(CloudSyncToolbarTest, AutomaticSyncRunsOnceAfterAChangeAndNotWhileAModalWindowRuns) {
    CBAccountManager::sharedManager().setKwouserName("standin");
    CBAccountManager::sharedManager().setKwopassword("standin");
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesAutoSync"));
    auto movie = CBItem::newObjectWithEntityName("Movie", document().managedObjectContext().get());
    movie->setValueForKey(Value("Harbor Lights"), "Title");
    dynamic_cast<CBCollectible&>(*movie).setDirty(true, false);
    ASSERT_TRUE(document().saveDocument());
    // The first upload, as the sync window runs it for a database never synchronised.
    CBCloudSync& engine = CBCloudSync::sharedCloudSync();
    document().setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    engine.resetSync();
    engine.syncChanges();
    ASSERT_TRUE(uitest::pumpUntil(
        [&] { return standin().syncState()["items"].size() == 1u && engine.mySyncService().isIdle(); },
        std::chrono::seconds(30)));
    ASSERT_EQ(standin().syncState()["items"].size(), 1u);
    const int64_t inStep = standin().syncState()["updateCount"].get<int64_t>();
    CBAutoSync& autoSync = mainWindow()->core()->autoSync;
    ASSERT_EQ(autoSync.autosyncBlocked(), 0);

    // Time moves only when the test says so: the interval passes without waiting for it.
    platform::MainQueue::setTestClock(true);
    struct ClockOff {
        ~ClockOff() { platform::MainQueue::setTestClock(false); }
    } clockOff;
    const double interval = static_cast<double>(CBCloudSync::sharedCloudSync().autoSyncTime()) + 1;
    auto passInterval = [&] {
        platform::MainQueue::advanceTestClock(interval);
        (void)uitest::pumpUntil([&] { return !autoSync.autoSyncing(); }, std::chrono::seconds(20));
        (void)uitest::pumpUntil([] { return CBCloudSync::sharedCloudSync().mySyncService().isIdle(); },
                                std::chrono::seconds(20));
        uitest::pumpFor(std::chrono::milliseconds(50));
    };

    // A modal window holds the block (as the edit window does while it is open); the change waits.
    CBSubsystemSeams::shared().callBlockAutoSync();
    movie->setValueForKey(Value("Harbor Lights Revisited"), "Title");
    dynamic_cast<CBCollectible&>(*movie).updateLastEditDate();
    ASSERT_TRUE(document().saveDocument());
    passInterval();
    passInterval();
    EXPECT_EQ(standin().syncState()["updateCount"].get<int64_t>(), inStep);
    EXPECT_FALSE(autoSync.hasTimer());

    // The window closes: the next interval syncs the change, once.
    CBSubsystemSeams::shared().callUnblockAutoSync(false);
    EXPECT_TRUE(autoSync.hasTimer());
    passInterval();
    ASSERT_TRUE(uitest::pumpUntil([&] { return standin().syncState()["updateCount"].get<int64_t>() > inStep; },
                                  std::chrono::seconds(20)));
    passInterval();
    EXPECT_EQ(standin().syncState()["updateCount"].get<int64_t>(), inStep + 1);
    EXPECT_EQ(document().dirtyCollectiblesCount(), 0);
    const nlohmann::json cloud = standin().syncState();
    ASSERT_EQ(cloud["items"].size(), 1u);
    EXPECT_NE(cloud["items"][0]["xml"].get<std::string>().find("Harbor Lights Revisited"), std::string::npos);

    // Nothing changed since: further intervals send nothing.
    passInterval();
    passInterval();
    EXPECT_EQ(standin().syncState()["updateCount"].get<int64_t>(), inStep + 1);
    EXPECT_EQ(autoSync.autosyncBlocked(), 0);
    platform::UserDefaults::standard().removeObjectForKey("kPreferencesAutoSync");
}

// A state reply without an interval keeps the interval held before: the automatic sync asks the service once per
// interval, never again at once.
TEST_F(CloudSyncToolbarTest, AStateReplyWithoutAnIntervalKeepsTheIntervalHeldBefore) {
    CBAccountManager::sharedManager().setKwouserName("standin");
    CBAccountManager::sharedManager().setKwopassword("standin");
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesAutoSync"));
    standin().fault({{"pattern", "syncstate"}, {"fault", "nointerval"}, {"count", 0}});
    const int64_t held = CBCloudSync::sharedCloudSync().autoSyncTime();
    ASSERT_GT(held, 0);
    // The automatic sync's own question: the fast state.
    const auto stateRequests = [] {
        int count = 0;
        for (const auto& request : standin().journal())
            if (request.value("decoded", std::string()).find("<action>getfastsyncstate</action>") != std::string::npos)
                ++count;
        return count;
    };

    platform::MainQueue::setTestClock(true);
    struct ClockOff {
        ~ClockOff() {
            platform::MainQueue::setTestClock(false);
            platform::UserDefaults::standard().removeObjectForKey("kPreferencesAutoSync");
        }
    } clockOff;
    CBAutoSync& autoSync = mainWindow()->core()->autoSync;
    // The timer armed afresh, on the test's clock.
    CBSubsystemSeams::shared().callBlockAutoSync();
    CBSubsystemSeams::shared().callUnblockAutoSync(false);
    ASSERT_TRUE(autoSync.hasTimer());
    const int before = stateRequests();
    for (int interval = 1; interval <= 2; ++interval) {
        SCOPED_TRACE(interval);
        platform::MainQueue::advanceTestClock(static_cast<double>(held) + 1);
        ASSERT_TRUE(uitest::pumpUntil([&] { return stateRequests() >= before + interval; }, std::chrono::seconds(20)));
        ASSERT_TRUE(uitest::pumpUntil([&] { return !autoSync.autoSyncing() && autoSync.hasTimer(); },
                                      std::chrono::seconds(20)));
        ASSERT_EQ(CBCloudSync::sharedCloudSync().autoSyncTime(), held);
        // The clock stands still: an armed timer of no time would ask again and again meanwhile.
        uitest::pumpFor(std::chrono::milliseconds(300));
        EXPECT_EQ(stateRequests(), before + interval);
    }
}

}  // namespace
}  // namespace trovex::ui
