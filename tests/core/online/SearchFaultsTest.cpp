// Every way a request can end, through the real client and the stand-in, to the code a search reports.
#include <gtest/gtest.h>
#include <cstdio>

#include "OnlineTestSupport.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchRequest.h"
#include "core/online/CBLinkRules.h"
#include "core/online/CBOnlineServices.h"
#include "core/online/CBSearchMovie.h"
#include "platform/Digest.h"
#include "support/DebugLogCapture.h"
#include "support/MemoryLimitedChild.h"

namespace trovex::onlinetest {
namespace {

using platform::Value;

// The search most tests here start from. Its title is also what a fault's pattern can pick a
// request by, as the cancelling test does with Alpha and Bravo.
std::shared_ptr<CBSearchMovie> titleSearch(const std::string& title) {
    return CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"title", Value(title)}});
}

class SearchFaults : public OnlineTest {};

// A search of a kind that has no request to make.
class NothingToSendSearch : public CBSearch {
public:
    // An empty optional is how a kind of search says that it has no request, and it is what leads
    // to kSearchNoRequest.
    std::optional<std::string> makeQueryForType(CBQueryType) override { return std::nullopt; }
};

// The delegate still hears a start and a finish, so a window that waits for the finish is not left
// waiting. The state afterwards is that of a search that has run.
TEST_F(SearchFaults, ASearchWithNothingToSendIsNotSentAndSaysSoInsteadOfNoConnection) {
    const size_t before = standin().journal().size();
    auto search = std::make_shared<NothingToSendSearch>();
    EXPECT_EQ(run(search), kSearchNoRequest);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start:Searching", "finish:4"}));
    EXPECT_TRUE(alerts.alerts.empty()) << "no connection error for a request that never left";
    EXPECT_EQ(standin().journal().size(), before);
    EXPECT_TRUE(search->isSearched());
    EXPECT_FALSE(search->isSearching());
    // The synchronous way answers the same code, also on a search that has already finished once.
    EXPECT_EQ(search->startSearchingSynchronously().returnCode, kSearchNoRequest);
    EXPECT_EQ(CBLinkRules::failureText(kSearchNoRequest), "Search failed (No request to send)");
}

// Each row names a fault, its delay, the code that must come out and whether the user sees an
// alert. "dropped" and "short" share the code for no connection, yet just the first raises an
// alert, so the alert cannot be derived from the code.
TEST_F(SearchFaults, EveryFaultReachesItsCode) {
    struct Case {
        const char* fault;
        int delayMs;
        int32_t code;
        bool alert;
    };
    const Case cases[] = {
        {"none", 0, kSearchDecoded, false},
        {"delay", 100, kSearchDecoded, false},
        {"nolength", 0, kSearchDecoded, false},
        {"error", 0, kSearchDecoded, false},  // a service error is a decoded reply; the windows read it
        {"timeout", 5000, kSearchTimedOut, false},
        {"slow", 100, kSearchTimedOut, false},  // bytes keep coming, yet the whole request is bounded
        {"dropped", 0, kSearchNoConnection, true},
        {"short", 0, kSearchNoConnection, false},
        {"truncated", 0, kSearchUndecodable, false},
        {"malformed", 0, kSearchUndecodable, false},
        {"trailing", 0, kSearchUndecodable, false},
        {"bomb", 0, kSearchUndecodable, false},
        {"http500", 0, kSearchUndecodable, false},
    };
    for (const Case& c : cases) {
        // A second of time-out (30 s scaled) keeps the time-out cases short.
        platform::net::HttpClient::setTimeoutScale(c.code == kSearchTimedOut ? 1.0 / 30 : 1);
        // Connection alerts are shown once per run. A new run for each row keeps an earlier
        // failure from hiding the alert that "dropped" has to raise.
        CBSearch::beginSearchRun();
        delegate->events.clear();
        alerts.alerts.clear();
        // fault() registers a fault for a count of one request, so it is spent by this row's
        // search and does not reach the next row. For "none" nothing is registered.
        if (std::string(c.fault) != "none") fault(c.fault, c.delayMs);
        auto search = titleSearch("Harbor");
        EXPECT_EQ(run(search), c.code) << c.fault;
        EXPECT_EQ(alerts.alerts.size(), c.alert ? 1u : 0u) << c.fault;
        EXPECT_FALSE(search->isSearching());
        EXPECT_TRUE(search->isSearched());
        if (c.code == kSearchDecoded) {
            EXPECT_TRUE(search->resultXML()) << c.fault;
        } else {
            EXPECT_FALSE(search->resultXML()) << c.fault;  // nothing from a failed reply becomes a result
        }
    }
}

