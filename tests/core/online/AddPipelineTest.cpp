// The add pipeline against the stand-in: scanned barcodes batched by the document, found, fetched with their
// covers and added; failures, duplicates, cancel and a close during a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "OnlineTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBMovie.h"
#include "core/online/CBAddController.h"
#include "core/online/CBOnlineServices.h"
#include "core/online/CBSearchMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "support/ProcessMemory.h"

namespace trovex::onlinetest {
namespace {

namespace fs = std::filesystem;
using platform::Value;
using Row = CBSearchResultMovieOnline::OnlinePtr;

// The add window as the pipeline sees it, recording what it is told.
struct RecordingAddWindow : CBAddWindow {
    // alerts.events points at this vector as well, so window calls and alerts share one sequence
    // and a test can check what came last.
    std::vector<std::string> events;
    std::vector<std::string> statuses;
    std::vector<double> allProgress;
    std::shared_ptr<CBAddController> controller;
    std::weak_ptr<CBDocument> document;
    // Three states are possible: hidden, shown, or no answer at all. The tests here keep it at
    // true, which is also what searchAllHidden() reports to the controller.
    std::optional<bool> queueHidden = true;

    void beginProgressSheet(const std::string& title) override { events.push_back("sheet " + title); }
    void endProgressSheet() override { events.push_back("sheet ends"); }
    // Drops a report equal to the last one, so progress of 0.5, 0.5, 1.0 leaves two entries. The
    // null check covers calls that arrive before SetUp() has assigned the controller or after
    // TearDown() has released it.
    void progressChanged() override {
        if (controller && (allProgress.empty() || allProgress.back() != controller->allItemsProgress()))
            allProgress.push_back(controller->allItemsProgress());
    }
    void setStatusMessage(const std::string& text) override { statuses.push_back(text); }
    void removeLastSearch(const std::shared_ptr<CBSearch>&) override { events.push_back("search done"); }
    // No search ever waits in this window: this answer and the zero from searchQueueCount() agree,
    // so the end of a run depends only on the controller's own queue.
    bool addNextSearch() override { return false; }
    void setTitleAddSelected(const CBSearchResult*) override { events.push_back("titles"); }
    std::optional<bool> searchAllHidden() const override { return queueHidden; }
    int64_t searchQueueCount() const override { return 0; }
    // Closing the add window saves the document.
    void close() override {
        events.push_back("close");
        // The weak pointer keeps the window from prolonging the document's life; once the document
        // is gone, a close is only recorded. The save's result is dropped here, so a test that
        // depends on it must look at the store itself.
        if (auto d = document.lock()) (void)d->saveDocument();
    }
};

class AddPipelineTest : public OnlineDocumentTest {
protected:
    // The base class goes first because document_ is read straight after it. The controller takes
    // the window by reference and the document, so both must be ready before it is built.
    void SetUp() override {
        OnlineDocumentTest::SetUp();
        window.document = document_;
        window.controller = std::make_shared<CBAddController>(window, document_);
        alerts.events = &window.events;
    }
    // The controller goes before the base class takes down the document it was built with. The
    // barcode hook sits in a shared object and may hold a lambda that refers to a test's local
    // variables, so it must be cleared before the next test runs.
    void TearDown() override {
        window.controller.reset();
        CBSubsystemSeams::shared().addWindowTakesBarcodes = nullptr;
        OnlineDocumentTest::TearDown();
    }

