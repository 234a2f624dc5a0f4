// The search's codes for replies the stand-in cannot easily give, through the scripted transport.
#include <gtest/gtest.h>

#include "OnlineTestSupport.h"
#include "core/online/CBSearchMovie.h"
#include "platform/net/ScriptedHttpTransport.h"

namespace trovex::onlinetest {
namespace {

using platform::net::HttpError;
using platform::net::ScriptedHttpTransport;

// Puts a scripted transport in place of the shared HTTP client, so that a test decides the body
// and the error of each reply itself. Replies are queued with enqueue() before the search that
// uses them, and the requests made are kept for checking.
class ScriptedTransport : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        platform::net::HttpClient::setShared(transport);
    }
    void TearDown() override {
        // The shared client is global, so the scripted one is taken out before the next test could
        // meet it.
        platform::net::HttpClient::setShared(nullptr);
        OnlineTest::TearDown();
    }
    std::shared_ptr<ScriptedHttpTransport> transport = std::make_shared<ScriptedHttpTransport>();
};

// The body "ab" stands in the table with and without the error: with it the code is a time-out,
// without it no connection. The error therefore decides, not the number of bytes.
TEST_F(ScriptedTransport, ATimeOutIsATimeOutWhateverArrivedBeforeIt) {
    struct Case {
        std::string body;
        std::optional<HttpError> error;
        int32_t code;
    };
    const HttpError timedOut{platform::net::kHttpErrorTimedOut, "timed out"};
    const Case cases[] = {
        {"ab", timedOut, kSearchTimedOut},
        {std::string(100, 'A'), timedOut, kSearchTimedOut},
        {"", std::nullopt, kSearchNoConnection},  // an empty reply: no connection, and no alert
        {"ab", std::nullopt, kSearchNoConnection},
    };
    for (const Case& c : cases) {
        auto reply = ScriptedHttpTransport::text(200, c.body);
        // Body and error travel in one reply, which is how a transfer looks that broke off after
        // some bytes.
        reply.error = c.error;
        transport->enqueue(reply);
        auto search = CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"title", platform::Value("x")}});
        EXPECT_EQ(run(search), c.code) << c.body.size();
    }
    EXPECT_TRUE(alerts.alerts.empty());
    // Four cases and four requests: a failed search is not tried again by itself.
    ASSERT_EQ(transport->requests().size(), 4u);
    EXPECT_EQ(transport->requests()[0].method, "GET");
    EXPECT_EQ(transport->requests()[0].timeoutSeconds, 30);
}

// The parser hook ignores its input and returns 5000 rows, so the cut down to kMaxResults has to
// happen in searchResultsFromXML(), after the parser.
TEST_F(ScriptedTransport, ResultListsAreCapped) {
    CBSearchMovie::setResultListParser([](const std::string&, CBQueryType, const std::shared_ptr<CBSearch>&) {
        CBSearchResult::List many;
        for (int i = 0; i < 5000; ++i) many.push_back(std::make_shared<CBSearchResult>());
        return many;
    });
    auto search = CBSearchMovie::newSearchWithType(CBQueryType::Search, {});
    EXPECT_EQ(search->searchResultsFromXML("<movieinfo/>", CBQueryType::Search, search).size(), CBSearch::kMaxResults);
    // The hook is static and would otherwise stay in force for later tests. Without it the same
    // empty reply gives no rows.
    CBSearchMovie::setResultListParser(nullptr);
    EXPECT_TRUE(search->searchResultsFromXML("<movieinfo/>", CBQueryType::Search, search).empty());
}

// The parser gives two rows, the first with three children. Both calls pass the same text and
// type, so the include-media flag alone decides between the 2 rows and the 3 children of the
// first.
TEST_F(ScriptedTransport, AnEditionsFetchAnswersTheEditionsOfItsMovie) {
    CBSearchMovie::setResultListParser([](const std::string&, CBQueryType, const std::shared_ptr<CBSearch>&) {
        auto movie = std::make_shared<CBSearchResult>();
        movie->setChildren({std::make_shared<CBSearchResult>(), std::make_shared<CBSearchResult>(),
                            std::make_shared<CBSearchResult>()});
        return CBSearchResult::List{movie, std::make_shared<CBSearchResult>()};
    });
    auto editions = CBSearchMovie::newSearchWithType(static_cast<CBQueryType>(51), {});
    EXPECT_EQ(editions->searchResultsFromXML("<movieinfo/>", CBQueryType::Search, editions).size(), 2u);
    editions->setIncludeMedia(true);
    EXPECT_EQ(editions->searchResultsFromXML("<movieinfo/>", CBQueryType::Search, editions).size(), 3u);
    CBSearchMovie::setResultListParser(nullptr);
}

}  // namespace
}  // namespace trovex::onlinetest
