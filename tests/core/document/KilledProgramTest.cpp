// What a program killed (SIGKILL, nothing of it runs afterwards) at a chosen moment leaves on disk: the collection's
// index numbers, and the copy a Save As makes. The program's own code runs in a child process, started as a case of
// this test program; the test kills it and then reads the files it left, with sqlite3 and as property lists, and
// opens them again with the program's own code.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/CBApplication.h"
#include "core/document/CBDocumentPackage.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/ChoosingShell.h"
#include "core/document/DocumentTestSupport.h"
#include "core/model/CBCollectible.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/MainQueue.h"
#include "platform/PropertyList.h"
#include "platform/Thread.h"
#include "support/CaseInChild.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"

namespace trovex::killedprogram {
namespace {

namespace fs = std::filesystem;
using platform::Value;
using testsupport::CaseInChild;

constexpr const char* kPackageVariable = "TROVEX_KILLED_PACKAGE";
constexpr const char* kTargetVariable = "TROVEX_KILLED_TARGET";
constexpr const char* kSignalVariable = "TROVEX_KILLED_SIGNAL";
constexpr int kPictures = 40;

using testsupport::ChoosingShell;

Value filePreference(const fs::path& package, const std::string& key) {
    platform::PropertyList::ReadResult read =
        platform::PropertyList::readFromFile((package / "preferences.plist").string());
    return read.ok() ? read.value.objectForKey(key) : Value();
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> storedIndexes(const fs::path& package) {
    return testsupport::sqliteRows((package / "Movie_data").string(),
                                   "SELECT \"Index\" FROM Item WHERE _entity = (SELECT number FROM _entities WHERE "
                                   "name = 'Movie') ORDER BY \"Index\"");
}

// The program as it runs a collection: the application delegate with its window layer standing in.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::markMainThread();
        platform::MainQueue::resetForTesting();
        platform::MainQueue::setTestClock(true);
        documenttest::freshDefaults();
        shell_.documents = folder_.path();
        delegate_.setShell(&shell_);
        delegate_.init();
    }
    void TearDown() override {
        closeAll();
        platform::MainQueue::resetForTesting();
    }
    void closeAll() {
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }
    CBDocument& document() { return *delegate_.currentDocument(); }
    void open(const fs::path& package) {
        CBDocumentError error;
        ASSERT_TRUE(delegate_.openDatabaseAtPath(package.string(), &error)) << error.message;
    }
    void addMovies(int count) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(document().addCollectible());
        ASSERT_TRUE(document().saveDocument());
    }

    testsupport::ScriptedMessageService panels_;
    CBApplication app_;
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    ChoosingShell shell_;
    testsupport::TemporaryFolder folder_{"trovex-killed"};
};

// The test's side: a collection made by the program, and a child that works on it until it is killed.
class KilledProgramTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        root_ = fs::path(folder_.path());
        package_ = root_ / "Shelf.tqbx";
        target_ = root_ / "Copy.tqbx";
        CBDocumentError error;
        ASSERT_TRUE(delegate_.newDBWithFilePath(package_.string(), &error)) << error.message;
    }
    // Runs the child case until it says its moment has come, then kills it.
    void runAndKill(const std::string& childCase) {
        closeAll();
        const std::string signal = (root_ / "signal").string();
        CaseInChild child(
            "KilledProgramChild.DISABLED_" + childCase,
            {{kPackageVariable, package_.string()}, {kTargetVariable, target_.string()}, {kSignalVariable, signal}},
            (root_ / (childCase + ".log")).string());
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitForFile(signal, std::chrono::minutes(2))) << child.log();
        child.kill();
        fs::remove(signal);
    }

    fs::path root_, package_, target_;
};

// Three movies added and saved, then the program is killed before it closes the collection (where the counter
// reaches the preferences file): the next movie after reopening is number 4, not a number the store holds.
TEST_F(KilledProgramTest, IndexNumbersGoOnFromTheHighestStoredAfterAKill) {
    runAndKill("AddsThreeMoviesAndSaves");
    EXPECT_EQ(storedIndexes(package_), (std::vector<std::string>{"1", "2", "3"}));

    open(package_);
    addMovies(1);
    closeAll();
    EXPECT_EQ(storedIndexes(package_), (std::vector<std::string>{"1", "2", "3", "4"}));
}

// Killed right after Save As wrote the copy (before the copy was ever closed): the copy on disk is already its own
// collection for the backups, and the sync knows it for a copy; the original keeps its own settings.
TEST_F(KilledProgramTest, ACopyKilledRightAfterSaveAsHasItsOwnIdentityOnDisk) {
    const Value syncIdentity = filePreference(package_, "kSyncPersistDBGUID");
    ASSERT_TRUE(syncIdentity.isString());
    open(package_);
    const std::string originalBackups = document().backupDatabaseID();
    closeAll();

    runAndKill("SavesAsAndWaits");
    const Value copyIdentity = filePreference(target_, "kPreferencesBackupIdentity");
    ASSERT_TRUE(copyIdentity.isString());
    EXPECT_NE(copyIdentity.string(), originalBackups);
    EXPECT_TRUE(filePreference(target_, CBDocument::kSyncSavedAsCopyKey).boolValue());
    EXPECT_EQ(filePreference(target_, "kSyncPersistDBGUID"), syncIdentity);  // kept until the person decides
    EXPECT_TRUE(filePreference(package_, CBDocument::kSyncSavedAsCopyKey).isNull());

    open(target_);
    EXPECT_EQ(document().backupDatabaseID(), copyIdentity.string());
    EXPECT_TRUE(document().preferenceForKey(CBDocument::kSyncSavedAsCopyKey).boolValue());
    closeAll();
    open(package_);
    EXPECT_EQ(document().backupDatabaseID(), originalBackups);
}

