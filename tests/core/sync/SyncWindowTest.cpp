// The sync window's logic against a stand-in sync controller and a real database: the opening status check and
// its branches, the run with its progress, counters and log, the cancel, the errors and the end summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/sync/CBCloudSync.h"
#include "core/sync/CBCloudSyncAccess.h"
#include "core/sync/CBCloudSyncController.h"
#include "core/sync/KWOSyncService.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/ScriptedMessageService.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// The sync controller as the window sees it: counters and the last status as a test sets them, the local
// recount read from the database as the real one does, and every request recorded.
class FakeCloudSync : public CBCloudSyncAccess {
public:
    // Keeps a reference, so the document has to stay open for as long as this object is used.
    explicit FakeCloudSync(CBDocument& document) : document_(document) {}

    // Appends without looking for duplicates, so a window that registered twice would show up as
    // two entries.
    void addProgressDelegate(KWOSyncServiceProgressDelegate* d) override { delegates.push_back(d); }
    void removeProgressDelegate(KWOSyncServiceProgressDelegate* d) override { std::erase(delegates, d); }
    // Compares addresses: the engine member counts as the window's own, and another KWOSyncService
    // counts as foreign.
    bool isOwnEngine(const KWOSyncService& service) const override { return &service == &engine; }
    void setSyncDelegate(CBCloudSyncController* window) override { syncDelegate = window; }

    void resetSync() override { calls.push_back("resetSync"); }
    // Notes the request as text, for example "determineCloudSyncStatus force full", and answers
    // nothing. The test plays the answer by setting status and posting the notification.
    void determineCloudSyncStatus(bool force, bool fast) override {
        calls.push_back(std::string("determineCloudSyncStatus ") + (force ? "force" : "-") +
                        (fast ? " fast" : " full"));
    }
    void determineLocalSyncStatus() override {
        // Counts are copied at the moment of the call. A movie marked later does not show in
        // numLocalChanges() until the window asks for another recount.
        localChanges = document_.dirtyCollectiblesCount();
        localDeletes = document_.deletedCollectiblesCount();
    }
    void syncChanges() override {
        calls.push_back("syncChanges");
        // Stays set until a test clears it, since no engine is working that could end the run.
        running = true;
    }
    // Leaves running as it is, which lets a test look at the window between the request to cancel
    // and the actual stop.
    void cancel(bool silent) override { calls.push_back(silent ? "cancel silent" : "cancel loud"); }
    bool isRunning() const override { return running; }

    int32_t lastCloudSyncStat() const override { return status; }
    int64_t stateUpdateCount() const override { return stateUpdates; }
    int64_t stateTotal() const override { return stateItems; }
    std::string stateUserID() const override { return userID; }
    int64_t cloudClearCount() const override { return cloudClears; }
    void setClearCount(int64_t count) override { clearCount = count; }
    int64_t lastUpdateCount() const override {
        // Read from the document instead of a field, so a value the window writes to the
        // preference is visible here at once.
        return document_.preferenceForKey("kSyncPersistLastUpdateCount").integerValue();
    }
    int64_t numLocalChanges() const override { return localChanges; }
    int64_t numLocalDeletes() const override { return localDeletes; }
    int64_t numCloudChanges() const override { return cloudChanges; }
    int64_t numCloudDeletes() const override { return cloudDeletes; }
    int64_t totalChangesDone() const override { return changesDone; }
    std::vector<std::string> errorList() const override { return errors; }

    // Passed to the window's callbacks as the sender; the tests here do not start it.
    KWOSyncService engine;
    std::vector<KWOSyncServiceProgressDelegate*> delegates;
    CBCloudSyncController* syncDelegate = nullptr;
    std::vector<std::string> calls;
    bool running = false;
    int32_t status = 0;
    int64_t stateUpdates = 0;
    int64_t stateItems = 0;
    std::string userID;
    int64_t cloudClears = 0;
    int64_t clearCount = 0;
    int64_t localChanges = 0, localDeletes = 0, cloudChanges = 0, cloudDeletes = 0;
    int64_t changesDone = 0;
    std::vector<std::string> errors;

private:
    CBDocument& document_;
};

// Keeps the latest display, the log with the newest line first, and every error list shown.
// Nothing is drawn and nothing is answered by itself, so a test decides when the error sheet ends.
class RecordingSyncView : public CBCloudSyncView {
public:
    void showDisplay(const CBCloudSyncDisplay& d, bool) override { shown = d; }
    // Replaces the whole log with one line, unlike prependLog(), which keeps the older lines below
    // the new one.
    void resetLog(const std::string& message) override { log.assign(1, message); }
    void prependLog(const std::string& message) override { log.insert(log.begin(), message); }
    void showErrorList(const std::vector<std::string>& rows, std::function<void()> ended) override {
        errorSheets.push_back(rows);
        // Held back instead of called, so a test can check the window while the sheet is open and
        // then end it by calling this.
        endErrorSheet = std::move(ended);
    }
    void closeWindow() override { ++closes; }

    CBCloudSyncDisplay shown;
    std::vector<std::string> log;
    std::vector<std::vector<std::string>> errorSheets;
    std::function<void()> endErrorSheet;
    int closes = 0;
};

