#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationShell.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/DocumentTestSupport.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/LockBesideFile.h"
#include "platform/MainQueue.h"
#include "platform/PropertyList.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"
#include "support/DebugLogCapture.h"
#include "support/FailingReads.h"
#include "support/LockHolder.h"
#include "support/ScriptedMessageService.h"
#include "support/SmallDisk.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using platform::UserDefaults;
using platform::Value;

// The window layer as the delegate sees it: a log of what it was asked, and scripted file choosers.
class FakeShell : public CBApplicationShell {
public:
    std::vector<std::string> log;
    std::string documents;
    std::optional<std::string> newPath, saveAsPath, openPath;
    std::vector<std::string> chooserCalls;

    void showLoadingPanel(const std::string& text) override { log.push_back("show: " + text); }
    void setLoadingText(const std::string& text) override { log.push_back("text: " + text); }
    void hideLoadingPanel() override { log.push_back("hide"); }
    void fillScreenWithMainWindow() override { log.push_back("fill"); }
    std::string documentsFolder() const override { return documents; }
    std::optional<std::string> chooseNewDatabasePath(const std::string& title, const std::string& extension,
                                                     const std::string& proposedName) override {
        chooserCalls.push_back(title + "|" + extension + "|" + proposedName);
        return newPath;
    }
    std::optional<std::string> chooseSaveAsPath(const std::string& title, const std::string& extension,
                                                const std::string& folder, const std::string& name) override {
        chooserCalls.push_back(title + "|" + extension + "|" + folder + "|" + name);
        return saveAsPath;
    }
    std::optional<std::string> chooseDatabaseToOpen(const std::string& extension) override {
        chooserCalls.push_back("open|" + extension);
        return openPath;
    }
    void launchDidFinish() override { log.push_back("finished"); }
    void quit() override { log.push_back("quit"); }
};

int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// A failure alert as the user must see it: the warning sign, the headline, each problem a sentence ending
// in one full stop.
void expectFailureAlert(const CBAlert& alert, const std::string& headline) {
    EXPECT_EQ(alert.style, CBAlertStyle::Warning) << alert.message;
    EXPECT_EQ(alert.message, headline);
    EXPECT_EQ(alert.informativeText.back(), '.') << alert.informativeText;
    EXPECT_EQ(alert.informativeText.find(".."), std::string::npos) << alert.informativeText;
}

// Another program with the store of the package open, until it goes out of scope.
class OtherProgram {
public:
    OtherProgram(const fs::path& package, std::shared_ptr<const platform::ManagedObjectModel> model) {
        int ready[2], done[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(done), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(done[1]);
            platform::StoreError error;
            auto store = platform::SQLiteStore::open((package / "Movie_data").string(), model, &error);
            char byte = store ? 1 : 0;
            [[maybe_unused]] ssize_t n = write(ready[1], &byte, 1);
            n = read(done[0], &byte, 1);  // until the test lets go
            _exit(0);
        }
        close(ready[1]);
        close(done[0]);
        done_ = done[1];
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        EXPECT_EQ(byte, 1) << "the other program could not open the store";
    }
    ~OtherProgram() {
        close(done_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
    int done_ = -1;
};

// One run of the program: its application object and delegate, over the settings file of the test.
struct ProgramRun {
    CBApplication application{"3.1.0"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};

    explicit ProgramRun(FakeShell& shell) {
        delegate.setShell(&shell);
        delegate.init();
    }
    ~ProgramRun() {
        // Whatever a test left open goes before the application.
        std::vector<std::shared_ptr<CBDocument>> open = application.documents();
        for (const auto& d : open) d->close();
    }
    // The launch up to the moment the user sees a database.
    void launch() {
        delegate.awakeFromNib();
        delegate.applicationWillFinishLaunching(0);
        delegate.applicationDidFinishLaunching();
        MainQueue::advanceTestClock(0.1);
    }
    CBDocument* document() const { return application.mainWindowDocument(); }
    std::string openPath() const {
        CBDocument* d = document();
        return d && d->fileURL() ? *d->fileURL() : std::string();
    }
};

class ApplicationLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::markMainThread();
        MainQueue::resetForTesting();
        MainQueue::setWakeUpHandler({});
        MainQueue::setTestClock(true);
        settings_ = documenttest::freshDefaults();
        root_ =
            fs::path(std::getenv("HOME")) / "launch" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        fs::create_directories(root_);
        shell_.documents = (root_ / "Documents").string();
    }
    void TearDown() override { MainQueue::resetForTesting(); }

    // A new process reads the settings the last one wrote.
    void restartSettings() { ASSERT_TRUE(UserDefaults::resetStandardForTesting(settings_.string()).ok); }
    fs::path defaultPackage() const { return root_ / "Documents" / "Vantoria" / "Movie Trovex" / "MyCollection.tqbx"; }
    UserDefaults& defaults() { return UserDefaults::standard(); }

    fs::path settings_, root_;
    FakeShell shell_;
    testsupport::ScriptedMessageService messages_;
};

TEST_F(ApplicationLaunchTest, FirstStartCreatesTheDefaultDatabaseAndTheNextStartReopensIt) {
    {
        ProgramRun run(shell_);
        run.delegate.awakeFromNib();
        run.delegate.applicationWillFinishLaunching(0);
        run.delegate.applicationDidFinishLaunching();
        EXPECT_TRUE(run.delegate.runCountWasZeroAtStart());
        EXPECT_EQ(shell_.log, std::vector<std::string>{std::string("show: ") + CBApplicationDelegate::kLoadingText});
        MainQueue::advanceTestClock(0.05);
        EXPECT_EQ(run.document(), nullptr);  // the panel is drawn first
        MainQueue::advanceTestClock(0.05);

        ASSERT_NE(run.document(), nullptr);
        EXPECT_EQ(fs::path(run.openPath()), defaultPackage());
        for (const char* item : {"Movie_data", "preferences.plist", "Images"})
            EXPECT_TRUE(fs::exists(defaultPackage() / item)) << item;
        EXPECT_EQ(defaults().stringForKey("kPreferencesLastOpenFileURL"),
                  CBDocument::fileURLStringForPath(defaultPackage().string()));
        EXPECT_EQ(defaults().integerForKey("kConnectRevisionNumber"), 1);
        EXPECT_EQ(defaults().integerForKey("kRunCount"), 1);
        EXPECT_TRUE(run.delegate.hasFinishedLaunching());
        EXPECT_EQ(shell_.log.back(), "finished");
        EXPECT_NE(std::find(shell_.log.begin(), shell_.log.end(), "fill"), shell_.log.end());
        EXPECT_TRUE(messages_.requests().empty());
        run.delegate.applicationWillTerminate();
    }
    restartSettings();
    shell_.log.clear();
    {
        ProgramRun run(shell_);
        run.launch();
        EXPECT_FALSE(run.delegate.runCountWasZeroAtStart());
        EXPECT_EQ(fs::path(run.openPath()), defaultPackage());
        EXPECT_EQ(defaults().integerForKey("kRunCount"), 2);
        EXPECT_EQ(std::find(shell_.log.begin(), shell_.log.end(), "fill"), shell_.log.end());
        EXPECT_FALSE(fs::exists(root_ / "Documents" / "MyCollection1.tqbx"));
        EXPECT_TRUE(messages_.requests().empty());
        run.delegate.applicationWillTerminate();
    }
}

