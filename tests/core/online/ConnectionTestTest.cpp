/*
 * Checks how the connection test turns reachability flags into a result text, and how that text
 * reaches the person. The first test passes the flags in directly and needs no host. The others
 * call the overload without arguments, which looks at the host stored under kServiceHostMakerSite,
 * so two of them point that setting elsewhere first. The alerts raised are recorded in the alerts
 * member of OnlineTest, whose alertAnswer must be set before the call it is to answer.
 */
#include "OnlineTestSupport.h"
#include "core/online/CBAddAutomatically.h"
#include "core/online/CBOnlineAddresses.h"
#include "platform/net/Reachability.h"
#include "support/LoopbackPort.h"

namespace trovex::onlinetest {

namespace {

namespace net = platform::net;

}  // namespace

// Among these cases only the plain reachable flag gives the OK result; unknown flags and flags of
// zero both count as failed, and the other combinations are blocked. The blocked log line has
// seven fixed places, R t r a i l d, with a dash for a flag that is not set: reachable, local and
// direct together give R----ld.
TEST(ConnectionTest, ResultAndLogLineFollowTheReportedFlags) {
    struct Case {
        std::optional<uint32_t> flags;
        const char* result;
        const char* log;
    };
    const Case cases[] = {
        {std::nullopt, CBAddAutomatically::kConnectionTestFailed, "Test connection failed"},
        {0u, CBAddAutomatically::kConnectionTestFailed, "Test connection failed"},
        {net::kReachabilityReachable, CBAddAutomatically::kConnectionOK, "Test Connection Successfully"},
        {net::kReachabilityConnectionRequired, CBAddAutomatically::kConnectionBlocked,
         "Reachability Flag Status: --r----"},
        {net::kReachabilityReachable | net::kReachabilityIsLocalAddress | net::kReachabilityIsDirect,
         CBAddAutomatically::kConnectionBlocked, "Reachability Flag Status: R----ld"},
        {net::kReachabilityTransientConnection | net::kReachabilityConnectionAutomatic |
             net::kReachabilityInterventionRequired,
         CBAddAutomatically::kConnectionBlocked, "Reachability Flag Status: -t-ai--"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // Stderr is captured around this one call, so the exact comparison below also proves that
        // it logs a single line.
        std::string result = CBAddAutomatically::testConnectionResult(c.flags);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.log;
        EXPECT_EQ(log, std::string(c.log) + "\n");
    }
}

class ConnectionTestAgainstHost : public OnlineTest {
protected:
    // The opener captures this fixture, so it is cleared before the fixture is gone.
    void TearDown() override {
        CBApplicationDelegate::setWebPageOpener(nullptr);
        OnlineTest::TearDown();
    }
    std::vector<std::string> opened;
    void recordOpenedPages() {
        CBApplicationDelegate::setWebPageOpener([this](const std::string& url) { opened.push_back(url); });
    }
};

TEST_F(ConnectionTestAgainstHost, TheStandinAnswersAndTheAddWindowShowsConnectionOKInASheet) {
    EXPECT_EQ(CBAddAutomatically::testConnectionResult(), "Connection OK");
    CBAddAutomatically::testConnection();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    const CBAlert& sheet = alerts.alerts[0];
    EXPECT_EQ(sheet.message, "Test Connection");
    EXPECT_EQ(sheet.informativeText, "Connection OK");
    EXPECT_EQ(sheet.buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(sheet.sheet);
}

TEST_F(ConnectionTestAgainstHost, AClosedPortGivesTheConnectionErrorAlertWhoseFirstButtonOpensTheGuide) {
    const std::string site = "http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort());
    (void)platform::UserDefaults::standard().setObject(platform::Value(site), "kServiceHostMakerSite");
    recordOpenedPages();
    EXPECT_EQ(CBAddAutomatically::testConnectionResult(), CBAddAutomatically::kConnectionBlocked);

    // "OK" changes nothing; the first button opens the trouble-shooting page.
    alerts.alertAnswer = 1;
    // Answers are button indexes: 1 is OK and opens nothing, 0 is the guide. Both runs raise an
    // alert, yet only one page is recorded afterwards.
    CBAddAutomatically::testConnection();
    alerts.alertAnswer = 0;
    CBAddAutomatically::testConnection();
    ASSERT_EQ(alerts.alerts.size(), 2u);
    for (const CBAlert& alert : alerts.alerts) {
        EXPECT_EQ(alert.message, "Internet Connection Error");
        EXPECT_EQ(alert.informativeText,
                  "Can't connect to the internet. Maybe a firewall is blocking this program's access?");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Check our trouble shooting guide here", "OK"}));
        EXPECT_FALSE(alert.sheet);
    }
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], site + "/movie/movie-trovex/manual/macos/topic/connection-problems");

    // The update windows show the failure text itself in the sheet.
    alerts.alerts.clear();
    CBAddAutomatically::showTestConnectionSheet();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Test Connection");
    EXPECT_EQ(alerts.alerts[0].informativeText, CBAddAutomatically::kConnectionBlocked);
    EXPECT_TRUE(alerts.alerts[0].sheet);
}

// The .invalid top-level domain is reserved and never resolves, so the result is the failed text,
// not the blocked one that a closed port gives.
TEST_F(ConnectionTestAgainstHost, AHostThatDoesNotResolveFailsTheTest) {
    (void)platform::UserDefaults::standard().setObject(platform::Value("https://no-such-host.invalid"),
                                                       "kServiceHostMakerSite");
    EXPECT_EQ(CBAddAutomatically::testConnectionResult(), "Testing connection failed");
}

}  // namespace trovex::onlinetest
