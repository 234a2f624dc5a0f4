// Where an export may write a person's chosen file: never into a collection, through a link to the file it leads
// to, never over a file or into a folder the person may not write; what a killed run of this computer left in
// the folder goes; and a run while movies are deleted writes each movie whole or not at all.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ExchangeTestSupport.h"
#include "core/exchange/CBTxtExport.h"
#include "core/exchange/CBXMLExport.h"
#include "core/exchange/ExportFile.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestFiles.h"

namespace trovex::exchangetest {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The movie elements of an XML export, in the file's order.
std::vector<std::string> movieElements(const std::string& text) {
    std::vector<std::string> movies;
    for (size_t at = text.find("<movie>"); at != std::string::npos; at = text.find("<movie>", at + 1)) {
        const size_t end = text.find("</movie>", at);
        if (end == std::string::npos) break;
        movies.push_back(text.substr(at, end + 8 - at));
    }
    return movies;
}

// A process number that no process has any more.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

class ExportTargetTest : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        importFile(browseFixture("collection.xml"), browseFixture(""));
        for (const auto& movie : context().objectsOfEntity("Movie")) ids_.push_back(movie->objectID());
        ASSERT_EQ(ids_.size(), 31u);
    }
    std::string package() const { return *document_->fileURL(); }
    std::string storeFile() const { return package() + "/" + document_->storeFileName(); }
    ExportEnd exportXML(const std::string& path) {
        CBXMLExport run(document_);
        return runExport(run, path, ids_);
    }
    std::string movieCountOnDisk() {
        return testsupport::sqliteQuery(
            storeFile(),
            "SELECT COUNT(*) FROM \"Item\" WHERE \"_entity\" = (SELECT number FROM _entities WHERE name = 'Movie')");
    }

    std::vector<platform::ManagedObjectID> ids_;
};

