// An export over an earlier file: the earlier file stays, byte for byte, until the new one is whole and on disk,
// whether the export fails on a full disk, is cancelled or is killed half-way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ExchangeTestSupport.h"
#include "core/exchange/CBTxtExport.h"
#include "core/exchange/CBXMLExport.h"
#include "core/exchange/ExportFile.h"
#include "core/model/CBItem.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/MainQueueWait.h"
#include "support/SmallDisk.h"

namespace trovex::exchangetest {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// The names in a folder other than a small disk's filler, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != ".filler") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool isOurTemporaryFile(const std::string& name, const std::string& chosen) {
    return name.rfind("." + chosen + ExportFile::kTemporaryMarker, 0) == 0;
}

TEST(ExportFileTest, TheChosenFileChangesOnlyAtTheCommit) {
    testsupport::TemporaryFolder folder("trovex-export-file");
    const std::string chosen = folder.file("movies.txt");
    ASSERT_TRUE(writeFile(chosen, "the earlier export\n"));
    ASSERT_EQ(::chmod(chosen.c_str(), 0640), 0);

    struct Case {
        const char* name;
        bool commit;
        const char* expected;
    } cases[] = {{"discarded", false, "the earlier export\n"}, {"committed", true, "the new export\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportFile file;
        ASSERT_TRUE(file.open(chosen, ExportFile::Mode::Beside)) << file.errorText();
        file.write("the new export\n");
        // While it is written the text is beside the chosen file, under a name that says what it is.
        EXPECT_EQ(readFile(chosen), "the earlier export\n");
        std::vector<std::string> names = namesIn(folder.path());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_TRUE(isOurTemporaryFile(names[0], "movies.txt")) << names[0];
        EXPECT_EQ(readFile(file.writingPath()), "the new export\n");
        if (c.commit)
            EXPECT_TRUE(file.commit()) << file.errorText();
        else
            file.discard();
        EXPECT_EQ(readFile(chosen), c.expected);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"movies.txt"});
    }
    struct stat st {};
    ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the new file keeps the earlier one's access rights";

    // Two runs at once write two different files.
    ExportFile a, b;
    ASSERT_TRUE(a.open(chosen, ExportFile::Mode::Beside));
    ASSERT_TRUE(b.open(chosen, ExportFile::Mode::Beside));
    EXPECT_NE(a.writingPath(), b.writingPath());
}

// An export over a file a group shares leaves it to the group: the new file has the earlier one's group and bits,
// whatever the umask of the person who exports.
TEST(ExportFileTest, TheNewFileKeepsTheEarlierOnesGroupAndBits) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files another group needs the superuser";
    constexpr gid_t kShared = 4242;  // a group that is not this process's own
    testsupport::TemporaryFolder folder("trovex-export-group");
    const std::string chosen = folder.file("movies.txt");
    ASSERT_TRUE(writeFile(chosen, "the earlier export\n"));
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
        ASSERT_EQ(::chown(chosen.c_str(), static_cast<uid_t>(-1), kShared), 0);
        ASSERT_EQ(::chmod(chosen.c_str(), 0664), 0);
        {
            testsupport::UmaskScope umask(mask);
            ExportFile file;
            ASSERT_TRUE(file.open(chosen, ExportFile::Mode::Beside)) << file.errorText();
            file.write("the new export\n");
            ASSERT_TRUE(file.commit()) << file.errorText();
        }
        struct stat st {};
        ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, kShared);
        EXPECT_EQ(st.st_mode & 07777, 0664u);
        EXPECT_EQ(readFile(chosen), "the new export\n");
    }
}

class ExportReplaceTest : public ExchangeTest {
protected:
    // count saved movies, each with a title long enough to fill a few kilobytes per hundred.
    std::vector<platform::ManagedObjectID> makeMovies(size_t count) {
        std::vector<platform::ManagedObjectPtr> made;
        for (size_t i = 0; i < count; ++i) {
            made.push_back(CBItem::newObjectWithEntityName("Movie", &context()));
            made.back()->setValueForKey(platform::Value("Movie number " + std::to_string(i) + " of the long shelf"),
                                        "Title");
        }
        EXPECT_TRUE(document().saveDocument());
        std::vector<platform::ManagedObjectID> ids;
        for (const auto& movie : made) ids.push_back(movie->objectID());
        return ids;
    }
};

