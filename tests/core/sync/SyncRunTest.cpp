/*
 * Runs the sync engine from start to end against a cloud held in memory, then checks the requests
 * sent, the events raised and the counts reached. A request goes through the fake transport to
 * FakeCloud::answer, which reads the decoded XML, changes the cloud's state and builds the reply.
 * The transport and the recording delegates write to one EventLog, so the order of events can be
 * compared as one list of strings. A test fills the cloud and the local items first, runs the
 * engine, and then filters the log by prefix.
 */
#include <gtest/gtest.h>

#include "core/sync/SyncTestSupport.h"
#include "platform/Digest.h"

namespace trovex {
namespace {

using synctest::EventLog;
using synctest::FakeSyncTransport;

// The cloud collection, played in the test: items by update count, and what the next replies should do.
struct FakeCloud {
    // A deleted item stays in the list with its flag set, so that a download can still report the
    // deletion.
    struct Item {
        std::string guid;
        int64_t usn;
        bool deleted;
    };
    // Must stay in ascending order of usn: getsyncchunk takes items from the front and reports the
    // usn of the last one taken as the chunk's high mark.
    std::vector<Item> items;
    // Tests that fill items by hand set this to the highest usn among them; afterwards answer()
    // raises it with each accepted change.
    int64_t updateCount = 0;
    // The two limits are only announced, in the getsyncstate reply. A test that lowers one checks
    // that the engine splits its requests to fit.
    int64_t sizeChunk = 100;
    int64_t sizeDeletes = 50;
    // Used up by the next update request, unlike the flags below, which hold until the cloud is
    // replaced.
    bool concurrentOnNextUpdate = false;
    bool coverNeeded = false;
    bool stuckChunk = false;
    std::string stateError;  // a reply for getsyncstate, instead of the state
    std::string coverReply;  // a raw reply for uploadcover, instead of the acknowledgement

    // Reads updateCount at the time of the call, so a handler has to raise the count before it
    // builds its reply.
    std::string meta(const std::string& extra) const {
        return "<meta><user><id>1</id><name>standin</name></user><updatecount>" + std::to_string(updateCount) +
               "</updatecount><clearcount>0</clearcount>" + extra + "</meta>";
    }

