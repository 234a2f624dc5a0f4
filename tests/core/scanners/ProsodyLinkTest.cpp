// The phone scanner link against a real XMPP server on loopback, with a second client playing the phone.
#include <gtest/gtest.h>

#include "core/scanners/CBXMPP.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "support/MainQueueWait.h"
#include "support/XmppPhone.h"
#include "support/XmppServer.h"

namespace trovex {
namespace {

using testsupport::waitUntil;

class ProsodyLink : public ::testing::Test {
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
        link = std::make_unique<CBXMPP>(platform::net::makeStropheXmppSession, [this] { return scannerID; });
        link->setRetryDelays({30});
    }
    void TearDown() override {
        link.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        platform::MainQueue::resetForTesting();
    }
    CBXMPP::Relay relay() const { return *CBXMPP::parseRelay(server.relay()); }

    testsupport::XmppServer server{{{"A1B2C3-buddy", "A1B2C3"}, {"phone", "phone-secret"}},
                                   {{"stranger", "stranger-secret"}}};
    std::optional<std::string> scannerID = "A1B2C3";
    std::unique_ptr<CBXMPP> link;
    std::vector<int64_t> statuses;
    std::vector<std::string> barcodes;
};

TEST_F(ProsodyLink, ABarcodeFromThePhoneArrivesAndAStrangersIsDropped) {
    ASSERT_TRUE(server.isRunning());
    link->connectXMPP(relay());
    ASSERT_TRUE(waitUntil([&] { return link->currentStatus() == CBXMPP::kServerOnly; }, 20));

    auto phoneOwner = std::make_unique<testsupport::XmppPhone>("phone", "phone-secret",
                                                               testsupport::XmppServer::kDomain, server.port());
    testsupport::XmppPhone& phone = *phoneOwner;
    ASSERT_TRUE(phone.waitUntilOnline());
    ASSERT_TRUE(waitUntil([&] { return link->currentStatus() == CBXMPP::kConnected; }, 20));

    testsupport::XmppPhone stranger("stranger", "stranger-secret", testsupport::XmppServer::kDomain, server.port());
    ASSERT_TRUE(stranger.waitUntilOnline());
    stranger.send("a1b2c3-buddy@localhost", "1111111111111\n");
    phone.send("a1b2c3-buddy@localhost", "9780306406157\n");
    ASSERT_TRUE(waitUntil([&] { return !barcodes.empty(); }, 20));
    // The stranger's went first; a second barcode from the phone shows it was not merely late.
    phone.send("a1b2c3-buddy@localhost", "4000000100100\n");
    // A barcode without the closing line break keeps its last digit.
    phone.send("a1b2c3-buddy@localhost", "400000010460");
    ASSERT_TRUE(waitUntil([&] { return barcodes.size() >= 3; }, 20));
    EXPECT_EQ(barcodes, (std::vector<std::string>{"9780306406157", "4000000100100", "400000010460"}));
    // The phone going offline leaves the link connected to the server only, the stranger online or not.
    phoneOwner.reset();
    ASSERT_TRUE(waitUntil([&] { return link->currentStatus() == CBXMPP::kServerOnly; }, 20));

    link->disconnect();
    ASSERT_TRUE(waitUntil([&] { return link->currentStatus() == CBXMPP::kDisconnected; }, 20));
    EXPECT_EQ(statuses.front(), CBXMPP::kServerOnly);
}

TEST_F(ProsodyLink, APhonePairedWhileConnectedIsHeardWithoutReconnectingAndUnpairedIsNot) {
    ASSERT_TRUE(server.isRunning());
    link->connectXMPP(relay());
    ASSERT_TRUE(waitUntil([&] { return link->currentStatus() == CBXMPP::kServerOnly; }, 20));
    const int statusesAtLogin = static_cast<int>(statuses.size());

    // The relay pairs a new phone with the scanner ID: it lands in the ID's roster, which the server pushes to the
    // program's connection (played here by a second connection of the same account).
    testsupport::XmppPhone relaySide("a1b2c3-buddy", "A1B2C3", testsupport::XmppServer::kDomain, server.port());
    ASSERT_TRUE(relaySide.waitUntilOnline());
    testsupport::XmppPhone newPhone("stranger", "stranger-secret", testsupport::XmppServer::kDomain, server.port());
    ASSERT_TRUE(newPhone.waitUntilOnline());
    ASSERT_TRUE(relaySide.changeRoster("stranger@localhost", false));
    newPhone.send("a1b2c3-buddy@localhost", "2222222222222\n");
    ASSERT_TRUE(waitUntil([&] { return !barcodes.empty(); }, 20));
    EXPECT_EQ(barcodes, std::vector<std::string>{"2222222222222"});

    // Unpaired again: its barcodes are dropped, the paired phone's still taken.
    testsupport::XmppPhone phone("phone", "phone-secret", testsupport::XmppServer::kDomain, server.port());
    ASSERT_TRUE(phone.waitUntilOnline());
    ASSERT_TRUE(relaySide.changeRoster("stranger@localhost", true));
    newPhone.send("a1b2c3-buddy@localhost", "3333333333333\n");
    phone.send("a1b2c3-buddy@localhost", "4444444444444\n");
    ASSERT_TRUE(waitUntil([&] { return barcodes.size() >= 2; }, 20));
    EXPECT_EQ(barcodes, (std::vector<std::string>{"2222222222222", "4444444444444"}));
    // The link stayed up throughout: no disconnection was reported after the log-in.
    for (size_t i = static_cast<size_t>(statusesAtLogin); i < statuses.size(); ++i)
        EXPECT_NE(statuses[i], CBXMPP::kDisconnected);
}

// The relay stops carrying anything without closing the connection: within seconds the link shows disconnected and
// says why, rather than staying "connected" while the phone's barcodes are lost. A relay that is only quiet (no
// phone traffic for longer than the asking interval) keeps the link up.
TEST_F(ProsodyLink, ARelayThatGoesSilentIsShownDisconnectedWithTheReason) {
    ASSERT_TRUE(server.isRunning());
    link->connectXMPP(relay());
    ASSERT_TRUE(waitUntil([&] { return link->currentStatus() == CBXMPP::kServerOnly; }, 20));
    testsupport::XmppPhone phone("phone", "phone-secret", testsupport::XmppServer::kDomain, server.port());
    ASSERT_TRUE(phone.waitUntilOnline());
    ASSERT_TRUE(waitUntil([&] { return link->currentStatus() == CBXMPP::kConnected; }, 20));
    // Quiet for several asking intervals: still connected.
    EXPECT_FALSE(
        waitUntil([&] { return link->currentStatus() != CBXMPP::kConnected; }, 3 * (CBXMPP::kPingInterval + 1)));
    EXPECT_EQ(link->lastProblem(), "");

    server.stopAnswering();
    EXPECT_TRUE(waitUntil([&] { return link->currentStatus() == CBXMPP::kDisconnected; },
                          CBXMPP::kPingInterval + CBXMPP::kAnswerTimeout + 5));
    EXPECT_NE(link->lastProblem().find("stopped answering"), std::string::npos) << link->lastProblem();
    server.answerAgain();
    // What the relay delivers late does not show the closed link as connected again.
    ASSERT_TRUE(waitUntil([&] { return link->currentStatus() == CBXMPP::kDisconnected && statuses.back() == 2; }, 5));
    EXPECT_FALSE(waitUntil([&] { return link->currentStatus() != CBXMPP::kDisconnected; }, 3));
}

TEST_F(ProsodyLink, AWrongScannerIDShowsDisconnectedThenWrongID) {
    ASSERT_TRUE(server.isRunning());
    scannerID = "WRONG1";
    link->connectXMPP(relay());
    ASSERT_TRUE(waitUntil([&] { return statuses.size() >= 2; }, 20));
    EXPECT_EQ(statuses, (std::vector<int64_t>{2, 5}));
}

}  // namespace
}  // namespace trovex