// Another program holds the settings file's lock and never lets it go (it stopped while it wrote): the start waits
// for it a bounded time once (later writes only briefly), opens the database, and tells once that the settings were
// not saved and why; the file stays as it was, and the settings are written once the lock is free.
TEST_F(ApplicationLaunchTest, ASettingsLockHeldByAnotherProgramDelaysTheStartABoundedTimeAndIsTold) {
    const std::string settingsFile = defaults().filePath();
    defaults().setObject(Value("kept"), "kept by the last run");
    ASSERT_TRUE(defaults().synchronize().ok);
    const std::string before = testsupport::readFile(settingsFile);
    {
        ProgramRun run(shell_);
        messages_.answerAlert(0);
        {
            testsupport::LockHolder other(settingsFile + ".lock");
            ASSERT_TRUE(other.holds());
            const auto started = std::chrono::steady_clock::now();
            run.launch();
            EXPECT_LT(std::chrono::steady_clock::now() - started, 2 * platform::LockBesideFile::kLongestWait);
            ASSERT_NE(run.document(), nullptr);
            EXPECT_EQ(fs::path(run.openPath()), defaultPackage());
            EXPECT_EQ(testsupport::readFile(settingsFile), before);
        }
        ASSERT_EQ(messages_.alerts().size(), 1u);
        EXPECT_EQ(messages_.alerts().front().message, CBFailureAlerts::kProgramSettingsSaveFailedHeadline);
        EXPECT_NE(messages_.alerts().front().informativeText.find(settingsFile + ".lock"), std::string::npos)
            << messages_.alerts().front().informativeText;
        run.delegate.applicationWillTerminate();
    }
    restartSettings();
    EXPECT_EQ(defaults().integerForKey("kRunCount"), 1);
    EXPECT_EQ(defaults().stringForKey("kPreferencesLastOpenFileURL"),
              CBDocument::fileURLStringForPath(defaultPackage().string()));
    EXPECT_EQ(defaults().stringForKey("kept by the last run"), "kept");
}

TEST_F(ApplicationLaunchTest, ATakenDefaultPlaceGivesTheFirstFreeNumberedNameInDocuments) {
    fs::create_directories(defaultPackage());
    fs::create_directories(root_ / "Documents" / "MyCollection1.tqbx");
    ProgramRun run(shell_);
    run.launch();
    EXPECT_EQ(fs::path(run.openPath()), root_ / "Documents" / "MyCollection2.tqbx");
    EXPECT_TRUE(fs::exists(root_ / "Documents" / "MyCollection2.tqbx" / "Movie_data"));
    // The database made at start-up keeps its first collection's seeded name.
    EXPECT_EQ(run.document()->defaultCollection()->valueForKey("title"), Value("MyCollection"));
    EXPECT_TRUE(fs::is_empty(defaultPackage()));  // what was there stays as it was
    EXPECT_TRUE(messages_.requests().empty());
}

TEST_F(ApplicationLaunchTest, ALastDatabaseThatCannotBeOpenedIsReportedAndANewOneIsMade) {
    fs::create_directories(root_ / "Broken.tqbx");  // a package without its store
    struct Case {
        fs::path last;
        const char* reason;
        bool staysLast;  // the next start tries it again
    };
    for (const Case& c :
         {Case{root_ / "Gone.tqbx", "it cannot be found: the disk that holds it may not be connected", true},
          Case{root_ / "Broken.tqbx", "no store file", false}}) {
        settings_ = documenttest::freshDefaults();
        fs::remove_all(root_ / "Documents");
        defaults().setObject(Value(CBDocument::fileURLStringForPath(c.last.string())), "kPreferencesLastOpenFileURL");
        messages_.answerAlert(0);
        size_t before = messages_.alerts().size();
        ProgramRun run(shell_);
        run.launch();
        EXPECT_EQ(fs::path(run.openPath()), defaultPackage()) << c.last;
        ASSERT_EQ(messages_.alerts().size(), before + 1) << c.last;
        const CBAlert alert = messages_.alerts().back();
        EXPECT_NE(alert.informativeText.find(c.last.string()), std::string::npos) << alert.informativeText;
        EXPECT_NE(alert.informativeText.find(c.reason), std::string::npos) << alert.informativeText;
        EXPECT_NE(alert.informativeText.find("A new collection was created at \"" + defaultPackage().string()),
                  std::string::npos)
            << alert.informativeText;
        // A package that is not a collection is replaced by the new one; one that cannot be found may be on a disk
        // that is away, and stays the one to reopen.
        EXPECT_EQ(defaults().stringForKey("kPreferencesLastOpenFileURL"),
                  CBDocument::fileURLStringForPath((c.staysLast ? c.last : defaultPackage()).string()));
        EXPECT_TRUE(run.delegate.hasFinishedLaunching());
    }
}

