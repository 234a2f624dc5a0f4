// The phone scanner link's rules against a scripted relay: the status it shows, the barcodes it takes, its
// retries, and the settings file that holds the scanner ID.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ScriptedXmppSession.h"
#include "core/scanners/CBSettingsManager.h"
#include "core/scanners/CBXMPP.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "support/DebugLogCapture.h"
#include "support/FailingReads.h"
#include "support/MainQueueWait.h"
#include "support/ProcessMemory.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

using Failure = platform::net::XmppSession::Failure;
using testsupport::waitUntil;

constexpr const char* kPhone = "phone@relay.test";

class XmppLink : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainQueue::resetForTesting();
        auto& center = platform::NotificationCenter::defaultCenter();
        center.addObserver(
            this, [this](const platform::Notification& n) { statuses.push_back(n.object.integerValue()); },
            kPindleScannerChangeStatus);
        center.addObserver(
            this, [this](const platform::Notification& n) { barcodes.push_back(n.object.string()); },
            kPindleScannerMessage);
        link = std::make_unique<CBXMPP>([this] { return relay.makeSession(); }, [this] { return scannerID; });
        link->setRetryDelays({0.01, 0.02});
    }
    void TearDown() override {
        link.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        platform::MainQueue::resetForTesting();
    }
    bool waitForStatuses(std::vector<int64_t> expected) {
        return waitUntil([&] { return statuses == expected; });
    }
    // Logs in and hands over a roster with the phone in it.
    void connectWithRoster() {
        link->connectXMPP({"relay.test", 5333});
        ASSERT_TRUE(waitForStatuses({3}));
        relay.pushRoster({kPhone});
        relay.pushPresence(kPhone, true);
        ASSERT_TRUE(waitForStatuses({3, 1}));
    }

    testsupport::ScriptedRelay relay;
    std::optional<std::string> scannerID = "A1B2C3";
    std::unique_ptr<CBXMPP> link;
    std::vector<int64_t> statuses;
    std::vector<std::string> barcodes;
};

TEST_F(XmppLink, LogsInAsTheBuddyOfTheScannerID) {
    connectWithRoster();
    ASSERT_EQ(relay.accounts().size(), 1u);
    const platform::net::XmppAccount account = relay.accounts()[0];
    EXPECT_EQ(account.user, "A1B2C3-buddy");
    EXPECT_EQ(account.password, "A1B2C3");
    EXPECT_EQ(account.host, "relay.test");
    EXPECT_EQ(account.port, 5333);
    EXPECT_EQ(relay.probes(), std::vector<std::string>{kPhone});
    EXPECT_EQ(link->currentStatus(), 1);
    // Connecting again while connected does nothing.
    link->connectXMPP({"relay.test", 5333});
    relay.pushPresence(kPhone, true);
    relay.pushPresence(kPhone, false);
    ASSERT_TRUE(waitForStatuses({3, 1, 3}));
    EXPECT_EQ(relay.attempts(), 1u);
}

TEST_F(XmppLink, PresenceBeforeTheRosterAndUnchangedStatusesPostNothing) {
    link->connectXMPP({"relay.test", 5222});
    relay.pushPresence(kPhone, true);  // not counted: no roster yet
    relay.pushRoster({kPhone});
    ASSERT_TRUE(waitForStatuses({3}));
    relay.pushPresence(kPhone, true);
    relay.pushPresence("other@relay.test", true);
    relay.pushPresence(kPhone, false);
    relay.pushPresence("other@relay.test", false);
    relay.pushClose();
    ASSERT_TRUE(waitForStatuses({3, 1, 3, 2}));
    EXPECT_EQ(link->currentStatus(), 2);
}

