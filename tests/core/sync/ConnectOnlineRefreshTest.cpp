/*
 * Drives an on-line refresh of three saved movies through its callbacks and checks their order,
 * the values that reach the store and the dirty flags left behind. The fixture's search hook
 * reports back to the chain through the main queue with an end code from codes_, while the hooks
 * record what happened in events_ and progress_. A test sets codes_ and then calls run(), which
 * builds a chain, begins it, starts the first search and turns the queue until it is empty. Queued
 * reports call chain_, so the chain must be stored there before a search starts and outlive them.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/sync/CBConnectOnlineRefresh.h"
#include "platform/MainQueue.h"
#include "support/DebugLogCapture.h"
#include "support/DelegateStart.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreQuery.h"
#include "support/StoreWriteLock.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

using Item = CBConnectOnlineRefresh::Item;

// Three movies a download has just added and saved (so each carries the sync hash it came with), and the chain
// driven by a scripted on-line database: each search ends in a later turn of the main queue with the return
// code the test gave its title, as the real searches report to their delegate.
class ConnectOnlineRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testsupport::startDelegate(delegate_, folder_));
        ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading([this](CBDocumentError* error) {
            return delegate_.newDBWithFilePath(folder_.file("Refresh.tqbx"), error);
        }));
        document_ = app_.documents().front();
        // Title and hash are set before the save, because run() finds the movies by hash and the
        // store query reads titles. Each movie starts dirty, so a clean flag after a run shows
        // that the run cleared it.
        for (const char* title : {"Alpha", "Bravo", "Charlie"}) {
            platform::ManagedObjectPtr object = document_->managedObjectContext()->insertNewObject("Movie");
            auto movie = std::dynamic_pointer_cast<CBMovie>(object);
            movie->setTitle(title);
            movie->setConnectHash(std::string("hash-") + title);
            movie->setDirty(true, false);
        }
        ASSERT_TRUE(document_->saveDocument());
    }
    void TearDown() override {
        // Queued blocks capture the fixture and call chain_, so they are run out before the
        // members go away.
        while (platform::MainQueue::processPending()) {}
        document_.reset();
        // Walks a copy of the list, so a close() that changes the application's own list does not
        // disturb the loop.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }

    CBConnectOnlineRefresh::Hooks hooks() {
        CBConnectOnlineRefresh::Hooks hooks;
        hooks.startSearch = [this](const Item& item) {
            const std::string title = item->outlineTitle();
            if (!running_.empty()) ADD_FAILURE() << title << " started while " << running_ << " runs";
            running_ = title;
            events_.push_back("start " + title);
            // The search tells of its start and end in later turns, as the on-line searches do.
            platform::MainQueue::async([this, item] { chain_->searchDidStartSearching(item); });
            platform::MainQueue::async([this, item, title] {
                // Cleared before the report, so that a next search started from inside
                // searchDidFinish is not taken for an overlap.
                running_.clear();
                // A title without an entry ends with 0: with codes_ holding Bravo and 2, Alpha
                // reports 0 and Bravo 2. The count() test keeps the lookup from adding entries.
                chain_->searchDidFinish(item, codes_.count(title) ? codes_[title] : 0);
            });
            return true;
        };
        hooks.applySearch = [this](const Item& item, std::function<void()> done) {
            events_.push_back("apply " + item->outlineTitle());
            // This text is what storedRefreshedTitles() looks for. The done callback is queued and
            // not called here, so the chain has to wait for a later turn before it goes on.
            item->setValueForKey(platform::Value("Refreshed plot"), "Plot");
            platform::MainQueue::async(std::move(done));
        };
        // Progress is kept apart from events_, so the order of events can be compared exactly and
        // the fractions with a tolerance.
        hooks.updateProgress = [this](const std::string& message, double progress) {
            progress_.push_back({message, progress});
        };
        hooks.closeProgressSheet = [this] { events_.push_back("close sheet"); };
        hooks.didFail = [this](const std::string& text) { events_.push_back("failed " + text); };
        hooks.didFinish = [this] { events_.push_back("finished"); };
        hooks.didFailSaving = [this] { events_.push_back("not saved"); };
        return hooks;
    }
    // Runs the chain over the three movies to its end.
    void run() {
        chain_ = std::make_unique<CBConnectOnlineRefresh>(hooks());
        // The last hash belongs to no movie: four hashes go in and three items must come out.
        std::vector<Item> items = CBConnectOnlineRefresh::searchesForUpdate(
            *document_, {"hash-Alpha", "hash-Bravo", "hash-Charlie", "hash-Unknown"});
        ASSERT_EQ(items.size(), 3u);
        chain_->begin(document_.get(), items);
        ASSERT_TRUE(chain_->searchNextUnsearchedForUpdate());
        // A turn can queue the next one, as a finished search leads to an apply and then to
        // another start, so the loop goes on until a turn finds nothing to do.
        while (platform::MainQueue::processPending()) {}
        EXPECT_FALSE(chain_->isRunning());
    }
    // Looks in the context, so unsaved values and flags are seen too. An unknown title gives null,
    // and callers use the result directly, so they must name one of the three movies.
    std::shared_ptr<CBMovie> movie(const std::string& title) {
        for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
            if (auto found = std::dynamic_pointer_cast<CBMovie>(object); found && found->title() == title) return found;
        return nullptr;
    }
    // Asks the store file itself by SQL, past the context, so a value shows up here once it is
    // saved and not while it is merely set.
    std::vector<std::string> storedRefreshedTitles() {
        return testsupport::sqliteRows(*document_->fileURL() + "/" + document_->storeFileName(),
                                       "SELECT Title FROM Item WHERE Plot = 'Refreshed plot' ORDER BY Title");
    }

    // Declared first and so destroyed last, after the delegate and the document that work in this
    // folder.
    testsupport::TemporaryFolder folder_{"trovex-connect-refresh"};
    CBApplication& app_ = CBApplication::shared();
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBConnectOnlineRefresh> chain_;
    std::map<std::string, int> codes_;
    std::string running_;
    std::vector<std::string> events_;
    std::vector<std::pair<std::string, double>> progress_;
};

TEST_F(ConnectOnlineRefreshTest, ItemsAreRefreshedOneAtATimeThenSavedAndCleanBeforeTheCovers) {
    testsupport::DebugLogCapture log;
    ASSERT_NO_FATAL_FAILURE(run());
    EXPECT_EQ(events_, (std::vector<std::string>{"start Alpha", "apply Alpha", "start Bravo", "apply Bravo",
                                                 "start Charlie", "apply Charlie", "close sheet", "finished"}));
    // Each start shows the share of the added items no longer waiting.
    ASSERT_EQ(progress_.size(), 3u);
    // When Alpha starts, two of three still wait, giving (3 - 2) / 3; when Charlie starts none do,
    // giving 1.
    const std::vector<std::pair<std::string, double>> expected{
        {"Updating Alpha...", 1.0 / 3}, {"Updating Bravo...", 2.0 / 3}, {"Updating Charlie...", 1.0}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(progress_[i].first, expected[i].first);
        EXPECT_NEAR(progress_[i].second, expected[i].second, 1e-9) << progress_[i].first;
    }
    EXPECT_NE(log.text().find("Updating: Bravo"), std::string::npos);

    // The refreshed values are in the store, and nothing waits to go back to the cloud.
    EXPECT_EQ(storedRefreshedTitles(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
    for (const char* title : {"Alpha", "Bravo", "Charlie"}) EXPECT_FALSE(movie(title)->getDirty()) << title;
}

// Another program holds the store when the last item is refreshed: the person is told why, the run ends without
// its success, and the refreshed values wait, clean, for the next save.
TEST_F(ConnectOnlineRefreshTest, ASaveRefusedAtTheEndIsToldAndIsNoFinish) {
    testsupport::ScriptedMessageService messages;
    // The answer is scripted before the run, because the alert comes up while run() turns the
    // queue.
    messages.answerAlert(0);
    {
        // The lock lives for this block alone: it covers the save at the end of the run and is
        // gone before the document is saved again below.
        testsupport::StoreWriteLock lock(*document_->fileURL() + "/" + document_->storeFileName());
        ASSERT_NO_FATAL_FAILURE(run());
    }
    EXPECT_EQ(events_, (std::vector<std::string>{"start Alpha", "apply Alpha", "start Bravo", "apply Bravo",
                                                 "start Charlie", "apply Charlie", "close sheet", "not saved"}));
    const std::vector<CBAlert> alerts = messages.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().message, CBFailureAlerts::kSaveFailedHeadline);
    EXPECT_NE(alerts.front().informativeText.find("database is locked"), std::string::npos)
        << alerts.front().informativeText;
    EXPECT_TRUE(storedRefreshedTitles().empty());

    // No second run is made: the values were still in the context, so one plain save brings them
    // to the store.
    ASSERT_TRUE(document_->saveDocument());
    EXPECT_EQ(storedRefreshedTitles(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    for (const char* title : {"Alpha", "Bravo", "Charlie"}) EXPECT_FALSE(movie(title)->getDirty()) << title;
}

TEST_F(ConnectOnlineRefreshTest, AFailedSearchStopsTheRestAndKeepsWhatWasRefreshed) {
    const std::map<int, std::string> failures{
        {1, "Search failed"}, {2, "Search timed out"}, {3, "Search cancelled"}, {5, "Server error"}};
    for (const auto& [code, text] : failures) {
        SCOPED_TRACE(text);
        for (const char* title : {"Alpha", "Bravo", "Charlie"}) {
            // The rounds share the same three movies, so the text of the last round is wiped and
            // saved first. Otherwise Alpha would still be found in the store from the round
            // before, even if this run saved nothing.
            movie(title)->setValueForKey(platform::Value(""), "Plot");
            movie(title)->setDirty(true, false);
        }
        ASSERT_TRUE(document_->saveDocument());
        events_.clear();
        progress_.clear();
        codes_ = {{"Bravo", code}};
        ASSERT_NO_FATAL_FAILURE(run());
        EXPECT_EQ(events_, (std::vector<std::string>{"start Alpha", "apply Alpha", "start Bravo", "close sheet",
                                                     "failed " + text}));
        ASSERT_FALSE(progress_.empty());
        EXPECT_EQ(progress_.back().first, text);
        // Charlie was never started, yet nothing waits: a failure empties the list.
        EXPECT_TRUE(chain_->waiting().empty());
        // Alpha's refresh was saved before the alert; Bravo and Charlie keep their flags for a later sync.
        EXPECT_EQ(storedRefreshedTitles(), std::vector<std::string>{"Alpha"});
        EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
        EXPECT_FALSE(movie("Alpha")->getDirty());
        EXPECT_TRUE(movie("Bravo")->getDirty());
        EXPECT_TRUE(movie("Charlie")->getDirty());
    }
}

TEST_F(ConnectOnlineRefreshTest, OtherCodesApplyTheReplyAndAnEmptyListEndsAtOnce) {
    // 0 (decoded) and 4 (nothing to send) go on to the next item.
    codes_ = {{"Alpha", 4}};
    ASSERT_NO_FATAL_FAILURE(run());
    EXPECT_EQ(events_.back(), "finished");
    EXPECT_EQ(storedRefreshedTitles().size(), 3u);

    events_.clear();
    // The search hook reports to chain_, not to this chain, which does not matter here because an
    // empty list starts no search. The sheet is closed, but neither a finish nor a failure is
    // told.
    CBConnectOnlineRefresh empty(hooks());
    empty.begin(document_.get(), {});
    EXPECT_FALSE(empty.searchNextUnsearchedForUpdate());
    EXPECT_EQ(events_, std::vector<std::string>{"close sheet"});
    EXPECT_FALSE(empty.isRunning());
}

TEST_F(ConnectOnlineRefreshTest, ALateReportOfAStoppedRunChangesNothing) {
    chain_ = std::make_unique<CBConnectOnlineRefresh>(hooks());
    std::vector<Item> items = CBConnectOnlineRefresh::searchesForUpdate(*document_, {"hash-Alpha", "hash-Bravo"});
    chain_->begin(document_.get(), items);
    ASSERT_TRUE(chain_->searchNextUnsearchedForUpdate());
    chain_->stop();  // the window closed while Alpha's search was on the wire
    // Both reports of Alpha's search were queued before stop() and still arrive here, so the chain
    // must be alive to take them. The first would otherwise show progress and the second apply the
    // reply.
    while (platform::MainQueue::processPending()) {}
    EXPECT_EQ(events_, std::vector<std::string>{"start Alpha"});
    EXPECT_TRUE(progress_.empty());
    EXPECT_TRUE(movie("Alpha")->getDirty());
}

}  // namespace
}  // namespace trovex