// A last collection that cannot be opened now, because its store lacks a part (one link table, told with that part's
// name) or because it cannot be found (its disk away: the package moved off and back stands for it), is told; a new
// collection stands in for it, but the last one stays the one each start tries first, and the same stand-in (with
// what was done in it) opens while it still cannot be opened. Once mended or back, it opens again.
TEST_F(ApplicationLaunchTest, ALastCollectionThatCannotBeOpenedNowStaysTheOneTheNextStartTries) {
    struct Case {
        const char* what;
        const char* name;
        std::function<void(const fs::path&package)> spoil, mend;
        std::string told;  // after the package's path
    };
    std::vector<std::string> linkTable;
    const std::vector<Case> cases = {
        {"a store that lacks a part", "Damaged.tqbx",
         [&](const fs::path& package) {
             const std::string store = (package / "Movie_data").string();
             linkTable =
                 testsupport::sqliteRows(store, "SELECT sql FROM sqlite_master WHERE name = '_link_Genre_Movies'");
             ASSERT_EQ(linkTable.size(), 1u);
             testsupport::sqliteChange(store, "DROP TABLE \"_link_Genre_Movies\"");
         },
         [&](const fs::path& package) { testsupport::sqliteChange((package / "Movie_data").string(), linkTable[0]); },
         "\" could not be opened: its store file is damaged: its table \"_link_Genre_Movies\""},
        {"a collection whose disk is away", "Away.tqbx",
         [&](const fs::path& package) { fs::rename(package, root_ / "elsewhere"); },
         [&](const fs::path& package) { fs::rename(root_ / "elsewhere", package); },
         "\" could not be opened: it cannot be found: the disk that holds it may not be connected."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings_ = documenttest::freshDefaults();
        fs::remove_all(root_ / "Documents");
        const fs::path last = root_ / c.name;
        {
            ProgramRun run(shell_);
            ASSERT_TRUE(run.delegate.newDBWithFilePath(last.string()));
            documenttest::addMovie(*run.document(), "Alien");
            ASSERT_TRUE(run.document()->saveDocument());
        }
        ASSERT_NO_FATAL_FAILURE(c.spoil(last));
        const std::string lastSetting = CBDocument::fileURLStringForPath(last.string());
        ASSERT_EQ(defaults().stringForKey("kPreferencesLastOpenFileURL"), lastSetting);

        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "first start" : "second start");
            restartSettings();
            messages_.answerAlert(0);
            const size_t before = messages_.alerts().size();
            ProgramRun run(shell_);
            run.launch();
            EXPECT_EQ(fs::path(run.openPath()), defaultPackage());
            ASSERT_EQ(messages_.alerts().size(), before + 1);
            const std::string told = messages_.alerts().back().informativeText;
            EXPECT_NE(told.find("\"" + last.string() + c.told), std::string::npos) << told;
            EXPECT_NE(told.find("The next start tries \"" + last.string() + "\" again."), std::string::npos) << told;
            EXPECT_EQ(defaults().stringForKey("kPreferencesLastOpenFileURL"), lastSetting);
            if (start == 0) {
                documenttest::addMovie(*run.document(), "Done meanwhile");
                ASSERT_TRUE(run.document()->saveDocument());
            } else {
                EXPECT_EQ(documenttest::movieTitles(*run.document()), std::vector<std::string>{"Done meanwhile"});
            }
        }
        EXPECT_FALSE(fs::exists(defaultPackage().parent_path() / "MyCollection 2.tqbx"));

        c.mend(last);
        EXPECT_EQ(testsupport::sqliteRows((last / "Movie_data").string(),
                                          "SELECT \"Title\" FROM \"Item\" WHERE \"_entity\" = (SELECT "
                                          "\"number\" FROM \"_entities\" WHERE \"name\" = 'Movie')"),
                  std::vector<std::string>{"Alien"});
        restartSettings();
        ProgramRun mended(shell_);
        mended.launch();
        EXPECT_EQ(fs::path(mended.openPath()), last);
        EXPECT_EQ(documenttest::movieTitles(*mended.document()), std::vector<std::string>{"Alien"});
    }
}

// The collection that stands in for one whose disk is away is opened again in its place (a restore of one of its
// copies, which fails here as the copy is not there): the last collection stays the one the next start tries.
TEST_F(ApplicationLaunchTest, TheStandInOpenedAgainDoesNotTakeTheLastCollectionsPlace) {
    const fs::path last = root_ / "Away.tqbx";
    {
        ProgramRun run(shell_);
        ASSERT_TRUE(run.delegate.newDBWithFilePath(last.string()));
        ASSERT_TRUE(run.document()->saveDocument());
    }
    fs::rename(last, root_ / "elsewhere");
    const std::string lastSetting = CBDocument::fileURLStringForPath(last.string());
    restartSettings();
    messages_.acceptAlertsByDefault();
    ProgramRun run(shell_);
    run.launch();
    ASSERT_EQ(fs::path(run.openPath()), defaultPackage());
    ASSERT_EQ(defaults().stringForKey("kPreferencesLastOpenFileURL"), lastSetting);
    CBDocumentError error;
    bool replaced = true;
    (void)run.delegate.closeAndOpenDocument((root_ / "no such copy").string(), &error, &replaced);
    EXPECT_FALSE(replaced);
    ASSERT_EQ(fs::path(run.openPath()), defaultPackage());
    EXPECT_EQ(defaults().stringForKey("kPreferencesLastOpenFileURL"), lastSetting);
}