// A relay that repeats "available" for the same sender lists it once: the repeats cost nothing, and one
// "unavailable" still takes it off.
TEST_F(XmppLink, ASenderAvailableAgainAndAgainIsListedOnce) {
    connectWithRoster();
    const size_t before = testsupport::heapBytesInUse();
    for (int i = 0; i < 200'000; ++i) relay.pushPresence(kPhone, true);
    relay.pushMessage(kPhone, "400000010010\n");  // heard once every presence before it has been
    ASSERT_TRUE(waitUntil([&] { return barcodes.size() == 1; }, 30));
    const size_t after = testsupport::heapBytesInUse();
    EXPECT_LT(after, before + size_t{4} * 1024 * 1024)
        << "the link holds " << (static_cast<long long>(after) - static_cast<long long>(before)) << " bytes more";
    relay.pushPresence(kPhone, false);
    ASSERT_TRUE(waitForStatuses({3, 1, 3}));
}

TEST_F(XmppLink, OnlyBarcodesFromTheRosterAreTaken) {
    testsupport::DebugLogCapture log;
    connectWithRoster();
    struct Case {
        const char* from;
        std::string text;
    } cases[] = {
        {"stranger@relay.test", "1111111111111\n"},
        {kPhone, ""},
        {kPhone, "\n"},
        {kPhone, "12 34\n"},
        {kPhone, "<b>1</b>\n"},
        {kPhone, std::string(65, '7') + "\n"},
        {kPhone, std::string(64, '8') + "\n"},
        {kPhone, "9780306406157\n"},
        {kPhone, "400000010460"},
        {kPhone, "400000010010\r\n"},
        {kPhone, "4000000104\n\n"},
    };
    for (const Case& c : cases) relay.pushMessage(c.from, c.text);
    ASSERT_TRUE(waitUntil([&] { return barcodes.size() == 4; }));
    EXPECT_EQ(barcodes,
              (std::vector<std::string>{std::string(64, '8'), "9780306406157", "400000010460", "400000010010"}));
    // State changes reach the log; what travels does not.
    link.reset();
    EXPECT_EQ(log.text().find("1111111111111"), std::string::npos);
    EXPECT_EQ(log.text().find("9780306406157"), std::string::npos);
    EXPECT_EQ(log.text().find("A1B2C3"), std::string::npos);
    EXPECT_NE(log.text().find("dropped a message from outside the roster"), std::string::npos);
}

TEST_F(XmppLink, APhonePairedOrUnpairedWhileConnectedChangesWhoseBarcodesAreTaken) {
    connectWithRoster();
    const std::string second = "second-phone@relay.test";
    relay.pushMessage(second, "1111111111111\n");  // not paired yet: dropped
    // Paired while connected: the roster starts over, everyone's presence asked again.
    relay.pushRosterChange({kPhone, second});
    relay.pushMessage(second, "2222222222222\n");
    ASSERT_TRUE(waitUntil([&] { return barcodes.size() == 1; }));
    relay.pushPresence(second, true);
    ASSERT_TRUE(waitForStatuses({3, 1, 3, 1}));
    // The first phone unpaired: its barcodes are dropped from now on; the second is still online.
    relay.pushRosterChange({second});
    relay.pushMessage(kPhone, "3333333333333\n");
    relay.pushPresence(second, true);
    relay.pushMessage(second, "4444444444444\n");
    ASSERT_TRUE(waitUntil([&] { return barcodes.size() == 2; }));
    EXPECT_EQ(barcodes, (std::vector<std::string>{"2222222222222", "4444444444444"}));
    EXPECT_EQ(statuses, (std::vector<int64_t>{3, 1, 3, 1, 3, 1}));
}

TEST_F(XmppLink, ARefusedLoginShowsDisconnectedThenWrongIDAndIsNotRetried) {
    relay.scriptAttempts({Failure::LoginRefused});
    link->connectXMPP({"relay.test", 5222});
    ASSERT_TRUE(waitForStatuses({2, 5}));
    platform::MainQueue::runFor(0.1);
    EXPECT_EQ(relay.attempts(), 1u);
    // Neither posting is stored.
    EXPECT_EQ(link->currentStatus(), 0);
}

TEST_F(XmppLink, FailedAttemptsAreRetriedUntilOneLogsIn) {
    relay.scriptAttempts({Failure::Unreachable, Failure::Unreachable, Failure::Unreachable});
    link->connectXMPP({"relay.test", 5222});
    ASSERT_TRUE(waitForStatuses({2, 2, 2, 3}));
    EXPECT_EQ(relay.attempts(), 4u);
}

TEST_F(XmppLink, RetriesStopWhenTheIDIsClearedOrOnDisconnect) {
    link->setRetryDelays({0.3});
    relay.scriptAttempts({Failure::Unreachable, Failure::Unreachable});
    link->connectXMPP({"relay.test", 5222});
    ASSERT_TRUE(waitForStatuses({2}));
    link->disconnect();
    platform::MainQueue::runFor(0.5);
    EXPECT_EQ(relay.attempts(), 1u);

    // A retry long enough for the two statuses to be seen before it logs in, however busy the machine.
    relay.scriptAttempts({Failure::Unreachable});
    link->setRetryDelays({0.5});
    link->connectXMPP({"relay.test", 5222});
    ASSERT_TRUE(waitForStatuses({2, 2}));
    EXPECT_EQ(relay.attempts(), 2u);
}

TEST_F(XmppLink, NoScannerIDMeansNoAttempt) {
    scannerID = "";
    link->connectXMPP({"relay.test", 5222});
    platform::MainQueue::runFor(0.1);
    EXPECT_EQ(relay.attempts(), 0u);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(XmppLink, DisconnectEndsTheConnection) {
    connectWithRoster();
    link->disconnect();
    ASSERT_TRUE(waitForStatuses({3, 1, 2}));
    EXPECT_EQ(relay.attempts(), 1u);
}

TEST(XmppRelaySetting, HostAndPort) {
    EXPECT_EQ(CBXMPP::parseRelay("127.0.0.1:5333")->port, 5333);
    EXPECT_EQ(CBXMPP::parseRelay("relay.test")->host, "relay.test");
    EXPECT_EQ(CBXMPP::parseRelay("relay.test")->port, 5222);
    for (const char* bad : {"", ":5222", "relay:0", "relay:99999", "relay:x", "user@relay", "http://relay"})
        EXPECT_EQ(CBXMPP::parseRelay(bad), std::nullopt) << bad;
}

TEST(ScannerSettings, StoredOwnerOnlyAndRemovedOnDisk) {
    testsupport::TemporaryFolder folder;
    std::string path = folder.file("settings.plist");
    {
        CBSettingsManager settings(path);
        settings.setObject(platform::Value("A1B2C3"), kPreferencesBuddyID);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600);
    }
    CBSettingsManager reloaded(path);
    EXPECT_EQ(reloaded.getObjectForKey(kPreferencesBuddyID), "A1B2C3");
    reloaded.setObject(platform::Value(), kPreferencesBuddyID);
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(path);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.value.dictionary().empty());
}