// Unlike the table test, where each search is new and a failure leaves no reply, this one reuses a
// search that already holds a good reply. A failed repeat must report its own code and leave that
// reply as it was.
TEST_F(SearchFaults, AnErrorStatusOrAnUndecodableReplyKeepsThePreviousReply) {
    auto search = titleSearch("Harbor");
    ASSERT_EQ(run(search), kSearchDecoded);
    std::optional<std::string> before = search->resultXML();
    for (const char* kind : {"http500", "malformed"}) {
        fault(kind);
        EXPECT_EQ(run(search), kSearchUndecodable) << kind;
        EXPECT_EQ(search->resultXML(), before) << kind;
    }
}

// The count says how many requests are answered with a redirect. With 5, the sixth request gets
// the real reply and decodes; with 6, the sixth answer is one more redirect and the search gives
// up.
TEST_F(SearchFaults, RedirectsAreFollowedOnlyWithinTheHostAndAtMostFiveTimes) {
    auto search = titleSearch("Harbor");
    std::string url = *search->makeCoreV2QueryForType(CBQueryType::Search);
    std::string otherHost = url;
    otherHost.replace(otherHost.find("127.0.0.1"), 9, "localhost");
    struct Case {
        std::string location;
        int count;
        int32_t code;
    };
    // The two ways to fail differ: too many redirects end as no connection, while a target on
    // another host or with another scheme ends as an unreadable reply.
    const Case cases[] = {
        {url, 5, kSearchDecoded},
        {url, 6, kSearchNoConnection},  // one redirect too many
        {otherHost, 1, kSearchUndecodable},
        {"file:///etc/passwd", 1, kSearchUndecodable},
        {"ftp://127.0.0.1/core.php", 1, kSearchUndecodable},
    };
    for (const Case& c : cases) {
        // Clears faults left from the row before, so that each row starts with exactly its own
        // number of redirects.
        standin().reset();
        standin().fault(
            {{"pattern", "/core.php"}, {"fault", "redirect"}, {"count", c.count}, {"location", c.location}});
        EXPECT_EQ(run(search), c.code) << c.location << " x" << c.count;
    }
}

// Four failing searches in two runs show when the alert appears: on the first failure of a run,
// not on the second, and not for a search that has asked for quiet.
TEST_F(SearchFaults, ARefusedConnectionIsAlertedOncePerRunAfterTheCallback) {
    platform::UserDefaults::standard().setObject(Value("http://127.0.0.1:1"), "kServiceHostMovieXML");
    EXPECT_EQ(run(titleSearch("Harbor")), kSearchNoConnection);
    // The alert comes last because it is put off to a later turn of the main queue. run() drains
    // the queue after the finish, so the alert is already in the list here.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start:Searching", "connectionFailed", "finish:1", "alert"}));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Internet Connection Error");
    EXPECT_EQ(alerts.alerts[0].buttons.front(), "Check our trouble shooting guide here");

    EXPECT_EQ(run(titleSearch("Harbor")), kSearchNoConnection);
    EXPECT_EQ(alerts.alerts.size(), 1u);  // the same failure again in this run
    CBSearch::beginSearchRun();
    auto quiet = titleSearch("Harbor");
    // A quiet search must not use up the run's one alert: the ordinary search after it still
    // raises the second.
    quiet->setThrowConnectionError(false);
    EXPECT_EQ(run(quiet), kSearchNoConnection);
    EXPECT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(run(titleSearch("Harbor")), kSearchNoConnection);
    EXPECT_EQ(alerts.alerts.size(), 2u);
}