// Gives each test its own directory, defaults and saved database, with the real window controller
// between a fake sync controller and a recording view. A test usually sets the fake's counters,
// opens the window with a status, plays the engine's callbacks and turns the main queue before it
// looks at the view.
class SyncWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests do not share files, and remove_all()
        // clears what an earlier run left behind. HOME has to be set, because getenv() returns
        // null otherwise.
        root_ = fs::path(std::getenv("HOME")) / "sync-window" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        fs::create_directories(root_ / "defaults");
        // Has to come before the first preference is written, so that the setting below lands in
        // this test's directory.
        ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting((root_ / "defaults").string()).ok);
        // Switched on so that a finished run ends with the question about viewing the collection;
        // with it off a plain alert is shown.
        ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(true), "kPreferencesShowViewCollection"));
        delegate_.init();
        CBDocumentError error;
        ASSERT_TRUE(delegate_.newDBWithFilePath((root_ / "Sync.tqbx").string(), &error)) << error.message;
        document_ = delegate_.currentDocument();
        cloud_ = std::make_unique<FakeCloudSync>(*document_);
    }
    void TearDown() override {
        // The window refers to the cloud object and unregisters from it when destroyed, and the
        // cloud object refers to the document. They are released in that order, before the
        // documents are closed.
        window_.reset();
        cloud_.reset();
        // These hooks are shared by the whole process, and tests install lambdas that capture
        // their local variables by reference. Left in place they would point to variables that no
        // longer exist.
        CBSubsystemSeams::shared().showAccountSheet = nullptr;
        CBApplicationDelegate::setWebPageOpener(nullptr);
        // Walks over a copy of the list, so closing a document cannot disturb the loop if it
        // changes the application's own list.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(CBApplication::shared().documents())) d->close();
    }

    // Saved movies, each clean or dirty as asked.
    void addMovies(int count, bool dirty) {
        std::vector<platform::ManagedObjectPtr> made;
        for (int i = 0; i < count; ++i) {
            auto movie = document_->managedObjectContext()->insertNewObject("Movie");
            // Numbering starts at "Movie 0" on each call, so calling this twice gives equal
            // titles; the tests count movies and do not look them up by title.
            movie->setValueForKey(Value("Movie " + std::to_string(made.size())), "Title");
            made.push_back(movie);
        }
        // Saved before the flags are set, so the value asked for is the last one written. If the
        // save fails, the assertion leaves just this helper and the calling test continues.
        ASSERT_TRUE(document_->saveDocument());
        for (const auto& movie : made) dynamic_cast<CBCollectible&>(*movie).setDirty(dirty, false);
    }
    // Asks the database itself, not the fake's copied counter, so it shows what the window really
    // marked.
    int64_t dirtyCount() { return document_->dirtyCollectiblesCount(); }

    // Opens the window and answers its status request with status.
    void openWithStatus(int32_t status) {
        // Tests that open more than one window reset window_ first. Otherwise the new window would
        // be built and registered while the old one still existed.
        window_ = std::make_unique<CBCloudSyncController>(*cloud_, document_, view_);
        window_->awakeFromNib();
        // Set before the notification is posted, because the window reads the status when the
        // report arrives.
        cloud_->status = status;
        platform::NotificationCenter::defaultCenter().postNotificationName(CBCollectible::kDeterminedSyncStatus,
                                                                           Value(1));
        // The window may defer its work to the main queue, so the view is checked after the queue
        // has been emptied.
        platform::MainQueue::runUntilIdle();
    }
    // Searches from the newest request backwards and skips alerts and checkbox questions; null
    // means that no panel was asked for. The pointer leads into the service's own record, so fetch
    // it again after another message.
    const CBURLMessage* lastPanel() const {
        for (auto it = messages_.requests().rbegin(); it != messages_.requests().rend(); ++it)
            if (const auto* panel = std::get_if<CBURLMessage>(&*it)) return panel;
        return nullptr;
    }
    // The engine's report of a run's start, as it comes after the button.
    void startRun() {
        // The button is pressed first, which makes the fake report a running sync, and the
        // engine's own report follows. Pressing it again during the run means cancel.
        window_->syncChanges();
        window_->syncServiceWillSync(cloud_->engine);
        platform::MainQueue::runUntilIdle();
    }
    void endRun() {
        // Cleared before the callback, so the window finds no run active if it asks while handling
        // the end.
        cloud_->running = false;
        window_->syncServiceDidSync(cloud_->engine);
        platform::MainQueue::runUntilIdle();
    }

    fs::path root_;
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
    CBDocument* document_ = nullptr;
    std::unique_ptr<FakeCloudSync> cloud_;
    RecordingSyncView view_;
    testsupport::ScriptedMessageService messages_;
    // Declared last and so destroyed first, while the cloud object, the view and the message
    // service it works with still exist.
    std::unique_ptr<CBCloudSyncController> window_;
};