    // Sets raw only when it returns coverReply; all other replies, stateError included, leave it
    // as the caller passed it.
    std::string answer(const FakeSyncTransport::Request& r, bool& raw) {
        auto parsed = platform::xml::XmlDocument::parse(r.decoded);
        auto number = [&](const char* path) {
            return std::stoll(parsed.document->xpathString(std::string("string(") + path + ")").value_or("0"));
        };
        if (r.action == "getsyncstate") {
            if (!stateError.empty()) return stateError;
            int64_t after = number("/vantoria/data/afterusn");
            int64_t updates = 0, deletes = 0;
            // Counts what the client has not seen yet. With A at 1, B at 2 and a deleted C at 3,
            // afterusn 0 gives 2 updates and 1 delete, and afterusn 2 gives 0 and 1.
            for (const Item& i : items)
                if (i.usn > after) ++(i.deleted ? deletes : updates);
            return synctest::replyDocument(meta("<sizechunk>" + std::to_string(sizeChunk) +
                                                "</sizechunk><sizedeletes>" + std::to_string(sizeDeletes) +
                                                "</sizedeletes><updates>" + std::to_string(updates) +
                                                "</updates><deletes>" + std::to_string(deletes) + "</deletes>"));
        }
        if (r.action == "getsyncchunk") {
            int64_t after = number("/vantoria/data/afterusn");
            int64_t max = number("/vantoria/data/max");
            std::string list;
            // Starts at the client's own count, so a chunk without items reports no advance.
            int64_t high = after;
            for (const Item& i : items) {
                // The order of the two tests matters: max goes down only for items newer than
                // afterusn, so older ones take no room in the chunk. With usns 1, 2, 3 and max 2,
                // afterusn 0 yields 1 and 2 with high mark 2, and afterusn 2 yields 3.
                if (i.usn <= after || max-- <= 0) continue;
                list += "<movie><hash>" + i.guid + "</hash><usn>" + std::to_string(i.usn) + "</usn><deleted>" +
                        (i.deleted ? "1" : "0") + "</deleted><title>" + i.guid + "</title></movie>";
                high = i.usn;
            }
            // The items are still sent; only the high mark stays where the client already was.
            if (stuckChunk) high = after;
            return synctest::replyDocument(meta("<chunkhighusn>" + std::to_string(high) + "</chunkhighusn>") +
                                           "<data><movieinfo><movielist>" + list + "</movielist></movieinfo></data>");
        }
        if (r.action == "update") {
            // The other client's item takes the number this update would have had. From count 10,
            // OTHER gets 11 and the sent item 12, which is how the engine can notice the change.
            if (concurrentOnNextUpdate) items.push_back({"OTHER", ++updateCount, false});
            concurrentOnNextUpdate = false;
            std::string guid = parsed.document->xpathString("string(//updates//hash)").value_or("");
            // Dropping the old entry before adding the new one keeps one entry per key and leaves
            // the list in ascending usn order.
            std::erase_if(items, [&](const Item& i) { return i.guid == guid; });
            items.push_back({guid, ++updateCount, false});
            return synctest::replyDocument(meta("") + "<data><movieinfo><movielist><movie><coverfrontneeded>" +
                                           (coverNeeded ? "1" : "0") +
                                           "</coverfrontneeded></movie></movielist></movieinfo></data>");
        }
        if (r.action == "delete") {
            // Each key named takes one number, so a request with two keys moves the count by 2.
            // The items list is left as it is.
            updateCount += static_cast<int64_t>(parsed.document->xpath("//hash").size());
            return synctest::replyDocument(meta(""));
        }
        if (r.action == "uploadcover") {
            if (!coverReply.empty()) {
                raw = true;
                return coverReply;
            }
            // An accepted cover takes a number of its own, while a coverReply returns above and
            // leaves the count unchanged.
            ++updateCount;
            return synctest::replyDocument(meta(""));
        }
        return synctest::replyDocument("", true, 102, "Invalid action");
    }
};

class SyncRunTest : public ::testing::Test {
protected:
    // The lambda reads the cloud member at each request, so a test may change or even reassign
    // cloud after the fixture is built.
    SyncRunTest() {
        transport_ = std::make_shared<FakeSyncTransport>(
            log, [this](const FakeSyncTransport::Request& r, bool& raw) { return cloud.answer(r, raw); });
        platform::net::HttpClient::setShared(transport_);
        engine.setDataDelegate(&data);
        engine.addProgressDelegate(&progress);
    }
    // Runs before the members are destroyed, so the shared client lets go of a transport whose
    // lambda points into this fixture.
    ~SyncRunTest() override { platform::net::HttpClient::setShared(nullptr); }

    // True means that the run came to an end, not that it succeeded: runs that end in an error
    // return true as well. The outcome has to be read from the log.
    bool run(int64_t lastUpdateCount) {
        return synctest::runToEnd(engine, synctest::testParameters("http://127.0.0.1:9/sync/movies", lastUpdateCount));
    }
    // Covers the whole life of the fixture, so a test with several runs compares sizes from before
    // and after.
    std::vector<std::string> requests() const { return log.only({"request:"}); }
    std::vector<std::string> outcome() const { return log.only({"didSync", "didCancel", "error:"}); }

