// What a connection writes to the debug log as its request goes out and its reply comes in.
#include <gtest/gtest.h>

#include <string>

#include "OnlineTestSupport.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBURLConnection.h"
#include "support/DebugLogCapture.h"

namespace trovex::onlinetest {
namespace {

class ConnectionDebugLog : public OnlineTest {};

struct Finishes : CBURLConnectionDelegate {
    int finishes = 0;
    void connectionDidFinishLoadingData(CBURLConnection&, const std::vector<uint8_t>&,
                                        const std::optional<platform::net::HttpError>&) override {
        ++finishes;
    }
};

// A body sent is counted as it goes; every piece of a reply is noted, also of one that announces no length.
TEST_F(ConnectionDebugLog, TheBytesSentAndEachPieceReceivedAreNoted) {
    platform::net::HttpRequest request;
    request.url = *CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"title", platform::Value("Harbor")}})
                       ->makeCoreV2QueryForType(CBQueryType::Search);
    struct Case {
        const char* name;
        std::string method;
        std::string body;
        const char* fault;
        std::string logged;
    } cases[] = {
        {"a posted body", "POST", std::string(3000, 'x'), nullptr, "sending data 3000"},
        {"a reply without a length", "GET", "", "nolength", "receive data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::DebugLogCapture log;
        if (c.fault) fault(c.fault);
        request.method = c.method;
        request.body.assign(c.body.begin(), c.body.end());
        auto recorder = std::make_shared<Finishes>();
        auto connection = CBURLConnection::connectionWithRequest(request, recorder);
        connection->start();
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->finishes == 1; }));
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
}

}  // namespace
}  // namespace trovex::onlinetest
