/*
 * Runs the phone package export from start to end against a real document and looks at what comes
 * out. A test fills a CBMobileExportRequest with object IDs from the store, starts a
 * CBMobileExport on it, waits until the Recorder hears exportDidEnd, and then reads the outcome,
 * the unpacked archive, the device record and the support folder. The package goes either to a zip
 * file in a chosen folder or to a PhoneReceiver that plays the phone. Tests that need a certain
 * moment of a run use the willMakeCovers hook, which fires on the cover workers, to hold them or
 * to spoil the place the covers go to.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

#include "ExchangeTestSupport.h"
#include "core/exchange/CBMobileExport.h"
#include "core/exchange/CBSavedMobileDevice.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBLoan.h"
#include "core/model/CBSyncCollectible.h"
#include "platform/CalendarDay.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/MainQueueWait.h"
#include "support/PhoneReceiver.h"
#include "support/SmallDisk.h"
#include "support/StoreQuery.h"
#include "support/TimeZoneChild.h"

namespace trovex::exchangetest {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, so a missing package file shows up as a
// failed search in the caller, not as an exception.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The part must not be empty,
// because the search moves on by its length.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// True only for exit status 0, so a tool that is not installed looks the same as one that found a
// fault. The command goes through the shell; callers put paths in single quotes to keep spaces
// together.
bool runs(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The outcome starts as Failed, so a check for Delivered cannot pass unless exportDidEnd was
// really called. The waits poll ended, since the outcome alone cannot tell a failed run from one
// still at work.
struct Recorder : CBMobileExport::Parent {
    bool ended = false;
    CBMobileExport::Outcome outcome = CBMobileExport::Outcome::Failed;
    std::string error;
    std::vector<std::string> messages;
    void updateProgress(const std::optional<std::string>& message, bool, double) override {
        if (message) messages.push_back(*message);
    }
    void exportDidEnd(CBMobileExport::Outcome o, const std::string& e) override {
        ended = true;
        outcome = o;
        error = e;
    }
};

// The 31-movie collection with its three covers, and a package builder writing into the temporary folder.
class MobilePackageTest : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        importFile(browseFixture("collection.xml"), browseFixture(""));
        // Several tests take the absence of this default as the sign that no phone delivery was
        // noted, so a value left by an earlier test has to go first.
        platform::UserDefaults::standard().removeObjectForKey("previousDatabasePathName");
        fs::create_directories(folder_.file("support"));
        // The export refuses a destination that does not exist, so the folder that zipRequest()
        // names is made here.
        fs::create_directories(folder_.file("out"));
    }
    // The width is the number of cover workers: with 2, two movies can be inside willMakeCovers at
    // the same time. The builder reports to recorder_ unless the test gives it another parent
    // before starting.
    std::unique_ptr<CBMobileExport> makeExport(size_t width = 0) {
        auto builder = std::make_unique<CBMobileExport>(document_, folder_.file("support"), width);
        builder->setParent(&recorder_);
        return builder;
    }
    // Every movie by UniqueID.
    std::vector<platform::ManagedObjectPtr> movies() {
        // Tests pick movies by position, such as all[4] or the first ten, so the order must not
        // depend on how the store returns its objects.
        std::vector<platform::ManagedObjectPtr> all = context().objectsOfEntity("Movie");
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return a->valueForKey("UniqueID").integerValue() < b->valueForKey("UniqueID").integerValue();
        });
        return all;
    }
    static std::vector<platform::ManagedObjectID> ids(const std::vector<platform::ManagedObjectPtr>& items) {
        std::vector<platform::ManagedObjectID> out;
        for (const auto& item : items) out.push_back(item->objectID());
        return out;
    }
    // A replace of the whole collection: the movies go in as inserts, and the update flag is left
    // at its default, which the package shows as synctype Replace. Tests narrow the lists or
    // change the folder from here.
    CBMobileExportRequest zipRequest() {
        CBMobileExportRequest request;
        request.inserts = ids(movies());
        request.toZipFile = true;
        request.zipFileDirectory = folder_.file("out");
        return request;
    }
    // An ASSERT in here leaves only this helper and the test goes on. After a refused start or a
    // timeout the outcome is still the Failed set by the reset, so a check for Delivered that
    // follows fails as well.
    void run(CBMobileExport& builder, CBMobileExportRequest request) {
        // Assigned in place, so the address handed to setParent() stays good and one builder can
        // run several times without the end of the last run being taken for the end of this one.
        recorder_ = Recorder();
        ASSERT_TRUE(builder.startExport(std::move(request)));
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder_.ended; }, 120));
    }
    // What a delivered package holds, unpacked from the archive the phone or the chosen folder received.
    void unpack(const std::string& archive) {
        // What was unpacked before is removed, otherwise files of an earlier package would be
        // counted with this one and unzip would ask about overwriting.
        fs::remove_all(folder_.file("received"));
        ASSERT_TRUE(runs("unzip -q '" + archive + "' -d '" + folder_.file("received") + "'")) << archive;
    }
    std::string synch(const std::string& name) { return folder_.file("received") + "/synch/" + name; }
    // Paths are relative to synch, such as "small/12.jpg", and folders are left out. The iterator
    // throws when there is no synch folder, so callers stop the test if unpack() failed.
    std::vector<std::string> packageFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder_.file("received") + "/synch"))
            if (entry.is_regular_file())
                names.push_back(fs::relative(entry.path(), folder_.file("received") + "/synch").string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Whether every run removed its working files from the support folder.
    bool supportFolderIsEmpty() { return fs::is_empty(folder_.file("support")); }

    Recorder recorder_;
};

TEST_F(MobilePackageTest, AReplaceToAZipFileHoldsThePickListsEveryItemAndTheCovers) {
    // The counts of 31 further down rest on this; a changed fixture is caught here first.
    ASSERT_EQ(storedMovieCount(), 31u);
    // A stale archive at the destination is replaced.
    std::ofstream(folder_.file("out") + "/kwomoviesdata.zip") << "stale";
    auto builder = makeExport();
    // The covers follow the listed device even for the zip file; the meta stays high.
    CBMobileExportRequest request = zipRequest();
    // No receiver is started for this phone: with toZipFile set the package goes to the folder,
    // and the device only decides how large the covers are.
    request.device = phoneAt(1, "iphone");
    run(*builder, request);
    ASSERT_EQ(recorder_.outcome, CBMobileExport::Outcome::Delivered) << recorder_.error;

    const std::string archive = folder_.file("out") + "/kwomoviesdata.zip";
    EXPECT_TRUE(runs("unzip -t '" + archive + "'"));
    EXPECT_TRUE(runs("unzip -l '" + archive + "' synch/lookupdata.xml synch/collection1.xml"));
    EXPECT_TRUE(supportFolderIsEmpty());
    ASSERT_NO_FATAL_FAILURE(unpack(archive));
    for (const std::string& name : packageFiles()) {
        // Without a schema, xmllint checks that the XML is well formed and nothing more; the
        // content is compared below.
        if (name.ends_with(".xml")) {
            EXPECT_TRUE(runs("xmllint --noout '" + synch(name) + "'")) << name;
        }
    }

    const std::string lookup = readText(synch("lookupdata.xml"));
    // A search from the end limited to position 0 is a test for a prefix: it yields 0 if the file
    // begins with this text and npos otherwise.
    EXPECT_EQ(lookup.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<sync><meta><synctype>Replace</synctype>"
                           "<xmlversion>4</xmlversion><collectionname>test</collectionname><appversion>3.1.0"
                           "</appversion><application>Movie</application><resolution>high</resolution></meta>"
                           "<lookupdata><states><status><id>1</id><name>Not In Collection</name></status>",
                           0),
              0u)
        << lookup.substr(0, 400);
    // Looks for the opening tags alone. A list written in the short form, such as <actors/>, would
    // not match.
    for (const char* list : {"actors", "producers", "directors", "writers", "formats", "editions", "locations",
                             "genres", "mpaaratings", "regions", "ratios", "audios", "series", "storagedevices",
                             "studios", "tags", "owners", "stores", "conditions"})
        EXPECT_NE(lookup.find("<" + std::string(list) + ">"), std::string::npos) << list;
    EXPECT_TRUE(lookup.ends_with("</lookupdata></sync>"));

    const std::string collection = readText(synch("collection1.xml"));
    EXPECT_NE(collection.find("<resolution>high</resolution><totalcount>31</totalcount><insertcount>31</insertcount>"
                              "<updatecount>0</updatecount><deletecount>0</deletecount><states>"),
              std::string::npos);
    EXPECT_NE(collection.find("</states><genres>"), std::string::npos);
    EXPECT_NE(collection.find("</meta><inserts><itemlist><item>"), std::string::npos);
    EXPECT_TRUE(collection.ends_with("</itemlist></inserts><updates/><deletes/></sync>"));
    EXPECT_EQ(occurrences(collection, "<item>"), 31u);
    EXPECT_FALSE(fs::exists(synch("collection2.xml")));

    // One small and one large cover per movie with a readable cover, fitted to the low-resolution boxes.
    size_t covers = 0;
    for (const std::string& name : packageFiles()) {
        if (!name.starts_with("small/")) continue;
        ++covers;
        // Six is the length of "small/", so "small/12.jpg" becomes "12.jpg", and the large cover
        // is expected under the same name.
        EXPECT_TRUE(fs::exists(synch("large/" + name.substr(6))));
        auto small = platform::decodeImageFile(synch(name));
        auto large = platform::decodeImageFile(synch("large/" + name.substr(6)));
        ASSERT_TRUE(small && large) << name;
        // These are upper limits: a cover that fits its box in one direction may be well below the
        // limit in the other.
        EXPECT_LE(small->width(), 78);
        EXPECT_LE(small->height(), 200);
        EXPECT_LE(large->width(), 320);
        EXPECT_LE(large->height(), 1000);
    }
    // coverCount() counts movies with a cover, not image files: a small and large pair is one.
    EXPECT_EQ(static_cast<int64_t>(covers), builder->coverCount());
    // Without this, a package with no covers and a count of 0 would pass everything above, as the
    // loop would have nothing to check.
    EXPECT_GT(covers, 0u);
    // A zip file never touches the device record or the remembered database.
    EXPECT_FALSE(platform::UserDefaults::standard().stringForKey("previousDatabasePathName"));
}

// The archive that replaces an earlier one in a folder a group shares is left to the group as that one was.
TEST_F(MobilePackageTest, AZipFileThatReplacesAnEarlierOneKeepsItsGroupAndBits) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files another group needs the superuser";
    constexpr gid_t kShared = 4242;  // a group that is not this process's own
    const std::string archive = folder_.file("out") + "/kwomoviesdata.zip";
    std::ofstream(archive) << "the earlier archive";
    // A user ID of -1 leaves the owner as it is and changes the group alone.
    ASSERT_EQ(::chown(archive.c_str(), static_cast<uid_t>(-1), kShared), 0);
    ASSERT_EQ(::chmod(archive.c_str(), 0660), 0);
    auto builder = makeExport();
    {
        // Under this mask a new file asked for with 0666 ends up as 0600, so group bits found
        // afterwards cannot come from plain creation; the run has to carry them over from the
        // earlier archive.
        testsupport::UmaskScope umask(077);
        run(*builder, zipRequest());
    }
    ASSERT_EQ(recorder_.outcome, CBMobileExport::Outcome::Delivered) << recorder_.error;
    struct stat st {};
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kShared);
    // The mask drops the file type from st_mode but keeps the setuid, setgid and sticky bits, so
    // an extra one of those would be noticed too.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_TRUE(runs("unzip -t '" + archive + "'"));
}

TEST_F(MobilePackageTest, EachPhaseBeginsItsOwnFileAndAnEmptyReplaceStillSendsOne) {
    auto all = movies();
    auto builder = makeExport();
    // A deletion names a movie that need not be in the store any more. The row borrows the export
    // info of the first movie and gets its own ID, and the ID is all that the package writes for
    // it.
    auto deleteRow = [&](int64_t id) {
        auto info = std::dynamic_pointer_cast<CBCollectible>(all[0])->generateExportInfo();
        info->setUniqueID(platform::Value(id));
        return info;
    };
    struct Case {
        const char* name;
        size_t inserts, updates, deletes;
        std::vector<std::pair<const char*, size_t>> files;  // each file's opening and item count
    };
    // A file opens with empty elements for the phases before its own, so the first deletion file
    // starts with <inserts/><updates/>. A phase without items gets no file: in "updates first" the
    // updates are already collection1.xml. With nothing to send at all, one file with an empty
    // deletion list is still written.
    const Case cases[] = {
        {"all three",
         3,
         2,
         1,
         {{"<inserts><itemlist>", 3},
          {"<inserts/><updates><itemlist>", 2},
          {"<inserts/><updates/><deletes><itemlist>", 1}}},
        {"updates first", 0, 2, 0, {{"<inserts/><updates><itemlist>", 2}}},
        {"empty replace", 0, 0, 0, {{"<inserts/><updates/><deletes><itemlist>", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBMobileExportRequest request = zipRequest();
        request.inserts = ids({all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.inserts)});
        // Updates are taken from position 10 on, so they do not overlap the inserts, which use at
        // most positions 0 to 2.
        request.updates = ids({all.begin() + 10, all.begin() + 10 + static_cast<std::ptrdiff_t>(c.updates)});
        for (size_t i = 0; i < c.deletes; ++i) request.deletes.push_back(deleteRow(9000 + static_cast<int64_t>(i)));
        // With no updates and no deletions the request stays a replace, which makes the last case
        // an empty replace and not an empty update.
        request.update = c.updates + c.deletes > 0;
        // One builder serves the three cases in turn, so counts or file numbers carried over from
        // the previous run would show up here.
        run(*builder, request);
        ASSERT_EQ(recorder_.outcome, CBMobileExport::Outcome::Delivered) << recorder_.error;
        ASSERT_NO_FATAL_FAILURE(unpack(folder_.file("out") + "/kwomoviesdata.zip"));
        // The meta of each file gives the totals of the whole package, not of that file. In "all
        // three", the file holding the single deletion still says 6 in total, with 3 inserts, 2
        // updates and 1 deletion.
        const std::string counts = "<totalcount>" + std::to_string(c.inserts + c.updates + c.deletes) +
                                   "</totalcount><insertcount>" + std::to_string(c.inserts) +
                                   "</insertcount><updatecount>" + std::to_string(c.updates) +
                                   "</updatecount><deletecount>" + std::to_string(c.deletes) + "</deletecount>";
        for (size_t n = 0; n < c.files.size(); ++n) {
            const std::string file = readText(synch("collection" + std::to_string(n + 1) + ".xml"));
            EXPECT_NE(file.find(counts), std::string::npos) << n;
            EXPECT_NE(file.find(std::string("</meta>") + c.files[n].first), std::string::npos) << n;
            EXPECT_EQ(occurrences(file, "<item>"), c.files[n].second) << n;
            EXPECT_TRUE(runs("xmllint --noout '" + synch("collection" + std::to_string(n + 1) + ".xml") + "'"));
        }
        // The number after the last expected file must be free: collection4.xml for "all three",
        // collection2.xml for the other two cases.
        EXPECT_FALSE(fs::exists(synch("collection" + std::to_string(c.files.size() + 1) + ".xml")));
        if (c.deletes) {
            // Only "all three" has deletions, and there they follow one insert file and one update
            // file, hence collection3.xml.
            EXPECT_NE(readText(synch("collection3.xml")).find("<itemlist><item><id>9000</id></item></itemlist>"),
                      std::string::npos);
        }
        if (c.inserts + c.updates + c.deletes == 0) {
            // The empty list is written as an opening and a closing tag, not as <itemlist/>, so
            // the phone finds the same structure as in a file with items.
            EXPECT_NE(readText(synch("collection1.xml")).find("<deletes><itemlist></itemlist></deletes></sync>"),
                      std::string::npos);
        }
    }
}

TEST_F(MobilePackageTest, ACollectionFileIsCutOnceItReachesAMillionBytes) {
    auto all = movies();
    // Three movies of about 600 KB each: the second crosses the limit and stays, the third opens file 2.
    for (size_t i = 0; i < 3; ++i) all[i]->setValueForKey(platform::Value(std::string(600'000, 'n')), "Notes");
    CBDocumentError error;
    ASSERT_TRUE(document().saveDocument(&error)) << error.message;
    auto builder = makeExport();
    CBMobileExportRequest request = zipRequest();
    request.inserts = ids({all.begin(), all.begin() + 3});
    run(*builder, request);
    ASSERT_EQ(recorder_.outcome, CBMobileExport::Outcome::Delivered) << recorder_.error;
    ASSERT_NO_FATAL_FAILURE(unpack(folder_.file("out") + "/kwomoviesdata.zip"));
    const std::string first = readText(synch("collection1.xml"));
    const std::string second = readText(synch("collection2.xml"));
    // After the first movie the file holds about 600,000 bytes and stays open; after the second it
    // holds about 1,200,000 and is closed. An item is thus never split between files, and a file
    // may exceed the limit by part of its last item.
    EXPECT_EQ(occurrences(first, "<item>"), 2u);
    EXPECT_EQ(occurrences(second, "<item>"), 1u);
    // The second file goes on with the same phase, so it opens <inserts> again instead of marking
    // it empty.
    EXPECT_NE(second.find("</meta><inserts><itemlist><item>"), std::string::npos);
    // A file that was cut is still a complete document: its list is closed and the later phases
    // stand in it as empty elements.
    EXPECT_TRUE(first.ends_with("</itemlist></inserts><updates/><deletes/></sync>"));
    EXPECT_FALSE(fs::exists(synch("collection3.xml")));
}

TEST_F(MobilePackageTest, CancelWhileTheCoverWorkersAreFullStopsWithoutRunningWhatWaits) {
    // Every movie gets a cover, so each one passes through the two workers.
    const std::string cover = browseFixture("covers/front1.jpg");
    auto all = movies();
    for (const auto& movie : all) movie->setValueForKey(platform::Value(cover), "FrontCover");
    CBDocumentError error;
    ASSERT_TRUE(document().saveDocument(&error)) << error.message;

    auto builder = makeExport(2);
    std::mutex mutex;
    std::condition_variable gate;
    bool open = false;
    int started = 0;
    // Holds each worker at the start of its item: it adds itself to started, wakes the test and
    // sleeps until open is set. The mutex guards started and open, and the one condition variable
    // serves both directions.
    builder->willMakeCovers = [&] {
        std::unique_lock lock(mutex);
        ++started;
        gate.notify_all();
        gate.wait(lock, [&] { return open; });
    };
    recorder_ = Recorder();
    CBMobileExportRequest request = zipRequest();
    // run() would not do here, as it waits for the end, and the end cannot come while the workers
    // are held.
    ASSERT_TRUE(builder->startExport(request));
    {
        std::unique_lock lock(mutex);
        // From here on both workers are taken and the other movies can only wait. The time limit
        // turns a worker that never arrives into a failure instead of a hang.
        ASSERT_TRUE(gate.wait_for(lock, 30s, [&] { return started == 2; }));
    }
    // Cancelled while the workers are still held; if they were let go first, they could take
    // further movies before the cancel arrived. It also means cancel() must return without waiting
    // for the workers.
    builder->cancel();
    {
        std::lock_guard lock(mutex);
        open = true;
        gate.notify_all();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder_.ended; }, 30));
    EXPECT_EQ(recorder_.outcome, CBMobileExport::Outcome::Cancelled);
    // Only the two items already on a worker were touched; the ones waiting in the queue never ran.
    EXPECT_EQ(started, 2);
    EXPECT_TRUE(supportFolderIsEmpty());
    EXPECT_FALSE(fs::exists(folder_.file("out") + "/kwomoviesdata.zip"));
}

// Two exports at once, as two copies of the program on one support folder make them: the second one's start and
// end leave the first one's files alone, though the first has been at work for a while, and both deliver whole
// packages. What a run killed earlier left behind goes.
TEST_F(MobilePackageTest, TwoExportsAtOnceKeepToTheirOwnFilesAndWhatAKilledRunLeftGoes) {
    const std::string cover = browseFixture("covers/front1.jpg");
    for (const auto& movie : movies()) movie->setValueForKey(platform::Value(cover), "FrontCover");
    CBDocumentError error;
    ASSERT_TRUE(document().saveDocument(&error)) << error.message;
    const fs::path left = fs::path(folder_.file("support")) / "phone-export-k1lled";
    fs::create_directories(left / "synch");
    std::ofstream(left / "synch" / "lookupdata.xml") << "<sync/>";
    const auto aWhileAgo = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    // Set after the contents are in place, because creating an entry in a folder moves that
    // folder's time to now.
    fs::last_write_time(left, aWhileAgo);

    // The first export stops at its first cover until the second one is over.
    auto first = makeExport(1);
    // run() resets and waits on recorder_ for the second export, so the first needs a recorder of
    // its own or the two ends would be mixed up.
    Recorder firstEnd;
    first->setParent(&firstEnd);
    std::mutex mutex;
    std::condition_variable gate;
    bool paused = false, go = false;
    // With a width of 1 the only worker stops here, after lookupdata.xml has been written. Once go
    // is set it stays set, so the later movies pass straight through.
    first->willMakeCovers = [&] {
        std::unique_lock lock(mutex);
        paused = true;
        gate.notify_all();
        gate.wait(lock, [&] { return go; });
    };
    CBMobileExportRequest firstRequest = zipRequest();
    const std::vector<platform::ManagedObjectPtr> all = movies();
    // Ten movies here against 31 in the second export, so that a mix-up between the packages shows
    // in the counts. The destinations differ as well, since both archives are called
    // kwomoviesdata.zip.
    firstRequest.inserts = ids({all.begin(), all.begin() + 10});
    firstRequest.zipFileDirectory = folder_.file("out/first");
    fs::create_directories(firstRequest.zipFileDirectory);
    ASSERT_TRUE(first->startExport(firstRequest));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(gate.wait_for(lock, 30s, [&] { return paused; }));
    }
    const fs::path firstFolder = fs::path(first->syncFolder()).parent_path();
    // The running export's folder now looks as old as the one the killed run left. A cleanup that
    // went by age alone would remove both, so something else has to tell a live run from a dead
    // one.
    fs::last_write_time(firstFolder, aWhileAgo);

    auto second = makeExport();
    CBMobileExportRequest secondRequest = zipRequest();
    secondRequest.zipFileDirectory = folder_.file("out/second");
    fs::create_directories(secondRequest.zipFileDirectory);
    run(*second, secondRequest);
    EXPECT_EQ(recorder_.outcome, CBMobileExport::Outcome::Delivered) << recorder_.error;
    EXPECT_FALSE(fs::exists(left));
    // Still there after the second export has started, cleaned up and ended; the first one needs
    // it for its own archive.
    EXPECT_TRUE(fs::exists(fs::path(first->syncFolder()) / "lookupdata.xml"));
    {
        std::lock_guard lock(mutex);
        go = true;
        gate.notify_all();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return firstEnd.ended; }, 120));
    EXPECT_EQ(firstEnd.outcome, CBMobileExport::Outcome::Delivered) << firstEnd.error;
    for (const auto& [folder, items] :
         {std::pair{firstRequest.zipFileDirectory, 10}, {secondRequest.zipFileDirectory, 31}}) {
        SCOPED_TRACE(folder);
        ASSERT_NO_FATAL_FAILURE(unpack(folder + "/kwomoviesdata.zip"));
        EXPECT_NE(readText(synch("lookupdata.xml")).find("<lookupdata>"), std::string::npos);
        EXPECT_EQ(occurrences(readText(synch("collection1.xml")), "<item>"), static_cast<size_t>(items));
        const std::vector<std::string> files = packageFiles();
        // Each movie was given a cover at the top of the test, so a package has as many small
        // covers as items: 10 in the first and 31 in the second.
        EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                [](const std::string& name) { return name.starts_with("small/"); }),
                  items);
    }
    // Holds only now that both are over: until then the first export's folder was in use.
    EXPECT_TRUE(supportFolderIsEmpty());
}

TEST_F(MobilePackageTest, ThePhoneGetsTheCollectionThenOnlyWhatChanged) {
    const std::string received = folder_.file("phone.zip");
    // With "ok" the receiver accepts the transfer and stores the archive at the given path, where
    // unpack() finds it; its report says whether the checksum and the archive were good.
    testsupport::PhoneReceiver receiver("ok", received);
    ASSERT_TRUE(receiver.isRunning());
    auto device = phoneAt(receiver.port(), "iphone");
    auto builder = makeExport();
    auto all = movies();

    CBMobileExportRequest replace;
    replace.inserts = ids(all);
    replace.device = device;
    run(*builder, replace);
    ASSERT_EQ(recorder_.outcome, CBMobileExport::Outcome::Delivered) << recorder_.error;
    std::optional<std::string> report = receiver.nextReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("md5=ok zip=ok"), std::string::npos) << *report;
    EXPECT_NE(report->find("synch/lookupdata.xml"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(unpack(received));
    // For a phone the meta says low, while a package for a zip file says high.
    EXPECT_NE(readText(synch("collection1.xml")).find("<resolution>low</resolution>"), std::string::npos);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("previousDatabasePathName"), document().fileURL());
    // The record is looked up by the phone's host name and lists what the phone holds after the
    // transfer, one entry for each of the 31 movies.
    std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(document(), device->hostName());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->syncArray.size(), 31u);

    // Two edits after the transfer: the update sends those two only.
    for (size_t i : {4u, 7u})
        all[i]->setValueForKey(platform::Value(record->lastExportDate.addingTimeInterval(60)), "LastEditDate");
    CBSyncRows changes = calculateChanges(all, *record);
    ASSERT_EQ(changes.size(), 2u);
    CBResolvedChanges ticked = resolveTickedRows(changes);
    CBMobileExportRequest update;
    update.update = true;
    update.device = device;
    update.changes = changes;
    // The ticked rows give UniqueID numbers but the request wants object IDs, so the numbers are
    // matched back to the movies here.
    for (const auto& movie : all)
        if (std::find(ticked.updateIDs.begin(), ticked.updateIDs.end(),
                      movie->valueForKey("UniqueID").integerValue()) != ticked.updateIDs.end())
            update.updates.push_back(movie->objectID());
    ASSERT_EQ(update.updates.size(), 2u);
    run(*builder, update);
    ASSERT_EQ(recorder_.outcome, CBMobileExport::Outcome::Delivered) << recorder_.error;
    report = receiver.nextReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("md5=ok zip=ok"), std::string::npos) << *report;
    ASSERT_NO_FATAL_FAILURE(unpack(received));
    const std::string collection = readText(synch("collection1.xml"));
    EXPECT_NE(collection.find("<synctype>Update</synctype>"), std::string::npos);
    EXPECT_NE(collection.find("<totalcount>2</totalcount>"), std::string::npos);
    EXPECT_EQ(occurrences(collection, "<item>"), 2u);
    // The record describes the whole content of the phone, not the last package: after an update
    // of two movies it must still list all 31, or the next comparison would take the other 29 for
    // new.
    EXPECT_EQ(CBSavedMobileDevice::lastExport(document(), device->hostName())->syncArray.size(), 31u);
}

// A collection kept by an earlier version in Berlin holds a loan's due day as the Berlin midnight; opened in Los
// Angeles, which day that instant stands for cannot be told. The phone is another computer: the movie must not reach
// it with the day of Los Angeles (28 July), as it reaches neither the XML file nor the cloud.
TEST_F(MobilePackageTest, AMovieWhoseDueDayCannotBeToldDoesNotReachThePhone) {
    // The body answers with a string instead of asserting: an early return names the step that
    // went wrong, and the comparison at the end shows it. For the same reason the steps of run()
    // and unpack() are written out here.
    const std::string seen = testsupport::runInTimeZone("America/Los_Angeles", [&]() -> std::string {
        auto object = CBItem::newObjectWithEntityName("Movie", &context());
        auto made = CBItem::newObjectWithEntityName("Loan", &context());
        auto* movie = dynamic_cast<CBCollectible*>(object.get());
        auto* loan = dynamic_cast<CBLoan*>(made.get());
        if (!movie || !loan) return "no loan";
        movie->setTitle("Lent in Berlin");
        loan->setTitle("Lent in Berlin");
        loan->setDueDate(platform::wholeDayDate(*platform::CalendarDay::of(2024, 7, 29)));
        movie->setLastLoan(loan);
        movie->addRelatedObject(loan, "LoanHistory");
        if (!document_->saveDocument()) return "not saved";
        // The paths are read while the document still exists; the next lines let go of it and
        // close it, because the store is edited from outside and must not be open then.
        const std::string path = *document_->fileURL();
        const std::string store = path + "/" + document_->storeFileName();
        document_.reset();
        // Goes through a copy of the list, so closing a document may change the application's own
        // list during the loop.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        // 1722204000 is 28 July 2024, 22:00 UTC: midnight of 29 July in Berlin, two hours ahead,
        // but three in the afternoon of 28 July in Los Angeles. The "whole-days" row goes as well,
        // so that the store looks like one kept by the earlier version.
        testsupport::sqliteChange(store,
                                  "UPDATE Item SET DueDate = 1722204000 WHERE DueDate IS NOT NULL; "
                                  "DELETE FROM _store_forms WHERE key = 'whole-days';");
        CBDocumentError error;
        if (!delegate_.openDatabaseAtPath(path, &error)) return "not opened: " + error.message;
        document_ = app_.documents().front();
        auto builder = makeExport();
        recorder_ = Recorder();
        if (!builder->startExport(zipRequest())) return "not started";
        if (!testsupport::waitUntil([&] { return recorder_.ended; }, 120)) return "not ended";
        if (recorder_.outcome != CBMobileExport::Outcome::Delivered) return "not delivered: " + recorder_.error;
        fs::remove_all(folder_.file("received"));
        if (!runs("unzip -q '" + folder_.file("out") + "/kwomoviesdata.zip' -d '" + folder_.file("received") + "'"))
            return "not unpacked";
        const std::string collection = readText(synch("collection1.xml"));
        std::string out = std::to_string(occurrences(collection, "<item>")) + " items";
        if (collection.find("Lent in Berlin") != std::string::npos) out += "; Lent in Berlin sent";
        // The wrong day is looked for in three notations: year first, day first and month first.
        if (collection.find("2024-07-28") != std::string::npos || collection.find("28/07/2024") != std::string::npos ||
            collection.find("07/28/2024") != std::string::npos)
            out += "; 28 July sent";
        // heldBack() gives the titles of the movies left out of the package, so the user can be
        // told which ones did not go.
        for (const std::string& title : builder->heldBack()) out += "; named: " + title;
        // Delivered to a phone, the movie stays unsent in its record: the next package offers it again.
        testsupport::PhoneReceiver receiver("ok", folder_.file("phone.zip"));
        if (!receiver.isRunning()) return out + "; no phone";
        auto device = phoneAt(receiver.port(), "iphone");
        CBMobileExportRequest replace;
        replace.inserts = ids(movies());
        replace.device = device;
        recorder_ = Recorder();
        if (!builder->startExport(std::move(replace))) return out + "; phone run not started";
        if (!testsupport::waitUntil([&] { return recorder_.ended; }, 120)) return out + "; phone run not ended";
        if (recorder_.outcome != CBMobileExport::Outcome::Delivered) return out + "; not received: " + recorder_.error;
        std::optional<CBSavedMobileDevice> record = CBSavedMobileDevice::lastExport(document(), device->hostName());
        if (!record) return out + "; nothing recorded";
        // The collection now has 32 movies, the 31 imported ones and the one added above. A record
        // that listed the held-back movie would claim that the phone has it.
        out += "; recorded " + std::to_string(record->syncArray.size()) + " of " + std::to_string(movies().size());
        return out;
    });
    // Neither of the "sent" parts may appear: the title and the wrong day both stay out of the
    // package, while the 31 other movies go as usual.
    EXPECT_EQ(seen, "31 items; named: Lent in Berlin; recorded 31 of 32");
}

TEST_F(MobilePackageTest, AFailedDeliveryIsReportedAndRecordsNothing) {
    struct Case {
        const char* fault;  // the receiver's misbehaviour; empty: no device chosen
    };
    for (const Case& c : {Case{"fail"}, Case{"no-reply"}, Case{"early-close"}, Case{""}}) {
        SCOPED_TRACE(c.fault);
        std::unique_ptr<testsupport::PhoneReceiver> receiver;
        CBMobileExportRequest request;
        request.inserts = ids(movies());
        // With an empty fault the request has neither a phone nor a zip file to go to.
        if (*c.fault) {
            receiver = std::make_unique<testsupport::PhoneReceiver>(c.fault);
            ASSERT_TRUE(receiver->isRunning());
            request.device = phoneAt(receiver->port());
        }
        auto builder = makeExport();
        // run() requires startExport() to accept the request, so a missing device must also be
        // reported through exportDidEnd and not as a refused start.
        run(*builder, request);
        EXPECT_EQ(recorder_.outcome, CBMobileExport::Outcome::Failed);
        EXPECT_FALSE(recorder_.error.empty());
        EXPECT_FALSE(platform::UserDefaults::standard().stringForKey("previousDatabasePathName"));
        if (request.device) {
            EXPECT_FALSE(CBSavedMobileDevice::lastExport(document(), request.device->hostName()));
        }
        EXPECT_TRUE(supportFolderIsEmpty());
    }
}

// A cover that cannot be written stops the export before anything is zipped or sent, and nothing is recorded.
TEST_F(MobilePackageTest, AWriteErrorStopsTheExportAndRecordsNothing) {
    testsupport::PhoneReceiver receiver;
    ASSERT_TRUE(receiver.isRunning());
    const std::string cover = browseFixture("covers/front1.jpg");
    auto all = movies();
    for (const auto& movie : all) movie->setValueForKey(platform::Value(cover), "FrontCover");
    CBDocumentError error;
    ASSERT_TRUE(document().saveDocument(&error)) << error.message;
    auto builder = makeExport();
    // A folder where a cover file goes: writing it fails.
    builder->willMakeCovers = [&] {
        std::error_code ec;
        for (const auto& movie : all)
            for (const char* size : {"small", "large"})
                fs::create_directories(builder->syncFolder() + "/" + size + "/" +
                                           std::to_string(movie->valueForKey("UniqueID").integerValue()) + ".jpg",
                                       ec);
    };
    CBMobileExportRequest request;
    request.inserts = ids(all);
    request.device = phoneAt(receiver.port(), "iphone");
    run(*builder, request);
    EXPECT_EQ(recorder_.outcome, CBMobileExport::Outcome::Failed);
    EXPECT_NE(recorder_.error.find("could not be written"), std::string::npos) << recorder_.error;
    // A short wait is enough: the export is already over, so a package that was sent would have
    // reached the receiver by now.
    EXPECT_FALSE(receiver.nextReport(std::chrono::milliseconds(200)));
    EXPECT_FALSE(CBSavedMobileDevice::lastExport(document(), request.device->hostName()));
    EXPECT_FALSE(platform::UserDefaults::standard().stringForKey("previousDatabasePathName"));
}

// The disk the covers are written to is full: a cover small enough to wait in the stream's buffer meets the full disk
// only as its file is closed. That is seen, the export stops with the cover named, and no cut cover is left.
TEST_F(MobilePackageTest, ACoverThatMeetsAFullDiskAsItIsClosedStopsTheExport) {
    testsupport::SmallDisk disk(4 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    const std::string cover = browseFixture("covers/front1.jpg");
    auto all = movies();
    for (const auto& movie : all) movie->setValueForKey(platform::Value(cover), "FrontCover");
    CBDocumentError error;
    ASSERT_TRUE(document().saveDocument(&error)) << error.message;
    auto builder = makeExport();
    std::once_flag moved;
    builder->willMakeCovers = [&] {
        // The hook fires for many movies and possibly on several workers at once. call_once makes
        // the exchange happen a single time and keeps the other workers waiting until it is
        // complete.
        std::call_once(moved, [&] {
            for (const char* size : {"small", "large"}) {
                const std::string folder = builder->syncFolder() + "/" + size;
                fs::create_directories(disk.file(size));
                // The real folder has to go before a link can take its name. From then on, covers
                // written below the sync folder land on the small disk.
                fs::remove_all(folder);
                fs::create_directory_symlink(disk.file(size), folder);
            }
            // Filled last, because making the two folders on the disk needs room itself.
            disk.fillLeaving(0);
        });
    };
    run(*builder, zipRequest());
    EXPECT_EQ(recorder_.outcome, CBMobileExport::Outcome::Failed);
    EXPECT_NE(recorder_.error.find("the cover "), std::string::npos) << recorder_.error;
    std::vector<std::string> left;
    for (const char* size : {"small", "large"})
        for (const auto& entry : fs::directory_iterator(disk.file(size))) left.push_back(entry.path().string());
    // gtest builds the message only when the check fails, and then the list has a first element,
    // so front() is never called on an empty list.
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_FALSE(fs::exists(folder_.file("out") + "/kwomoviesdata.zip"));
}

// The phone is reached at the address its resolve reported, whatever its host name, and through the copy taken
// when the export started: the browser changing the listed phone meanwhile does not redirect it.
TEST_F(MobilePackageTest, ThePhoneIsReachedAtItsResolvedAddressAsItWasWhenTheExportStarted) {
    testsupport::PhoneReceiver receiver;
    ASSERT_TRUE(receiver.isRunning());
    auto device = phoneAt(receiver.port(), "iphone");
    // Names under .invalid are reserved and never resolve, so the transfer can succeed only
    // through the address 127.0.0.1.
    device->setResolved("kitchen-phone.invalid.", static_cast<uint16_t>(receiver.port()), "127.0.0.1");
    auto builder = makeExport();
    CBMobileExportRequest request;
    request.inserts = ids(movies());
    request.device = device;
    recorder_ = Recorder();
    ASSERT_TRUE(builder->startExport(request));
    // The listed phone changes while the export is on its way, which is why run() is not used
    // here. An export that still read the shared device would now find port 1 and no address, and
    // fail.
    device->setResolved("elsewhere.invalid.", 1, "");
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder_.ended; }, 60));
    EXPECT_EQ(recorder_.outcome, CBMobileExport::Outcome::Delivered) << recorder_.error;
    std::optional<std::string> report = receiver.nextReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("md5=ok zip=ok"), std::string::npos) << *report;
    // The record too goes under the host name from the start of the export, not the one set
    // meanwhile.
    EXPECT_TRUE(CBSavedMobileDevice::lastExport(document(), "kitchen-phone.invalid."));
}

// The zip file goes to another disk, which has no room for it next to the earlier one: the export fails with the
// reason and the earlier zip file stays as it was, the only file there.
TEST_F(MobilePackageTest, AZipFileThatDoesNotFitKeepsTheEarlierOne) {
    testsupport::SmallDisk disk(4 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    const std::string earlier = std::string(40'000, 'e') + "the earlier package";
    const std::string chosen = disk.file("kwomoviesdata.zip");
    ASSERT_TRUE(testsupport::writeFile(chosen, earlier));
    // The 8,000 bytes left are too few for the new archive, so it runs out of room while the
    // earlier one still occupies its place.
    disk.fillLeaving(8'000);
    auto builder = makeExport();
    CBMobileExportRequest request = zipRequest();
    request.zipFileDirectory = disk.path();
    run(*builder, request);
    EXPECT_EQ(recorder_.outcome, CBMobileExport::Outcome::Failed);
    EXPECT_NE(recorder_.error.find("No space left"), std::string::npos) << recorder_.error;
    EXPECT_EQ(readText(chosen), earlier);
    std::vector<std::string> names;
    // The filler belongs to the small disk itself and is passed over. Anything else beside the zip
    // file would be a half-written archive left behind by the failed run.
    for (const auto& entry : fs::directory_iterator(disk.path()))
        if (entry.path().filename() != ".filler") names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"kwomoviesdata.zip"});

    // The same builder and the same request succeed once there is room, so a failed run must leave
    // nothing in the builder that stops the next one.
    disk.freeFiller();
    run(*builder, request);
    EXPECT_EQ(recorder_.outcome, CBMobileExport::Outcome::Delivered) << recorder_.error;
    // A zip archive begins with the letters PK, whereas the earlier content began with a row of
    // "e".
    EXPECT_EQ(readText(chosen).rfind("PK", 0), 0u) << "the new package replaced it";
}

TEST_F(MobilePackageTest, AFolderThatCannotTakeTheZipFileIsReported) {
    auto builder = makeExport();
    CBMobileExportRequest request = zipRequest();
    // Neither level of this path exists. The export does not create a missing destination but
    // names it in the error, together with the file that was to go there.
    request.zipFileDirectory = folder_.file("missing/folder");
    run(*builder, request);
    EXPECT_EQ(recorder_.outcome, CBMobileExport::Outcome::Failed);
    EXPECT_EQ(recorder_.error, "The folder \"" + request.zipFileDirectory +
                                   "\" cannot be written (it does not exist), so \"" + request.zipFileDirectory +
                                   "/kwomoviesdata.zip\" cannot be saved in it.");
    EXPECT_TRUE(supportFolderIsEmpty());
}

}  // namespace

}  // namespace trovex::exchangetest
