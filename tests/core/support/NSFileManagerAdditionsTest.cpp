/*
 * Checks where the application's working folders and the system's desktop and data folders are
 * found, which calls create them, and what is returned and logged when one cannot be had. The
 * fixture points XDG_DATA_HOME and XDG_DESKTOP_DIR into a scratch folder, so the user's own
 * folders stay out of it, and puts both back afterwards. The working folders lie below the
 * application support folder, whose name is shared by the whole process, so a bad name or a file
 * in its place blocks them too.
 */
#include "core/support/NSFileManagerAdditions.h"

#include "support/DebugLogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace trovex;
namespace fs = std::filesystem;

namespace {

class NSFileManagerAdditionsTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart; removing the folder first clears what an
        // earlier run with the same id may have left.
        root_ = fs::path(testing::TempDir()) / ("file-manager-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        saveEnv("XDG_DATA_HOME", savedData_);
        saveEnv("XDG_DESKTOP_DIR", savedDesktop_);
        dataHome_ = root_ / "data";  // not created: the application folder brings it into being
        setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
        setenv("XDG_DESKTOP_DIR", (root_ / "Desktop").c_str(), 1);
        // Relies on the folder name being "Movie Trovex" at the start of a test, which is why
        // TearDown() sets it back.
        app_ = (dataHome_ / "Movie Trovex").string();
    }
    void TearDown() override {
        NSFileManagerAdditions::setApplicationSupportFolderName("Movie Trovex");
        restoreEnv("XDG_DATA_HOME", savedData_);
        restoreEnv("XDG_DESKTOP_DIR", savedDesktop_);
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }
    // Keeps "not set" apart from "set but empty", so restoreEnv() can bring back either state. The
    // value is copied because a later setenv() may invalidate the pointer.
    static void saveEnv(const char* name, std::optional<std::string>& into) {
        const char* v = std::getenv(name);
        into = v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restoreEnv(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    fs::path root_, dataHome_;
    std::string app_;
    std::optional<std::string> savedData_, savedDesktop_;
};

}  // namespace

TEST_F(NSFileManagerAdditionsTest, WorkingFoldersAreMadeWhenAskedFor) {
    using Getter = std::optional<std::string> (*)();
    struct Case {
        const char* name;
        // The pointer type selects the form of applicationSupportDirectory() without arguments;
        // another test passes it a string to fill.
        Getter get;
        std::string path;
    };
    const Case cases[] = {
        {"application", NSFileManagerAdditions::applicationSupportDirectory, app_},
        {"sync", NSFileManagerAdditions::syncTempFolder, app_ + "/synch"},
        {"large", NSFileManagerAdditions::largeImageFolder, app_ + "/synch/large"},
        {"small", NSFileManagerAdditions::smallImageFolder, app_ + "/synch/small"},
        {"preview", NSFileManagerAdditions::previewTempFolder, app_ + "/preview"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting without even the data folder means one call has to make the whole chain: for
        // "large" that is data, Movie Trovex, synch and large.
        fs::remove_all(dataHome_);
        EXPECT_EQ(c.get(), c.path);
        EXPECT_TRUE(fs::is_directory(c.path));
        EXPECT_EQ(c.get(), c.path) << "an existing folder is answered as it is";
    }
}

TEST_F(NSFileManagerAdditionsTest, ExampleDatabasePathIsOnlyAPath) {
    EXPECT_EQ(NSFileManagerAdditions::exampleDBFilePathWithExtension("trovexdb"), app_ + "/Example.trovexdb");
    EXPECT_FALSE(fs::exists(app_ + "/Example.trovexdb"));
    // An existing file changes nothing: the same path comes back, with no attempt at a free name.
    std::ofstream(app_ + "/Example.trovexdb") << "x";
    EXPECT_EQ(NSFileManagerAdditions::exampleDBFilePathWithExtension("trovexdb"), app_ + "/Example.trovexdb");
}

TEST_F(NSFileManagerAdditionsTest, UnusableFolderNameGivesNoFolders) {
    // Joined to the data folder, these would give the data folder itself, its parent, and a folder
    // two levels down. The setter stores them as they are; the refusal comes when a folder is
    // asked for.
    for (const char* name : {"", "..", "Movie/Trovex"}) {
        SCOPED_TRACE(name);
        testsupport::DebugLogCapture log;
        NSFileManagerAdditions::setApplicationSupportFolderName(name);
        EXPECT_EQ(NSFileManagerAdditions::applicationSupportFolderName(), name);
        EXPECT_FALSE(NSFileManagerAdditions::applicationSupportDirectory());
        EXPECT_FALSE(NSFileManagerAdditions::syncTempFolder());
        EXPECT_FALSE(NSFileManagerAdditions::largeImageFolder());
        EXPECT_FALSE(NSFileManagerAdditions::previewTempFolder());
        EXPECT_FALSE(NSFileManagerAdditions::exampleDBFilePathWithExtension("trovexdb"));
        // One line for each of the five calls above.
        EXPECT_EQ(log.count("No application support folder"), 5);
    }
    // The name with a slash must not leave its first part behind as a folder.
    EXPECT_FALSE(fs::exists(dataHome_ / "Movie"));
    NSFileManagerAdditions::setApplicationSupportFolderName("Other Name");
    EXPECT_EQ(NSFileManagerAdditions::applicationSupportDirectory(), (dataHome_ / "Other Name").string());
}

TEST_F(NSFileManagerAdditionsTest, FolderThatCannotBeMadeIsLoggedAndMissing) {
    ASSERT_TRUE(NSFileManagerAdditions::applicationSupportDirectory());
    // A plain file takes the place of synch, so neither that folder nor the two image folders
    // inside it can be made.
    std::ofstream(app_ + "/synch") << "a file where the sync folder belongs";
    {
        testsupport::DebugLogCapture log;
        EXPECT_FALSE(NSFileManagerAdditions::syncTempFolder());
        EXPECT_FALSE(NSFileManagerAdditions::largeImageFolder());
        EXPECT_FALSE(NSFileManagerAdditions::smallImageFolder());
        // All three calls fail at the same spot, so the message names synch even when large or
        // small was asked for.
        EXPECT_EQ(log.count("ERROR: " + app_ + "/synch should be a directory"), 3);
        EXPECT_EQ(NSFileManagerAdditions::previewTempFolder(), app_ + "/preview") << "the others are not held up";
    }
    if (geteuid() != 0) {  // permissions do not stop the superuser
        // The application folder has to go first: if it still existed, making preview inside it
        // would not need write access to the data folder.
        fs::remove_all(app_);
        fs::permissions(dataHome_, fs::perms::owner_write, fs::perm_options::remove);
        testsupport::DebugLogCapture log;
        EXPECT_FALSE(NSFileManagerAdditions::previewTempFolder());
        // The error names the application folder, not preview, because the parent is the first
        // thing that cannot be made.
        EXPECT_EQ(log.count("ERROR: Unable to create directory at " + app_ + ":"), 1);
        // Write access comes back so that TearDown() can empty the data folder.
        fs::permissions(dataHome_, fs::perms::owner_write, fs::perm_options::add);
    }
}

// The application folder itself in the way of a file: the person is told why, in a sentence.
TEST_F(NSFileManagerAdditionsTest, AnApplicationFolderThatIsAFileSaysWhy) {
    fs::create_directories(dataHome_);
    fs::remove_all(app_);
    std::ofstream(app_) << "a file where the application folder belongs";
    std::string problem;
    {
        testsupport::DebugLogCapture log;
        // The reason comes out twice: as a sentence for the person in the string, and as an ERROR
        // line in the log.
        EXPECT_FALSE(NSFileManagerAdditions::applicationSupportDirectory(&problem));
        EXPECT_EQ(log.count("ERROR: " + app_ + " should be a directory"), 1);
    }
    EXPECT_EQ(problem, "\"" + app_ + "\" should be a folder, but a file is in its place");
    fs::remove(app_);
    // Emptied here so that the last check shows a successful call puts no text in it.
    problem.clear();
    EXPECT_EQ(NSFileManagerAdditions::applicationSupportDirectory(&problem), app_);
    EXPECT_EQ(problem, "");
}

TEST_F(NSFileManagerAdditionsTest, SystemFoldersAreLookedUpNotMade) {
    // Unlike the working folders, a missing desktop folder gives no value and is not created.
    EXPECT_FALSE(NSFileManagerAdditions::desktopFolder());
    EXPECT_FALSE(fs::exists(root_ / "Desktop"));
    fs::create_directories(root_ / "Desktop");
    EXPECT_EQ(NSFileManagerAdditions::desktopFolder(), (root_ / "Desktop").string());
    EXPECT_EQ(NSFileManagerAdditions::findSystemFolderType(NSFileManagerAdditions::kDesktopFolderType,
                                                           NSFileManagerAdditions::kUserDomain),
              (root_ / "Desktop").string());

    // The data folder does not exist yet, so the lookup finds nothing; once it is made, the same
    // call returns it.
    EXPECT_FALSE(NSFileManagerAdditions::findSystemFolderType(NSFileManagerAdditions::kApplicationSupportFolderType,
                                                              NSFileManagerAdditions::kUserDomain));
    fs::create_directories(dataHome_);
    EXPECT_EQ(NSFileManagerAdditions::findSystemFolderType(NSFileManagerAdditions::kApplicationSupportFolderType,
                                                           NSFileManagerAdditions::kUserDomain),
              dataHome_.string());

    EXPECT_FALSE(NSFileManagerAdditions::findSystemFolderType(NSFileManagerAdditions::fourCharCode("docs"),
                                                              NSFileManagerAdditions::kUserDomain));
    // The desktop folder exists and was found above, so it is the different domain number that
    // makes this lookup fail.
    EXPECT_FALSE(NSFileManagerAdditions::findSystemFolderType(NSFileManagerAdditions::kDesktopFolderType, -32766));
    EXPECT_EQ(NSFileManagerAdditions::kDesktopFolderType, 0x6465736Bu);
}