// Each refused target: the export says why, naming what is in the way, and leaves the disk as it was.
TEST_F(ExportTargetTest, ATargetThatMayNotBeWrittenIsRefusedWithItsReasonAndLeftAsItWas) {
    const std::string out = folder_.file("out");
    fs::create_directories(out);
    const std::string countBefore = movieCountOnDisk();
    ASSERT_NE(countBefore, "0\n");
    const std::string other = folder_.file("Other.tqbx");
    fs::create_directories(other);
    ASSERT_TRUE(writeFile(other + "/notes.xml", "another collection's file"));

    struct Case {
        const char* name;
        std::function<std::string()> arrange;  // makes the situation; answers the chosen path
        std::string refusal;                   // a part of the message
    } cases[] = {
        {"the open collection's store file", [&] { return storeFile(); }, "is inside the collection"},
        {"a file in another collection", [&] { return other + "/notes.xml"; }, "is inside the collection"},
        {"a link to the store file",
         [&] {
             fs::create_symlink(storeFile(), out + "/store-link.xml");
             return out + "/store-link.xml";
         },
         "is inside the collection"},
        {"a read-only file",
         [&] {
             EXPECT_TRUE(writeFile(out + "/read-only.xml", "kept"));
             ::chmod((out + "/read-only.xml").c_str(), 0444);
             return out + "/read-only.xml";
         },
         "\" cannot be replaced: it is read-only."},
        {"another user's file",
         [&] {
             EXPECT_TRUE(writeFile(out + "/theirs.xml", "kept"));
             // Theirs alone: their group is not ours either.
             EXPECT_EQ(::chown((out + "/theirs.xml").c_str(), 4242, 4242), 0);
             return out + "/theirs.xml";
         },
         "\" cannot be replaced: it belongs to another user."},
        {"a writable file in a read-only folder",
         [&] {
             fs::create_directories(out + "/locked");
             EXPECT_TRUE(writeFile(out + "/locked/mine.xml", "kept"));
             ::chmod((out + "/locked").c_str(), 0555);
             return out + "/locked/mine.xml";
         },
         "The folder \"" + out + "/locked\" cannot be written (it is read-only), so \"" + out +
             "/locked/mine.xml\" cannot be saved in it."},
        {"a link into a folder that is not there",
         [&] {
             fs::create_symlink(out + "/gone/export.xml", out + "/dangling-nowhere.xml");
             return out + "/dangling-nowhere.xml";
         },
         "The folder \"" + out + "/gone\" cannot be written (it does not exist)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chosen = c.arrange();
        const std::vector<std::string> before = entriesOf(fs::path(chosen).parent_path().string());
        const std::string contents = readFile(chosen);
        ExportEnd end = exportXML(chosen);
        EXPECT_FALSE(end.completed);
        EXPECT_NE(end.error.find(c.refusal), std::string::npos) << end.error;
        EXPECT_NE(end.error.find(chosen), std::string::npos) << "the chosen file is named: " << end.error;
        EXPECT_EQ(readFile(chosen), contents);
        EXPECT_EQ(entriesOf(fs::path(chosen).parent_path().string()), before);
    }
    ::chmod((out + "/locked").c_str(), 0755);
    EXPECT_TRUE(fs::is_symlink(out + "/store-link.xml"));
    EXPECT_EQ(movieCountOnDisk(), countBefore);
    EXPECT_EQ(storedMovieCount(), 31u);
}

// The same decisions for a person who is not the superuser, whom the system itself holds to the access bits: run
// in a child process as another user.
// A folder another user can reach: the tests' own temporary folder may be open to its owner alone.
class FolderOthersCanReach {
public:
    FolderOthersCanReach() {
        char pattern[] = "/tmp/trovex-export-user-XXXXXX";
        if (::mkdtemp(pattern)) path_ = pattern;
    }
    ~FolderOthersCanReach() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    FolderOthersCanReach(const FolderOthersCanReach&) = delete;
    FolderOthersCanReach& operator=(const FolderOthersCanReach&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TEST(ExportFileTargetTest, APersonsOwnReadOnlyFileAnotherUsersFileAndFolderAreRefused) {
    FolderOthersCanReach folder;
    ASSERT_FALSE(folder.path().empty());
    constexpr uid_t kPerson = 4242;
    const std::string mine = folder.file("mine");
    const std::string theirs = folder.file("theirs");
    fs::create_directories(mine);
    fs::create_directories(theirs);
    ASSERT_TRUE(writeFile(mine + "/read-only.xml", "kept"));
    ASSERT_TRUE(writeFile(mine + "/writable.xml", "kept"));
    ASSERT_TRUE(writeFile(mine + "/root's.xml", "kept"));
    ASSERT_TRUE(writeFile(theirs + "/mine.xml", "kept"));
    for (const std::string& path : {folder.path(), theirs}) ::chmod(path.c_str(), 0755);
    for (const std::string& path : {mine, mine + "/read-only.xml", mine + "/writable.xml", theirs + "/mine.xml"})
        ASSERT_EQ(::chown(path.c_str(), kPerson, kPerson), 0);
    ::chmod((mine + "/read-only.xml").c_str(), 0444);
    struct Case {
        std::string path;
        std::string refusal;  // empty: may be written
    } cases[] = {
        {mine + "/writable.xml", ""},
        {mine + "/new.xml", ""},
        {mine + "/read-only.xml", "cannot be replaced: it is read-only."},
        {mine + "/root's.xml", "cannot be replaced: it belongs to another user."},
        {theirs + "/mine.xml", "The folder \"" + theirs + "\" cannot be written (it belongs to another user)"},
    };
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(answers[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kPerson, kPerson, kPerson) != 0 ||
            ::setresuid(kPerson, kPerson, kPerson) != 0)
            ::_exit(2);
        std::string said;
        for (const Case& c : cases) said += ExportFile::prepareTarget(c.path).error + "\n";
        (void)!::write(answers[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(answers[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(answers[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    ::close(answers[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become another user";
    size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t end = said.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string error = said.substr(at, end - at);
        at = end + 1;
        if (c.refusal.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    }
}

// A chosen name that is a symbolic link stays one; the file it leads to takes the export, also when the link
// leads to a file not yet there or through another link. The text export does the same.
TEST_F(ExportTargetTest, ALinkStaysALinkAndTheFileItLeadsToTakesTheExport) {
    const std::string out = folder_.file("out");
    const std::string real = folder_.file("real");
    fs::create_directories(out);
    fs::create_directories(real);
    ASSERT_TRUE(writeFile(real + "/kept.xml", "the earlier export"));
    ::chmod((real + "/kept.xml").c_str(), 0640);
    fs::create_symlink(real + "/kept.xml", out + "/to-file.xml");
    fs::create_symlink("../real/new.xml", out + "/to-nothing.xml");  // relative, and dangling
    fs::create_symlink(out + "/to-file.xml", out + "/to-link.xml");

    struct Case {
        const char* name;
        std::string chosen;
        std::string leadsTo;
    } cases[] = {
        {"a link to a file", out + "/to-file.xml", real + "/kept.xml"},
        {"a link to a file not yet there", out + "/to-nothing.xml", real + "/new.xml"},
        {"a link to a link", out + "/to-link.xml", real + "/kept.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path link = fs::read_symlink(c.chosen);
        ExportEnd end = exportXML(c.chosen);
        EXPECT_TRUE(end.completed) << end.error;
        EXPECT_TRUE(fs::is_symlink(c.chosen));
        EXPECT_EQ(fs::read_symlink(c.chosen), link);
        EXPECT_EQ(movieElements(readFile(c.leadsTo)).size(), 31u);
    }
    struct stat st {};
    ASSERT_EQ(::stat((real + "/kept.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its access rights";

    CBTxtExport text(document_, delegate_.registries());
    ExportEnd end = runExport(text, out + "/to-file.xml", ids_);
    EXPECT_TRUE(end.completed) << end.error;
    EXPECT_TRUE(fs::is_symlink(out + "/to-file.xml"));
    const std::string lines = readFile(real + "/kept.xml");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 32);
    EXPECT_EQ(entriesOf(out), (std::vector<std::string>{"to-file.xml", "to-link.xml", "to-nothing.xml"}));
    EXPECT_EQ(entriesOf(real), (std::vector<std::string>{"kept.xml", "new.xml"}));
}

// What killed runs left: this computer's whose process has ended go with the next export into the folder; those
// of a run still going, of another computer, and any other file stay.
TEST_F(ExportTargetTest, TheNextExportRemovesOnlyThisComputersLeftoversOfEndedRuns) {
    const std::string out = folder_.file("out");
    fs::create_directories(out);
    const std::string marker = ExportFile::kTemporaryMarker;
    const std::string host = ExportFile::hostName();
    const std::string random = "-0123456789abcdef";
    const std::string ended = std::to_string(endedProcess());
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {".movies.xml" + marker + host + "-" + ended + random, true},
        {".other name.txt" + marker + host + "-" + ended + random, true},
        {".movies.xml" + marker + host + "-1" + random, false},  // a process that runs
        {".movies.xml" + marker + "elsewhere-" + ended + random, false},
        {".movies.xml" + marker + host + "x-" + ended + random, false},
        {".movies.xml" + marker + ended + random, false},  // no computer named
        {"movies.xml" + marker + host + "-" + ended + random, false},
        {"notes.txt", false},
    };
    for (const Case& c : cases) ASSERT_TRUE(writeFile(out + "/" + c.name, "left"));

    ExportEnd end = exportXML(out + "/movies.xml");
    EXPECT_TRUE(end.completed) << end.error;
    for (const Case& c : cases) EXPECT_EQ(fs::exists(out + "/" + c.name), !c.removed) << c.name;
    // The run's own temporary name carries this computer and its process.
    ExportFile file;
    ASSERT_TRUE(file.open(out + "/movies.xml", ExportFile::Mode::Beside));
    EXPECT_EQ(fs::path(file.writingPath())
                  .filename()
                  .string()
                  .rfind(".movies.xml" + marker + host + "-" + std::to_string(::getpid()) + "-", 0),
              0u)
        << file.writingPath();
}

// Movies deleted while a chunk is read (after its rows, before their relationships): every movie written is
// written as the export before the deletion wrote it, none half read.
TEST_F(ExportTargetTest, AMovieDeletedWhileItsChunkIsReadIsWrittenWholeOrNotAtAll) {
    const std::string before = folder_.file("before.xml");
    ASSERT_TRUE(exportXML(before).completed);
    const std::vector<std::string> whole = movieElements(readFile(before));
    ASSERT_EQ(whole.size(), 31u);

    struct DeletingExport : CBXMLExport {
        using CBXMLExport::CBXMLExport;
        std::function<void()> meanwhile;
        mutable std::atomic<bool> done = false;
        std::vector<std::string> prefetchKeyPaths(const platform::EntityDescription& entity) const override {
            if (!done.exchange(true)) meanwhile();
            return CBXMLExport::prefetchKeyPaths(entity);
        }
    } run(document_);
    std::atomic<bool> deleted = false;
    run.meanwhile = [&] {
        // Another context of the document's store deletes ten movies and saves.
        platform::ManagedObjectContext other(document_->persistentStoreCoordinator());
        for (size_t i = 0; i < ids_.size(); i += 3)
            if (platform::ManagedObjectPtr movie = other.objectWithID(ids_[i])) other.deleteObject(*movie);
        deleted = other.save();
    };
    const std::string during = folder_.file("during.xml");
    ExportEnd end = runExport(run, during, ids_);
    ASSERT_TRUE(end.completed) << end.error;
    ASSERT_TRUE(deleted);
    EXPECT_EQ(storedMovieCount(), 31u - 11u);
    const std::set<std::string> known(whole.begin(), whole.end());
    const std::vector<std::string> written = movieElements(readFile(during));
    EXPECT_EQ(written.size(), 31u) << "read at one moment, before the deletion";
    for (const std::string& movie : written) EXPECT_TRUE(known.count(movie)) << movie.substr(0, 400);
}

}  // namespace
}  // namespace trovex::exchangetest
