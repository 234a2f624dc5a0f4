#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/model/EscapedStrings.h"
#include "core/sync/SyncTestSupport.h"
#include "platform/net/HttpClient.h"
#include "support/DebugLogCapture.h"
#include "support/MemoryLimitedChild.h"
#include "support/StandinServer.h"

namespace trovex {
namespace {

using synctest::EventLog;

const std::vector<uint8_t> kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 'c', 'o', 'v', 'e', 'r'};

// One client of the account: a database in memory with its own engine and its stored update count.
struct Client {
    EventLog log;
    synctest::RecordingDataDelegate data{log};
    synctest::RecordingProgressDelegate progress{log};
    KWOSyncService engine;
    int64_t lastUpdateCount = -1;

    Client() {
        engine.setDataDelegate(&data);
        engine.addProgressDelegate(&progress);
        data.uploadCovers = true;
    }

    // Runs once; answers the outcome event, and keeps the count reached when the run succeeded.
    std::string sync(const std::string& url) {
        size_t before = log.events().size();
        EXPECT_TRUE(synctest::runToEnd(engine, synctest::testParameters(url, lastUpdateCount)));
        std::vector<std::string> events = log.events();
        std::string outcome;
        for (size_t i = before; i < events.size(); ++i)
            if (events[i] == "didSync" || events[i] == "didCancel" || events[i].rfind("error:", 0) == 0)
                outcome = events[i];
        if (outcome == "didSync") lastUpdateCount = engine.updateCount();
        return outcome;
    }
};

class SyncStandinTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(standin.isRunning()); }
    testsupport::StandinServer standin;
};

TEST_F(SyncStandinTest, TwoClientsKeepOneCollectionThroughTheService) {
    Client first;
    for (int i = 0; i < 300; ++i) {
        std::string guid = "hash" + std::to_string(1000 + i);
        auto item = first.data.addItem(guid, true, "Movie &amp; number " + std::to_string(i));
        if (i % 3 == 0) {
            item->coverPath = "/covers/" + guid + ".jpg";
            item->coverData = kJpeg;
        }
    }
    EXPECT_EQ(first.sync(standin.syncURL()), "didSync");
    EXPECT_TRUE(first.data.getDirtyGUIDs().empty());

    nlohmann::json state = standin.syncState();
    ASSERT_EQ(state["items"].size(), 300u);
    int covers = 0;
    for (const auto& item : state["items"]) covers += item["frontCoverBytes"].get<int>() > 0;
    EXPECT_EQ(covers, 100);

    Client second;
    EXPECT_EQ(second.sync(standin.syncURL()), "didSync");
    ASSERT_EQ(second.data.items.size(), 300u);
    for (const auto& [guid, item] : first.data.items) {
        ASSERT_EQ(second.data.items.count(guid), 1u) << guid;
        const std::string& sent = item->xml;
        // The item arrives as sent, with the service's usn and deleted flag in front.
        std::string inner = sent.substr(7, sent.size() - 15);
        EXPECT_NE(second.data.items[guid]->xml.find(inner), std::string::npos) << guid;
    }
    EXPECT_EQ(second.lastUpdateCount, first.lastUpdateCount);

    // A deletion and a change on the second client reach the first.
    second.data.items.erase("hash1000");
    second.data.deleted = {"hash1000"};
    second.data.addItem("hash1001", true, "Renamed");
    EXPECT_EQ(second.sync(standin.syncURL()), "didSync");
    EXPECT_EQ(first.sync(standin.syncURL()), "didSync");
    EXPECT_EQ(first.data.items.count("hash1000"), 0u);
    EXPECT_NE(first.data.items["hash1001"]->xml.find("<title>Renamed</title>"), std::string::npos);
    EXPECT_EQ(first.data.items.size(), 299u);
}