// A program that saved into the store at path and stopped right after, its log still holding the save: a real
// child process that writes title in place of the title it finds, then ends without closing the store.
void saveAndStopAt(const std::string& path, const std::string& found, const std::string& title) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        const std::string sql = "PRAGMA wal_autocheckpoint=0; UPDATE \"Item\" SET \"Title\" = '" + title +
                                "' WHERE \"Title\" = '" + found + "'";
        const bool saved = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                           sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                           sqlite3_changes(db) == 1;
        _exit(saved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The last collection on a full disk opens to be looked at: read-only, with the reason told, nothing written to it,
// and it stays the last collection. So does one whose log still holds the last save (the program stopped right
// after it): the index SQLite would build beside that log has no room, and the store is read without it, the last
// save included, rather than taken for a file that is no collection store.
TEST_F(ApplicationLaunchTest, ALastCollectionOnAFullDiskOpensReadOnlyAndSaysTheDiskIsFull) {
    for (const bool stoppedAfterASave : {false, true}) {
        SCOPED_TRACE(stoppedAfterASave ? "its log holds the last save" : "closed");
        settings_ = documenttest::freshDefaults();
        testsupport::SmallDisk disk(8 << 20);
        if (!disk.available()) GTEST_SKIP() << disk.whyNot();
        const fs::path package = fs::path(disk.file("Full.tqbx"));
        {
            ProgramRun run(shell_);
            ASSERT_TRUE(run.delegate.newDBWithFilePath(package.string()));
            documenttest::addMovie(*run.document(), "Alien");
            ASSERT_TRUE(run.document()->saveDocument());
        }
        ASSERT_FALSE(fs::exists(package / "Movie_data-shm"));
        if (stoppedAfterASave) {
            ASSERT_NO_FATAL_FAILURE(saveAndStopAt((package / "Movie_data").string(), "Alien", "Saved last"));
            ASSERT_GT(fs::file_size(package / "Movie_data-wal"), 0u);
            // The index kept beside the log lives in memory and is written out by the system at its leisure: a disk
            // taken away right after the save keeps the log but not the index, which SQLite builds anew.
            fs::remove(package / "Movie_data-shm");
        }
        disk.fillLeaving(stoppedAfterASave ? 0 : 4 << 10);
        const std::string lastSetting = CBDocument::fileURLStringForPath(package.string());
        restartSettings();
        messages_.acceptAlertsByDefault();
        const size_t before = messages_.alerts().size();
        ProgramRun run(shell_);
        run.launch();
        ASSERT_EQ(fs::path(run.openPath()), package);
        EXPECT_TRUE(run.document()->isReadOnly());
        EXPECT_NE(run.document()->readOnlyReason().find("No space left on device"), std::string::npos)
            << run.document()->readOnlyReason();
        EXPECT_EQ(documenttest::movieTitles(*run.document()),
                  std::vector<std::string>{stoppedAfterASave ? "Saved last" : "Alien"});
        bool told = false;
        for (size_t i = before; i < messages_.alerts().size(); ++i)
            told |= messages_.alerts()[i].message == "The collection is open read-only." &&
                    messages_.alerts()[i].informativeText.find("its disk is full (No space left on device)") !=
                        std::string::npos;
        EXPECT_TRUE(told);
        EXPECT_EQ(defaults().stringForKey("kPreferencesLastOpenFileURL"), lastSetting);
        EXPECT_FALSE(fs::exists(defaultPackage()));
        run.document()->close();
        disk.freeFiller();
        EXPECT_EQ(testsupport::sqliteRows((package / "Movie_data").string(), "PRAGMA integrity_check"),
                  std::vector<std::string>{"ok"});
    }
}

TEST_F(ApplicationLaunchTest, ADefaultPlaceThatCannotBeWrittenIsReportedAndTheDatabaseGoesToTheApplicationsFolder) {
    fs::create_directories(root_ / "Documents");
    std::ofstream(root_ / "Documents" / "Vantoria") << "a file where a folder should be";
    messages_.answerAlert(0);
    ProgramRun run(shell_);
    std::optional<std::string> support = run.application.supportFolder();
    ASSERT_TRUE(support);
    run.launch();
    ASSERT_NE(run.document(), nullptr);
    fs::path opened(run.openPath());
    EXPECT_EQ(opened.parent_path(), fs::path(*support));
    ASSERT_EQ(messages_.alerts().size(), 1u);
    const std::string text = messages_.alerts()[0].informativeText;
    EXPECT_NE(text.find("could not be created at \"" + defaultPackage().string()), std::string::npos) << text;
    EXPECT_NE(text.find("A new collection was created at \"" + opened.string()), std::string::npos) << text;
    run.document()->close();
    fs::remove_all(opened);
}

TEST_F(ApplicationLaunchTest, SettingsOfOlderVersionsAreConvertedOnce) {
    struct Case {
        int64_t stored, converted;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 0}, Case{-7, 0}}) {
        documenttest::freshDefaults();
        defaults().setObject(Value(c.stored), "kSearchPreferencesDownloadBackCover");
        defaults().setObject(Value(2), "kSearchPreferencesDownloadBackdrop");
        defaults().setObject(Value(0), "kSearchPreferencesIncludeTrailerLinks");
        ProgramRun run(shell_);
        run.launch();
        EXPECT_EQ(defaults().integerForKey("kSearchPreferencesDownloadBackCover"), c.converted) << c.stored;
        EXPECT_EQ(defaults().integerForKey("kSearchPreferencesUpdateBackdrop"), 2);
        EXPECT_EQ(defaults().objectForKey("kSearchPreferencesDownloadTrailerLinks"), Value(0));
        EXPECT_EQ(defaults().objectForKey("kSearchPreferencesUpdateTrailerLinks"), Value(0));

        // Later launches leave the user's choices alone.
        defaults().setObject(Value(1), "kSearchPreferencesDownloadBackdrop");
        run.delegate.continueApplicationDidFinishLaunching();
        EXPECT_EQ(defaults().integerForKey("kSearchPreferencesDownloadBackCover"), c.converted) << c.stored;
        EXPECT_EQ(defaults().integerForKey("kSearchPreferencesUpdateBackdrop"), 2);
    }
}

TEST_F(ApplicationLaunchTest, AnEmptyDatabaseResetsTheConnectRevisionAtEveryLaunch) {
    {
        ProgramRun run(shell_);
        run.launch();
        defaults().setObject(Value(5), "kConnectRevisionNumber");
        run.delegate.continueApplicationDidFinishLaunching();
        EXPECT_EQ(defaults().integerForKey("kConnectRevisionNumber"), 1);

        ASSERT_TRUE(run.document()->managedObjectContext()->insertNewObject("Movie"));
        ASSERT_TRUE(run.document()->saveDocument());
        defaults().setObject(Value(5), "kConnectRevisionNumber");
        run.delegate.continueApplicationDidFinishLaunching();
        EXPECT_EQ(defaults().integerForKey("kConnectRevisionNumber"), 5);
    }
}