    // The order of the members matters: the delegates take log when they are built, and the
    // engine, declared last, is destroyed first, while the delegates it was given still exist.
    EventLog log;
    FakeCloud cloud;
    synctest::RecordingDataDelegate data{log};
    synctest::RecordingProgressDelegate progress{log};
    std::shared_ptr<FakeSyncTransport> transport_;
    KWOSyncService engine;
};

// Three items with a chunk size of 2 need two chunk requests. B is known here and is updated, A is
// new and is added. No local item is dirty, so the run ends without asking for the state again.
TEST_F(SyncRunTest, DownloadOnlyAppliesEachCloudChangeInOrder) {
    data.addItem("B", false);
    data.addItem("C", false);
    cloud.items = {{"A", 1, false}, {"B", 2, false}, {"C", 3, true}};
    cloud.updateCount = 3;
    cloud.sizeChunk = 2;
    ASSERT_TRUE(run(0));
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"request:getsyncstate", "request:getsyncchunk", "request:getsyncchunk"}));
    EXPECT_EQ(log.only({"add:", "update:", "delete:", "conflict:", "did", "willSync"}),
              (std::vector<std::string>{"willSync", "add:A", "didAddLocally:A", "update:B", "didUpdateLocally:B",
                                        "delete:C", "didDeleteLocally:C", "didSync"}));
    EXPECT_EQ(engine.updateCount(), 3);
    EXPECT_EQ(engine.numLocalChangesProcessed(), 3);
    EXPECT_EQ(data.items.count("A"), 1u);
    EXPECT_EQ(data.items.count("C"), 0u);
    EXPECT_EQ(data.callsOffMain.load(), 0);
}

// The refused item must not hold back the count: it still reaches 3, past the refused item's 2.
TEST_F(SyncRunTest, AnItemWithoutAClearKeyIsRefusedAndTheItemsAfterItStillArrive) {
    cloud.items = {{"A", 1, false}, {"", 2, false}, {"B", 3, false}};
    cloud.updateCount = 3;
    ASSERT_TRUE(run(0));
    EXPECT_EQ(
        log.only({"add:", "update:", "refuse:", "did", "error:"}),
        (std::vector<std::string>{"add:A", "didAddLocally:A", "refuse:2", "add:B", "didAddLocally:B", "didSync"}));
    EXPECT_EQ(engine.updateCount(), 3);
    EXPECT_EQ(data.items.count(""), 0u);
}

// Starting at 5, the cloud's own count, leaves nothing to download, so no chunk is requested. The
// updates then get 6 and 7, and three deletions with a limit of 2 go out as Z1 and Z2, then Z3.
TEST_F(SyncRunTest, UploadOnlySendsOneItemPerRequestThenTheDeletions) {
    cloud.updateCount = 5;
    data.addItem("X", true);
    data.addItem("Y", true);
    data.dirtyOrder.push_back("GONE");  // a dirty key whose item is no more: nothing is sent for it
    data.deleted = {"Z1", "Z2", "Z3"};
    cloud.sizeDeletes = 2;
    ASSERT_TRUE(run(5));
    EXPECT_EQ(requests(), (std::vector<std::string>{"request:getsyncstate", "request:update", "request:update",
                                                    "request:delete", "request:delete"}));
    EXPECT_EQ(
        log.only({"serverDid", "didAddRemotely", "didDeleteRemotely", "didSync"}),
        (std::vector<std::string>{"serverDidUpdate:X@6", "didAddRemotely:X", "serverDidUpdate:Y@7", "didAddRemotely:Y",
                                  "serverDidDelete:Z1", "didDeleteRemotely:Z1", "serverDidDelete:Z2",
                                  "didDeleteRemotely:Z2", "serverDidDelete:Z3", "didDeleteRemotely:Z3", "didSync"}));
    // Index 0 is the getsyncstate request, so index 1 is the update for X.
    std::vector<FakeSyncTransport::Request> sent = transport_->requests();
    EXPECT_NE(sent[1].decoded.find("<updates><movieinfo><movielist><movie><hash>X</hash>"), std::string::npos);
    EXPECT_EQ(std::string(sent[1].rawBody.begin(), sent[1].rawBody.begin() + 2), "q=");
    EXPECT_EQ(sent[1].request.timeoutSeconds, 10);
    EXPECT_TRUE(sent[1].request.requireSecureOrLoopback);
    EXPECT_GT(sent[1].request.maxBodyBytes, 0u);
    EXPECT_FALSE(data.items["X"]->dirty);
    EXPECT_EQ(engine.progress(), engine.maxProgress());
}