TEST_F(SyncWindowTest, OpeningTakesTheDelegateAsksForTheFullStateAndGivesItBackWhenGone) {
    // Built by hand instead of through openWithStatus(), because the state before the first report
    // is what is being checked.
    window_ = std::make_unique<CBCloudSyncController>(*cloud_, document_, view_);
    // Registration happens in the constructor, before awakeFromNib(); the sync delegate is looked
    // at after it.
    EXPECT_EQ(cloud_->delegates, std::vector<KWOSyncServiceProgressDelegate*>{window_.get()});
    window_->awakeFromNib();
    platform::MainQueue::runUntilIdle();
    EXPECT_EQ(cloud_->syncDelegate, window_.get());
    // Opening resets twice and then asks once for a forced, full check. The exact list would also
    // reveal an extra request.
    EXPECT_EQ(cloud_->calls,
              (std::vector<std::string>{"resetSync", "resetSync", "determineCloudSyncStatus force full"}));
    EXPECT_EQ(view_.log, std::vector<std::string>{"Getting changes..."});
    EXPECT_EQ(view_.shown.syncButtonTitle(), "Sync Changes");
    EXPECT_FALSE(view_.shown.syncButtonEnabled) << "checking";
    EXPECT_TRUE(view_.shown.closeEnabled);

    window_.reset();
    // Destroying the window has to undo both registrations, or the sync controller would keep
    // pointers to a window that is gone.
    EXPECT_TRUE(cloud_->delegates.empty());
    EXPECT_EQ(cloud_->syncDelegate, nullptr);
    // A report after the window has gone reaches nothing.
    platform::NotificationCenter::defaultCenter().postNotificationName(CBCollectible::kDeterminedSyncStatus, Value(1));
    platform::MainQueue::runUntilIdle();
}

// Status 0 and 5 report what waits and enable the button exactly when something does; status 0 also says so in
// the log, which it replaces.
TEST_F(SyncWindowTest, InStepTheButtonFollowsWhatWaitsAndTheLogSaysSo) {
    struct Case {
        int32_t status;
        int dirtyMovies;
        int64_t cloudChanges;
        bool enabled;
        std::vector<std::string> log;
    };
    // Each row gives status, dirty movies, cloud changes, expected button state and expected log.
    // Two dirty movies enable the button for status 0 and for status 5, but with status 5 the
    // opening line "Getting changes..." stays in the log.
    const std::vector<Case> cases = {
        {0, 0, 0, false, {"There are no changes that have to be synchronized with KWO Cloud"}},
        {0, 2, 0, true, {"Click \"Sync Changes\" to start processing the changes"}},
        {0, 0, 3, true, {"Click \"Sync Changes\" to start processing the changes"}},
        {5, 2, 0, true, {"Getting changes..."}},
        {5, 0, 0, false, {"Getting changes..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status) + ", dirty " + std::to_string(c.dirtyMovies));
        // addMovies() adds to what is there, so the movies of the previous case are removed and
        // that removal saved first; otherwise the dirty count would grow from case to case.
        for (const auto& movie : document_->allRootObjects()) document_->managedObjectContext()->deleteObject(*movie);
        ASSERT_TRUE(document_->saveDocument());
        addMovies(c.dirtyMovies, true);
        cloud_->cloudChanges = c.cloudChanges;
        openWithStatus(c.status);
        EXPECT_EQ(view_.shown.syncButtonEnabled, c.enabled);
        EXPECT_EQ(view_.shown.syncButtonTitle(), "Sync Changes");
        // Counter 0 holds the local changes and counter 2 the cloud changes, both as text; the row
        // with 3 cloud changes expects "0" and "3".
        EXPECT_EQ(view_.shown.counters[0], std::to_string(c.dirtyMovies));
        EXPECT_EQ(view_.shown.counters[2], std::to_string(c.cloudChanges));
        EXPECT_EQ(view_.log, c.log);
        window_.reset();
    }
    // None of these statuses asks the person anything.
    EXPECT_TRUE(messages_.requests().empty());
}

// Statuses 1 and 3 stop with a help link and leave the button off, whatever waits.
TEST_F(SyncWindowTest, ADifferentDatabaseOrAccountBlocksTheSyncWithItsHelpLink) {
    // The logged field separates the two cases: status 1 also writes its message to the log, while
    // status 3 shows it in the panel alone.
    struct Case {
        int32_t status;
        std::string message;
        std::string path;
        bool logged;
    };
    const std::vector<Case> cases = {
        {1, "This database is different from the one in KWO Cloud. Open the correct database before syncing.",
         "/movie/movie-trovex/manual/macos/topic/error-different-database-than-the-one-in-kwo-cloud", true},
        {3, "This database was synced with a different KWO Account. Login with the correct account before syncing.",
         "/movie/movie-trovex/manual/mac/topic/error-database-synced-with-different-kwo-account", false},
    };
    // With 3 local and 4 cloud changes waiting the button would normally be on, so finding it off
    // shows that the status blocks it.
    addMovies(3, true);
    cloud_->cloudChanges = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The answer has to be queued before the window opens, since the panel appears while
        // openWithStatus() turns the queue.
        messages_.answerURLMessage(kURLMessageOK);
        openWithStatus(c.status);
        const CBURLMessage* panel = lastPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->title, "Sync with KWO Cloud");
        EXPECT_EQ(panel->message, c.message);
        EXPECT_EQ(panel->linkTitle, "More info");
        EXPECT_EQ(panel->link, delegate_.makerSiteURL() + c.path);
        EXPECT_EQ(panel->buttons, CBURLMessageButtons::OnlyOK);
        EXPECT_FALSE(view_.shown.syncButtonEnabled);
        // Checks both directions: for status 1 the newest log line must be the message, for status
        // 3 it must be something else.
        EXPECT_EQ(view_.log.front() == c.message, c.logged);
        window_.reset();
    }
}

