#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "ExchangeTestSupport.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBXMLImport.h"
#include "core/exchange/CBXMLImportDriver.h"
#include "core/exchange/CBXMLImportItemsCounter.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XmlDocument.h"
#include "support/MainQueueWait.h"
#include "support/StoreQuery.h"
#include "support/StoreWriteLock.h"
#include "support/TestFiles.h"

namespace trovex::exchangetest {
namespace {

namespace fs = std::filesystem;

class XMLImportEdgesTest : public ExchangeTest {
protected:
    // Chunks of 500 items: the cases that cross chunks stay quick.
    static constexpr size_t kChunk = 500;
    void SetUp() override {
        ExchangeTest::SetUp();
        CBXMLImport::setChunkSizeForTesting(kChunk);
    }
    void TearDown() override {
        CBXMLImport::setChunkSizeForTesting(0);
        CBXMLImport::setItemDoneHookForTesting(nullptr);
        ExchangeTest::TearDown();
    }
    // Cancel pressed once the pass has reported item `at` (on the pass's thread, so at that exact item).
    void cancelAt(uint64_t at) {
        CBXMLImport::setItemDoneHookForTesting([this, at](uint64_t done) {
            if (done == at) document_->setCancelXMLImport(true);
        });
    }
    std::string writeMovies(const std::string& name, int count) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><movieinfo><movielist>";
        for (int i = 1; i <= count; ++i) xml += "<movie><title>Movie " + std::to_string(i) + "</title></movie>";
        xml += "</movielist></movieinfo>";
        return write(name, xml);
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = folder_.file(name);
        EXPECT_TRUE(testsupport::writeFile(path, text));
        return path;
    }
    std::vector<std::string> alertTexts() {
        std::vector<std::string> texts;
        for (const CBAlert& alert : messages_.alerts()) texts.push_back(alert.message + ": " + alert.informativeText);
        return texts;
    }
};

TEST_F(XMLImportEdgesTest, ACancelKeepsExactlyTheItemsReportedDone) {
    const std::string file = writeMovies("many.xml", 1200);
    // Cancel is pressed once the 700th item is done: 500 in the first chunk, 200 of the second. The pass asks
    // before each item, so it reads no further; the sheet ends on that item.
    cancelAt(700);
    importFile(file, "");
    EXPECT_EQ(sheet_.back(), "Importing: 700 / 1200");
    EXPECT_EQ(storedMovieCount(), 700u);
    EXPECT_EQ(context().objectsOfEntity("Movie").size(), 700u);
    EXPECT_TRUE(messages_.alerts().empty());
}

// Four chunks: the main context lets go of each merged chunk, so what it holds while the sheet shows the last
// chunk's items stays under one chunk, and every item ends up in the collection.
TEST_F(XMLImportEdgesTest, TheMainContextHoldsNoFinishedChunks) {
    const std::string file = writeMovies("chunks.xml", 4 * static_cast<int>(kChunk));
    // What the collection held before (its pick lists, say) is no part of the import.
    const size_t heldBefore = context().registeredObjectCount();
    size_t mostHeld = heldBefore;
    CBSubsystemSeams::shared().setProgress = [&](const platform::Value::Dictionary&) {
        mostHeld = std::max(mostHeld, context().registeredObjectCount());
    };
    importFile(file, "");
    EXPECT_EQ(storedMovieCount(), 4 * kChunk);
    EXPECT_LT(mostHeld - heldBefore, kChunk) << heldBefore << " held before the import";
    auto fresh = document().managedObjectContextFromMainStore();
    for (const auto& movie : fresh->objectsOfEntity("Movie"))
        ASSERT_FALSE(movie->valueForKey("collection").isNull()) << movie->valueForKey("Title").stringValue();
}

TEST_F(XMLImportEdgesTest, ClosingTheDocumentStopsTheImportAndWaitsForIt) {
    const std::string file = writeMovies("many.xml", 3000);
    const std::string package = *document().fileURL();
    // The pass holds at its 600th item until the close asks it to stop.
    std::atomic<bool> held{false};
    CBXMLImport::setItemDoneHookForTesting([&](uint64_t done) {
        if (done != 600) return;
        held = true;
        for (int i = 0; i < 30000 && !document_->cancelXMLImport(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto driver = CBXMLImportDriver::importXMLFromFile(document_, file, "");
    ASSERT_TRUE(driver);
    ASSERT_TRUE(testsupport::waitUntil([&] { return held.load(); }, 60));
    document().close();
    EXPECT_FALSE(CBXMLImportDriver::running());
    EXPECT_FALSE(sheetUp_);
    // Everything the import finished is in the store, nothing more.
    ASSERT_TRUE(delegate_.openDatabaseAtPath(package));
    document_ = app_.documents().front();
    EXPECT_EQ(storedMovieCount(), 600u);
}

// A display far slower than the import: the sheet takes the pass's latest report at most every 50 ms, and the
// pass goes on reading while the sheet is busy; its last report reaches the sheet before the finish.
TEST_F(XMLImportEdgesTest, TheSheetTakesTheLatestReportAtMostEvery50MsAndThePassNeverWaitsForIt) {
    const std::string file = writeMovies("paced.xml", 3000);
    std::atomic<uint64_t> passAt{0};
    CBXMLImport::setItemDoneHookForTesting([&](uint64_t done) {
        passAt = done;
        // Spread over some tenths of a second, so the sheet takes several reports.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<Clock::time_point, std::string>> shown;
    bool passWentOn = false;
    CBSubsystemSeams::shared().setProgress = [&](const platform::Value::Dictionary& report) {
        auto found = report.find("message");
        if (found == report.end() || found->second.stringValue().rfind("Importing: ", 0) != 0) return;
        shown.emplace_back(Clock::now(), found->second.stringValue());
        if (shown.size() == 1) {
            // The first report's repaint holds the main thread until the pass has read 400 more items (within
            // the first chunk, which needs nothing of the main thread).
            const uint64_t from = passAt;
            for (int i = 0; i < 20000 && !passWentOn; ++i) {
                passWentOn = passAt >= from + 400;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    };
    importFile(file, "");
    EXPECT_TRUE(passWentOn);
    EXPECT_EQ(storedMovieCount(), 3000u);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_LT(shown.size(), 300u);
    EXPECT_EQ(shown.back().second, "Importing: 3000 / 3000");
    // The last report is handed over as the pass ends, whenever the one before was shown.
    for (size_t i = 1; i + 1 < shown.size(); ++i)
        EXPECT_GE(shown[i].first - shown[i - 1].first, std::chrono::milliseconds(45)) << shown[i].second;
    for (size_t i = 1; i < shown.size(); ++i) {
        auto done = [](const std::string& text) { return std::stoul(text.substr(std::string("Importing: ").size())); };
        EXPECT_GT(done(shown[i].second), done(shown[i - 1].second));
    }
}

// Every table of the open store, one text per row in key order, with what differs from run to run masked (the
// store's and the items' identifiers, the dates of the import, the new user fields' keys, and the packed texts
// that hold those keys).
std::vector<std::string> storedRows(CBDocument& document) {
    const std::string store = *document.documentStoreURLFromPath(document.fileURL());
    std::vector<std::string> rows;
    const std::regex identifier(
        "[0-9A-Fa-f]{8}-?[0-9A-Fa-f]{4}-?[0-9A-Fa-f]{4}-?[0-9A-Fa-f]{4}-?[0-9A-Fa-f]{12}|UDFxUDFx[a-z]+|"
        "[A-Za-z0-9+/]{40,}={0,2}");
    const std::regex now("\\b1[0-9]{9}\\.[0-9]+\\b");
    for (const std::string& table :
         testsupport::sqliteRows(store, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        rows.push_back("== " + table);
        for (std::string row : testsupport::sqliteRows(store, "SELECT * FROM \"" + table + "\" ORDER BY 1"))
            rows.push_back(std::regex_replace(std::regex_replace(row, identifier, "ID"), now, "NOW"));
    }
    return rows;
}

// The fixture's movies twice over, in chunks of a few: each chunk is read while the one before is saved, and
// finds the persons, genres, pick-list values and collection that chunk made, as well as the covers' files named
// again. The store holds the same rows, keys and values as after one chunk saved alone.
TEST_F(XMLImportEdgesTest, ChunksSavedWhileTheNextIsReadStoreWhatOneChunkStores) {
    std::string text = testsupport::readFile(browseFixture("collection.xml"));
    const size_t open = text.find("<movielist>") + std::string("<movielist>").size();
    const size_t close = text.rfind("</movielist>");
    ASSERT_NE(close, std::string::npos);
    const std::string items = text.substr(open, close - open);
    const std::string file = write("twice.xml", text.substr(0, open) + items + items + text.substr(close));

    CBXMLImport::setChunkSizeForTesting(1000);
    importFile(file, browseFixture(""));
    ASSERT_EQ(storedMovieCount(), 62u);
    const std::vector<std::string> whole = storedRows(document());

    for (size_t chunk : {1u, 4u, 7u}) {
        // Of the same name, which the collection takes.
        const std::string folder = folder_.file("chunks" + std::to_string(chunk));
        fs::create_directories(folder);
        newDatabaseAt(folder + "/Exchange.tqbx");
        CBXMLImport::setChunkSizeForTesting(chunk);
        importFile(file, browseFixture(""));
        EXPECT_TRUE(messages_.alerts().empty());
        const std::vector<std::string> chunked = storedRows(document());
        EXPECT_EQ(chunked.size(), whole.size()) << chunk << " a chunk";
        for (size_t i = 0; i < std::min(chunked.size(), whole.size()); ++i) {
            ASSERT_EQ(chunked[i], whole[i]) << chunk << " a chunk, row " << i;
        }
    }
}

// A save refused in the middle (another program holds the store's write lock while the first chunk is saved):
// that chunk and the one read from its names are reported as not saved, with the store's reason; the chunks
// after them are stored whole, and nothing of the two.
TEST_F(XMLImportEdgesTest, ASaveRefusedInTheMiddleIsReportedAndLeavesNoHalfChunk) {
    CBXMLImport::setChunkSizeForTesting(5);
    const std::string file = writeMovies("twenty.xml", 20);
    const std::string store = *document_->documentStoreURLFromPath(document_->fileURL());
    // Taken once the 5th item is done, before its chunk is handed to its save; let go after the 11th.
    std::optional<testsupport::StoreWriteLock> lock;
    CBXMLImport::setItemDoneHookForTesting([&](uint64_t done) {
        if (done == 5) lock.emplace(store);
        if (done == 11) lock.reset();
    });
    messages_.acceptAlertsByDefault();
    importFile(file, "");
    EXPECT_EQ(sheet_.back(), "Importing: 20 / 20");
    std::vector<std::string> texts = alertTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("10 Movies could not be saved: database is locked."), std::string::npos) << texts[0];
    std::vector<std::string> titles = storedTitles();
    std::sort(titles.begin(), titles.end());
    std::vector<std::string> expected;
    for (int i = 11; i <= 20; ++i) expected.push_back("Movie " + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(context().objectsOfEntity("Movie").size(), 10u);
}

// A cancel while a chunk is saved behind the reading: the chunk being saved and the part of the next one read so
// far are both stored, nothing after.
TEST_F(XMLImportEdgesTest, ACancelWhileAChunkIsSavedKeepsTheItemsReportedDone) {
    CBXMLImport::setChunkSizeForTesting(4);
    const std::string file = writeMovies("thirty.xml", 30);
    for (int at : {5, 8, 9, 13}) {
        newDatabase("Cancel" + std::to_string(at) + ".tqbx");
        sheet_.clear();
        const std::string stop = "Importing: " + std::to_string(at) + " / 30";
        cancelAt(static_cast<uint64_t>(at));
        importFile(file, "");
        EXPECT_EQ(sheet_.back(), stop);
        EXPECT_EQ(storedMovieCount(), static_cast<size_t>(at)) << stop;
        EXPECT_TRUE(messages_.alerts().empty());
    }
}

TEST_F(XMLImportEdgesTest, FilesWithoutItemsOrBrokenOnesEndInTheXMLErrorAlert) {
    std::string flood =
        "<!DOCTYPE movieinfo [<!ENTITY t \"" + std::string(4000, 'T') + "\">]><movieinfo><movielist><movie><title>";
    for (int i = 0; i < 10000; ++i) flood += "&t;";
    flood += "</title></movie></movielist></movieinfo>";
    struct Case {
        const char* text;
        const char* alert;
        size_t kept;
    };
    const Case cases[] = {
        {"<movieinfo><localizedtemplatetexts/><movielist></movielist></movieinfo>",
         "XML Error: No movies found in the import file.", 0},
        {"<movieinfo><movielist><movie><title>Kept</title></movie><movie><title>Broken</x></movie>",
         "XML Error: XML Parsing error: line 1", 0},
        // 40 kB whose one entity, used ten thousand times, stands for a 40-million-character title.
        {flood.c_str(), "XML Error: XML Parsing error:", 0},
        // Another kind of file named .xml: said so, not "Document is empty".
        {"\x89PNG\r\n\x1a\n\x01\x02binary",
         "XML Error: XML Parsing error: the file is not XML text; it may be another kind of file", 0},
    };
    for (const Case& c : cases) {
        messages_.acceptAlertsByDefault();
        size_t before = messages_.alerts().size();
        importFile(write("case.xml", c.text), "");
        ASSERT_EQ(messages_.alerts().size(), before + 1) << c.text;
        EXPECT_EQ(alertTexts().back().rfind(c.alert, 0), 0u) << alertTexts().back();
        EXPECT_EQ(messages_.alerts().back().buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(storedMovieCount(), c.kept) << c.text;
        EXPECT_FALSE(sheetUp_);
    }
}

// A file that cannot be read is told with the system's reason, never taken for a file that is not XML.
TEST_F(XMLImportEdgesTest, AFileThatCannotBeReadIsToldWithTheSystemsReason) {
    const std::string locked = write("locked.xml", "<movieinfo><movielist></movielist></movieinfo>");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const std::string folder = write("folder.xml", "");
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    struct Case {
        std::string file;
        int error;
    };
    for (const Case& c : {Case{locked, EACCES}, Case{folder, EISDIR}}) {
        messages_.acceptAlertsByDefault();
        const size_t before = messages_.alerts().size();
        {
            testsupport::PermissionsApply permissions;
            importFile(c.file, "");
        }
        ASSERT_EQ(messages_.alerts().size(), before + 1) << c.file;
        EXPECT_EQ(alertTexts().back(),
                  "XML Error: The file \"" + c.file + "\" could not be read: " + std::strerror(c.error) + ".");
        EXPECT_EQ(storedMovieCount(), 0u);
        EXPECT_FALSE(sheetUp_);
    }
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST_F(XMLImportEdgesTest, ItemsTheStoreRefusesAreReportedWithItsReason) {
    const std::string file = writeMovies("three.xml", 3);
    messages_.acceptAlertsByDefault();
    {
        testsupport::StoreWriteLock lock(*document_->documentStoreURLFromPath(document_->fileURL()));
        importFile(file, "");
    }
    std::vector<std::string> texts = alertTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().rfind("XML Error: ", 0), 0u) << texts.back();
    EXPECT_NE(texts.back().find("3 Movies could not be saved: database is locked."), std::string::npos) << texts.back();
    EXPECT_EQ(storedMovieCount(), 0u);
}

TEST_F(XMLImportEdgesTest, ItemsKeptBeforeAnXMLErrorJoinACollectionAtOnce) {
    const std::string file = writeMovies("cut.xml", 2000);
    // The file is cut short once the import has read its first item (the count had seen it whole): the reader
    // meets its end in the middle of an item.
    std::atomic<bool> cut{false};
    CBXMLImport::setItemDoneHookForTesting([&](uint64_t done) {
        if (done != 1) return;
        cut = true;
        std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    });
    int reloads = 0;
    CBSubsystemSeams::shared().reloadOutlineView = [&reloads] { ++reloads; };
    messages_.acceptAlertsByDefault();
    importFile(file, "");
    CBSubsystemSeams::shared().reloadOutlineView = nullptr;
    ASSERT_TRUE(cut);
    ASSERT_EQ(alertTexts().size(), 1u);
    EXPECT_EQ(alertTexts()[0].rfind("XML Error: XML Parsing error:", 0), 0u) << alertTexts()[0];
    const size_t kept = storedMovieCount();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 2000u);
    // The kept items are in the collection, saved so, and the list shows them without reopening the database.
    auto fresh = document().managedObjectContextFromMainStore();
    size_t withoutCollection = 0;
    for (const auto& movie : fresh->objectsOfEntity("Movie"))
        if (movie->valueForKey("collection").isNull()) ++withoutCollection;
    EXPECT_EQ(withoutCollection, 0u);
    EXPECT_EQ(context().objectsOfEntity("Movie").size(), kept);
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(sheetUp_);
    EXPECT_FALSE(CBXMLImportDriver::running());
}

TEST_F(XMLImportEdgesTest, ItemsKeepTheirTextWhateverTheMarkupAroundThem) {
    const std::string file = write("markup.xml",
                                   "<?xml version=\"1.0\"?><k:movieinfo xmlns:k=\"urn:k\"><k:movielist>"
                                   "<k:movie><k:title>Tom &amp; Jerry &lt;3 &amp;lt;</k:title></k:movie>"
                                   "<movie><title><![CDATA[A <b>bold</b> & more]]></title>"
                                   "<collectionstatus listid=\"4\" note=\"say &quot;hi&quot; &lt; &amp;\">Not In "
                                   "Collection</collectionstatus></movie>"
                                   "<movie><title>Plain</title><collectionstatus listid=\"4\">Not In "
                                   "Collection</collectionstatus></movie>"
                                   "<box><nested><movie><title>Deep</title></movie></nested></box>"
                                   "<movie/></k:movielist></k:movieinfo>");
    messages_.acceptAlertsByDefault();
    importFile(file, "");
    EXPECT_EQ(storedTitles(),
              (std::vector<std::string>{"A <b>bold</b> & more", "Deep", "Plain", "Tom & Jerry <3 &lt;"}));
    // The item without any field was counted and reported, not saved as an empty movie.
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_NE(messages_.alerts()[0].informativeText.find("1 of the file's Movies could not be read"), std::string::npos)
        << messages_.alerts()[0].informativeText;
    // An attribute with escaped quotes and markup does not stop its element from being read.
    std::map<std::string, int64_t> status;
    for (const auto& movie : context().objectsOfEntity("Movie"))
        status[movie->valueForKey("Title").stringValue()] = movie->valueForKey("CollectionStatus").integerValue();
    EXPECT_EQ(status["A <b>bold</b> & more"], status["Plain"]);
    EXPECT_NE(status["Plain"], status["Deep"]);
}

TEST_F(XMLImportEdgesTest, EntitiesFromOutsideAreNeverExpanded) {
    const std::string secret = write("secret.txt", "TOP-SECRET");
    write("outside.dtd", "<!ENTITY ext SYSTEM \"file://" + secret + "\">");
    const std::string laughs = [] {
        std::string dtd = "<!DOCTYPE movieinfo [<!ENTITY l0 \"ha\">";
        for (int i = 1; i <= 12; ++i) dtd += "<!ENTITY l" + std::to_string(i) + " \"" + std::string(10, '&') + "\">";
        return dtd;
    }();
    std::string billion = "<!DOCTYPE movieinfo [<!ENTITY l0 \"ha\">";
    for (int i = 1; i <= 12; ++i) {
        billion += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) billion += "&l" + std::to_string(i - 1) + ";";
        billion += "\">";
    }
    billion += "]>";
    (void)laughs;
    const std::string files[] = {
        write("external.xml",
              "<!DOCTYPE movieinfo [<!ENTITY ext SYSTEM \"file://" + secret +
                  "\">]><movieinfo><movielist><movie><title>a&ext;b</title></movie></movielist></movieinfo>"),
        write("dtd.xml", "<!DOCTYPE movieinfo SYSTEM \"file://" + folder_.file("outside.dtd") +
                             "\"><movieinfo><movielist><movie><title>a&ext;b</title></movie></movielist></movieinfo>"),
        write("laughs.xml",
              billion + "<movieinfo><movielist><movie><title>x&l12;</title></movie></movielist></movieinfo>"),
    };
    messages_.acceptAlertsByDefault();
    for (const std::string& file : files) {
        newDatabase(fs::path(file).stem().string() + ".tqbx");
        importFile(file, "");
        for (const std::string& title : storedTitles()) {
            EXPECT_EQ(title.find("TOP-SECRET"), std::string::npos) << file;
            EXPECT_LT(title.size(), 100u) << file;
        }
    }
}

// A cover named relative to the chosen folder is taken only from inside it; one named by a full path (as an export
// from another database names them) wherever it lies. What could not be read is told at the end.
TEST_F(XMLImportEdgesTest, RelativeCoversComeFromInsideTheFolderAndFullPathsFromAnywhere) {
    fs::create_directories(folder_.file("covers/inner"));
    const std::string image = browseFixture("covers/front1.jpg");
    fs::copy_file(image, folder_.file("outside.jpg"));
    fs::copy_file(image, folder_.file("covers/inner/inside.jpg"));
    const std::string file = write("covers.xml",
                                   "<movieinfo><movielist>"
                                   "<movie><title>Up</title><coverfront>../outside.jpg</coverfront></movie>"
                                   "<movie><title>Absolute</title><coverfront>file://" +
                                       folder_.file("outside.jpg") +
                                       "</coverfront></movie>"
                                       "<movie><title>Inside</title><coverfront>inner/inside.jpg</coverfront>"
                                       "</movie></movielist></movieinfo>");
    messages_.acceptAlertsByDefault();
    importFile(file, folder_.file("covers"));
    size_t stored = 0;
    for (auto it = fs::directory_iterator(document().internalCoverDirectory()); it != fs::directory_iterator(); ++it)
        ++stored;
    EXPECT_EQ(stored, 2u);
    for (const auto& movie : context().objectsOfEntity("Movie")) {
        bool hasCover = !movie->valueForKey("FrontCover").stringValue().empty();
        EXPECT_EQ(hasCover, movie->valueForKey("Title").stringValue() != "Up")
            << movie->valueForKey("Title").stringValue();
    }
    ASSERT_EQ(alertTexts().size(), 1u);
    EXPECT_EQ(alertTexts()[0].rfind("XML Error: 1 cover named in the file could not be read", 0), 0u)
        << alertTexts()[0];
}

// A file's day that its month does not have is left out, its month and year kept, and the import's report names
// the movie, the date and the day; a day that exists is kept and not named.
TEST_F(XMLImportEdgesTest, ADayThatDoesNotExistIsNamedInTheReport) {
    auto movie = [](const char* title, const char* element, const char* year, const char* month, const char* day) {
        return std::string("<movie><title>") + title + "</title><" + element + "><year><displayname>" + year +
               "</displayname></year><month>" + month + "</month><day>" + day + "</day></" + element + "></movie>";
    };
    const std::string file =
        write("days.xml", "<movieinfo><movielist>" + movie("Leap Century", "purchasedate", "2100", "2", "29") +
                              movie("Leap Year", "purchasedate", "2024", "2", "29") +
                              movie("April", "releasedate", "2023", "4", "31") + "</movielist></movieinfo>");
    messages_.acceptAlertsByDefault();
    importFile(file, "");
    ASSERT_EQ(alertTexts().size(), 1u);
    const std::string report = alertTexts()[0];
    EXPECT_EQ(report.rfind("XML Error: 2 days named in the file do not exist and were left out: ", 0), 0u) << report;
    EXPECT_NE(report.find("the purchase date of \"Leap Century\" keeps its month and year without its day 29 "
                          "(February 2100 has no day 29.)"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("the release date of \"April\" keeps its month and year without its day 31"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("Leap Year"), std::string::npos) << report;
    const std::string store = *document_->documentStoreURLFromPath(document_->fileURL());
    EXPECT_EQ(
        testsupport::sqliteRows(store,
                                "SELECT Title || ' ' || PurchaseYear || '-' || PurchaseMonth || '-' || "
                                "IFNULL(PurchaseDay, '') FROM Item WHERE PurchaseYear IS NOT NULL ORDER BY Title"),
        (std::vector<std::string>{"Leap Century 2100-2-", "Leap Year 2024-2-29"}));
}

TEST_F(XMLImportEdgesTest, TheImportsQueryTypeStaysOnItsOwnThread) {
    const std::string file = writeMovies("many.xml", 300);
    {
        std::string text = testsupport::readFile(file);
        text.replace(text.find("Movie 1<"), 7, "a &amp;lt; b");
        ASSERT_TRUE(testsupport::writeFile(file, text));
    }
    // The main thread records the type of its own loads (an on-line add) while the import runs.
    CBModelEnvironment::setCurrentQueryType(CBQueryType::Add);
    auto driver = CBXMLImportDriver::importXMLFromFile(document_, file, "");
    ASSERT_TRUE(driver);
    std::vector<CBQueryType> seen;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            seen.push_back(CBModelEnvironment::currentQueryType());
            return driver->isFinished();
        },
        60));
    for (CBQueryType type : seen) EXPECT_EQ(type, CBQueryType::Add);
    CBModelEnvironment::setCurrentQueryType(CBQueryType{0});
    std::vector<std::string> titles = storedTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "a &lt; b"), titles.end());
}

// The fields a file brings are made in the import's own context, on its thread: the program's list of fields, which
// the main thread reads for its columns, folders and windows meanwhile, holds only the main context's. Once the
// import ends, the list holds the new fields, from the main context, in the file's order.
TEST_F(XMLImportEdgesTest, TheFieldsAFileBringsJoinTheListOnlyFromTheMainContext) {
    auto value = [](const std::string& label, const std::string& type, const std::string& text) {
        return "<userdefinedvalue><userdefinedfield><label>" + label + "</label><type>" + type +
               "</type><listtypes><listtype>2</listtype></listtypes></userdefinedfield><value>" + text +
               "</value></userdefinedvalue>";
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><movieinfo><movielist>";
    xml += "<movie><title>Shelved</title><userdefinedvalues>" + value("Shelf", "string", "Top left") +
           "</userdefinedvalues></movie>";
    xml += "<movie><title>Starred</title><userdefinedvalues>" + value("Stars", "integer", "4") +
           "</userdefinedvalues></movie>";
    for (int i = 1; i <= 20; ++i) xml += "<movie><title>Movie " + std::to_string(i) + "</title></movie>";
    xml += "</movielist></movieinfo>";
    const std::string file = write("fields.xml", xml);

    // Once both fields are read, the pass waits while the main thread looks at the list.
    std::mutex mutex;
    std::condition_variable changed;
    bool read = false, looked = false;
    CBXMLImport::setItemDoneHookForTesting([&](uint64_t done) {
        if (done != 2) return;
        std::unique_lock<std::mutex> lock(mutex);
        read = true;
        changed.notify_all();
        changed.wait(lock, [&] { return looked; });
    });
    auto driver = CBXMLImportDriver::importXMLFromFile(document_, file, "");
    ASSERT_TRUE(driver);
    const bool reached = testsupport::waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return read;
        },
        60);
    std::vector<std::string> listedMeanwhile;
    for (const auto& field : delegate_.userDefinedFields().fields())
        listedMeanwhile.push_back(field->fieldName() +
                                  (field->managedObjectContext() == &context() ? "" : " (import's)"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        looked = true;
        changed.notify_all();
    }
    ASSERT_TRUE(reached);
    ASSERT_TRUE(testsupport::waitUntil([&] { return driver->isFinished(); }, 60));
    EXPECT_EQ(listedMeanwhile, std::vector<std::string>{});

    std::vector<std::string> listed;
    for (const auto& field : delegate_.userDefinedFields().getUDFFields())
        listed.push_back(field->fieldName() + (field->managedObjectContext() == &context() ? "" : " (import's)"));
    EXPECT_EQ(listed, (std::vector<std::string>{"Shelf", "Stars"}));
    // Each new field has an index of its own.
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    EXPECT_EQ(testsupport::sqliteRows(store, "SELECT COUNT(DISTINCT FieldIndex), COUNT(*) FROM UserDefinedField"),
              std::vector<std::string>{"2|2"});
}

// Each pass answers its delegate with one end report, even when Cancel is pressed just as the reader meets a
// fault: the document waits for that report to take the sheet down and finish what was saved.
TEST_F(XMLImportEdgesTest, ACancelMetByAReadFaultStillEndsEachPassWithOneReport) {
    // One whole item, then, well after it (so the reader hands the item over before it meets the fault), one
    // that the reader cannot finish.
    const std::string file = write("broken.xml", "<movieinfo><movielist><movie><title>Kept</title></movie>" +
                                                     std::string(256 * 1024, ' ') + "<movie><title>Cut</x>");
    struct Recorder : CBXMLImportItemsCounterDelegate, CBXMLImportDelegate {
        bool cancel = false;
        bool cancelAfterFirstQuestion = false;
        std::vector<std::string> events;
        bool ask() {
            bool answer = cancel;
            if (cancelAfterFirstQuestion) cancel = true;
            events.push_back(answer ? "cancel? yes" : "cancel? no");
            return answer;
        }
        void XMLItemCountDone(uint64_t count) override { events.push_back("counted " + std::to_string(count)); }
        void XMLItemErrorEncountered(const std::string&) override { events.push_back("count error"); }
        bool shouldCancelXMLCounter() override { return ask(); }
        // Cancel is pressed while the sheet shows the whole item's report.
        void updateXMLImportProgress(const platform::Value::Dictionary&) override {
            events.push_back("progress");
            cancel = true;
        }
        bool shouldCancelXMLImport() override { return ask(); }
        void XMLImportDone() override { events.push_back("done"); }
        void XMLImportErrorEncountered(const std::string&) override { events.push_back("import error"); }
    };

    Recorder imported;
    CBXMLImport::Target target;
    target.coordinator = document().persistentStoreCoordinator();
    target.collectibleEntityName = "Movie";
    CBXMLImport import(file, "", "movie", target);
    import.setDelegate(&imported);
    import.startImport(2);
    import.waitUntilDone();
    EXPECT_EQ(imported.events, (std::vector<std::string>{"cancel? no", "progress", "cancel? yes", "done"}));
    EXPECT_FALSE(import.isRunning());
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"Kept"});

    // The count: Cancel is pressed once the whole item is counted.
    Recorder counted;
    counted.cancelAfterFirstQuestion = true;
    CBXMLImportItemsCounter counter("movie", "Movies");
    counter.setDelegate(&counted);
    counter.startCounting(file);
    counter.waitUntilDone();
    EXPECT_EQ(counted.events, (std::vector<std::string>{"cancel? no", "cancel? yes", "counted 1"}));
    EXPECT_FALSE(counter.isRunning());
}

}  // namespace
}  // namespace trovex::exchangetest