TEST_F(SyncStandinTest, EachFaultGivesItsErrorAndTheNextRunSucceeds) {
    struct Case {
        std::string name;
        nlohmann::json fault;
        std::string outcome;  // the start of the outcome event
    };
    const std::vector<Case> cases = {
        {"html error page",
         {{"pattern", "getsyncstate"}, {"fault", "html"}},
         "error:1:KWO Cloud sent a reply that could not be read: 502 Bad Gateway"},
        {"undecodable body",
         {{"pattern", "getsyncstate"}, {"fault", "malformed"}},
         "error:1:KWO Cloud sent a reply that could not be read: %%% this is no reply of the service %%%"},
        {"service gone mid-reply",
         {{"pattern", "getsyncchunk"}, {"fault", "dropped"}},
         std::string("error:1:") + kKWOSyncUnreachableMessage},
        {"no response block", {{"pattern", "getsyncstate"}, {"fault", "noresponse"}}, "error:1:Invalid XML received"},
        {"invalid XML", {{"pattern", "getsyncstate"}, {"fault", "error"}, {"code", 101}}, "error:101:"},
        {"invalid action", {{"pattern", "<action>update"}, {"fault", "error"}, {"code", 102}}, "error:102:"},
        {"login failed", {{"pattern", "getsyncstate"}, {"fault", "error"}, {"code", 103}}, "error:103:"},
        {"chunk that does not advance",
         {{"pattern", "getsyncchunk"}, {"fault", "stuckchunk"}},
         "error:1:The cloud service sent no changes"},
        {"slow reply past the time-out",
         {{"pattern", "getsyncstate"}, {"fault", "timeout"}, {"delayMs", 4000}},
         std::string("error:1:") + kKWOSyncUnreachableMessage},
        {"server error with the body of an answer",
         {{"pattern", "getsyncstate"}, {"fault", "http500"}},
         std::string("error:1:") + kKWOSyncServerErrorMessage + "500"},
        {"upload refused with the body of an answer",
         {{"pattern", "<action>update"}, {"fault", "http500"}},
         std::string("error:1:") + kKWOSyncServerErrorMessage + "500"},
        {"update count 0", {{"pattern", "getsyncstate"}, {"fault", "zeroupdatecount"}}, "didSync"},
        {"concurrent change during the upload", {{"pattern", "<action>update"}, {"fault", "concurrent"}}, "didSync"},
        // Another computer's upload of the same item, made from the copy before, lands just before this one's: the
        // cloud keeps one of them whole, and the run does not end as done without naming the item.
        {"the same item sent from elsewhere just before",
         {{"pattern", "<action>update"}, {"fault", "clash"}},
         std::string("error:11:") + kKWOSyncReplacedElsewhereMessage + "mine"},
    };
    // The time-out is 10 s; a tenth of it keeps the slow case short.
    platform::net::HttpClient::setTimeoutScale(0.1);
    Client client;
    int n = 0;
    for (const Case& c : cases) {
        // Something to download and something to upload each time.
        Client other;
        other.data.addItem("other" + std::to_string(n), true);
        ASSERT_EQ(other.sync(standin.syncURL()), "didSync") << c.name;
        client.data.addItem("mine" + std::to_string(n++), true);
        standin.fault(c.fault);
        EXPECT_EQ(client.sync(standin.syncURL()).rfind(c.outcome, 0), 0u)
            << c.name << ": " << client.log.events().back();
        EXPECT_EQ(client.sync(standin.syncURL()), "didSync") << c.name;
        EXPECT_TRUE(client.data.getDirtyGUIDs().empty()) << c.name;
    }
    platform::net::HttpClient::setTimeoutScale(1);
    // Every change of the others and the concurrent one arrived.
    EXPECT_EQ(standin.syncState()["items"].size(), client.data.items.size());
}