TEST_F(SyncWindowTest, AClearedCloudCollectionIsUploadedWholeOnlyAfterYes) {
    // The movies start clean, with one recorded deletion and an update count of 17. Any mark or
    // reset found later must therefore come from the answer to the panel.
    addMovies(4, false);
    document_->addDeletedCollectible("gone-1");
    document_->setPreference(Value(17), "kSyncPersistLastUpdateCount");
    cloud_->userID = "42";
    cloud_->cloudClears = 3;

    // The first opening declines: all 4 movies stay clean, the deletion stays recorded and the
    // count stays 17, with the button off.
    messages_.answerURLMessage(kURLMessageNo);
    openWithStatus(2);
    const CBURLMessage* panel = lastPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->message,
              "You cleared your collection in KWO Cloud. You can upload this database or start with a new one. "
              "Upload this database?");
    EXPECT_EQ(panel->buttons, CBURLMessageButtons::YesNo);
    EXPECT_EQ(panel->link,
              delegate_.makerSiteURL() + "/movie/movie-trovex/manual/mac/topic/error-cleared-collection-in-kwo-cloud");
    EXPECT_FALSE(view_.shown.syncButtonEnabled);
    EXPECT_EQ(dirtyCount(), 0) << "No changes nothing";
    EXPECT_EQ(document_->deletedCollectiblesCount(), 1);
    EXPECT_EQ(document_->preferenceForKey("kSyncPersistLastUpdateCount").integerValue(), 17);
    window_.reset();

    messages_.answerURLMessage(kURLMessageYes);
    // Forgets the calls of the first opening, so the count of status requests further down covers
    // the second one alone.
    cloud_->calls.clear();
    openWithStatus(2);
    // Yes turns the database into a complete upload: 4 movies marked, the recorded deletion
    // dropped and the update count taken from 17 to 0. The cloud's user ID and clear count are
    // stored as well, the clear count also in the sync controller.
    EXPECT_EQ(dirtyCount(), 4);
    EXPECT_EQ(document_->deletedCollectiblesCount(), 0);
    EXPECT_EQ(document_->preferenceForKey("kSyncPersistLastUpdateCount").integerValue(), 0);
    EXPECT_EQ(document_->preferenceForKey("kSyncPersistLastSyncedUserID").stringValue(), "42");
    EXPECT_EQ(document_->preferenceForKey("kSyncPersistLastClearCount").integerValue(), 3);
    EXPECT_EQ(cloud_->clearCount, 3);
    // The run will count the cloud's changes from nothing: the service is asked again for them, and the button
    // waits for its answer.
    EXPECT_EQ(std::count(cloud_->calls.begin(), cloud_->calls.end(), "determineCloudSyncStatus force full"), 2);
    EXPECT_FALSE(view_.shown.syncButtonEnabled);
    // Plays the answer to that second request. The counters then show 4 local changes, no
    // deletions and the 2 changes from the cloud, and the button comes on.
    cloud_->status = 0;
    cloud_->cloudChanges = 2;
    platform::NotificationCenter::defaultCenter().postNotificationName(CBCollectible::kDeterminedSyncStatus, Value(1));
    platform::MainQueue::runUntilIdle();
    EXPECT_EQ(view_.shown.counters[0], "4");
    EXPECT_EQ(view_.shown.counters[1], "0");
    EXPECT_EQ(view_.shown.counters[2], "2");
    EXPECT_TRUE(view_.shown.syncButtonEnabled);
    // One panel for the No and one for the Yes; the later report did not ask a third time.
    EXPECT_EQ(messages_.requests().size(), 2u) << "offered once per opening";
    EXPECT_EQ(view_.log.front(), "Click \"Sync Changes\" to start processing the changes");
}

// Status 4 (local items, never synced): an empty cloud gets every item; a cloud that has items keeps them to
// come down first, and the local ones are not marked.
TEST_F(SyncWindowTest, ANeverSyncedDatabaseMarksEverythingForAnEmptyCloudOnly) {
    struct Case {
        int64_t cloudUpdateCount;
        int64_t dirtyAfter;
    };
    // The first value is the cloud's update count, the second the number of dirty movies expected.
    // With 0 all 5 movies are marked; with 8 none is.
    for (const Case& c : {Case{0, 5}, Case{8, 0}}) {
        SCOPED_TRACE(c.cloudUpdateCount);
        for (const auto& movie : document_->allRootObjects()) document_->managedObjectContext()->deleteObject(*movie);
        ASSERT_TRUE(document_->saveDocument());
        addMovies(5, false);
        // Set again for each case, because opening the window changes it to 0, as checked below in
        // both cases.
        document_->setPreference(Value(-1), "kSyncPersistLastUpdateCount");
        cloud_->stateUpdates = c.cloudUpdateCount;
        platform::ManagedObjectContext& context = *document_->managedObjectContext();
        // Registered objects less the faults are those whose data is loaded. The number is taken
        // before opening, so marking 5 movies may not leave more of them in memory than before.
        const size_t wholeBefore = context.registeredObjectCount() - context.faultCount();
        openWithStatus(4);
        EXPECT_EQ(dirtyCount(), c.dirtyAfter);
        // The marks are stored as they are made, and the movies marked are not kept for them.
        EXPECT_FALSE(context.hasChanges());
        EXPECT_LE(context.registeredObjectCount() - context.faultCount(), wholeBefore);
        EXPECT_EQ(document_->preferenceForKey("kSyncPersistLastUpdateCount").integerValue(), 0);
        EXPECT_EQ(view_.shown.counters[0], std::to_string(c.dirtyAfter));
        // After marking 5 the button is on. In the other case nothing is marked and the fake
        // reports no cloud changes, so it stays off.
        EXPECT_EQ(view_.shown.syncButtonEnabled, c.dirtyAfter > 0);
        window_.reset();
    }
    EXPECT_TRUE(messages_.requests().empty());
}