// A settings file that fails to read may hold the paired scanner's ID: a change made meanwhile is held for the run
// and fails with the reason, and the file is never written over.
TEST(ScannerSettings, AFileThatFailsToReadIsNeverWrittenOver) {
    testsupport::TemporaryFolder folder;
    const std::string path = folder.file("settings.plist");
    CBSettingsManager(path).setObject(platform::Value("A1B2C3"), kPreferencesBuddyID);
    const std::string before = testsupport::readFile(path);
    {
        testsupport::FailingReads failing({path});
        CBSettingsManager settings(path);
        EXPECT_FALSE(settings.getObjectForKey(kPreferencesBuddyID));
        std::string failure;
        EXPECT_FALSE(settings.setObject(platform::Value("Z9"), kPreferencesBuddyID, &failure));
        EXPECT_NE(failure.find("Input/output error"), std::string::npos) << failure;
        EXPECT_NE(failure.find("left as it is"), std::string::npos) << failure;
        EXPECT_EQ(settings.getObjectForKey(kPreferencesBuddyID), "Z9");  // for the run
    }
    EXPECT_EQ(testsupport::readFile(path), before);
    EXPECT_EQ(CBSettingsManager(path).getObjectForKey(kPreferencesBuddyID), "A1B2C3");
}

}  // namespace
}  // namespace trovex