    // The row a barcode search finds (its details came with it), as the add window's search tab queues it.
    Row found(const std::string& barcode) {
        auto search = CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"barcode", Value(barcode)}});
        EXPECT_EQ(run(search), kSearchDecoded);
        searches_.push_back(search);
        CBSearchResult::List rows = search->searchResultsFromXML(*search->resultXML(), CBQueryType::Search, search);
        EXPECT_FALSE(rows.empty()) << barcode;
        // EXPECT_FALSE above does not stop the function, so an empty result must be handled: the
        // caller then gets a null row.
        Row row = rows.empty() ? nullptr : std::dynamic_pointer_cast<CBSearchResultMovieOnline>(rows.front());
        // Ties the row to its search, through which the tests later ask whether the search counts
        // as added.
        if (row) row->setTheSearch(search);
        return row;
    }
    // A row that knows only its ids, whose details must be fetched.
    Row hit(const std::string& movie, const std::string& media, const std::string& title) {
        // No detail XML and no search are attached, so theSearch() must not be relied on for such
        // a row.
        auto row = std::make_shared<CBSearchResultMovieOnline>();
        row->setDetail("kwoMovieID", movie);
        row->setDetail("kwoMediaID", media);
        row->setDetail("title", title);
        row->setQueryType(CBQueryType::Search);
        return row;
    }
    CBAddController& pipeline() { return *window.controller; }
    // Starts the run and waits for its end.
    bool runToEnd(double seconds = 20) {
        pipeline().startAdding();
        // Returns false on a timeout, with the run possibly still going. An empty queue leaves
        // nothing running, so the wait then ends at once.
        return testsupport::waitUntil([&] { return !pipeline().isRunning(); }, seconds);
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (CBMovie* m : movies()) out.push_back(m->title());
        // Sorted so that comparisons do not depend on the order in which movies() lists them.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Counts only the direct entries of the test's temporary directory, not the contents of
    // subdirectories. Zero after a run means that no downloaded image was left behind there.
    size_t temporaryFiles() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tmp.path())) ++count;
        return count;
    }

    RecordingAddWindow window;
    // Keeps the searches alive for the whole test and lets it check isAdded() on each one after
    // the run.
    std::vector<std::shared_ptr<CBSearch>> searches_;
};

// The store as another process reads it.
std::string storeDump(const std::string& storePath) {
    std::string out;
    // The sqlite3 tool runs in its own process, so it sees what has reached the store on disk and
    // nothing that exists only in the document's memory. If it cannot be started, the result is
    // empty and the searches for titles in it fail.
    FILE* pipe = popen(("sqlite3 '" + storePath + "' .dump").c_str(), "r");
    if (!pipe) return out;
    // fread does not terminate the buffer, so exactly n bytes are appended; a count of zero ends
    // the loop.
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST_F(AddPipelineTest, ScannedBarcodesBecomeSavedMoviesWithCovers) {
    std::vector<std::vector<std::string>> batches;
    CBSubsystemSeams::shared().addWindowTakesBarcodes = [&](CBDocument&, const std::vector<std::string>& batch) {
        batches.push_back(batch);
        return true;
    };
    // The barcodes come 0.5 s apart and the last check falls 1.5 s after the first one. A timer
    // that was not restarted by each barcode would have delivered a batch by then.
    for (const char* barcode : {"4000 0001 0010", "400000010020", "400000010030"}) {
        document_->receiveBarcodes({barcode});
        platform::MainQueue::runFor(0.5);
        EXPECT_TRUE(batches.empty()) << "a batch waits 1.0 s after its last barcode";
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !batches.empty(); }, 5));
    // One batch, in scanning order, with the spaces removed: "4000 0001 0010" arrives as
    // "400000010010".
    ASSERT_EQ(batches, (std::vector<std::vector<std::string>>{{"400000010010", "400000010020", "400000010030"}}));

    // With this preference on, the end of the run closes the window, and
    // RecordingAddWindow::close() saves. The check of the store further down depends on it.
    ASSERT_TRUE(
        platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kSearchPreferencesAutomaticallyCloseScreen"));
    for (const std::string& barcode : batches.front()) pipeline().addToQueue(found(barcode));
    pipeline().addToQueue(pipeline().currentResult());  // nothing: null
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(window.allProgress.back(), 1.0);
    ASSERT_EQ(movies().size(), 3u);
    for (CBMovie* m : movies()) {
        EXPECT_FALSE(m->frontCover().empty()) << m->title();
        // The movie stores only a file name; the cover itself lies in the document's internal
        // cover directory.
        EXPECT_TRUE(fs::exists(fs::path(document_->internalCoverDirectory()) / m->frontCover())) << m->title();
        // All three scanned codes begin with these eight digits and differ only after them.
        EXPECT_EQ(m->upc().substr(0, 8), "40000001");
    }
    for (const auto& search : searches_) EXPECT_TRUE(search->isAdded());
    EXPECT_EQ(std::count(window.events.begin(), window.events.end(), "search done"), 3);
    // The run's end closed the window, which saved: another process reads the three movies.
    EXPECT_EQ(window.events.back(), "close");
    // The store file lies inside the document's own directory, so its path is made of both parts.
    // Every title must appear in the dump.
    std::string dump = storeDump(*document_->fileURL() + "/" + document_->storeFileName());
    for (const std::string& title : titles()) EXPECT_NE(dump.find(title), std::string::npos) << title;
    EXPECT_EQ(temporaryFiles(), 0u);
}