TEST_F(ApplicationLaunchTest, TheDebugLogIsSwitchedOnByExactlyShiftAndOption) {
    struct Case {
        uint64_t flags;
        bool on;
    };
    const Case cases[] = {
        {kModifierShift | kModifierOption, true},
        {kModifierShift | kModifierOption | 0x1F, true},  // the device-dependent bits do not count
        {kModifierShift | kModifierOption | kModifierCommand, false},
        {kModifierShift | kModifierOption | kModifierCapsLock, false},
        {kModifierShift, false},
        {kModifierOption, false},
        {0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBApplicationDelegate::debugLogRequestedByModifiers(c.flags), c.on) << c.flags;
}

TEST_F(ApplicationLaunchTest, QuitStopsTheLogSavesWritesAndClosesInOrder) {
    testsupport::DebugLogCapture capture;
    std::vector<std::string> order;
    CBSubsystemSeams::shared().terminateMainWindow = [&] {
        order.push_back("main window");
        // What the window stores at quit reaches the disk with the rest of the defaults.
        (void)UserDefaults::standard().setObject(Value(int64_t(4)), "kPreferencesWindowLayout");
    };
    ProgramRun run(shell_);
    run.launch();
    CBDocument* document = run.document();
    ASSERT_NE(document, nullptr);
    std::shared_ptr<CBDocument> keep = document->shared_from_this();
    document->setPreference(Value("kept"), "kTestPreference");
    ASSERT_TRUE(document->managedObjectContext()->insertNewObject("Movie"));  // unsaved until quit
    std::optional<std::string> captions = run.delegate.registries().captionsFilePath();
    ASSERT_TRUE(captions);
    fs::remove(*captions);

    run.delegate.applicationWillTerminate();
    CBSubsystemSeams::shared().terminateMainWindow = nullptr;

    EXPECT_EQ(order, std::vector<std::string>{"main window"});
    EXPECT_TRUE(keep->isClosed());
    EXPECT_EQ(run.document(), nullptr);
    EXPECT_TRUE(fs::exists(*captions));
    platform::PropertyList::ReadResult preferences =
        platform::PropertyList::readFromFile((defaultPackage() / "preferences.plist").string());
    ASSERT_TRUE(preferences.ok());
    EXPECT_EQ(preferences.value.objectForKey("kTestPreference"), Value("kept"));
    platform::PropertyList::ReadResult defaultsOnDisk =
        platform::PropertyList::readFromFile(UserDefaults::standard().filePath());
    ASSERT_TRUE(defaultsOnDisk.ok());
    EXPECT_EQ(defaultsOnDisk.value.objectForKey("kPreferencesWindowLayout"), Value(int64_t(4)));

    // The saved item is there at the next opening.
    restartSettings();
    ProgramRun next(shell_);
    next.launch();
    ASSERT_NE(next.document(), nullptr);
    EXPECT_EQ(next.document()->managedObjectContext()->objectsOfEntity("Movie").size(), 1u);
    EXPECT_EQ(UserDefaults::standard().integerForKey("kRunCount"), 2);  // synchronised at quit

    // The log was closed first (STOPPED), then opened again by the quit's own entries.
    std::string log = capture.text();
    size_t stopped = log.find("====================== STOPPED:");
    size_t restarted = log.find("====================== STARTED:", stopped);
    size_t terminate = log.find("Application will terminate!", restarted);
    size_t closing = log.find("Closing mainWindowDocument", terminate);
    size_t closed = log.find("mainWindowDocument closed", closing);
    EXPECT_NE(stopped, std::string::npos);
    EXPECT_NE(restarted, std::string::npos);
    EXPECT_NE(terminate, std::string::npos);
    EXPECT_NE(closing, std::string::npos);
    EXPECT_NE(closed, std::string::npos);
}

// The settings file fails to read for a whole run: the person is told at start, the run goes on with the default
// settings, and the file is never written over: not at start, not when a collection opens, not at quit. The run
// opens the collection in the usual place rather than make a new one; the next run, reading the file again, opens
// the collection last opened, with every setting as it was.
TEST_F(ApplicationLaunchTest, ASettingsFileThatFailsToReadIsToldAndLeftAsItIsForTheNextRun) {
    const fs::path mine = root_ / "Mine.tqbx";
    {
        ProgramRun run(shell_);
        run.launch();
        ASSERT_EQ(fs::path(run.openPath()), defaultPackage());
        ASSERT_TRUE(run.delegate.newDBWithFilePath(mine.string()));
        defaults().setObject(Value(true), "kPreferencesAutomaticallyBackup");
        run.delegate.applicationWillTerminate();
    }
    const std::string file = defaults().filePath();
    const std::string before = testsupport::readFile(file);
    ASSERT_NE(before.find("Mine.tqbx"), std::string::npos);
    messages_.answerAlert(0);
    {
        testsupport::FailingReads failing({file});
        EXPECT_FALSE(UserDefaults::resetStandardForTesting(settings_.string()).ok);  // a new process starts
        ProgramRun run(shell_);
        run.launch();
        EXPECT_EQ(fs::path(run.openPath()), defaultPackage());
        ASSERT_EQ(messages_.alerts().size(), 1u);
        const CBAlert alert = messages_.alerts().front();
        expectFailureAlert(alert, CBApplicationDelegate::kSettingsFileUnusableHeadline);
        for (const std::string& part : {"\"" + file + "\": Input/output error", std::string("left as it is"),
                                        std::string("Open in the File menu")})
            EXPECT_NE(alert.informativeText.find(part), std::string::npos) << part << "\n" << alert.informativeText;
        defaults().setObject(Value(int64_t(3)), "kPreferencesWindowLayout");
        run.delegate.applicationWillTerminate();
        EXPECT_EQ(messages_.alerts().size(), 1u) << "the quit does not tell it again";
        EXPECT_GT(failing.failures(), 0);
    }
    EXPECT_EQ(testsupport::readFile(file), before);
    EXPECT_FALSE(fs::exists(root_ / "Documents" / "MyCollection1.tqbx"));
    for (const auto& entry : fs::directory_iterator(settings_))
        EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << entry.path();

    restartSettings();
    ProgramRun next(shell_);
    next.launch();
    EXPECT_EQ(fs::path(next.openPath()), mine);
    EXPECT_TRUE(defaults().boolForKey("kPreferencesAutomaticallyBackup"));
    EXPECT_EQ(defaults().integerForKey("kRunCount"), 2);
    EXPECT_EQ(messages_.alerts().size(), 1u);
}

// The field names file fails to read: the person is told at start, and neither a rename nor the quit writes the
// table's names over the person's own.
TEST_F(ApplicationLaunchTest, AFieldNamesFileThatFailsToReadIsToldAndNotWrittenAtQuit) {
    std::string captions;
    {
        ProgramRun run(shell_);
        run.launch();
        captions = run.delegate.registries().captionsFilePath().value_or("");
        ASSERT_FALSE(captions.empty());
        ASSERT_TRUE(run.delegate.registries().setFieldNameMetadataForKey("103", "Sorted As"));
        run.delegate.applicationWillTerminate();
    }
    const std::string before = testsupport::readFile(captions);
    ASSERT_NE(before.find("Sorted As"), std::string::npos);
    restartSettings();
    messages_.answerAlert(0);
    {
        testsupport::FailingReads failing({captions});
        ProgramRun run(shell_);
        run.launch();
        ASSERT_EQ(messages_.alerts().size(), 1u);
        const CBAlert alert = messages_.alerts().front();
        expectFailureAlert(alert, CBApplicationDelegate::kFieldNamesUnreadableHeadline);
        for (const std::string& part : {"\"" + captions + "\": Input/output error", std::string("left as it is")})
            EXPECT_NE(alert.informativeText.find(part), std::string::npos) << part << "\n" << alert.informativeText;
        EXPECT_EQ(run.delegate.registries().fieldNameMetadataForKey("103").fieldName, "Sort Title");
        run.delegate.applicationWillTerminate();
        EXPECT_EQ(messages_.alerts().size(), 1u) << "the quit does not tell it again";
    }
    EXPECT_EQ(testsupport::readFile(captions), before);
    restartSettings();
    ProgramRun next(shell_);
    next.launch();
    EXPECT_EQ(next.delegate.registries().fieldNameMetadataForKey("103").fieldName, "Sorted As");
    EXPECT_EQ(messages_.alerts().size(), 1u);
}

TEST_F(ApplicationLaunchTest, NewDatabaseIsWrittenWhereTheUserChoseAndAlwaysSwitchesAutomaticSyncOff) {
    ProgramRun run(shell_);
    run.launch();
    std::shared_ptr<CBDocument> first = run.document()->shared_from_this();

    // Cancelled: nothing changes but the sync setting.
    defaults().setObject(Value(1), "kPreferencesAutoSync");
    run.delegate.newDocument();
    EXPECT_EQ(shell_.chooserCalls, std::vector<std::string>{"New Movie Database|tqbx|Untitled"});
    EXPECT_EQ(run.document(), first.get());
    EXPECT_EQ(defaults().integerForKey("kPreferencesAutoSync"), 0);

    // Chosen without the extension: the package gets it, and replaces the open database.
    shell_.newPath = (root_ / "Films").string();
    defaults().setObject(Value(1), "kPreferencesAutoSync");
    run.delegate.newDocument();
    EXPECT_EQ(fs::path(run.openPath()), root_ / "Films.tqbx");
    EXPECT_TRUE(first->isClosed());
    EXPECT_TRUE(fs::exists(root_ / "Films.tqbx" / "Movie_data"));
    EXPECT_EQ(defaults().integerForKey("kPreferencesAutoSync"), 0);
    // New Database names the first collection after the file, and saves it so.
    EXPECT_EQ(run.document()->defaultCollection()->valueForKey("title"), Value("Films"));
    EXPECT_FALSE(run.document()->managedObjectContext()->hasChanges());

    // A place that cannot be written: reported, and the open database stays.
    std::ofstream(root_ / "file") << "x";
    shell_.newPath = (root_ / "file" / "Other.tqbx").string();
    messages_.answerAlert(0);
    run.delegate.newDocument();
    EXPECT_EQ(fs::path(run.openPath()), root_ / "Films.tqbx");
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_NE(messages_.alerts()[0].informativeText.find((root_ / "file" / "Other.tqbx").string()), std::string::npos);
    EXPECT_NE(messages_.alerts()[0].informativeText.find("could not be created"), std::string::npos);
}

TEST_F(ApplicationLaunchTest, SaveAsOpensTheCopyAndATakenPlaceIsReported) {
    ProgramRun run(shell_);
    run.launch();
    ASSERT_TRUE(run.document()->managedObjectContext()->insertNewObject("Movie"));  // typed, not yet saved
    const auto markedAsCopy = [&] {
        return run.document()->preferenceForKey(CBDocument::kSyncSavedAsCopyKey).boolValue();
    };
    // Saved as itself: no copy, so nothing to ask at its next sync.
    shell_.saveAsPath = defaultPackage().string();
    run.delegate.saveDocumentAs();
    EXPECT_EQ(fs::path(run.openPath()), defaultPackage());
    EXPECT_FALSE(markedAsCopy());

    shell_.saveAsPath = (root_ / "Copy").string();
    run.delegate.saveDocumentAs();
    // The copy is marked for its first sync; the collection it was saved from is not.
    EXPECT_TRUE(markedAsCopy());
    std::ifstream source(defaultPackage() / CBDocument::kPreferencesFileName);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(source), {}).find(CBDocument::kSyncSavedAsCopyKey),
              std::string::npos);
    EXPECT_EQ(shell_.chooserCalls.back(),
              "Save As|tqbx|" + defaultPackage().parent_path().string() + "|MyCollection.tqbx");
    EXPECT_EQ(fs::path(run.openPath()), root_ / "Copy.tqbx");
    EXPECT_EQ(run.document()->managedObjectContext()->objectsOfEntity("Movie").size(), 1u);
    EXPECT_TRUE(fs::exists(defaultPackage() / "Movie_data"));
    EXPECT_EQ(defaults().stringForKey("kPreferencesLastOpenFileURL"),
              CBDocument::fileURLStringForPath((root_ / "Copy.tqbx").string()));

    fs::create_directories(root_ / "Taken.tqbx" / "something");
    shell_.saveAsPath = (root_ / "Taken.tqbx").string();
    messages_.answerAlert(0);
    run.delegate.saveDocumentAs();
    EXPECT_EQ(fs::path(run.openPath()), root_ / "Copy.tqbx");
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_NE(messages_.alerts()[0].informativeText.find("Taken.tqbx"), std::string::npos);
    EXPECT_TRUE(fs::exists(root_ / "Taken.tqbx" / "something"));
}