// Another computer's change that reaches the cloud between this computer's download and its removals moves the
// count past what the removals alone make: the run fetches it before it ends, and so does every later run.
TEST_F(SyncStandinTest, AChangeThatLandsBeforeTheRemovalsIsFetchedInTheSameRun) {
    Client client;
    for (const char* guid : {"kept", "removed1", "removed2"}) client.data.addItem(guid, true);
    ASSERT_EQ(client.sync(standin.syncURL()), "didSync");
    for (const char* guid : {"removed1", "removed2"}) {
        client.data.items.erase(guid);
        client.data.deleted.push_back(guid);
    }
    standin.fault({{"pattern", "<action>delete"}, {"fault", "concurrent"}});
    ASSERT_EQ(client.sync(standin.syncURL()), "didSync");
    EXPECT_EQ(client.data.items.count("concurrent-1"), 1u) << "the other computer's change did not come down";
    EXPECT_EQ(client.sync(standin.syncURL()), "didSync");
    const nlohmann::json state = standin.syncState();
    std::set<std::string> cloud;
    for (const auto& item : state["items"])
        if (!item["deleted"].get<bool>()) cloud.insert(item["hash"].get<std::string>());
    std::set<std::string> here;
    for (const auto& [guid, item] : client.data.items) here.insert(guid);
    EXPECT_EQ(here, cloud);
}

// A reply of junk as large as a reply may be: the person is shown a short readable part, and no copy of the
// rest reaches the log.
TEST_F(SyncStandinTest, AHugeJunkReplyGivesAShortMessage) {
    testsupport::DebugLogCapture debugLog;
    Client client;
    std::string syncLog;
    client.engine.setLogSink([&syncLog](std::string_view line) { syncLog += line; });
    client.data.addItem("mine", true);
    const int64_t bound = static_cast<int64_t>(KWOSyncService::kMaxReplyBytes);
    standin.fault({{"pattern", "getsyncstate"}, {"fault", "huge"}, {"bytes", bound}});
    std::string outcome = client.sync(standin.syncURL());
    const std::string expected = std::string("error:1:") + kKWOSyncUnreadableReplyMessage + "AAAA";
    EXPECT_EQ(outcome.rfind(expected, 0), 0u) << outcome.substr(0, 200);
    EXPECT_LE(outcome.size(), expected.size() + kKWOSyncReadableReplyBytes);
    EXPECT_EQ(outcome.substr(outcome.size() - 3), "…");
    EXPECT_LT(syncLog.size(), 16u * 1024);
    EXPECT_LT(debugLog.text().size(), 16u * 1024);
    EXPECT_EQ(client.sync(standin.syncURL()), "didSync");

    // The service going away mid-reply is said in the program's words; the transfer's own text is for developers.
    standin.fault({{"pattern", "getsyncstate"}, {"fault", "dropped"}});
    EXPECT_EQ(client.sync(standin.syncURL()), std::string("error:1:") + kKWOSyncUnreachableMessage);
    EXPECT_NE(debugLog.text().find("Sync transfer failed: "), std::string::npos);
}

// A reply that expands thirtyfold past the text a sync reply may hold is told as unreadable, in a child that
// could not hold the whole text, and the next run succeeds. A sync reply may hold more than a search reply: one
// just past a search reply's ceiling still decodes.
TEST_F(SyncStandinTest, AReplyExpandingPastItsCeilingIsUnreadable) {
    const int64_t mebibyte = 1024 * 1024;
    Client client;
    client.data.addItem("mine", true);
    standin.fault({{"pattern", "getsyncstate"}, {"fault", "inflates"}, {"bytes", 257 * mebibyte}});
    EXPECT_TRUE(testsupport::runWithMemoryLimit(size_t{200} * 1024 * 1024, [&] {
        const std::string outcome = client.sync(standin.syncURL());
        const std::string expected = std::string("error:1:") + kKWOSyncUnreadableReplyMessage;
        if (outcome.rfind(expected, 0) == 0) return true;
        std::fprintf(stderr, "the expanding reply ended with %s\n", outcome.substr(0, 200).c_str());
        return false;
    }));
    standin.reset();
    EXPECT_EQ(client.sync(standin.syncURL()), "didSync");

    standin.fault({{"pattern", "/sync/movies"}, {"fault", "inflates"}, {"bytes", 65 * mebibyte}});
    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = standin.syncURL();
    const platform::net::HttpResult reply = platform::net::HttpClient::sendSynchronously(request);
    ASSERT_FALSE(reply.error);
    const std::optional<std::string> text = KWOSyncService::unMangleString(
        std::string_view(reinterpret_cast<const char*>(reply.body.data()), reply.body.size()));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), size_t(65 * mebibyte));
}