TEST_F(SyncWindowTest, AReportWhileARunIsActiveChangesNothing) {
    addMovies(2, true);
    openWithStatus(0);
    startRun();
    // Status 1 would normally open the blocking panel and switch the button off. Because a run is
    // active, the report must be ignored and the button must go on offering Cancel.
    cloud_->status = 1;
    platform::NotificationCenter::defaultCenter().postNotificationName(CBCollectible::kDeterminedSyncStatus, Value(0));
    platform::MainQueue::runUntilIdle();
    EXPECT_TRUE(messages_.requests().empty());
    EXPECT_EQ(view_.shown.syncButtonTitle(), "Cancel");
    EXPECT_TRUE(view_.shown.syncButtonEnabled);
}

TEST_F(SyncWindowTest, ARunShowsItsProgressCountersAndLogNewestFirstAndEndsWithTheQuestion) {
    // Starts with 3 local and 2 cloud changes, so the button is on and can be pressed.
    addMovies(3, true);
    cloud_->cloudChanges = 2;
    openWithStatus(0);
    window_->syncChanges();
    // The press has been passed on, but the engine has not reported its start yet; the title
    // already changes to Cancel at this point.
    EXPECT_EQ(cloud_->calls.back(), "syncChanges");
    EXPECT_EQ(view_.shown.syncButtonTitle(), "Cancel");
    EXPECT_EQ(view_.shown.syncButtonImage(), "");
    EXPECT_EQ(view_.shown.progressMessage, "Syncing changes with KWO Cloud");

    window_->syncServiceWillSync(cloud_->engine);
    // From the engine's first report on, the window can be closed neither by its button nor by the
    // window itself.
    EXPECT_FALSE(view_.shown.closeEnabled);
    EXPECT_FALSE(window_->windowShouldClose());
    EXPECT_TRUE(view_.shown.barsAnimated);

    KWOSyncService& engine = cloud_->engine;
    // The fake's counters are changed before the callbacks, as a real run would do while items are
    // handled, so the window has new values to fetch.
    cloud_->cloudChanges = 1;
    window_->syncServiceDidUpdateProgressWithMessage(engine, "Getting changes from KWO Cloud", 1, 4);
    window_->didAddLocally(engine, "Alien");
    window_->progressSub(0.5);
    window_->progressMessageSub("Downloading front cover for Alien");
    cloud_->cloudChanges = 0;
    cloud_->localChanges = 2;
    window_->didUpdateLocally(engine, "Brazil");
    window_->didAddRemotely(engine, "Casablanca");
    window_->didDeleteRemotely(engine, "");
    window_->didFailOnUploadingCover(engine, "Casablanca");
    window_->didDeleteLocally(engine, "");  // an item that was never here: no line
    platform::MainQueue::runUntilIdle();

    // The engine reported step 1 of 4, which is 0.25 on the main bar; the second bar keeps the 0.5
    // it was given directly.
    EXPECT_DOUBLE_EQ(view_.shown.progressValue, 0.25);
    EXPECT_DOUBLE_EQ(view_.shown.progressValueSub, 0.5);
    // Still the line for Brazil, although reports about the upload came later: those go to the log
    // without replacing the main message.
    EXPECT_EQ(view_.shown.progressMessage, "Updated in local database: Brazil");
    EXPECT_EQ(view_.shown.progressMessageSub, "Downloading front cover for Alien");
    // The 2 comes from the sync controller's counter. The database still holds 3 dirty movies, so
    // the window did not recount them during the run.
    EXPECT_EQ(view_.shown.counters, (std::array<std::string, 4>{"2", "0", "0", "0"}));
    // Newest first. The oldest line dates from the opening, and a removal without a title is
    // reported as "One removal" instead of with an empty name.
    EXPECT_EQ(view_.log, (std::vector<std::string>{
                             "Failed uploading cover to KWO Cloud: Casablanca",
                             "One removal sent to KWO Cloud",
                             "Update sent to KWO Cloud: Casablanca",
                             "Updated in local database: Brazil",
                             "Added to local database: Alien",
                             "Getting changes from KWO Cloud",
                             "Click \"Sync Changes\" to start processing the changes",
                         }));
    // The window keeps its own lines beside those of the view, and the two must agree in text and
    // order.
    EXPECT_EQ(std::vector<std::string>(window_->logLines().begin(), window_->logLines().end()), view_.log);

    // The end: the summary line and the question; "Do not show this message again" turns the question off,
    // and Yes opens the account's collection page.
    std::vector<std::string> opened;
    // Collects the addresses instead of opening a browser; TearDown() removes the hook, because
    // the lambda refers to the local list.
    CBApplicationDelegate::setWebPageOpener([&](const std::string& url) { opened.push_back(url); });
    cloud_->changesDone = 5;
    // Queued before the run ends, since the question is asked while endRun() turns the main queue.
    messages_.answerCheckbox({1, true});
    endRun();
    EXPECT_DOUBLE_EQ(view_.shown.progressValue, 1);
    EXPECT_EQ(view_.shown.progressMessage, "Done");
    EXPECT_EQ(view_.shown.progressMessageSub, "Done");
    EXPECT_TRUE(view_.shown.closeEnabled);
    EXPECT_EQ(view_.shown.syncButtonTitle(), "Sync Changes");
    EXPECT_FALSE(view_.shown.syncButtonEnabled);
    EXPECT_EQ(view_.log.front(), "5 changes have been synchronized with KWO Cloud");
    const auto* question = std::get_if<CBCheckboxMessage>(&messages_.requests().back());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title, "Synchronize with KWO Cloud");
    EXPECT_EQ(question->message, "Finished syncing changes. Would you like to view your collection in KWO Cloud?");
    EXPECT_EQ(question->checkboxTitle, "Do not show this message again");
    EXPECT_FALSE(question->checkboxState);
    // Ticking the box stored false, and this is what makes the following run end differently.
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("kPreferencesShowViewCollection"));
    // Not signed in: no page.
    EXPECT_TRUE(opened.empty());

    // The next run ends with the plain alert.
    startRun();
    messages_.answerAlert(0);
    endRun();
    // The recorded request is an alert now and no longer a checkbox question, because the
    // preference was switched off above.
    const auto* alert = std::get_if<CBAlert>(&messages_.requests().back());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "Sync with KWO Cloud");
    EXPECT_EQ(alert->informativeText, "Finished syncing changes");
}