// The stick that holds the open collection is pulled out (its file system stopped: every read fails). Save As cannot
// copy what only the stick holds, and its failure says to keep the program open and put the disk back.
TEST_F(ApplicationLaunchTest, SaveAsFromAStickPulledOutSaysToPutTheDiskBack) {
    testsupport::SmallDisk disk(16 << 20, testsupport::SmallDisk::Kind::Ext4SmallBlocks);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    const fs::path package = fs::path(disk.file("Stick.tqbx"));
    {
        ProgramRun run(shell_);
        ASSERT_TRUE(run.delegate.newDBWithFilePath(package.string()));
        // More than an opening reads: the copy must come from the disk.
        for (int i = 0; i < 300; ++i) documenttest::addMovie(*run.document(), std::string(2000, 'a' + i % 26));
        ASSERT_TRUE(run.document()->saveDocument());
    }
    restartSettings();
    messages_.acceptAlertsByDefault();
    ProgramRun run(shell_);
    run.launch();
    ASSERT_EQ(fs::path(run.openPath()), package);
    ASSERT_TRUE(disk.pullOut()) << disk.whyNot();

    const size_t before = messages_.alerts().size();
    shell_.saveAsPath = (root_ / "Rescue.tqbx").string();
    run.delegate.saveDocumentAs();
    ASSERT_EQ(messages_.alerts().size(), before + 1);
    const std::string told = messages_.alerts().back().informativeText;
    EXPECT_NE(told.find("The copy could not be written at \"" + (root_ / "Rescue.tqbx").string()), std::string::npos)
        << told;
    EXPECT_NE(
        told.find("The collection's disk cannot be read: keep the program open and put the disk back, then save."),
        std::string::npos)
        << told;
    EXPECT_EQ(fs::path(run.openPath()), package);
    EXPECT_FALSE(fs::exists(root_ / "Rescue.tqbx"));
}