TEST_F(SyncStandinTest, DeletionsWaitWhileTheServiceAsksForNoneAndCoversTakeAnyCase) {
    Client client;
    auto item = client.data.addItem("A", true);
    item->coverPath = "/covers/A.PNG";
    item->coverData = std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    client.data.addItem("B", true);
    ASSERT_EQ(client.sync(standin.syncURL()), "didSync");
    EXPECT_EQ(client.log.only({"didUploadCover"}), (std::vector<std::string>{"didUploadCover:A"}));

    client.data.deleted = {"B"};
    standin.fault({{"pattern", "getsyncstate"}, {"fault", "zerosizedeletes"}});
    EXPECT_EQ(client.sync(standin.syncURL()), "didSync");
    EXPECT_EQ(client.data.deleted, std::vector<std::string>{"B"});
    EXPECT_EQ(client.sync(standin.syncURL()), "didSync");
    EXPECT_TRUE(client.data.deleted.empty());
    // Held in a variable: the loop would otherwise walk a temporary already destroyed.
    const auto state = standin.syncState();
    for (const auto& entry : state["items"])
        if (entry["hash"] == "B") {
            EXPECT_TRUE(entry["deleted"].get<bool>());
        }
}

// A cover upload answered with an error status is no cover received, whatever its body says: the item is told of the
// failure, and the next run sends the cover again.
TEST_F(SyncStandinTest, ACoverUploadAnsweredWithAnErrorStatusIsNotCountedAsSent) {
    Client client;
    auto item = client.data.addItem("A", true);
    item->coverPath = "/covers/A.jpg";
    item->coverData = kJpeg;
    standin.fault({{"pattern", "<action>uploadcover"}, {"fault", "http500"}});
    ASSERT_EQ(client.sync(standin.syncURL()), "didSync");
    EXPECT_EQ(client.log.only({"didUploadCover", "coverFailed"}),
              (std::vector<std::string>{std::string("coverFailed:A:") + kKWOSyncServerErrorMessage + "500"}));
}

// Keys holding "&", markup or text that looks escaped name their own items, and only them, in the deletes and cover
// uploads as in the updates.
TEST_F(SyncStandinTest, KeysThatHoldMarkupNameTheirOwnItemsInDeletesAndCoverUploads) {
    Client client;
    const std::vector<std::string> odd = {"a&b", "x</hash><hash>y", "R&amp;D"};
    for (const char* guid : {"x", "y"}) client.data.addItem(guid, true);
    for (const std::string& guid : odd) {
        auto item = client.data.addItem(guid, true);
        // As the item's own text writes its key.
        item->xml =
            "<movie><hash>" + EscapedStrings::exactlyEscapedXMLString(guid) + "</hash><title>Odd</title></movie>";
        item->coverPath = "/covers/odd.jpg";
        item->coverData = kJpeg;
    }
    ASSERT_EQ(client.sync(standin.syncURL()), "didSync");
    auto stateOf = [&] {
        std::map<std::string, std::pair<bool, int>> items;  // key: deleted, front cover's bytes
        const auto state = standin.syncState();
        for (const auto& entry : state["items"])
            items[entry["hash"].get<std::string>()] = {entry["deleted"].get<bool>(),
                                                       entry["frontCoverBytes"].get<int>()};
        return items;
    };
    std::map<std::string, std::pair<bool, int>> uploaded = stateOf();
    ASSERT_EQ(uploaded.size(), 5u);
    for (const std::string& guid : odd) EXPECT_EQ(uploaded[guid], std::make_pair(false, int(kJpeg.size()))) << guid;

    for (const std::string& guid : odd) client.data.items.erase(guid);
    client.data.deleted = odd;
    EXPECT_EQ(client.sync(standin.syncURL()), "didSync");
    EXPECT_TRUE(client.data.deleted.empty());
    std::map<std::string, std::pair<bool, int>> after = stateOf();
    EXPECT_EQ(after.size(), 5u);
    for (const std::string& guid : odd) EXPECT_TRUE(after[guid].first) << guid;
    for (const char* guid : {"x", "y"}) EXPECT_FALSE(after[guid].first) << guid;
}