TEST_F(SearchFaults, CancellingBeforeTheReplyEndsWithThreeAndNothingLater) {
    // Alpha's reply is due after 300 ms and Bravo's after 900 ms. Waiting for Bravo therefore
    // leaves some 600 ms in which a late callback for the cancelled Alpha would show up.
    standin().fault({{"pattern", "Alpha"}, {"fault", "delay"}, {"delayMs", 300}});
    standin().fault({{"pattern", "Bravo"}, {"fault", "delay"}, {"delayMs", 900}});
    auto first = titleSearch("Alpha");
    first->setDelegate(delegate);
    first->startSearching();
    first->cancelSearching();
    first->cancelSearching();  // not searching any more: nothing
    auto other = std::make_shared<RecordingDelegate>();
    auto second = titleSearch("Bravo");
    second->setDelegate(other);
    second->startSearching();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !other->codes.empty(); }));
    EXPECT_EQ(other->codes, std::vector<int32_t>{kSearchDecoded});
    // One code, although cancelSearching() was called twice and the reply fell due in the
    // meantime.
    EXPECT_EQ(delegate->codes, std::vector<int32_t>{kSearchCancelled});
    EXPECT_FALSE(first->isSearched());

    // Starting twice sends one request.
    standin().reset();
    auto twice = titleSearch("Harbor");
    twice->setDelegate(delegate);
    twice->startSearching();
    twice->startSearching();
    // The delegate already holds the code of the cancelled search, so the second entry is the
    // finish of this one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->codes.size() == 2; }));
    // The journal was reset just before, so it holds the requests of this search alone.
    EXPECT_EQ(decodedRequests().size(), 1u);
}

// A connection's delegate that records what it hears.
struct ConnectionRecorder : CBURLConnectionDelegate {
    int responses = 0;
    int finishes = 0;
    std::vector<double> progress;
    // What the last finish delivered, complete or not.
    std::vector<uint8_t> data;
    std::optional<platform::net::HttpError> error;
    // Heard for good and bad ends alike; the error is empty when the transfer went well, and bytes
    // can come along with an error.
    void connectionDidFinishLoadingData(CBURLConnection&, const std::vector<uint8_t>& bytes,
                                        const std::optional<platform::net::HttpError>& e) override {
        ++finishes;
        data = bytes;
        error = e;
    }
    void connectionDidUpdateProgress(CBURLConnection&, double fraction) override { progress.push_back(fraction); }
    void connectionDidReceiveResponse(CBURLConnection&, const platform::net::HttpResponse&) override { ++responses; }
};

TEST_F(SearchFaults, ConnectionsReportProgressPartialBytesAndStopQuietly) {
    std::string url = *titleSearch("Harbor")->makeCoreV2QueryForType(CBQueryType::Search);
    // Hands the connection back so that a caller can stop it. The calls that drop the returned
    // pointer still get their finish, so a started connection does not depend on its caller to
    // stay alive.
    auto start = [&](const std::shared_ptr<ConnectionRecorder>& recorder) {
        platform::net::HttpRequest request;
        request.url = url;
        auto connection = CBURLConnection::connectionWithRequest(request, recorder);
        connection->start();
        return connection;
    };
    // With a length: progress up to 1; without: none.
    auto plain = std::make_shared<ConnectionRecorder>();
    start(plain);
    ASSERT_TRUE(testsupport::waitUntil([&] { return plain->finishes == 1; }));
    ASSERT_FALSE(plain->progress.empty());
    EXPECT_DOUBLE_EQ(plain->progress.back(), 1.0);
    fault("nolength");
    auto chunked = std::make_shared<ConnectionRecorder>();
    start(chunked);
    ASSERT_TRUE(testsupport::waitUntil([&] { return chunked->finishes == 1; }));
    // Without a length there is no whole to take a fraction of, so no progress is reported at all,
    // not even a final 1.
    EXPECT_TRUE(chunked->progress.empty());
    EXPECT_FALSE(chunked->error);

    // Closed mid-body: the bytes that came, with the error.
    fault("dropped");
    auto dropped = std::make_shared<ConnectionRecorder>();
    start(dropped);
    ASSERT_TRUE(testsupport::waitUntil([&] { return dropped->finishes == 1; }));
    ASSERT_TRUE(dropped->error);
    EXPECT_EQ(dropped->error->code, platform::net::kHttpErrorConnectionLost);
    // The same request was answered in full for plain, so its size is the measure: a reply of 1001
    // bytes would give 500 here, as the division rounds down.
    EXPECT_EQ(dropped->data.size(), plain->data.size() / 2);

    // Stopped after the first bytes: nothing more is heard, even once the server has given up.
    standin().fault({{"pattern", "/core.php"}, {"fault", "slow"}, {"delayMs", 20}});
    auto slow = std::make_shared<ConnectionRecorder>();
    auto connection = start(slow);
    // Waiting for the response makes sure that stop() falls into a running transfer and not before
    // it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return slow->responses == 1; }));
    connection->stop();
    connection.reset();
    // The delayed request does double duty: it shows that the client still works after a stop, and
    // it gives a stray callback for the stopped connection 300 ms to appear.
    fault("delay", 300);
    auto after = std::make_shared<ConnectionRecorder>();
    start(after);
    ASSERT_TRUE(testsupport::waitUntil([&] { return after->finishes == 1; }));
    // A stop gives no finish, not even one with an error, so code that stops a connection must not
    // wait for one.
    EXPECT_EQ(slow->finishes, 0);
}