// The disk that holds the open collection goes away and comes back: a stick pulled out and mounted again (a new
// device), or the same files copied back in place (new identities on the same disk, where mounting is not allowed).
// The store takes the next save, and the collection's settings changed meanwhile are written too, into the same
// package.
TEST_F(ApplicationLaunchTest, ACollectionWhoseDiskComesBackKeepsTakingItsSettings) {
    for (const bool remounted : {true, false}) {
        SCOPED_TRACE(remounted ? "pulled out and mounted again" : "copied back in place");
        std::optional<testsupport::SmallDisk> disk;
        if (remounted) {
            disk.emplace(16 << 20, testsupport::SmallDisk::Kind::Ext4SmallBlocks);
            if (!disk->available()) {
                std::cout << "[ note ] the disk cannot be mounted here: " << disk->whyNot() << "\n";
                continue;
            }
        }
        const fs::path package = remounted ? fs::path(disk->file("Stick.tqbx")) : root_ / "Stick.tqbx";
        settings_ = documenttest::freshDefaults();
        const size_t alertsBefore = messages_.alerts().size();
        {
            ProgramRun run(shell_);
            ASSERT_TRUE(run.delegate.newDBWithFilePath(package.string()));
            documenttest::addMovie(*run.document(), "Alien");
            ASSERT_TRUE(run.document()->saveDocument());
        }
        restartSettings();
        ProgramRun run(shell_);
        run.launch();
        ASSERT_EQ(fs::path(run.openPath()), package);
        const std::string identity = run.document()->preferenceForKey("kSyncPersistDBGUID").stringValue();
        ASSERT_FALSE(identity.empty());

        struct stat before {};
        ASSERT_EQ(::stat(package.c_str(), &before), 0);
        if (remounted) {
            ASSERT_TRUE(disk->pullOut()) << disk->whyNot();
            ASSERT_TRUE(disk->putBack()) << disk->whyNot();
        } else {
            fs::copy(package, root_ / "back", fs::copy_options::recursive);
            fs::remove_all(package);
            fs::rename(root_ / "back", package);
        }
        struct stat after {};
        ASSERT_EQ(::stat(package.c_str(), &after), 0);
        ASSERT_TRUE(after.st_dev != before.st_dev || after.st_ino != before.st_ino) << "the folder is not new";

        documenttest::addMovie(*run.document(), "Added after it came back");
        run.document()->setPreference(Value("set after it came back"), "kTestSetting");
        CBDocumentError error;
        ASSERT_TRUE(run.document()->saveDocument(&error)) << error.message;
        EXPECT_TRUE(run.document()->savePreferencesToFile());
        run.document()->close();
        const platform::PropertyList::ReadResult settings =
            platform::PropertyList::readFromFile((package / CBDocument::kPreferencesFileName).string());
        ASSERT_TRUE(settings.ok()) << settings.error;
        EXPECT_EQ(settings.value.objectForKey("kTestSetting"), Value("set after it came back"));
        EXPECT_EQ(settings.value.objectForKey("kSyncPersistDBGUID"), Value(identity));
        EXPECT_EQ(testsupport::sqliteRows((package / "Movie_data").string(),
                                          "SELECT count(*) FROM \"Item\" WHERE \"Title\" = 'Added after it came back'"),
                  std::vector<std::string>{"1"});
        EXPECT_EQ(messages_.alerts().size(), alertsBefore);
    }
}

TEST_F(ApplicationLaunchTest, OpenTakesAPackageOrAnythingInsideOneAndReportsTheRest) {
    ProgramRun run(shell_);
    ASSERT_TRUE(run.delegate.newDBWithFilePath((root_ / "Second.tqbx").string()));
    run.launch();  // reopens Second, the last one loaded
    ASSERT_TRUE(run.delegate.newDBWithFilePath((root_ / "First.tqbx").string()));
    EXPECT_EQ(fs::path(run.openPath()), root_ / "First.tqbx");

    shell_.openPath = (root_ / "Second.tqbx" / "Images").string();
    run.delegate.openDocument();
    EXPECT_EQ(fs::path(run.openPath()), root_ / "Second.tqbx");
    EXPECT_EQ(run.application.documents().size(), 1u);

    struct Case {
        fs::path chosen;
        const char* reason;
    };
    fs::create_directories(root_ / "Plain folder");
    fs::create_directories(root_ / "Empty.tqbx");
    for (const Case& c : {Case{root_ / "Plain folder", "is not a Movie Trovex collection"},
                          Case{root_ / "Empty.tqbx", "no store file"}}) {
        shell_.openPath = c.chosen.string();
        messages_.answerAlert(0);
        run.delegate.openDocument();
        EXPECT_EQ(fs::path(run.openPath()), root_ / "Second.tqbx") << c.chosen;
        ASSERT_FALSE(messages_.alerts().empty());
        EXPECT_NE(messages_.alerts().back().informativeText.find(c.reason), std::string::npos)
            << messages_.alerts().back().informativeText;
    }
}

TEST_F(ApplicationLaunchTest, TheLoadingPanelTellsAnUpdateFromALoading) {
    ProgramRun run(shell_);
    run.delegate.showLoadingPanel(true);
    run.delegate.setLoadingText("Halfway");
    run.delegate.hideLoadingPanel();
    run.delegate.showLoadingPanel(false);
    EXPECT_EQ(shell_.log,
              (std::vector<std::string>{std::string("show: ") + CBApplicationDelegate::kUpdatingText, "text: Halfway",
                                        "hide", std::string("show: ") + CBApplicationDelegate::kLoadingText}));
}

TEST_F(ApplicationLaunchTest, CloseLeavesNoDatabaseAndTheNextCommandsStillWork) {
    ProgramRun run(shell_);
    run.launch();
    run.delegate.closeMainWindowDocument();
    EXPECT_EQ(run.document(), nullptr);
    run.delegate.saveDocument();          // nothing to save
    run.delegate.saveDocumentAs();        // nothing to copy
    run.delegate.ensureUsableDatabase();  // the last one again
    EXPECT_EQ(fs::path(run.openPath()), defaultPackage());
    EXPECT_TRUE(messages_.requests().empty());
}