// Three rows are queued with the fault aimed at the middle one, so the third row shows that the
// run went on. Lost details cost the movie; a lost image costs only the image.
TEST_F(AddPipelineTest, EachFailureIsReportedAndTheRunGoesOn) {
    struct Case {
        std::string name;
        nlohmann::json fault;  // on the second result
        bool secondAdded;
    };
    const std::vector<Case> cases = {
        {"details fault", {{"pattern", "/core.php"}, {"fault", "http500"}, {"count", 1}}, false},
        {"malformed details", {{"pattern", "/core.php"}, {"fault", "malformed"}, {"count", 1}}, false},
        {"image 500", {{"pattern", "1004-1f.jpg"}, {"fault", "http500"}, {"count", 1}}, true},
    };
    // The counter gives each call a new code: 1010 becomes "400000010100", 1011 becomes
    // "400000010110". Three cases with two calls each use 1010 to 1015. Movie 1004 appears in
    // every case but is added only in the last, so it is never a duplicate either.
    int number = 1010;
    // Another pair of movies in each case, so that none is a duplicate of an earlier one.
    auto barcode = [&number] { return "4000000" + std::to_string(number++) + "0"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin().reset();
        window.statuses.clear();
        // The cases share one document and its movies add up: 2 after the first case, 4 after the
        // second, 7 after the third. Each case therefore compares with its own starting count.
        const size_t before = movies().size();
        Row first = found(barcode());
        Row second = hit("1004", "10041", "Second " + c.name);
        Row third = found(barcode());
        // Set only after found() has finished its searches, because a fault that strikes once
        // could otherwise be used up by them instead of by the run.
        standin().fault(c.fault);
        for (const Row& r : {first, second, third}) pipeline().addToQueue(r);
        ASSERT_TRUE(runToEnd());
        EXPECT_EQ(movies().size(), before + (c.secondAdded ? 3 : 2));
        EXPECT_EQ(second->didAdd(), c.secondAdded);
        EXPECT_FALSE(window.statuses.empty());
        // Saves only if there are changes, and fails only if that save fails. The next case then
        // starts from a saved document.
        EXPECT_FALSE(document_->managedObjectContext()->hasChanges() && !document_->saveDocument());
        // A row that failed can be queued again.
        if (!c.secondAdded) {
            // A count of one shows that the failed row is accepted rather than taken for one
            // already handled. The cancel empties the queue again, so the row does not slip into
            // the next case.
            pipeline().addToQueue(second);
            EXPECT_EQ(pipeline().queuedCount(), 1u);
            pipeline().cancel();
        }
    }
    EXPECT_EQ(temporaryFiles(), 0u);
}

TEST_F(AddPipelineTest, ADeclinedDuplicateIsNotAddedAndTheRunGoesOn) {
    // Only the alert matters here, so the result of the wait is disregarded; the alert must have
    // been raised by the time the zero-second wait returns.
    ASSERT_TRUE(runToEnd(0) || true);  // an empty queue: the user is told
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Could not add this movie.");
    pipeline().addToQueue(found("400000010010"));
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(movies().size(), 1u);
    // The same movie again: the question is answered No ("OK" is the recorder's second button).
    Row again = found("400000010010");
    Row other = found("400000010020");
    // The duplicate is queued ahead of the new movie, so the new one is reached only if the run
    // continues past the refusal.
    pipeline().addToQueue(again);
    pipeline().addToQueue(other);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(alerts.alerts.back().message, "Already in Collection");
    // The second movie is added after the refusal, yet the duplicate's message stays the last
    // status shown.
    EXPECT_EQ(window.statuses.back(), "Already in Collection");
    // One movie from the first run and the new one from the second. The refused row must leave its
    // search unmarked as well.
    EXPECT_EQ(movies().size(), 2u);
    EXPECT_FALSE(again->didAdd());
    EXPECT_FALSE(again->theSearch()->isAdded());
    EXPECT_TRUE(other->didAdd());
}

