#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ExchangeTestSupport.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBExportRun.h"
#include "core/exchange/CBXMLExport.h"
#include "core/exchange/CBXMLImportDriver.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBResources.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"
#include "support/MainQueueWait.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"

namespace trovex::exchangetest {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

class XMLImportExportTest : public ExchangeTest {};

size_t filesIn(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

TEST_F(XMLImportExportTest, ImportsEveryItemWithItsCoversOnTheProgressSheet) {
    importFile(browseFixture("collection.xml"), browseFixture(""));
    EXPECT_EQ(storedMovieCount(), 31u);
    ASSERT_GE(sheet_.size(), 3u);
    EXPECT_EQ(sheet_[0], "Analyzing XML file");
    // The sheet takes the latest report when it comes to it.
    EXPECT_TRUE(std::regex_match(sheet_[2], std::regex("Importing: [0-9]+ / 31"))) << sheet_[2];
    EXPECT_EQ(sheet_.back(), "Importing: 31 / 31");
    EXPECT_FALSE(sheetUp_);
    EXPECT_FALSE(CBXMLImportDriver::running());
    // Every item joined a collection and the main context sees them all.
    size_t withoutCollection = 0;
    for (const auto& movie : context().objectsOfEntity("Movie"))
        if (movie->valueForKey("collection").isNull()) ++withoutCollection;
    EXPECT_EQ(withoutCollection, 0u);
    EXPECT_EQ(context().objectsOfEntity("Movie").size(), 31u);
    // The three covers the file names were taken from the chosen folder.
    EXPECT_EQ(filesIn(document().internalCoverDirectory()), 3u);
}

// The file without what differs from run to run: the dates, the new user fields' keys and the database's folder.
std::string withoutRunDetails(std::string xml) {
    xml = std::regex_replace(xml, std::regex("creationdate=\"[^\"]*\""), "creationdate=\"\"");
    xml = std::regex_replace(xml, std::regex("<lastmodified><date>[^<]*</date>"), "<lastmodified><date/>");
    xml = std::regex_replace(xml, std::regex("<metakey>[^<]*</metakey>"), "<metakey/>");
    return std::regex_replace(xml, std::regex("/[A-Za-z]+\\.tqbx/"), "/db/");
}

TEST_F(XMLImportExportTest, ExportThenImportIntoAFreshDatabaseThenExportGivesTheSameFile) {
    importFile(browseFixture("collection.xml"), browseFixture(""));
    const std::string first = folder_.file("first.xml");
    ExportEnd end = exportAll(first);
    ASSERT_TRUE(end.completed) << end.error;
    const std::string covers = document().internalCoverDirectory();

    newDatabase("Second.tqbx");
    sheet_.clear();
    importFile(first, covers);
    EXPECT_EQ(storedMovieCount(), 31u);
    const std::string second = folder_.file("second.xml");
    end = exportAll(second);
    ASSERT_TRUE(end.completed) << end.error;
    std::string a = readFile(first);
    std::string b = readFile(second);
    EXPECT_NE(a.find("<movie>"), std::string::npos);
    EXPECT_EQ(withoutRunDetails(a), withoutRunDetails(b));
    EXPECT_EQ(std::system(("xmllint --noout --nonet '" + first + "'").c_str()), 0);
}

// The export of a collection with crew, cast, genres, user-defined values, box sets, loans, tags, links and
// episodes, byte for byte as the file kept beside the fixtures (only what differs from run to run masked).
TEST_F(XMLImportExportTest, AnExportWritesEveryMovieByteForByteAsTheKeptFile) {
    importFile(browseFixture("collection.xml"), browseFixture(""));
    const std::string details = std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/details/";
    importFile(details + "rich.xml", details);
    const std::string path = folder_.file("all.xml");
    ExportEnd end = exportAll(path);
    ASSERT_TRUE(end.completed) << end.error;
    std::string xml = readFile(path);
    // The collection's folder and the program's own icons lie elsewhere on every machine.
    const std::pair<std::string, std::string> masks[] = {{folder_.path(), "/FOLDER"},
                                                         {CBResources::resourcesFolder(), "/RESOURCES"}};
    for (const auto& [from, to] : masks)
        for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size()))
            xml.replace(at, from.size(), to);
    testsupport::expectGoldenFile(std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/exchange/export-all.xml",
                                  withoutRunDetails(xml));
}