// The disk has room for the earlier file but not for the new one as well: the export fails with the reason, and
// the disk holds the earlier file as it was and nothing else. With room again the same export replaces it.
TEST_F(ExportReplaceTest, AnExportThatFillsTheDiskKeepsTheEarlierFile) {
    testsupport::SmallDisk disk(4 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    const std::vector<platform::ManagedObjectID> ids = makeMovies(1200);
    std::string earlier;
    for (int i = 0; i < 2000; ++i) earlier += "An earlier line " + std::to_string(i) + " that must stay\n";

    struct Form {
        const char* name;
        std::function<std::unique_ptr<CBExportRun>()> make;
    } forms[] = {
        {"export.xml", [&] { return std::make_unique<CBXMLExport>(document_); }},
        {"export.txt", [&] { return std::make_unique<CBTxtExport>(document_, delegate_.registries()); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string chosen = disk.file(form.name);
        ASSERT_TRUE(writeFile(chosen, earlier));
        disk.fillLeaving(20'000);
        auto exporter = form.make();
        ExportEnd failed = runExport(*exporter, chosen, ids);
        EXPECT_FALSE(failed.completed);
        EXPECT_NE(failed.error.find("No space left"), std::string::npos) << failed.error;
        EXPECT_EQ(readFile(chosen), earlier);
        EXPECT_EQ(namesIn(disk.path()), std::vector<std::string>{form.name});

        disk.freeFiller();
        ExportEnd done = runExport(*exporter, chosen, ids);
        EXPECT_TRUE(done.completed) << done.error;
        const std::string written = readFile(chosen);
        EXPECT_NE(written, earlier);
        EXPECT_NE(written.find("Movie number 1199 of the long shelf"), std::string::npos);
        EXPECT_EQ(namesIn(disk.path()), std::vector<std::string>{form.name});
        fs::remove(chosen);
    }
}

// A text export killed half-way (SIGKILL, nothing of it runs after): the earlier file is whole under its name,
// what the run wrote lies only under its temporary name, and a later export is not confused by it and removes it.
TEST_F(ExportReplaceTest, AnExportKilledHalfWayLeavesTheEarlierFileAndNothingThatLooksWhole) {
    const std::vector<platform::ManagedObjectID> ids = makeMovies(3 * CBExportRun::kChunkSize);
    const std::string folder = folder_.file("out");
    fs::create_directories(folder);
    const std::string chosen = folder + "/movies.txt";
    const std::string earlier = "\"Title\"\n\"An earlier movie\"\n";
    ASSERT_TRUE(writeFile(chosen, earlier));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The export stops for good in the middle of its second chunk, once the first was written out (the
        // chunks are formatted on several threads at once).
        struct StoppingExport : CBTxtExport {
            StoppingExport(std::shared_ptr<CBDocument> document, const CBRegistries& registries, int signal)
                : CBTxtExport(std::move(document), registries), signal_(signal) {}
            void formatItem(platform::ManagedObject& item, std::string& out) override {
                const std::string middle =
                    "Movie number " + std::to_string(CBExportRun::kChunkSize + CBExportRun::kChunkSize / 2) + " ";
                if (item.valueForKey("Title").stringValue().starts_with(middle)) {
                    while (operationsCompleted() < static_cast<int64_t>(CBExportRun::kChunkSize))
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    (void)!::write(signal_, "x", 1);
                    for (;;) ::pause();
                }
                CBTxtExport::formatItem(item, out);
            }
            int signal_;
        };
        ::close(ready[0]);
        StoppingExport exporter(document_, delegate_.registries(), ready[1]);
        (void)exporter.startExport(chosen, ids, document_->persistentStoreCoordinator());
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char signal = 0;
    const bool stopped = ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(stopped) << "the export in the child did not reach its middle";

    EXPECT_EQ(readFile(chosen), earlier);
    std::vector<std::string> names = namesIn(folder);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(isOurTemporaryFile(names[0], "movies.txt")) << names[0];
    const std::string partial = readFile(folder + "/" + names[0]);
    EXPECT_NE(partial.find("Movie number 0 of the long shelf"), std::string::npos) << "the first chunk was written";
    EXPECT_EQ(partial.find("Movie number " + std::to_string(ids.size() - 1)), std::string::npos);

    CBTxtExport again(document_, delegate_.registries());
    ExportEnd done = runExport(again, chosen, ids);
    EXPECT_TRUE(done.completed) << done.error;
    const std::string whole = readFile(chosen);
    EXPECT_EQ(static_cast<size_t>(std::count(whole.begin(), whole.end(), '\n')), ids.size() + 1);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"movies.txt"}) << "the killed run's file is removed";
}

}  // namespace
}  // namespace trovex::exchangetest
