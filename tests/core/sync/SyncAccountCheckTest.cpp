// The account window's check of a user name and password against the cloud sync stand-in.
#include <gtest/gtest.h>

#include "core/sync/CBSyncAccountCheck.h"
#include "core/sync/SyncTestSupport.h"
#include "support/StandinServer.h"

namespace trovex {
namespace {

using Verdict = CBAccountCheck::Verdict;

TEST(SyncAccountCheck, TheServiceAcceptsItsAccountAndRefusesAWrongOneWhileAnErrorChecksNothing) {
    testsupport::StandinServer standin;
    ASSERT_TRUE(standin.isRunning());
    const KWOSyncParameters parameters = synctest::testParameters(standin.syncURL());
    struct Case {
        const char* name;
        const char* password;
        const char* fault;  // a fault of the next state request, or none
        Verdict verdict;
        const char* reason;
    } cases[] = {
        {"standin", "standin", nullptr, Verdict::Accepted, ""},
        {"standin", "wrong", nullptr, Verdict::Refused, ""},
        {"someone", "standin", nullptr, Verdict::Refused, ""},
        {"standin", "standin", "html", Verdict::Unchecked, "it could not be reached or its reply could not be read"},
        {"standin", "standin", "malformed", Verdict::Unchecked,
         "it could not be reached or its reply could not be read"},
    };
    for (const Case& c : cases) {
        if (c.fault) standin.fault({{"pattern", "getfastsyncstate"}, {"fault", c.fault}, {"count", 1}});
        CBAccountCheck check = CBSyncAccountCheck::check(parameters, c.name, c.password);
        EXPECT_EQ(check.verdict, c.verdict) << c.name << "/" << c.password << " " << (c.fault ? c.fault : "");
        EXPECT_EQ(check.reason, c.reason) << c.name << "/" << c.password;
    }
    // The service's other errors are quoted, on one short line.
    CBAccountCheck other = CBSyncAccountCheck::verdictOf(
        KWOSyncResponse::responseWithIsError(true, 102, "Invalid action\nsecond line" + std::string(200, 'x')));
    EXPECT_EQ(other.verdict, Verdict::Unchecked);
    EXPECT_EQ(other.reason, "error 102: Invalid action");
    // Nothing that answers at all.
    CBAccountCheck unreachable =
        CBSyncAccountCheck::check(synctest::testParameters("http://127.0.0.1:9/sync/movies"), "standin", "standin");
    EXPECT_EQ(unreachable.verdict, Verdict::Unchecked);
}

}  // namespace
}  // namespace trovex