// Killed half-way through copying the pictures: nothing stands at the chosen place, and a second Save As to it
// makes the whole copy and clears away what the killed one left.
TEST_F(KilledProgramTest, ASaveAsKilledWhileCopyingPicturesLeavesNoHalfCopy) {
    addMovies(2);
    for (int i = 0; i < kPictures; ++i)
        ASSERT_TRUE(testsupport::writeFile((package_ / "Images" / (std::to_string(i) + "f.jpg")).string(),
                                           "picture " + std::to_string(i)));
    const std::vector<std::string> before = namesIn(root_);

    runAndKill("SavesAsAndStopsAmongThePictures");
    EXPECT_FALSE(fs::exists(target_));

    open(package_);
    shell_.saveAsPath = target_.string();
    delegate_.saveDocumentAs();
    EXPECT_TRUE(panels_.alerts().empty());
    EXPECT_EQ(document().fileURL(), target_.string());
    closeAll();
    std::vector<std::string> expected = before;
    expected.push_back("Copy.tqbx");
    expected.push_back("SavesAsAndStopsAmongThePictures.log");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(root_), expected);
    EXPECT_EQ(namesIn(target_ / "Images"), namesIn(package_ / "Images"));
    for (int i = 0; i < kPictures; ++i)
        EXPECT_EQ(testsupport::readFile((target_ / "Images" / (std::to_string(i) + "f.jpg")).string()),
                  "picture " + std::to_string(i));
    EXPECT_EQ(storedIndexes(target_), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(filePreference(target_, CBDocument::kSyncSavedAsCopyKey).boolValue());
}

// What a killed Save As left is cleared by the next Save As into the same folder under any name; what only looks
// like it (a file of such a name, a folder whose name does not end in the program's hexadecimal mark) stays.
TEST_F(KilledProgramTest, ASaveAsToAnotherNameClearsWhatAKilledOneLeftInItsFolder) {
    addMovies(1);
    for (int i = 0; i < kPictures; ++i)
        ASSERT_TRUE(testsupport::writeFile((package_ / "Images" / (std::to_string(i) + "f.jpg")).string(), "p"));
    runAndKill("SavesAsAndStopsAmongThePictures");
    size_t leftOver = 0;
    for (const std::string& name : namesIn(root_)) leftOver += name.starts_with(".Copy.tqbx.saving-");
    ASSERT_EQ(leftOver, 1u) << "the killed copy left its folder";
    const std::vector<std::string> notOurs = {".Copy.tqbx.saving-0123456789abcdef.note", ".Copy.tqbx.saving-mine",
                                              ".Kept.tqbx.saving-0123456789abcdeg"};
    ASSERT_TRUE(testsupport::writeFile((root_ / notOurs[0]).string(), "a file of the person's"));
    fs::create_directories(root_ / notOurs[1] / "inside");
    fs::create_directories(root_ / notOurs[2]);
    const fs::path plainFile = root_ / ".Copy.tqbx.saving-00000000000000ff";
    ASSERT_TRUE(testsupport::writeFile(plainFile.string(), "not a folder"));
    const std::vector<std::string> before = namesIn(root_);

    open(package_);
    const fs::path other = root_ / "Other.tqbx";
    shell_.saveAsPath = other.string();
    delegate_.saveDocumentAs();
    EXPECT_TRUE(panels_.alerts().empty());
    EXPECT_EQ(document().fileURL(), other.string());
    closeAll();
    std::vector<std::string> expected;
    for (const std::string& name : before)
        if (!name.starts_with(".Copy.tqbx.saving-") || name.size() != std::string(".Copy.tqbx.saving-").size() + 16 ||
            name == plainFile.filename().string())
            expected.push_back(name);
    expected.push_back("Other.tqbx");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(root_), expected);
    EXPECT_TRUE(fs::is_directory(root_ / notOurs[1] / "inside"));
    EXPECT_EQ(namesIn(other / "Images").size(), static_cast<size_t>(kPictures));
}

// ---- The child's side: run by the cases above, each in a process of its own ----

class KilledProgramChild : public ProgramFixture {
protected:
    void SetUp() override {
        if (!testsupport::isChildCase()) GTEST_SKIP() << "runs in a child of KilledProgramTest";
        ProgramFixture::SetUp();
        open(std::getenv(kPackageVariable));
    }
    [[noreturn]] void signalAndWait() { testsupport::signalAndWaitForKill(std::getenv(kSignalVariable)); }
    void saveAs() {
        CBDocumentError error;
        ASSERT_TRUE(document().writeSafelyToURL(std::getenv(kTargetVariable), document().databaseName(),
                                                CBDocument::SaveOperation::SaveAs, &error))
            << error.message;
    }
};

TEST_F(KilledProgramChild, DISABLED_AddsThreeMoviesAndSaves) {
    addMovies(3);
    signalAndWait();
}

TEST_F(KilledProgramChild, DISABLED_SavesAsAndWaits) {
    saveAs();
    signalAndWait();
}

TEST_F(KilledProgramChild, DISABLED_SavesAsAndStopsAmongThePictures) {
    int copied = 0;
    CBDocumentPackage::setFileCopiedHookForTesting([&](const std::string& path) {
        if (fs::path(path).parent_path().filename() == "Images" && ++copied == kPictures / 2) signalAndWait();
    });
    saveAs();
    ADD_FAILURE() << "the Save As ended without copying the pictures";
}

}  // namespace
}  // namespace trovex::killedprogram