// Each failure names the collection once, gives the cause in the system's words where the file system refused,
// and says in the headline what failed.
TEST_F(ApplicationLaunchTest, FailureTextsSayWhatFailedNameThePathOnceAndGiveTheSystemsReason) {
    fs::create_directories(root_ / "Broken.tqbx");
    fs::create_directories(root_ / "Garbage.tqbx");
    std::ofstream(root_ / "Garbage.tqbx" / "Movie_data") << "not a database at all";
    fs::create_directories(root_ / "Taken.tqbx" / "something");
    std::ofstream(root_ / "file") << "a file where a folder should be";
    defaults().setObject(Value(CBDocument::fileURLStringForPath((root_ / "Broken.tqbx").string())),
                         "kPreferencesLastOpenFileURL");
    messages_.acceptAlertsByDefault();
    ProgramRun run(shell_);

    struct Case {
        const char* what;
        std::function<void()> act;
        const char* headline;
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {"the last collection at launch", [&] { run.launch(); }, "The collection could not be opened.",
         root_ / "Broken.tqbx", "could not be opened: it holds no store file \"Movie_data\"."},
        {"Open",
         [&] {
             shell_.openPath = (root_ / "Garbage.tqbx").string();
             run.delegate.openDocument();
         },
         "The collection could not be opened.", root_ / "Garbage.tqbx", "its store file is not a collection store."},
        {"New Database",
         [&] {
             shell_.newPath = (root_ / "file" / "New").string();
             run.delegate.newDocument();
         },
         "The new collection could not be created.", root_ / "file" / "New.tqbx", ": Not a directory."},
        {"Save As",
         [&] {
             shell_.saveAsPath = (root_ / "Taken.tqbx").string();
             run.delegate.saveDocumentAs();
         },
         "The copy of the collection could not be created.", root_ / "Taken.tqbx", "something is already there."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = messages_.alerts().size();
        c.act();
        ASSERT_EQ(messages_.alerts().size(), before + 1);
        const CBAlert alert = messages_.alerts().back();
        expectFailureAlert(alert, c.headline);
        EXPECT_EQ(occurrences(alert.informativeText, c.path.string()), 1) << alert.informativeText;
        EXPECT_NE(alert.informativeText.find(c.reason), std::string::npos) << alert.informativeText;
        EXPECT_EQ(fs::path(run.openPath()), defaultPackage());
    }
}

TEST_F(ApplicationLaunchTest, ACollectionIsNeverWrittenInsideAnotherOne) {
    ProgramRun run(shell_);
    run.launch();
    fs::create_symlink(defaultPackage(), root_ / "link to the collection");
    messages_.acceptAlertsByDefault();
    struct Case {
        const char* what;
        fs::path chosen;
        bool saveAs;
    };
    for (const Case& c : {Case{"Save As into the open collection", defaultPackage() / "Copy", true},
                          Case{"Save As through a link to it", root_ / "link to the collection" / "Copy", true},
                          Case{"Save As deeper inside", defaultPackage() / "Images" / "Copy", true},
                          Case{"New Database inside it", defaultPackage() / "New", false}}) {
        SCOPED_TRACE(c.what);
        size_t before = messages_.alerts().size();
        shell_.saveAsPath = shell_.newPath = c.chosen.string();
        if (c.saveAs)
            run.delegate.saveDocumentAs();
        else
            run.delegate.newDocument();
        EXPECT_EQ(fs::path(run.openPath()), defaultPackage());
        EXPECT_FALSE(fs::exists(c.chosen.string() + ".tqbx"));
        ASSERT_EQ(messages_.alerts().size(), before + 1);
        expectFailureAlert(messages_.alerts().back(), c.saveAs ? "The copy of the collection could not be created."
                                                               : "The new collection could not be created.");
        EXPECT_NE(messages_.alerts().back().informativeText.find("is inside the collection \"" +
                                                                 defaultPackage().string() + "\""),
                  std::string::npos)
            << messages_.alerts().back().informativeText;
    }
    // Beside the collection is fine.
    shell_.saveAsPath = (defaultPackage().parent_path() / "Copy").string();
    run.delegate.saveDocumentAs();
    EXPECT_EQ(fs::path(run.openPath()), defaultPackage().parent_path() / "Copy.tqbx");
}

TEST_F(ApplicationLaunchTest, ASecondProgramOnTheOpenCollectionSaysSoAndQuitsCreatingAndRememberingNothing) {
    std::shared_ptr<const platform::ManagedObjectModel> model;
    {
        ProgramRun first(shell_);
        first.launch();
        model = first.document()->managedObjectModel();
        first.delegate.applicationWillTerminate();
    }
    restartSettings();
    const std::string lastOpen = defaults().stringForKey("kPreferencesLastOpenFileURL").value_or("");
    shell_.log.clear();

    OtherProgram other(defaultPackage(), model);
    std::vector<std::string> packageBefore;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) packageBefore.push_back(entry.path().string());
    std::sort(packageBefore.begin(), packageBefore.end());
    {
        ProgramRun second(shell_);
        std::optional<std::string> captions = second.delegate.registries().captionsFilePath();
        ASSERT_TRUE(captions);
        fs::remove(*captions);
        messages_.answerAlert(0);
        second.launch();

        ASSERT_EQ(messages_.alerts().size(), 1u);
        const CBAlert alert = messages_.alerts()[0];
        expectFailureAlert(alert, "The collection is open in another Movie Trovex window.");
        EXPECT_EQ(occurrences(alert.informativeText, defaultPackage().string()), 1) << alert.informativeText;
        EXPECT_EQ(shell_.log, std::vector<std::string>{"quit"});
        EXPECT_EQ(second.document(), nullptr);
        second.delegate.applicationWillTerminate();
        EXPECT_FALSE(fs::exists(*captions));
    }
    restartSettings();
    EXPECT_EQ(defaults().stringForKey("kPreferencesLastOpenFileURL").value_or(""), lastOpen);
    EXPECT_EQ(defaults().integerForKey("kRunCount"), 1);
    std::vector<std::string> packageAfter;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) packageAfter.push_back(entry.path().string());
    std::sort(packageAfter.begin(), packageAfter.end());
    EXPECT_EQ(packageAfter, packageBefore);  // no new collection, no backup copy

    // Open in a program that has another collection: refused with that reason, and the other stays open.
    ProgramRun third(shell_);
    ASSERT_TRUE(third.delegate.newDBWithFilePath((root_ / "Other.tqbx").string()));
    shell_.openPath = defaultPackage().string();
    messages_.answerAlert(0);
    third.delegate.openDocument();
    EXPECT_EQ(fs::path(third.openPath()), root_ / "Other.tqbx");
    ASSERT_EQ(messages_.alerts().size(), 2u);
    expectFailureAlert(messages_.alerts()[1], "The collection could not be opened.");
    EXPECT_NE(messages_.alerts()[1].informativeText.find("it is open in another Movie Trovex window."),
              std::string::npos)
        << messages_.alerts()[1].informativeText;
}

}  // namespace
}  // namespace trovex