TEST_F(SyncRunTest, DownloadAndUploadWithConflictAndLocalDeletion) {
    data.addItem("D", true);  // changed here and in the cloud: a conflict, the local version stays and travels
    data.deleted = {"E"};     // deleted here, changed in the cloud: the deletion wins
    cloud.items = {{"D", 1, false}, {"E", 2, false}, {"F", 3, true}};
    cloud.updateCount = 3;
    ASSERT_TRUE(run(0));
    // After a download that brought changes, the state is asked again before anything goes up: what landed
    // meanwhile would come down first.
    EXPECT_EQ(requests(), (std::vector<std::string>{"request:getsyncstate", "request:getsyncchunk",
                                                    "request:getsyncstate", "request:update", "request:delete"}));
    // E appears in no local add or update, although the cloud sent it. F is not held here, yet its
    // deletion is still passed to the data delegate. D goes up as 4, the number after the cloud's
    // 3.
    EXPECT_EQ(
        log.only({"add:", "update:", "delete:", "conflict:", "serverDid", "didSync"}),
        (std::vector<std::string>{"conflict:D", "delete:F", "serverDidUpdate:D@4", "serverDidDelete:E", "didSync"}));
    EXPECT_EQ(log.only({"didResolveConflictLocally"}), (std::vector<std::string>{"didResolveConflictLocally:D"}));
    EXPECT_TRUE(data.deleted.empty());
}

// Another client's change lands just before the first update: the download starts again from the count before that
// request, minus one, and never below 0 (a run from an empty cloud), and brings the other change in the same run.
TEST_F(SyncRunTest, ACloudChangeDuringTheUploadRestartsTheDownload) {
    struct Case {
        int64_t from;
        std::string restartAfter;
    };
    // From 10, OTHER takes 11 and X 12, so the restart asks after 10 - 1 = 9. From 0 the same sum
    // would give -1, and the request must carry 0.
    for (const Case& c : {Case{10, "<afterusn>9</afterusn>"}, Case{0, "<afterusn>0</afterusn>"}}) {
        SCOPED_TRACE(c.from);
        // Each case has its own log, cloud and client, so the expected lists hold one run only;
        // the fixture's engine and cloud are not used.
        EventLog events;
        FakeCloud other;
        other.updateCount = c.from;
        other.concurrentOnNextUpdate = true;  // the first update lands one later than expected
        auto transport = std::make_shared<FakeSyncTransport>(
            events, [&other](const FakeSyncTransport::Request& r, bool& raw) { return other.answer(r, raw); });
        synctest::TransportScope scope(transport);
        synctest::RecordingDataDelegate here{events};
        synctest::RecordingProgressDelegate progressHere{events};
        KWOSyncService client;
        client.setDataDelegate(&here);
        client.addProgressDelegate(&progressHere);
        here.addItem("X", true);
        here.addItem("Y", true);
        ASSERT_TRUE(synctest::runToEnd(client, synctest::testParameters("http://127.0.0.1:9/sync/movies", c.from)));
        // Both updates go out before the restart: the engine finishes sending X and Y, then asks
        // for the state and downloads.
        EXPECT_EQ(events.only({"request:"}),
                  (std::vector<std::string>{"request:getsyncstate", "request:update", "request:update",
                                            "request:getsyncstate", "request:getsyncchunk"}));
        std::vector<FakeSyncTransport::Request> sent = transport->requests();
        ASSERT_EQ(sent.size(), 5u);
        EXPECT_NE(sent[3].decoded.find(c.restartAfter), std::string::npos) << sent[3].decoded;
        EXPECT_EQ(here.items.count("OTHER"), 1u);
        EXPECT_EQ(events.only({"didSync", "error:"}), (std::vector<std::string>{"didSync"}));
    }
}