// After a run the log keeps its account of it: a later report with nothing to do adds nothing, one with a change
// made since asks for a run with the button on. One change is one, and a removal is named.
// A run that sends more movies than the log keeps lines shows the newest ones, the oldest going as new ones come.
TEST_F(SyncWindowTest, ALongRunsLogKeepsItsNewestLines) {
    addMovies(1, true);
    openWithStatus(0);
    startRun();
    // Ten lines more than the log can hold, counted from the constant so that the test still fits
    // if the limit changes.
    const size_t sent = CBCloudSyncController::kLogLines + 10;
    for (size_t i = 1; i <= sent; ++i) window_->didAddRemotely(cloud_->engine, "Movie " + std::to_string(i));
    platform::MainQueue::runUntilIdle();
    ASSERT_EQ(window_->logLines().size(), CBCloudSyncController::kLogLines);
    EXPECT_EQ(window_->logLines().front(), "Update sent to KWO Cloud: Movie " + std::to_string(sent));
    EXPECT_EQ(window_->logLines().back(), "Update sent to KWO Cloud: Movie 11");
}

TEST_F(SyncWindowTest, AfterARunTheLogKeepsItsAccountUntilSomethingNewWaits) {
    addMovies(1, false);
    // The movie is clean, so the single cloud change is the one reason for a run.
    cloud_->cloudChanges = 1;
    openWithStatus(0);
    startRun();
    // With a title the log names what was removed, unlike the call with an empty title in the
    // earlier test.
    window_->didDeleteRemotely(cloud_->engine, "Hidden Harbor (1991)");
    cloud_->cloudChanges = 0;
    // One change makes the summary read "1 change has been"; the earlier test with 5 expects "5
    // changes have been".
    cloud_->changesDone = 1;
    messages_.answerCheckbox({0, false});
    endRun();
    const std::vector<std::string> account = {"1 change has been synchronized with KWO Cloud",
                                              "Removal sent to KWO Cloud: Hidden Harbor (1991)"};
    // Guards the begin() + 2 below, which would run past the end of a shorter log.
    ASSERT_GE(view_.log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(view_.log.begin(), view_.log.begin() + 2), account);

    // Repeats the status report without reopening the window; the status is still the 0 set by
    // openWithStatus().
    auto report = [] {
        platform::NotificationCenter::defaultCenter().postNotificationName(CBCollectible::kDeterminedSyncStatus,
                                                                           Value(int64_t{0}));
        platform::MainQueue::runUntilIdle();
    };
    // No movie is dirty and the cloud counter is 0, so nothing waits: the two lines stay on top
    // and the button stays off.
    report();
    EXPECT_EQ(std::vector<std::string>(view_.log.begin(), view_.log.begin() + 2), account);
    EXPECT_FALSE(view_.shown.syncButtonEnabled);

    // One newly dirty movie is found by the recount that the next report sets off.
    addMovies(1, true);
    report();
    EXPECT_EQ(view_.log.front(), "Click \"Sync Changes\" to start processing the changes");
    // The hint was put above the account. At the first opening the same hint replaces the log
    // instead.
    EXPECT_EQ(view_.log[1], account[0]);
    EXPECT_TRUE(view_.shown.syncButtonEnabled);
}