TEST_F(AddPipelineTest, CancelInTheImagesOfTheSecondAddsNothingMore) {
    Row first = found("400000010010");
    Row second = found("400000010020");
    Row third = found("400000010030");
    // Holds back the second movie's back cover for five seconds. Its front cover arrives normally,
    // which gives the test a point to wait for in the middle of that item's images.
    standin().fault({{"pattern", "1002-1b.jpg"}, {"fault", "delay"}, {"delayMs", 5000}});
    for (const Row& r : {first, second, third}) pipeline().addToQueue(r);
    pipeline().addToQueue(first);  // handed over twice: queued once
    EXPECT_EQ(pipeline().queuedCount(), 3u);
    pipeline().startAdding();
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->localFrontCover().has_value(); }));
    // The first movie is complete before the cancel and stays in the document; cancelling stops
    // further work but does not undo finished work.
    EXPECT_EQ(movies().size(), 1u);
    pipeline().cancel();
    EXPECT_EQ(pipeline().queuedCount(), 0u);
    EXPECT_FALSE(pipeline().isRunning());
    standin().reset();  // ends the delayed reply
    // Gives late replies and queued callbacks time to run. One that still carried on with the
    // cancelled item would raise the movie count.
    platform::MainQueue::runFor(0.5);
    EXPECT_EQ(movies().size(), 1u);
    EXPECT_FALSE(second->didAdd() || third->didAdd());
    // The second movie's front cover had already been fetched, so the cancel has to clear that
    // away too.
    EXPECT_EQ(temporaryFiles(), 0u);
}

TEST_F(AddPipelineTest, ACloseDuringARunLetsTheCurrentItemFinishAndStopsTheRest) {
    Row first = found("400000010010");
    Row second = found("400000010020");
    // Keeps the second item busy for a moment, so that the close arrives while the run is still
    // going.
    standin().fault({{"pattern", "1002-1b.jpg"}, {"fault", "delay"}, {"delayMs", 300}});
    pipeline().addToQueue(first);
    pipeline().addToQueue(second);
    pipeline().startAdding();
    ASSERT_TRUE(testsupport::waitUntil([&] { return movies().size() == 1; }));
    ASSERT_TRUE(document_->saveDocument());
    // The close is posted, so it runs from the main queue during the wait below and not inside the
    // test's own call. The lambda holds its own pointer, which keeps the document alive until
    // then.
    platform::MainQueue::async([d = document_] { d->close(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pipeline().isRunning(); }));
    EXPECT_TRUE(document_->isClosed());
    EXPECT_FALSE(second->didAdd());
    // No insert thread may still be counted once the document is closed and the run is over.
    EXPECT_EQ(document_->insertThreadCount(), 0);
}

