#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationShell.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/DocumentTestSupport.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/MainQueue.h"
#include "platform/PropertyList.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "support/DebugLogCapture.h"
#include "support/ScriptedMessageService.h"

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

TEST_F(ApplicationLaunchTest, ATakenDefaultPlaceGivesTheFirstFreeNumberedNameInDocuments) {
    fs::create_directories(defaultPackage());
    fs::create_directories(root_ / "Documents" / "MyCollection1.tqbx");
    ProgramRun run(shell_);
    run.launch();
    EXPECT_EQ(fs::path(run.openPath()), root_ / "Documents" / "MyCollection2.tqbx");
    EXPECT_TRUE(fs::exists(root_ / "Documents" / "MyCollection2.tqbx" / "Movie_data"));
    EXPECT_TRUE(fs::is_empty(defaultPackage()));  // what was there stays as it was
    EXPECT_TRUE(messages_.requests().empty());
}

TEST_F(ApplicationLaunchTest, ALastDatabaseThatCannotBeOpenedIsReportedAndANewOneIsMade) {
    fs::create_directories(root_ / "Broken.tqbx");  // a package without its store
    struct Case {
        fs::path last;
        const char* reason;
    };
    for (const Case& c :
         {Case{root_ / "Gone.tqbx", "no longer exists"}, Case{root_ / "Broken.tqbx", "no store file"}}) {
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
        // The new database is the one to reopen now.
        EXPECT_EQ(defaults().stringForKey("kPreferencesLastOpenFileURL"),
                  CBDocument::fileURLStringForPath(defaultPackage().string()));
        EXPECT_TRUE(run.delegate.hasFinishedLaunching());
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
    CBSubsystemSeams::shared().terminateMainWindow = [&] { order.push_back("main window"); };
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

    shell_.saveAsPath = (root_ / "Copy").string();
    run.delegate.saveDocumentAs();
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

}  // namespace
}  // namespace trovex