TEST_F(SyncWindowTest, CancelIsSilentAndTheStopIsShownOnlyForTheOwnEngine) {
    addMovies(2, true);
    openWithStatus(0);
    startRun();
    // The second press during a run asks for a silent cancel. The fake keeps reporting a running
    // sync until the test clears it.
    window_->syncChanges();
    EXPECT_EQ(cloud_->calls.back(), "cancel silent");
    EXPECT_EQ(view_.shown.syncButtonTitle(), "Cancel");
    // The title still says Cancel but the button is off, so the request cannot be sent twice.
    EXPECT_FALSE(view_.shown.syncButtonEnabled);
    EXPECT_TRUE(view_.shown.closeEnabled);
    // The close button is on again, yet the window refuses to go while the engine may still call
    // back into it.
    EXPECT_FALSE(window_->windowShouldClose()) << "until the engine has stopped";

    // A second engine at another address: its cancel report must leave this window's messages
    // alone.
    KWOSyncService other;
    window_->syncServiceDidCancel(other);
    platform::MainQueue::runUntilIdle();
    EXPECT_NE(view_.shown.progressMessage, "Stopped");

    // Cleared before the report, so the window sees a finished run; from then on it may close,
    // while the button stays off.
    cloud_->running = false;
    window_->syncServiceDidCancel(cloud_->engine);
    platform::MainQueue::runUntilIdle();
    EXPECT_EQ(view_.shown.progressMessage, "Stopped");
    EXPECT_EQ(view_.shown.progressMessageSub, "Stopped");
    EXPECT_EQ(view_.log.front(), "Stopped");
    EXPECT_EQ(view_.shown.syncButtonTitle(), "Sync Changes");
    EXPECT_FALSE(view_.shown.syncButtonEnabled);
    EXPECT_TRUE(window_->windowShouldClose());
}

TEST_F(SyncWindowTest, ARunWithCollectedErrorsShowsThemInsteadOfTheSummary) {
    addMovies(1, true);
    openWithStatus(0);
    startRun();
    cloud_->errors = {"Error downloading cover for Alien", "Error uploading cover for Brazil"};
    // Counted just before the end, so the comparison below measures the resets caused by ending
    // the run and closing the sheet.
    const size_t resetsBefore = std::count(cloud_->calls.begin(), cloud_->calls.end(), "resetSync");
    // No answer is queued, because collected errors take the place of the closing question.
    endRun();
    ASSERT_EQ(view_.errorSheets.size(), 1u);
    EXPECT_EQ(view_.errorSheets[0], cloud_->errors);
    // The progress is emptied and set back to 0, where a run without errors ends with "Done" and a
    // full bar.
    EXPECT_EQ(view_.shown.progressMessage, "");
    EXPECT_DOUBLE_EQ(view_.shown.progressValue, 0);
    for (const std::string& line : view_.log) EXPECT_EQ(line.find("changes have been synchronized"), std::string::npos);
    EXPECT_TRUE(messages_.requests().empty());
    // Plays the closing of the sheet. Two more resets are expected than before the run ended.
    view_.endErrorSheet();
    EXPECT_EQ(std::count(cloud_->calls.begin(), cloud_->calls.end(), "resetSync"), resetsBefore + 2);
}

TEST_F(SyncWindowTest, AnErrorDuringTheRunShowsTheSyncErrorThenTheErrorList) {
    addMovies(1, true);
    openWithStatus(0);
    startRun();
    // An error collected earlier, separate from the one reported below. The first is shown in the
    // list, the second in the alert and the log.
    cloud_->errors = {"Error uploading cover for Alien"};
    messages_.answerAlert(0);
    window_->syncServiceDidEncounterError(
        cloud_->engine, KWOSyncServiceDataDelegateResult::resultWithSuccess(false, 3, "Database save error: full", ""));
    window_->syncServiceDidEncounterError(cloud_->engine, KWOSyncServiceDataDelegateResult{});  // no text: nothing
    platform::MainQueue::runUntilIdle();
    const std::vector<CBAlert> alerts = messages_.alerts();
    // Two reports but one alert, since the second result carries no text.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Sync Error");
    EXPECT_EQ(alerts[0].informativeText, "Database save error: full");
    EXPECT_EQ(view_.log.front(), "Database save error: full");
    EXPECT_TRUE(view_.shown.closeEnabled);
    EXPECT_EQ(view_.shown.syncButtonTitle(), "Sync Changes");
    EXPECT_FALSE(view_.shown.syncButtonEnabled);
    ASSERT_EQ(view_.errorSheets.size(), 1u);
    // The sheet has not been ended here, so this reset belongs to handling the error itself.
    EXPECT_EQ(cloud_->calls.back(), "resetSync");
}