TEST_F(SyncStandinTest, ServerCoversComeOnlyFromTheSyncHostOrHttpsAndWithinTheBound) {
    Client client;
    auto item = client.data.addItem("A", true);
    item->coverPath = "/covers/A.jpg";
    item->coverData = kJpeg;
    ASSERT_EQ(client.sync(standin.syncURL()), "didSync");
    KWOSyncParameters p = synctest::testParameters(standin.syncURL());
    std::string cover = standin.baseURL() + "/sync/covers/A/front";
    EXPECT_EQ(KWOSyncService::fetchServerCover(cover, p), kJpeg);

    struct Case {
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {cover, true},
        {"https://covers.example/a.jpg", true},
        {"http://covers.example/a.jpg", false},
        {"http://127.0.0.1:1/sync/covers/A/front", false},  // another port of this machine
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/a.jpg", false},
    };
    for (const Case& c : cases) EXPECT_EQ(KWOSyncService::isAllowedCoverURL(c.url, p.syncURL), c.allowed) << c.url;

    // A reply past the caller's bound ends the transfer as an error.
    platform::net::HttpRequest request;
    request.url = cover;
    request.maxBodyBytes = 4;
    platform::net::HttpResult result = platform::net::HttpClient::sendSynchronously(request);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, platform::net::kHttpErrorResponseTooLarge);
    request.maxBodyBytes = kJpeg.size();
    EXPECT_FALSE(platform::net::HttpClient::sendSynchronously(request).error);
}

TEST(SyncTransport, CredentialsTravelOnlyOverHttpsOrToThisMachine) {
    std::optional<KWOSyncResponse> response;
    KWOSyncService::getSyncStateForParameters(synctest::testParameters("http://sync.example/sync/movies"), true,
                                              [&](std::optional<KWOSyncStateData> state, const KWOSyncResponse& r) {
                                                  EXPECT_FALSE(state);
                                                  response = r;
                                              });
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->isError);
    EXPECT_EQ(response->responseCode, 1);
    EXPECT_NE(response->responseMessage.find("https"), std::string::npos);
}

TEST_F(SyncStandinTest, AClearedCollectionIsReportedWithItsClearCount) {
    Client client;
    client.data.addItem("A", true);
    ASSERT_EQ(client.sync(standin.syncURL()), "didSync");
    standin.syncControl("clear");
    std::optional<KWOSyncStateData> state;
    KWOSyncService::getSyncStateForParameters(
        synctest::testParameters(standin.syncURL(), 0), true,
        [&](std::optional<KWOSyncStateData> s, const KWOSyncResponse&) { state = s; });
    ASSERT_TRUE(state);
    EXPECT_EQ(state->clearCount, 1);
    EXPECT_EQ(state->total, 0);
    standin.syncControl("clearcount");
    KWOSyncService::getFastSyncStateForParameters(synctest::testParameters(standin.syncURL(), 0), true,
                                                  [&](std::optional<KWOFastSyncStateData> s, const KWOSyncResponse&) {
                                                      ASSERT_TRUE(s);
                                                      EXPECT_EQ(s->clearCount, 2);
                                                      EXPECT_EQ(s->autoSyncTime, 300);
                                                  });
}

}  // namespace
}  // namespace trovex