TEST_F(SearchFaults, AConnectionStartedAfterAQuietSpellIsAnswered) {
    // With nothing to transfer the client's worker sleeps without a deadline: a new request must wake it.
    platform::net::HttpRequest request;
    request.url = *titleSearch("Harbor")->makeCoreV2QueryForType(CBQueryType::Search);
    // Repeated because the sleep after a finished transfer has to be woken just as the first one
    // does.
    for (int round = 0; round < 3; ++round) {
        // The condition is never true, so this lasts the whole 0.3 s.
        testsupport::waitUntil([] { return false; }, 0.3);  // the worker goes back to sleep
        auto recorder = std::make_shared<ConnectionRecorder>();
        auto connection = CBURLConnection::connectionWithRequest(request, recorder);
        connection->start();
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->finishes == 1; })) << "round " << round;
        EXPECT_FALSE(recorder->error);
        EXPECT_FALSE(recorder->data.empty());
    }
}

TEST_F(SearchFaults, CredentialsNeverTravelInTheClearToAnotherHost) {
    CBSubsystemSeams::shared().accountCredentials = [] { return CBAccountCredentials{"ann", "secret"}; };
    // A documentation address that nothing answers: the request must not even be tried.
    platform::UserDefaults::standard().setObject(Value("http://192.0.2.1"), "kServiceHostMovieXML");
    auto remote = titleSearch("Harbor");
    // The 5 s limit is what tells a refusal from an attempt. A request sent to a silent address
    // would still be waiting for its 30 s time-out, and run() would answer -1 instead of this
    // code.
    EXPECT_EQ(run(remote, 5), kSearchNoConnection);
    // The synchronous run has to hold to the same rule, so it is checked separately.
    auto sync = titleSearch("Harbor")->startSearchingSynchronously();
    EXPECT_EQ(sync.returnCode, kSearchNoConnection);
    // To this machine it goes (the stand-in refuses the account it does not know).
    standin().pointHostsHere();
    auto local = titleSearch("Harbor");
    // The refusal of the account is itself a readable reply, so the search counts as decoded and
    // the service's own code is read from the text afterwards.
    EXPECT_EQ(run(local), kSearchDecoded);
    EXPECT_EQ(CBSearch::codeFromCoreV2Response(*local->resultXML()), 104);
}

// The first two checks would also pass on an empty log. The last two make sure that the request
// was logged, with its password element present but emptied.
TEST_F(SearchFaults, TheDebugLogHoldsNoPasswordDigestNorQuery) {
    CBSubsystemSeams::shared().accountCredentials = [] { return CBAccountCredentials{"standin", "standin"}; };
    // The capture has to be in place before the search runs, as its text is read afterwards.
    testsupport::DebugLogCapture log;
    auto search = titleSearch("Harbor");
    std::string url = *search->makeCoreV2QueryForType(CBQueryType::Search);
    ASSERT_EQ(run(search), kSearchDecoded);
    std::string text = log.text();
    EXPECT_EQ(text.find(platform::Digest::MD5DigestHex("standin")), std::string::npos);
    // The 3 skips "?q=" itself. Forty characters of the encoded query are enough to recognise it
    // in the log.
    EXPECT_EQ(text.find(url.substr(url.find("?q=") + 3, 40)), std::string::npos);
    EXPECT_NE(text.find("<password></password>"), std::string::npos);
    EXPECT_NE(text.find(" characters)"), std::string::npos);
}