// X is dirty so that a run that went on after the cancel would show an update request.
TEST_F(SyncRunTest, LoudCancelEndsWithDidCancelAndRunsTheBlock) {
    cloud.items = {{"A", 1, false}, {"B", 2, false}};
    cloud.updateCount = 2;
    data.addItem("X", true);
    bool blockRan = false;
    struct Canceller : KWOSyncServiceProgressDelegate {
        std::function<void()> onItem;
        void syncServiceDidSyncOneItem(KWOSyncService&) override {
            if (onItem) onItem();
            // Cleared after the first call, so later items do not cancel again.
            onItem = nullptr;
        }
    } canceller;
    canceller.onItem = [&] { engine.cancel(false, [&] { blockRan = true; }); };
    engine.addProgressDelegate(&canceller);
    ASSERT_TRUE(run(0));
    EXPECT_EQ(requests(), (std::vector<std::string>{"request:getsyncstate", "request:getsyncchunk"}));
    // The cancel takes effect before the first item is applied, so neither A nor B is added
    // although their chunk had arrived.
    EXPECT_EQ(log.only({"add:"}), std::vector<std::string>{});
    EXPECT_EQ(outcome(), (std::vector<std::string>{"didCancel"}));
    EXPECT_TRUE(blockRan);
    // The canceller is a local of this test and the engine outlives it, so it has to be taken off
    // the list.
    engine.removeProgressDelegate(&canceller);

    // Not running: the block runs at once.
    bool now = false;
    engine.cancel(false, [&] { now = true; });
    EXPECT_TRUE(now);
}

// B and X show where the run stops: after A fails, B is not tried and X is not sent.
TEST_F(SyncRunTest, AFailedLocalChangeEndsTheRunSilently) {
    cloud.items = {{"A", 1, false}, {"B", 2, false}};
    cloud.updateCount = 2;
    data.addItem("X", true);
    data.failing = {"A"};
    ASSERT_TRUE(run(0));
    EXPECT_EQ(requests(), (std::vector<std::string>{"request:getsyncstate", "request:getsyncchunk"}));
    // The failure itself reaches the delegates; no outcome follows it.
    EXPECT_EQ(outcome(), (std::vector<std::string>{"error:5:Cannot apply A"}));
    EXPECT_EQ(log.only({"add:"}), (std::vector<std::string>{"add:A"}));
}

TEST_F(SyncRunTest, ServerErrorsAndStuckChunksEndTheRunWithTheirError) {
    struct Case {
        std::string name;
        std::function<void(FakeCloud&)> setUp;
        std::string error;
        size_t requestCount;
    };
    const std::vector<Case> cases = {
        {"login refused", [](FakeCloud& c) { c.stateError = synctest::replyDocument("", true, 103, "Login failed"); },
         "error:103:Login failed", 1},
        {"chunkhighusn that does not advance",
         [](FakeCloud& c) {
             c.items = {{"A", 1, false}};
             c.updateCount = 1;
             c.stuckChunk = true;
         },
         "error:1:The cloud service sent no changes after update count 0 although it holds changes up to 1.", 2},
    };
    // The log is not emptied between cases, so requests and outcomes are checked as differences
    // from the sizes taken before the run.
    for (const Case& c : cases) {
        cloud = FakeCloud();
        c.setUp(cloud);
        size_t before = requests().size();
        size_t outcomes = outcome().size();
        data.addItem("X", true);
        ASSERT_TRUE(run(0)) << c.name;
        EXPECT_EQ(requests().size() - before, c.requestCount) << c.name;
        ASSERT_EQ(outcome().size(), outcomes + 1) << c.name;
        EXPECT_EQ(outcome().back(), c.error) << c.name;
    }
}

