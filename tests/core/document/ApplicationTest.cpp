/*
 * Checks the application object: the numbers taken from its version text, version comparison, the
 * date lists, the support folder, temporary paths and access to the open document. The fixture
 * resets the defaults before each test, and each test then builds its own application from a
 * version text. Where a delegate is needed, it is constructed around that application and must
 * stay in scope while the two are checked together. Folder paths start from XDG_DATA_HOME and
 * HOME, which must be set because the result of getenv goes straight into a path.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/DocumentTestSupport.h"
#include "core/registry/CBMovieRegistryRows.h"

namespace trovex {
namespace {

using platform::Value;

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { documenttest::freshDefaults(); }
};

TEST_F(ApplicationTest, VersionNumbersComeFromTheVersionText) {
    CBApplication full("3.1.0.4521");
    EXPECT_EQ(full.majorNumber(), 3);
    EXPECT_EQ(full.minorNumber(), 1);
    EXPECT_EQ(full.buildNumber(), 0);
    EXPECT_EQ(full.svnNumber(), 4521);
    EXPECT_EQ(full.appVersion(), "3.1.0");
    EXPECT_EQ(full.getVersionString(), "3.1.0.4521");
    EXPECT_EQ(full.getVersionNumbers().size(), 4u);

    // The getters answer 0 for components the text lacks, but the dictionary holds only those
    // given: "3.2" reads as 3.2.0 yet has two entries, not four.
    CBApplication shortVersion("3.2");
    EXPECT_EQ(shortVersion.buildNumber(), 0);
    EXPECT_EQ(shortVersion.svnNumber(), 0);
    EXPECT_EQ(shortVersion.appVersion(), "3.2.0");
    platform::Value::Dictionary numbers = shortVersion.getVersionNumbers();
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers.at("majorNumber"), Value(3));
    EXPECT_EQ(numbers.at("minorNumber"), Value(2));

    CBApplication none("");
    EXPECT_EQ(none.appVersion(), "0.0.0");
    EXPECT_TRUE(none.getVersionNumbers().empty());
    EXPECT_EQ(CBApplication::appVersionName(), "Ironwood");
    EXPECT_FALSE(CBApplication::shared().getVersionString().empty());
}

TEST_F(ApplicationTest, OldVersionsAreComparedComponentByComponent) {
    CBApplication app("3.1.0");
    struct Case {
        const char* version;
        bool old;
    };
    // Only components present in the argument count: "3" ties with 3.1.0 and is not old, while
    // "3.0" is old because its minor 0 is below 1. "2.10" is old on its major number, whatever its
    // minor.
    for (const Case& c : std::vector<Case>{{"2.9.9", true},
                                           {"3.1.0", false},
                                           {"4.0.5", false},  // a higher major number decides
                                           {"3.0.9", true},
                                           {"3.2.0", false},
                                           {"2.10", true},
                                           {"3.0", true},
                                           {"3", false},
                                           {"", false}})
        EXPECT_EQ(app.isOldVersion(c.version), c.old) << c.version;
}

TEST_F(ApplicationTest, DateListsForThePopUps) {
    // The list runs downwards from five years ahead to 99 years back, both ends included: 2030 to
    // 1926 is 105 entries.
    std::vector<std::string> years = CBApplication::yearsAround(2025);
    ASSERT_EQ(years.size(), 105u);
    EXPECT_EQ(years.front(), "2030");
    EXPECT_EQ(years.back(), "1926");

    CBApplication app("1.0");
    // The year is not passed in here, so only the length is checked.
    EXPECT_EQ(app.arrayOfYears().size(), 105u);
    EXPECT_EQ(&app.arrayOfYears(), &app.arrayOfYears());  // built once
    ASSERT_EQ(app.arrayOfMonths().size(), 12u);
    EXPECT_EQ(app.arrayOfMonths().front(), "1");
    EXPECT_EQ(app.arrayOfMonths().back(), "12");
    ASSERT_EQ(app.arrayOfDays().size(), 31u);
    EXPECT_EQ(app.arrayOfDays().back(), "31");
}

TEST_F(ApplicationTest, SupportFolderIsCreatedUnderTheDataFolder) {
    CBApplication app("1.0");
    EXPECT_FALSE(app.supportFolder());  // no delegate names it yet

    // Constructing the delegate is enough to give the folder its name; the test calls nothing on
    // it.
    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), app);
    const std::filesystem::path dataHome = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path expected = dataHome / "Movie Trovex";
    // Without this, a folder left by an earlier run would satisfy the directory check below.
    std::filesystem::remove_all(expected);

    std::optional<std::string> folder = app.supportFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(std::filesystem::path(*folder), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(app.supportFolder(), folder);  // an existing folder is answered as it is

    std::filesystem::remove_all(expected);
    // The temporary stream closes at the end of the statement, so a plain file already stands in
    // the folder's place at the next call.
    std::ofstream(expected) << "not a folder";
    EXPECT_FALSE(app.supportFolder());
    std::filesystem::remove(expected);
}

TEST_F(ApplicationTest, TemporaryFilesAreNewUncreatedPaths) {
    CBApplication app("1.0");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string path = app.temporaryFile();
        EXPECT_FALSE(std::filesystem::exists(path));
        // No path is ever created, so the names must differ by themselves; insert reports false
        // for a repeat.
        EXPECT_TRUE(seen.insert(path).second);
    }
}

TEST_F(ApplicationTest, TheOpenDatabaseIsReachedThroughTheApplication) {
    CBApplication app("1.0");
    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), app);
    EXPECT_EQ(app.mainWindowDocument(), nullptr);
    EXPECT_EQ(delegate.currentDocument(), nullptr);
    std::string covers = (std::filesystem::path(std::getenv("HOME")) / "x.tqbx" / "Images").string();
    auto document = std::make_shared<documenttest::FakeDocument>(app, covers);
    app.addDocument(document);
    EXPECT_EQ(delegate.currentDocument(), document.get());
    // The local shared_ptr still owns the document, so the raw pointer stays valid through its
    // removal.
    app.removeDocument(document.get());
    EXPECT_EQ(delegate.currentDocument(), nullptr);
}

}  // namespace
}  // namespace trovex