// A run over several chunks, its list in another order than the store's keys and its first chunk the slowest to
// format, so later ones are ready first: the file follows the list, no chunk is formatted further ahead of the
// writing than the run allows, and the sheet's progress only grows and ends on the full count before the run's end
// is told.
TEST_F(XMLImportExportTest, AnExportOverSeveralChunksFollowsItsListAndEndsItsProgressOnTheFullCount) {
    const size_t count = 4 * CBExportRun::kChunkSize + 7;
    std::vector<std::string> listed;
    std::vector<platform::ManagedObjectID> ids;
    {
        std::vector<platform::ManagedObjectPtr> made;
        for (size_t i = 0; i < count; ++i) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context()));
            movie->setTitle("Movie " + std::to_string(i));
            made.push_back(movie);
        }
        ASSERT_TRUE(document().saveDocument());
        // Newest first, and the middle third moved to the end.
        std::reverse(made.begin(), made.end());
        std::rotate(made.begin() + count / 3, made.begin() + 2 * count / 3, made.end());
        for (const auto& movie : made) {
            listed.push_back(dynamic_cast<CBMovie*>(movie.get())->title());
            ids.push_back(movie->objectID());
        }
    }
    struct Recorder : CBExportRun::Parent {
        std::vector<std::pair<std::string, double>> progress;
        bool ended = false, completed = false;
        size_t progressAtEnd = 0;
        void setProgress(const std::string& message, double value) override { progress.emplace_back(message, value); }
        void exportDidEnd(bool ok, const std::string&) override {
            ended = true;
            completed = ok;
            progressAtEnd = progress.size();
        }
    } recorder;
    struct SlowFirstChunkExport : CBXMLExport {
        SlowFirstChunkExport(std::shared_ptr<CBDocument> document, const std::vector<std::string>& listed)
            : CBXMLExport(std::move(document)) {
            for (size_t i = 0; i < listed.size(); ++i) positionOf.emplace(listed[i], i);
        }
        void formatItem(platform::ManagedObject& item, std::string& out) override {
            const size_t chunk = positionOf.at(dynamic_cast<CBMovie&>(item).title()) / CBExportRun::kChunkSize;
            const size_t written = static_cast<size_t>(operationsCompleted()) / CBExportRun::kChunkSize;
            if (chunk >= written) {
                size_t seen = mostAhead;
                while (chunk - written > seen && !mostAhead.compare_exchange_weak(seen, chunk - written)) {}
            }
            if (chunk == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            CBXMLExport::formatItem(item, out);
        }
        std::unordered_map<std::string, size_t> positionOf;
        std::atomic<size_t> mostAhead{0};  // chunks between the one formatted and the next to be written
    };
    const std::string path = folder_.file("chunks.xml");
    SlowFirstChunkExport run(document_, listed);
    run.setParent(&recorder);
    ASSERT_TRUE(run.startExport(path, ids, document_->persistentStoreCoordinator()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.ended; }, 60));
    ASSERT_TRUE(recorder.completed);

    std::vector<std::string> written;
    const std::string xml = readFile(path);
    for (size_t at = xml.find("<movie>"); at != std::string::npos; at = xml.find("<movie>", at + 1)) {
        const size_t open = xml.find("<title>", at) + std::string("<title>").size();
        written.push_back(xml.substr(open, xml.find("</title>", open) - open));
    }
    EXPECT_EQ(written, listed);
    EXPECT_LT(run.mostAhead.load(), CBExportRun::kChunksAhead);

    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progressAtEnd, recorder.progress.size());
    EXPECT_EQ(recorder.progress.back().first,
              "Exporting to XML: " + std::to_string(count) + "/" + std::to_string(count));
    EXPECT_DOUBLE_EQ(recorder.progress.back().second, 100.0);
    for (size_t i = 1; i < recorder.progress.size(); ++i)
        EXPECT_LE(recorder.progress[i - 1].second, recorder.progress[i].second) << i;

    // The chunks' own connections to the file were closed with the run: the document's store is the last to leave
    // it, and its log ends with it.
    const std::shared_ptr<platform::SQLiteStore> store = document_->persistentStoreCoordinator()->store();
    ASSERT_NE(store, nullptr);
    const std::string storePath = store->path();
    store->close();
    EXPECT_FALSE(fs::exists(storePath + "-wal"));
}