// The count moves for updates and covers alike: from 1, X takes 2, its cover 3, Y 4 and its cover
// 5. The expected list has no second getsyncstate, so the engine must not take its own covers for
// another client's change.
TEST_F(SyncRunTest, CoverUploadFollowsTheUpdateAndAFailedOneDoesNotStopTheRun) {
    cloud.updateCount = 1;
    cloud.coverNeeded = true;
    data.uploadCovers = true;
    auto x = data.addItem("X", true);
    x->coverPath = "/covers/X \"front\".PNG";
    x->coverData = std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3};
    auto y = data.addItem("Y", true);
    y->coverPath = "/covers/Y.jpg";
    y->coverData = std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 9};
    ASSERT_TRUE(run(1));
    EXPECT_EQ(requests(), (std::vector<std::string>{"request:getsyncstate", "request:update", "request:uploadcover",
                                                    "request:update", "request:uploadcover"}));
    std::vector<FakeSyncTransport::Request> sent = transport_->requests();
    // Double quotes in the file name become underscores, as they would otherwise end the quoted
    // filename value early. The type is found although the extension is in capitals.
    EXPECT_NE(sent[2].rawBody.find("filename=\"X _front_.PNG\"\nContent-Type: image/png\n\n"), std::string::npos);
    EXPECT_NE(sent[2].decoded.find("<hash>X</hash><covertype>front</covertype>"), std::string::npos);
    EXPECT_EQ(log.only({"serverDidReceiveCover", "didUploadCover"}),
              (std::vector<std::string>{"serverDidReceiveCover:X", "didUploadCover:X", "serverDidReceiveCover:Y",
                                        "didUploadCover:Y"}));

    // A cover reply that carries nothing counts as a failed cover; the run goes on to its end.
    cloud.coverReply = "";
    // The blank makes coverReply non-empty, which is what turns answer() from the acknowledgement
    // to this raw text.
    cloud.coverReply.push_back(' ');
    x->dirty = true;
    y->dirty = true;
    ASSERT_TRUE(run(engine.updateCount()));
    EXPECT_EQ(log.only({"coverFailed"}),
              (std::vector<std::string>{std::string("coverFailed:X:") + kKWOSyncUnreadableReplyMessage,
                                        std::string("coverFailed:Y:") + kKWOSyncUnreadableReplyMessage}));
    EXPECT_EQ(outcome().back(), "didSync");
}

TEST_F(SyncRunTest, ARunInProgressIsNotStartedAgainAndTheLogHoldsNoSecret) {
    std::string written;
    std::mutex m;
    // The sink and the checks below share the string, so both take the lock.
    engine.setLogSink([&](std::string_view text) {
        std::lock_guard lock(m);
        written += text;
    });
    cloud.items = {{"A", 1, false}};
    cloud.updateCount = 1;
    data.addItem("X", true);
    data.deleted = {"Q"};
    KWOSyncParameters p = synctest::testParameters("http://127.0.0.1:9/sync/movies", 0);
    engine.start(p);
    engine.start(p);  // ignored: one run at a time
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine.isIdle(); }, 60));
    // Lets work still queued for the main thread finish, so the log is complete before it is read.
    platform::MainQueue::runUntilIdle();
    EXPECT_EQ(log.only({"willSync"}).size(), 1u);
    // One run's: its download's, and its look for what landed meanwhile before it sends.
    EXPECT_EQ(log.only({"request:getsyncstate"}).size(), 2u);
    std::lock_guard lock(m);
    // These two must be found first: they prove that the sink received the run's text, so the
    // searches below do not pass merely because nothing was written.
    EXPECT_NE(written.find("Start Sync"), std::string::npos);
    EXPECT_NE(written.find("Update sent for: X"), std::string::npos);
    EXPECT_EQ(written.find("standin</password>"), std::string::npos);
    EXPECT_EQ(written.find(platform::Digest::MD5DigestHex(std::string_view("standin"))), std::string::npos);
    EXPECT_EQ(written.find("password"), std::string::npos);
}

}  // namespace
}  // namespace trovex