TEST_F(SearchFaults, SynchronousRunsAnswerTheirCodeWithoutAlertOrDelegate) {
    auto search = CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"barcode", Value("400000010010")}});
    // The delegate is set so that its silence means something: the list of events must still be
    // empty at the end.
    search->setDelegate(delegate);
    CBSearchOutcome outcome = search->startSearchingSynchronously();
    EXPECT_EQ(outcome.returnCode, kSearchDecoded);
    EXPECT_EQ(outcome.object, search);
    EXPECT_TRUE(search->isExactMatch());
    fault("http500");
    EXPECT_EQ(search->startSearchingSynchronously().returnCode, kSearchUndecodable);
    // The 30 s time-out becomes 1 s, well under the 5000 ms the fault waits. TearDown() sets the
    // scale back.
    platform::net::HttpClient::setTimeoutScale(1.0 / 30);
    fault("timeout", 5000);
    EXPECT_EQ(search->startSearchingSynchronously().returnCode, kSearchTimedOut);
    platform::UserDefaults::standard().setObject(Value("http://127.0.0.1:1"), "kServiceHostMovieXML");
    EXPECT_EQ(search->startSearchingSynchronously().returnCode, kSearchNoConnection);
    // Works off what is still queued, so that a callback or an alert put off to a later turn would
    // be seen by the checks below.
    testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 1);
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_TRUE(alerts.alerts.empty());
}

// A 400 MiB reply, a cover or the suggestions: each download stops at its caller's bound and fails, in a child
// that could not hold the whole reply.
TEST_F(SearchFaults, AHugeReplyIsCutOffAtItsBoundWithoutBeingHeld) {
    // Installing comes before asking for the shared downloader, which is there while the services
    // are installed and gone after uninstall().
    CBOnlineServices::install();
    // Half of the 400 MiB reply: a download that collected everything before looking at the size
    // would run out of memory in the child.
    const size_t limit = size_t{200} * 1024 * 1024;
    fault("huge");
    auto search = titleSearch("Harbor");
    EXPECT_TRUE(testsupport::runWithMemoryLimit(limit, [&] {
        const auto code = search->startSearchingSynchronously().returnCode;
        // The parent gets just true or false back from the child, so the code is printed there, or
        // a failure would not say what happened.
        if (code != kSearchUndecodable) std::fprintf(stderr, "the huge reply ended with code %d\n", int(code));
        return code == kSearchUndecodable;
    }));
    standin().fault({{"pattern", "/covers/"}, {"fault", "huge"}});
    auto downloader = CBCoverDownloader::shared();
    ASSERT_TRUE(downloader);
    EXPECT_TRUE(testsupport::runWithMemoryLimit(
        limit, [&] { return !downloader->fetch(standin().baseURL() + "/covers/1001-1f.jpg", kCoverDownloadTimeout); }));
    // A reply under the bound still arrives whole.
    standin().reset();
    standin().fault({{"pattern", "/covers/"}, {"fault", "huge"}, {"bytes", 1024 * 1024}});
    auto bytes = downloader->fetch(standin().baseURL() + "/covers/1001-1f.jpg", kCoverDownloadTimeout);
    ASSERT_TRUE(bytes);
    // The exact size shows that the bound does not trim a reply that fits.
    EXPECT_EQ(bytes->size(), 1024u * 1024);
    CBOnlineServices::uninstall();
}

// A reply of a few megabytes that expands thirtyfold, past the text a search reply may hold, is refused as
// unreadable while it expands, in a child that could not hold the whole text; one under the ceiling decodes.
TEST_F(SearchFaults, AReplyExpandingPastItsCeilingIsRefusedWithoutBeingHeld) {
    // Sizes are those of the expanded text. 200 MiB at thirtyfold is under 7 MiB on the wire, so a
    // check of the received size alone would let it pass; the child's limit of 160 MiB makes
    // holding the whole text fail.
    const int64_t mebibyte = 1024 * 1024;
    standin().fault({{"pattern", "/core.php"}, {"fault", "inflates"}, {"bytes", 200 * mebibyte}});
    auto search = titleSearch("Harbor");
    EXPECT_TRUE(testsupport::runWithMemoryLimit(size_t{160} * 1024 * 1024, [&] {
        const auto code = search->startSearchingSynchronously().returnCode;
        if (code != kSearchUndecodable) std::fprintf(stderr, "the expanding reply ended with code %d\n", int(code));
        return code == kSearchUndecodable;
    }));
    standin().fault({{"pattern", "/core.php"}, {"fault", "inflates"}, {"bytes", 32 * mebibyte}});
    EXPECT_EQ(search->startSearchingSynchronously().returnCode, kSearchDecoded);
    ASSERT_TRUE(search->resultXML());
    // 32 times 1048576 is 33554432 characters, all of them kept. The test places the ceiling
    // somewhere from 32 MiB up to below 200 MiB and does not fix its exact value.
    EXPECT_EQ(search->resultXML()->size(), size_t(32 * mebibyte));
}