TEST_F(AddPipelineTest, ABoxSetFromTheServiceAddsItsMoviesInOrderUnderOneBoxSet) {
    pipeline().addToQueue(hit("1046", "0", "Collection"));
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(movies().size(), 3u);
    std::vector<int64_t> ranks;
    for (CBMovie* m : movies()) {
        // ASSERT stops the test before a null box set is used below. Comparing with the first
        // movie's box set proves that all three share one object and not three equal ones.
        ASSERT_TRUE(m->boxset()) << m->title();
        EXPECT_EQ(m->boxset(), movies().front()->boxset());
        ranks.push_back(m->boxsetRank());
    }
    // The ranks must be exactly 1, 2 and 3, without gaps or repeats; sorting makes the check
    // independent of the order of movies().
    std::sort(ranks.begin(), ranks.end());
    EXPECT_EQ(ranks, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_FALSE(movies().front()->boxset()->displayName().empty());
}

TEST_F(AddPipelineTest, ABoxSetsImagesAreFetchedBeforeItsInsert) {
    const std::string covers = standin().baseURL() + "/covers/";
    std::string xml =
        "<movieinfo><boxset><script>details</script><displayname>Harbor Collection</displayname>"
        "<coverfront>" +
        covers + "1046-1f.jpg</coverfront></boxset><movielist>";
    for (const char* id : {"1010", "1011", "1012"})
        xml += std::string("<movie><title>Member ") + id + "</title><coverfront>" + covers + id +
               "-1f.jpg</coverfront><coverback>" + covers + id + "-1b.jpg</coverback></movie>";
    xml += "</movielist></movieinfo>";
    auto set = std::make_shared<CBSearchResultMovieOnline>();
    set->setDetail("title", "Harbor Collection");
    set->setQueryType(CBQueryType::Add);
    // The row brings its complete details, so only the images named in them remain to be fetched.
    set->setDetailXML(xml);
    pipeline().addToQueue(set);
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(titles(), (std::vector<std::string>{"Member 1010", "Member 1011", "Member 1012"}));
    for (CBMovie* m : movies()) {
        EXPECT_FALSE(m->frontCover().empty()) << m->title();
        EXPECT_FALSE(m->backCover().empty()) << m->title();
        ASSERT_TRUE(m->boxset());
        EXPECT_FALSE(m->boxset()->frontCover().empty());
    }
    // Each address was fetched once, all of them before the insert (which fetched none itself).
    std::vector<std::string> fetched;
    // rfind with position 0 tests for a prefix, so only cover requests are collected from the
    // journal.
    for (const auto& entry : standin().journal())
        if (entry["path"].get<std::string>().rfind("/covers/", 0) == 0) fetched.push_back(entry["path"]);
    std::set<std::string> distinct(fetched.begin(), fetched.end());
    // One front cover for the set plus a front and a back for each of three movies: 1 + 3 x 2 = 7.
    EXPECT_EQ(distinct.size(), 7u);
    EXPECT_EQ(temporaryFiles(), 0u);
}

// A run of box sets holds the images of one at a time, not of every set it added: with images of 4 MiB, four sets
// of seven end holding less than one image.
TEST_F(AddPipelineTest, ARunHoldsTheImagesOfOneItemAtATime) {
    const int64_t mebibyte = 1024 * 1024;
    const std::string covers = standin().baseURL() + "/covers/";
    for (int set = 1; set <= 4; ++set) {
        // The tag makes every address differ between sets, so no set can reuse an image fetched
        // for another.
        const std::string tag = "?set=" + std::to_string(set);
        std::string xml = "<movieinfo><boxset><script>details</script><displayname>Set " + std::to_string(set) +
                          "</displayname><coverfront>" + covers + "1046-1f.jpg" + tag +
                          "</coverfront></boxset><movielist>";
        for (const char* id : {"1010", "1011", "1012"})
            xml += std::string("<movie><title>Member ") + id + " of set " + std::to_string(set) +
                   "</title><coverfront>" + covers + id + "-1f.jpg" + tag + "</coverfront><coverback>" + covers + id +
                   "-1b.jpg" + tag + "</coverback></movie>";
        xml += "</movielist></movieinfo>";
        auto row = std::make_shared<CBSearchResultMovieOnline>();
        row->setDetail("title", "Set " + std::to_string(set));
        row->setQueryType(CBQueryType::Add);
        row->setDetailXML(xml);
        pipeline().addToQueue(row);
    }
    standin().fault({{"pattern", "/covers/"}, {"fault", "huge"}, {"bytes", 4 * mebibyte}, {"count", 0}});
    // Measured after the rows and their XML are queued, so these do not count as memory gained by
    // the run.
    const auto before = static_cast<int64_t>(testsupport::heapBytesInUse());
    ASSERT_TRUE(runToEnd(60));
    // Signed, because the heap may end up smaller than it began, which would wrap around in an
    // unsigned difference.
    const int64_t held = static_cast<int64_t>(testsupport::heapBytesInUse()) - before;
    EXPECT_EQ(movies().size(), 12u);
    size_t images = 0;
    for (const auto& entry : standin().journal())
        if (entry["path"].get<std::string>().rfind("/covers/", 0) == 0) ++images;
    // Four sets of seven images. Without this check, a run that fetched nothing would pass the
    // memory limit below.
    EXPECT_GE(images, 28u);
    // The images come to 28 x 4 = 112 MiB in all, while the limit equals a single one, so keeping
    // even one whole image after the run fails the test.
    EXPECT_LT(held, 4 * mebibyte) << "the run holds " << held / mebibyte << " MiB after " << images << " images";
}

}  // namespace
}  // namespace trovex::onlinetest