// A status check's error reply: the server-error panel; a refused login's link closes the window and opens the
// account sheet; the button still follows the local changes.
TEST_F(SyncWindowTest, AServerErrorShowsItsPanelAndARefusedLoginLeadsToTheAccountSheet) {
    // Counts how often the account sheet is opened. The hook refers to this local variable, and
    // TearDown() takes it away again.
    int accountSheets = 0;
    CBSubsystemSeams::shared().showAccountSheet = [&] { ++accountSheets; };
    addMovies(2, true);
    // Opened without a status report, as the error reply of the check is going to arrive first.
    window_ = std::make_unique<CBCloudSyncController>(*cloud_, document_, view_);
    window_->awakeFromNib();

    messages_.answerURLMessage(kURLMessageOK);
    window_->responseErrorMessageForResponseError(KWOSyncResponse::responseWithIsError(true, 101, "Invalid XML"), true);
    // The call just queues the panel; it appears when the main queue turns on the next line.
    EXPECT_EQ(lastPanel(), nullptr) << "the panel waits for the window to be shown";
    platform::MainQueue::runUntilIdle();
    const CBURLMessage* panel = lastPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title, "Invalid XML");
    EXPECT_EQ(panel->linkTitle, "Contact KWO Support");
    EXPECT_EQ(panel->buttons, CBURLMessageButtons::OnlyOK);
    // The failure takes the place of "Getting changes...": nothing is being got any more.
    EXPECT_EQ(view_.log, std::vector<std::string>{panel->message});
    // Status 5 with 2 dirty movies switches the button on, as in the table of the earlier test,
    // even though the check failed.
    cloud_->status = 5;
    platform::NotificationCenter::defaultCenter().postNotificationName(CBCollectible::kDeterminedSyncStatus, Value(1));
    platform::MainQueue::runUntilIdle();
    EXPECT_TRUE(view_.shown.syncButtonEnabled) << "a failed check may be tried again by a run";
    EXPECT_EQ(view_.log.front(), panel->message) << "the log says how the check ended";
    EXPECT_EQ(view_.closes, 0);

    // A code without texts of the service's own (the service not reached) opens the panel with its own reason.
    messages_.answerURLMessage(kURLMessageOK);
    // Code 1 leads to the general title, the message passed in and no link, unlike code 101 above,
    // whose panel offers the support link.
    window_->responseErrorMessageForResponseError(
        KWOSyncResponse::responseWithIsError(true, 1, kKWOSyncUnreachableMessage), true);
    platform::MainQueue::runUntilIdle();
    EXPECT_EQ(lastPanel()->title, "Sync with KWO Cloud");
    EXPECT_EQ(lastPanel()->message, kKWOSyncUnreachableMessage);
    EXPECT_EQ(lastPanel()->link, "");

    // Without an account nothing was sent: the panel asks the person to log in.
    messages_.answerURLMessage(kURLMessageOK);
    // Uses code 103 like the refused login further down, but the message differs, and so does the
    // title of the panel.
    window_->responseErrorMessageForResponseError(
        KWOSyncResponse::responseWithIsError(true, 103, CBCloudSync::kNeedsLoginMessage), true);
    platform::MainQueue::runUntilIdle();
    EXPECT_EQ(lastPanel()->title, "Sync with KWO Cloud");
    EXPECT_EQ(lastPanel()->message, CBCloudSync::kNeedsLoginMessage);
    EXPECT_EQ(lastPanel()->link, CBURLMessage::kSpecialLink);
    // Answered OK, the check is over: a run would be refused too, so the button stays off.
    platform::NotificationCenter::defaultCenter().postNotificationName(CBCollectible::kDeterminedSyncStatus, Value(1));
    platform::MainQueue::runUntilIdle();
    // The status is still 5 and 2 movies still wait, which enabled the button before; the missing
    // login now keeps it off, while the counter goes on showing 2.
    EXPECT_FALSE(view_.shown.syncButtonEnabled);
    EXPECT_EQ(view_.shown.counters[0], "2");
    EXPECT_EQ(view_.log.front(), CBCloudSync::kNeedsLoginMessage);
    EXPECT_EQ(view_.closes, 0);

    // This time the person follows the link instead of pressing OK, so the window closes once and
    // the account sheet opens once.
    messages_.answerURLMessage(kURLMessageSpecialLink);
    window_->responseErrorMessageForResponseError(KWOSyncResponse::responseWithIsError(true, 103, "Login failed"),
                                                  true);
    platform::MainQueue::runUntilIdle();
    EXPECT_EQ(lastPanel()->title, "KWO Login failed");
    EXPECT_EQ(lastPanel()->link, CBURLMessage::kSpecialLink);
    EXPECT_EQ(view_.closes, 1);
    platform::MainQueue::runUntilIdle();
    EXPECT_EQ(accountSheets, 1);
}

TEST_F(SyncWindowTest, CallbacksFromTheEnginesQueueReachTheWindowOnTheMainThread) {
    openWithStatus(0);
    // Calls the window from a thread that is not the main one, as the engine's queue would; the
    // callbacks have to hand their changes to the main queue.
    std::thread engineQueue([&] {
        window_->logMessage("Uploading changes", false);
        window_->progress(0.75);
        window_->setOneItemValue("Alien");
        window_->updateProgress({{"message", Value("Brazil")}, {"progress", Value(0.4)}});
    });
    // Joined before the view is read, so that the check below cannot race with the thread.
    engineQueue.join();
    // The main queue has not been turned yet, so a value that had arrived already would have been
    // written from the wrong thread.
    EXPECT_NE(view_.shown.progressValue, 0.75) << "not from the other thread";
    platform::MainQueue::runUntilIdle();
    EXPECT_DOUBLE_EQ(view_.shown.progressValue, 0.75);
    // The message and the value of updateProgress() belong to the second line and bar, so the main
    // bar keeps its 0.75.
    EXPECT_EQ(view_.shown.progressMessageSub, "Brazil");
    EXPECT_DOUBLE_EQ(view_.shown.progressValueSub, 0.4);
    EXPECT_EQ(view_.log.front(), "Uploading changes");
}

}  // namespace
}  // namespace trovex