// fetch() answers a failure with no value and not with an empty list, whether the cause is an
// error status, a scheme other than HTTP or a cover that does not exist.
TEST_F(SearchFaults, CoversComeOnlyFromGoodRepliesOverHttp) {
    CBOnlineServices::install();
    auto downloader = CBCoverDownloader::shared();
    ASSERT_TRUE(downloader);
    std::string cover = standin().baseURL() + "/covers/1001-1f.jpg";
    auto bytes = downloader->fetch(cover, kCoverDownloadTimeout);
    ASSERT_TRUE(bytes);
    EXPECT_EQ((*bytes)[0], 0xFF);  // a JPEG
    standin().fault({{"pattern", "/covers/"}, {"fault", "http500"}});
    EXPECT_FALSE(downloader->fetch(cover, kCoverDownloadTimeout));
    EXPECT_FALSE(downloader->fetch("file:///etc/hostname", kCoverDownloadTimeout));
    EXPECT_FALSE(downloader->fetch(standin().baseURL() + "/covers/none.jpg", kCoverDownloadTimeout));
    auto quick = CBModelEnvironment::quickSearchImageDownloader();
    ASSERT_TRUE(quick);
    EXPECT_TRUE(quick(standin().baseURL() + "/covers/1006-1f.png"));

    // The model's searches are movie searches now.
    CBSearchRequest request;
    request.queryType = CBQueryType::Update;
    request.kwoMovieID = "1001";
    // makeSearch() answers a general search. The cast shows that install() made it a movie search,
    // and the id that the request's fields were carried over.
    auto made = std::dynamic_pointer_cast<CBSearchMovie>(CBModelEnvironment::makeSearch(request));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->kwoMovieID(), "1001");
    CBOnlineServices::uninstall();
    // Uninstalling takes the shared downloader away, so code that asks for it must be ready for
    // null.
    EXPECT_FALSE(CBCoverDownloader::shared());
}

// Three downloads run side by side: one name twice and one that does not exist. The answers may
// come in any order, so they are collected first and compared after sorting.
TEST_F(SearchFaults, DownloadsAreSavedUnderTheirOwnNameWithoutReplacingFiles) {
    testsupport::TemporaryFolder folder("trovex-covers");
    std::vector<std::optional<std::string>> paths;
    std::vector<bool> failed;
    auto fetch = [&](const std::string& name) {
        platform::net::HttpRequest request;
        request.url = standin().baseURL() + "/covers/" + name;
        auto download = CBURLDownload::downloadWithRequest(
            request, folder.path(), [&](CBURLDownload& d, std::optional<std::string> path, const auto& error) {
                // Meta data set on the download by its caller comes back in the callback, for the
                // failed download too, which is how a caller can tell which one has ended.
                EXPECT_EQ(d.metaData().at("coverType").integerValue(), 1);
                paths.push_back(path);
                failed.push_back(error.has_value());
            });
        // Set before start(), so that it is in place whenever the callback comes.
        download->metaData()["coverType"] = Value(1);
        download->start();
    };
    fetch("1005-1f.JPG");
    fetch("1005-1f.JPG");
    fetch("none.jpg");
    ASSERT_TRUE(testsupport::waitUntil([&] { return paths.size() == 3; }));
    // An empty optional sorts before any string, and a space sorts before a full stop. The order
    // is therefore the failure, then "1005-1f 2.JPG", then "1005-1f.JPG", whichever download ended
    // first.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths[0], std::nullopt);
    // The second file of a name gets its number before the extension, so the file type stays
    // readable and the first file is kept.
    EXPECT_EQ(paths[1], folder.file("1005-1f 2.JPG"));
    EXPECT_EQ(paths[2], folder.file("1005-1f.JPG"));
    // One error for three downloads, matching the one missing path.
    EXPECT_EQ(std::count(failed.begin(), failed.end(), true), 1);
}

}  // namespace
}  // namespace trovex::onlinetest