// A cancel while one chunk is written and the next read stops both, removes the partial file and tells the window
// the run was cancelled; an export let go of in the middle of a run stops the same way.
TEST_F(XMLImportExportTest, ACancelInTheMiddleOfARunStopsItsReadingAndWritingAndRemovesThePartialFile) {
    std::vector<platform::ManagedObjectID> ids;
    {
        std::vector<platform::ManagedObjectPtr> made;
        for (size_t i = 0; i < 3 * CBExportRun::kChunkSize + 7; ++i) {
            made.push_back(CBItem::newObjectWithEntityName("Movie", &context()));
            dynamic_cast<CBMovie*>(made.back().get())->setTitle("Movie " + std::to_string(i));
        }
        ASSERT_TRUE(document().saveDocument());
        for (const auto& movie : made) ids.push_back(movie->objectID());
    }
    // The chunks after the first slow enough that the run is still under way when the first count reaches the
    // window (the chunks are formatted several at once).
    struct SlowExport : CBXMLExport {
        using CBXMLExport::CBXMLExport;
        // Its override runs on the run's threads: the run stops before the override goes.
        ~SlowExport() override { cancel(); }
        void formatItem(platform::ManagedObject& item, std::string& out) override {
            const std::string title = dynamic_cast<CBMovie&>(item).title();  // "Movie <its place>"
            const bool firstChunk = std::stoul(title.substr(title.find(' ') + 1)) < kChunkSize;
            std::this_thread::sleep_for(std::chrono::microseconds(firstChunk ? 500 : 4000));
            CBXMLExport::formatItem(item, out);
        }
    };
    struct Recorder : CBExportRun::Parent {
        size_t progress = 0;
        bool ended = false, completed = true;
        std::string error = "none";
        void setProgress(const std::string&, double) override { ++progress; }
        void exportDidEnd(bool ok, const std::string& why) override {
            ended = true;
            completed = ok;
            error = why;
        }
    } recorder;
    const std::string path = folder_.file("cancelled.xml");
    {
        SlowExport run(document_);
        run.setParent(&recorder);
        ASSERT_TRUE(run.startExport(path, ids, document_->persistentStoreCoordinator()));
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.progress > 0; }, 60));
        run.cancel();
        EXPECT_TRUE(recorder.ended);
        EXPECT_FALSE(recorder.completed);
        EXPECT_EQ(recorder.error, "");
        EXPECT_FALSE(run.isRunning());
        EXPECT_LT(run.operationsCompleted(), static_cast<int64_t>(ids.size()));
    }
    EXPECT_FALSE(fs::exists(path));

    const std::string dropped = folder_.file("dropped.xml");
    {
        SlowExport run(document_);
        ASSERT_TRUE(run.startExport(dropped, ids, document_->persistentStoreCoordinator()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(fs::exists(dropped));
}

// A chunk whose items cannot be read ends the run as failed, with the reason and without the partial file, rather
// than leaving the writing waiting for it.
TEST_F(XMLImportExportTest, AChunkThatCannotBeReadFailsTheRunWithItsReason) {
    std::vector<platform::ManagedObjectID> ids;
    {
        std::vector<platform::ManagedObjectPtr> made;
        for (size_t i = 0; i < CBExportRun::kChunkSize + 3; ++i)
            made.push_back(CBItem::newObjectWithEntityName("Movie", &context()));
        ASSERT_TRUE(document().saveDocument());
        for (const auto& movie : made) ids.push_back(movie->objectID());
    }
    struct UnreadableExport : CBXMLExport {
        using CBXMLExport::CBXMLExport;
        mutable std::atomic<int> reads = 0;  // each chunk's formatting thread asks
        std::vector<std::string> prefetchKeyPaths(const platform::EntityDescription& entity) const override {
            // The second chunk fails.
            if (++reads == 2) throw std::runtime_error("the store went away");
            return CBXMLExport::prefetchKeyPaths(entity);
        }
    };
    struct Recorder : CBExportRun::Parent {
        bool ended = false, completed = true;
        std::string error;
        void setProgress(const std::string&, double) override {}
        void exportDidEnd(bool ok, const std::string& why) override {
            ended = true;
            completed = ok;
            error = why;
        }
    } recorder;
    const std::string path = folder_.file("unreadable.xml");
    UnreadableExport run(document_);
    run.setParent(&recorder);
    ASSERT_TRUE(run.startExport(path, ids, document_->persistentStoreCoordinator()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.ended; }, 60));
    EXPECT_FALSE(recorder.completed);
    EXPECT_EQ(recorder.error, "The items could not be read: the store went away");
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace trovex::exchangetest
