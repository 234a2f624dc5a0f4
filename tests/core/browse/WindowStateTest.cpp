/*
 * Drives the main window's parts through CBMainWindowCore, with a recording view in place of the
 * window, queued answers to alerts and a fake sync engine that answers from plain fields.
 * WindowStateTest sets up a document with a collection, a manual clock and the core; AutoSyncTest
 * adds the engine and switches automatic sync on. Work that the core defers runs when a test
 * advances the clock or processes the main queue, so many checks come in pairs, before and after
 * such a turn. The engine and the seams are shared by the whole process, so TearDown() empties
 * them before it destroys the core.
 */
#include <gtest/gtest.h>

#include <thread>

#include "BrowseTestSupport.h"
#include "RecordingMainWindowView.h"
#include "core/browse/CBBrowseSeams.h"
#include "core/browse/CBFolderRow.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/model/CBCollection.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBDebugger.h"
#include "platform/KeyValueCoding.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/ScriptedMessageService.h"

namespace trovex {
namespace {

using platform::MainQueue;
using platform::ObjectPtr;
using platform::Value;

// A cloud-sync engine that answers from fields and counts what it is asked.
struct FakeEngine {
    // These are the engine's answers, all "no" at first. A test sets them by hand, because syncs
    // and cancels are only counted and change none of them.
    bool running = false, syncing = false, should = false, changes = false;
    int localChanges = 0, recounts = 0, fastChecks = 0, fullChecks = 0, syncs = 0, loudCancels = 0, silentCancels = 0;

    // The functions hold a pointer to this engine, so uninstall() has to run while it is still
    // alive.
    void install() {
        auto& e = CBSubsystemSeams::shared().cloudSync;
        e.isRunning = [this] { return running; };
        e.syncingChanges = [this] { return syncing; };
        e.shouldSync = [this] { return should; };
        e.hasChanges = [this] { return changes; };
        e.addLocalChange = [this] { ++localChanges; };
        e.determineLocalSyncStatus = [this] { ++recounts; };
        // The conditional picks a counter and the increment applies to that one: a fast check
        // counts in fastChecks, a full one in fullChecks. The first argument is ignored.
        e.determineCloudSyncStatus = [this](bool, bool fast) { ++(fast ? fastChecks : fullChecks); };
        e.syncChanges = [this] { ++syncs; };
        e.cancel = [this](bool silently) { ++(silently ? silentCancels : loudCancels); };
        // The timer's interval follows from this number, which is why the tests advance the clock
        // by 5.01 to let it fire once.
        e.autoSyncTime = [] { return int64_t{5}; };
    }
    // Assigning an empty set of functions restores the state without an engine, which
    // WindowStateTest has from the start.
    static void uninstall() { CBSubsystemSeams::shared().cloudSync = {}; }
};

class WindowStateTest : public browsetest::BrowseTest {
protected:
    WindowStateTest() : BrowseTest(true) {}
    void SetUp() override {
        BrowseTest::SetUp();
        // The manual clock comes before the core, so that timers armed while the core is built
        // already run on it.
        MainQueue::setTestClock(true);
        // The random source reads nextRandom_ when it is asked, so a test can set the number after
        // the core is built.
        core_ = std::make_unique<CBMainWindowCore>(document(), delegate_, view_, [this] { return nextRandom_; });
    }
    // The order matters: the seams were filled from the core and are emptied while it still
    // exists, then the engine's functions go, then the core, then work left in the queue. The
    // document that they used is taken down last.
    void TearDown() override {
        CBBrowseSeams::clearSeams();
        FakeEngine::uninstall();
        core_.reset();
        MainQueue::resetForTesting();
        BrowseTest::TearDown();
    }
    // The collection is created in the document's context and not saved; a test that looks at
    // pending changes has to save first. The check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::shared_ptr<CBCollection> addCollection(const std::string& title, int64_t rank) {
        auto c = std::dynamic_pointer_cast<CBCollection>(CBItem::newObjectWithEntityName("Collection", &context()));
        EXPECT_TRUE(c);
        c->setTitle(title);
        c->setRank(rank);
        return c;
    }
    std::vector<std::string> tabTitles() {
        std::vector<std::string> out;
        for (const auto& tab : view_.collectionButtons.tabs) out.push_back(tab.title);
        return out;
    }

    browsetest::RecordingMainWindowView view_;
    uint32_t nextRandom_ = 0;
    std::unique_ptr<CBMainWindowCore> core_;
};

// ---- Alphabet bar ----

TEST_F(WindowStateTest, AlphabetBarLaysOutPaintsAndFilters) {
    CBAlphabetBar& bar = core_->alphabetBar;
    bar.updateAlphabetBar();
    // "All", "#" and the 26 letters make 28 labels, so index 2 is "A".
    ASSERT_EQ(bar.labels().size(), 28u);
    EXPECT_EQ(bar.labels()[2].left, 46);  // "A" before any layout
    bar.resizeAlphabetBar(800);
    const auto& l = view_.alphabetLabels;
    // Each label starts two points after the one before ends: 5 + 30 + 2 = 37 for "#", and 37 + 24
    // + 2 = 63 for "A".
    EXPECT_EQ(std::make_pair(l[0].left, l[0].width), std::make_pair(5.0, 30.0));
    EXPECT_EQ(std::make_pair(l[1].left, l[1].width), std::make_pair(37.0, 24.0));
    EXPECT_EQ(l[2].left, 63);
    bar.resizeAlphabetBar(100);
    // A width of 100 cannot hold 28 labels. They keep a usable width, 30 for "All" and 18 for a
    // letter, instead of shrinking to fit.
    EXPECT_EQ(view_.alphabetLabels[0].width, 30);
    EXPECT_EQ(view_.alphabetLabels[5].width, 18);

    // An accented capital and a digit count for "#", never for their letter.
    CBFolder::Items managed;
    for (const char* title : {"Élan Vital", "12 Angry Jurors", "Echoes"})
        managed.push_back(std::static_pointer_cast<platform::ManagedObject>(movie(title)->self()));
    EXPECT_EQ(CBAlphabetBar::presentLetters(managed), (std::set<std::string>{"#", "E"}));
    bar.setAlphabetBarCollectibles(managed);
    // Looks in the view's labels at each call and returns a copy, so the same helper can be asked
    // again after a repaint.
    auto label = [&](const std::string& text) {
        for (const auto& lab : view_.alphabetLabels)
            if (lab.text == text) return lab;
        return CBAlphabetLabel{};
    };
    // "All" can be clicked although presentLetters() does not list it; it stands for no letter and
    // needs no matching item.
    EXPECT_TRUE(label("All").clickable);
    EXPECT_TRUE(label("#").clickable);
    EXPECT_TRUE(label("E").clickable);
    EXPECT_FALSE(label("A").clickable);

    // A click sets the filter and asks the view to rebuild its list. The recording view only
    // counts that request, so no reload ends here and the test has to paint the bar itself.
    bar.letterClicked(CBAlphabetBar::kNonLetter);
    EXPECT_EQ(view_.count("reloadOutlineView"), 1u);
    ASSERT_TRUE(bar.alphabetBarPredicate());
    EXPECT_TRUE(bar.alphabetBarPredicate()->evaluate(Value(movie("Élan Vital")->self())));
    EXPECT_FALSE(bar.alphabetBarPredicate()->evaluate(Value(movie("Echoes")->self())));
    bar.paintAlphabetBar();
    EXPECT_TRUE(label("#").chosen);

    // Hiding the bar drops the letter and rebuilds the list; showing it again starts at "All".
    bar.showAlphabetBar();
    // showAlphabetBar() is a toggle: this first call hides the bar and the second one below shows
    // it again.
    EXPECT_TRUE(view_.alphabetBarHidden);
    EXPECT_EQ(bar.currentAlphabetSelection(), 0);
    // One rebuild came from the click on "#" and one from hiding the bar. Without the second, the
    // list would stay filtered by a letter that nobody can see or change.
    EXPECT_EQ(view_.count("reloadOutlineView"), 2u);
    EXPECT_TRUE(document().applicationPreferenceForKey("kPreferencesHideAlphabetBar").boolValue());
    // The menu title names what the next click will do, not the present state.
    EXPECT_EQ(bar.menuItemTitle(), "Show Alphabet Bar");
    bar.showAlphabetBar();
    EXPECT_TRUE(label("All").chosen);
}

TEST_F(WindowStateTest, AlphabetBarPaintsWhatTheItemsBeginWithAfterTheReloadThatSetThem) {
    CBAlphabetBar& bar = core_->alphabetBar;
    bar.updateAlphabetBar();
    CBMovie* echoes = movie("Echoes");
    // Items arrive in the middle of a reload, before the updateAlphabetBar() that ends it. The
    // letters found here must survive that call.
    bar.setAlphabetBarCollectibles({std::static_pointer_cast<platform::ManagedObject>(echoes->self())});
    auto clickable = [&](const std::string& text) {
        for (const auto& lab : view_.alphabetLabels)
            if (lab.text == text) return lab.clickable;
        return false;
    };
    EXPECT_TRUE(clickable("E"));
    bar.updateAlphabetBar();  // the end of the reload that set the items
    EXPECT_TRUE(clickable("E"));
    // A title changed in place shows at the next paint, without new items.
    echoes->setTitle("Amber Echoes");
    // The setter alone does not repaint the bar. The title is read again here, so "Amber Echoes"
    // moves the item from "E" to "A".
    bar.updateAlphabetBar();
    EXPECT_TRUE(clickable("A"));
    EXPECT_FALSE(clickable("E"));
}

// A click rebuilds the list, which hands the bar the same items: their letters, read from the saved titles, are
// not read again. Other items, or the same ones with a change waiting to be saved, are looked at again.
TEST_F(WindowStateTest, AClickKeepsTheLettersOfTheSameItemsWhileNothingWaitsToBeSaved) {
    core_.reset();              // a bar of its own
    MainQueue::runUntilIdle();  // the opening's work, which reads every item
    CBAlphabetBar bar(document(), view_);
    bar.updateAlphabetBar();
    // Saving comes before the reset, which would throw away pending changes, and leaves nothing
    // waiting to be saved, the condition under which letters may be kept.
    ASSERT_TRUE(context().save());
    context().reset();
    platform::FetchRequest request("Movie");
    // With a batch of one the titles are not all loaded by the fetch, so the letters still have to
    // be read and readingLetters() can be seen to be true.
    request.setFetchBatchSize(1);
    const CBFolder::Items faults = context().executeFetchRequest(request);
    // Three items make the shorter list further down, and faults[3] has to exist as an item
    // outside it.
    ASSERT_GT(faults.size(), 3u);
    CBFolder::Items handedBack = faults;
    // Stands in for the real list, which hands its items to the bar during a rebuild. It refers to
    // handedBack, so assigning other items to that changes what the next click delivers.
    view_.onReloadOutlineView = [&] { bar.setAlphabetBarCollectibles(handedBack); };
    auto click = [&](int64_t tag) {
        bar.letterClicked(tag);
        bar.updateAlphabetBar();  // the end of the reload
    };
    // Joins the texts of the clickable labels, for example "AllE" when only "E" has items. The
    // bare "All" checked below would mean that no letter was found.
    auto clickable = [&] {
        std::string letters;
        for (const auto& label : view_.alphabetLabels)
            if (label.clickable) letters += label.text;
        return letters;
    };
    // Setting the items only starts the reading; it is finished by work on the main queue, which
    // runUntilIdle() carries out.
    bar.setAlphabetBarCollectibles(faults);
    EXPECT_TRUE(bar.readingLetters());
    MainQueue::runUntilIdle();
    ASSERT_FALSE(bar.readingLetters());
    const std::string letters = clickable();
    EXPECT_NE(letters, "All");
    // One click narrows to "E" and one returns to "All". Both hand back the same items with
    // nothing unsaved, so no new reading starts and the letters stay without a turn of the main
    // queue.
    for (int64_t tag : {int64_t{'E'}, CBAlphabetBar::kAll}) {
        click(tag);
        EXPECT_FALSE(bar.readingLetters());
        EXPECT_EQ(clickable(), letters);
    }

    // A part of the former items counts as other items, so the letters are read again and there
    // are fewer of them.
    handedBack.assign(faults.begin(), faults.begin() + 3);
    click('E');
    EXPECT_TRUE(bar.readingLetters());
    MainQueue::runUntilIdle();
    const std::string fewer = clickable();
    EXPECT_NE(fewer, letters);

    // Neither title is saved. faults[0] is in the list of three, so its "X" has to appear;
    // faults[3] is not, so "Q" must not. Letters taken from the saved titles alone would miss the
    // "X".
    faults[3]->setValueForKey(Value("Quiet Days"), "Title");
    faults[0]->setValueForKey(Value("Xenon"), "Title");
    click(CBAlphabetBar::kAll);
    MainQueue::runUntilIdle();
    EXPECT_NE(clickable().find('X'), std::string::npos) << clickable();
    EXPECT_EQ(clickable().find('Q'), std::string::npos) << clickable();
}

// ---- Collection tabs ----

TEST_F(WindowStateTest, FiveCollectionsScrollThroughTheThreeTabs) {
    CBCollectionTabs::Collections five;
    for (int i = 0; i < 5; ++i) five.push_back(addCollection("C" + std::to_string(i), i));
    // Each row gives the position of the current collection, the three titles expected and the
    // highlighted tab. At 3 the tabs show C2 to C4 and the middle one is lit; at 4 they show the
    // same three and the last one is lit, because nothing follows C4.
    struct Case {
        int64_t p;
        std::vector<std::string> titles;
        int highlighted;
    } cases[] = {
        {0, {"C0", "C1", "C2"}, 0},
        {3, {"C2", "C3", "C4"}, 1},
        {4, {"C2", "C3", "C4"}, 2},
        {-1, {"C0", "C0", "C0"}, 1},
    };
    for (const Case& c : cases) {
        // The layout is worked out from the arguments alone, so it can be checked without
        // selecting anything in the window.
        CBCollectionButtons b = CBCollectionTabs::buttonsFor(five, c.p, false);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(b.tabs[i].title, c.titles[static_cast<size_t>(i)]) << c.p;
            EXPECT_EQ(b.tabs[i].highlighted, i == c.highlighted) << c.p;
            EXPECT_TRUE(b.tabs[i].shown);
        }
        EXPECT_EQ(b.lastShownTab, 2);
    }
    CBCollectionTabs::Collections two(five.begin(), five.begin() + 2), one(five.begin(), five.begin() + 1);
    CBCollectionButtons b = CBCollectionTabs::buttonsFor(two, 1, false);
    EXPECT_EQ(b.tabs[1].title, "C1");
    EXPECT_TRUE(b.tabs[1].highlighted);
    EXPECT_FALSE(b.tabs[2].shown);
    // With a single collection there is nothing to switch to, so its tab and the menu button are
    // hidden. The last argument brings the menu button back all the same.
    EXPECT_FALSE(CBCollectionTabs::buttonsFor(one, 0, false).menuButtonShown);
    EXPECT_FALSE(CBCollectionTabs::buttonsFor(one, 0, false).tabs[0].shown);
    EXPECT_TRUE(CBCollectionTabs::buttonsFor(one, 0, true).menuButtonShown);
}

TEST_F(WindowStateTest, RanksAreRenumberedAndSavedOnlyWhenOneChanged) {
    CBCollectionTabs& tabs = core_->collectionTabs;
    // Only a seeded collection with rank 0 makes the numbers below come out; another rank would
    // shift the expected tags.
    for (const auto& c : tabs.collections()) ASSERT_EQ(c->rank(), 0);  // the seeded collection
    addCollection("Second", 2);
    addCollection("Third", 5);
    platform::StoreError error;
    // With everything saved, a pending change seen later can only come from the renumbering or
    // from the test's own edit.
    ASSERT_TRUE(context().save(&error));
    tabs.selectCollectionWithRank(7);  // beyond the last: the first
    EXPECT_EQ(tabs.rankOfCurrentCollection(), 0);
    tabs.updateCollectionsMenu();
    std::vector<int64_t> tags;
    for (const auto& e : view_.collectionsMenu) tags.push_back(e.tag);
    // The ranks 0, 2 and 5 have closed up to 0, 1 and 2, and each entry carries its collection's
    // rank as its tag. The last two entries belong to no collection and have the tag 0.
    EXPECT_EQ(tags, (std::vector<int64_t>{0, 1, 2, 0, 0}));  // separator and "Manage Collections" last
    EXPECT_EQ(view_.collectionsMenu.back().title, "Manage Collections");
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(view_.collectionButtons.tabs[2].tag, 2);

    // An unrelated edit stays pending through a rebuild that changes no rank.
    movie("Echoes")->setNotes("pending");
    // A save takes in the whole context. If these rebuilds saved without a changed rank, the edit
    // to the notes would be saved with them and hasChanges() would be false.
    tabs.updateMoveToCollectionMenu();
    tabs.updateCollectionButtons();
    EXPECT_TRUE(context().hasChanges());
    // A hash that no collection has leads to the first one, as a rank beyond the last does.
    tabs.selectCollectionWithConnectHash("nothing");
    EXPECT_EQ(tabs.rankOfCurrentCollection(), 0);
}

TEST_F(WindowStateTest, MovingToAnotherCollectionAsksFirst) {
    testsupport::ScriptedMessageService messages;
    CBCollectionTabs& tabs = core_->collectionTabs;
    addCollection("Loft", 1);
    tabs.selectCollectionWithRank(0);
    std::vector<platform::ManagedObjectPtr> one{
        std::static_pointer_cast<platform::ManagedObject>(movie("Echoes")->self())};
    EXPECT_FALSE(tabs.moveToCollectionClicked(0, one));  // the current one: no question
    EXPECT_TRUE(messages.requests().empty());
    // Answers are queued before the question is asked. Answer 1 turns the move down and answer 0
    // confirms it.
    messages.answerAlert(1);
    EXPECT_FALSE(tabs.moveToCollectionClicked(1, one));
    messages.answerAlert(0);
    EXPECT_TRUE(tabs.moveToCollectionClicked(1, one));
    // Two alerts for three calls: choosing the current collection asked nothing.
    ASSERT_EQ(messages.alerts().size(), 2u);
    EXPECT_EQ(messages.alerts()[0].message, "Confirm move");
    EXPECT_EQ(messages.alerts()[0].informativeText, "Are you sure you want to move 1 movie to \"Loft\"?");
    EXPECT_EQ(movie("Echoes")->collection()->title(), "Loft");
    // The confirmed move is saved at once. The list is rebuilt for that move only, not for the
    // refused one or the one to the same collection.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(view_.count("reloadOutlineView"), 1u);
}

// ---- Automatic sync ----

class AutoSyncTest : public WindowStateTest {
protected:
    void SetUp() override {
        WindowStateTest::SetUp();
        // The preference is set after the base set-up, which provides the document, and after the
        // core was built; a test that needs the timer starts it itself.
        setDefault("kPreferencesAutoSync", Value(1));
        engine_.install();
    }
    FakeEngine engine_;
};

TEST_F(AutoSyncTest, NestedBlocksNeedEveryReleaseAndTheTimerChecks) {
    CBAutoSync& sync = core_->autoSync;
    sync.startAutoSync();
    EXPECT_TRUE(sync.hasTimer());
    // Blocks are counted. After two of them the first release leaves one standing and no timer;
    // the second arms it again.
    sync.blockAutoSync();
    sync.blockAutoSync();
    EXPECT_FALSE(sync.hasTimer());
    sync.unblockAutoSync(false);
    EXPECT_FALSE(sync.hasTimer());
    sync.unblockAutoSync(false);
    EXPECT_TRUE(sync.hasTimer());
    sync.unblockAutoSync(false);  // one release too many
    // The count stops at zero. If it went to -1, the next block would only bring it back to 0 and
    // would hold nothing up.
    EXPECT_EQ(sync.autosyncBlocked(), 0);

    MainQueue::advanceTestClock(5.01);
    // When the timer fires it asks for a fast check and does not sync yet. It is armed again at
    // once, so checks go on whatever the answer is.
    EXPECT_EQ(engine_.fastChecks, 1);
    EXPECT_TRUE(sync.autoSyncing());
    EXPECT_TRUE(sync.hasTimer());
    engine_.should = true;
    // This is the answer to that check. The sync starts because an automatic check is under way
    // and the engine now says it should.
    sync.updateFromSyncStatus();
    EXPECT_EQ(engine_.syncs, 1);
    // The fake's syncChanges only counts, so the test itself plays the engine that starts and ends
    // a run.
    engine_.syncing = true;
    sync.syncServiceWillSync();
    EXPECT_TRUE(view_.spinnerShown);
    EXPECT_EQ(view_.syncStatusText, "Syncing...");
    sync.syncServiceDidSync();
    EXPECT_FALSE(view_.spinnerShown);
    // A finished run is followed by a full check, so the status shown afterwards is counted anew,
    // and the automatic run is over.
    EXPECT_EQ(engine_.fullChecks, 1);
    EXPECT_FALSE(sync.autoSyncing());

    // Switched off: nothing is armed.
    setDefault("kPreferencesAutoSync", Value(0));
    // The last release normally arms the timer. With the preference off it does not, and even with
    // the argument true no further fast check is made.
    sync.blockAutoSync();
    sync.unblockAutoSync(true);
    EXPECT_FALSE(sync.hasTimer());
    EXPECT_EQ(engine_.fastChecks, 1);
}

// An automatic run whose uploads may have replaced another computer's changes tells the person, naming them; a
// run of the sync window's own says it there, so the main window says nothing more.
TEST_F(AutoSyncTest, AnAutomaticRunThatMayHaveReplacedChangesElsewhereTellsThePerson) {
    testsupport::ScriptedMessageService messages;
    CBBrowseSeams::installSeams(*core_);
    CBAutoSync& sync = core_->autoSync;
    // No automatic run is under way, so this message belongs to the sync window. The queue is
    // emptied before looking, since an alert would appear only then.
    CBSubsystemSeams::shared().syncReplacedChangesElsewhere("not ours: Echoes.");
    MainQueue::runUntilIdle();
    EXPECT_TRUE(messages.alerts().empty());

    sync.startAutoSync();
    MainQueue::advanceTestClock(5.01);
    engine_.should = true;
    sync.updateFromSyncStatus();
    engine_.syncing = true;
    sync.syncServiceWillSync();
    // The answer has to be waiting before the queue runs, because the alert is shown and answered
    // during that turn.
    messages.answerAlert(0);
    CBSubsystemSeams::shared().syncReplacedChangesElsewhere("checked: Echoes.");
    MainQueue::runUntilIdle();
    ASSERT_EQ(messages.alerts().size(), 1u);
    EXPECT_EQ(messages.alerts()[0].informativeText, "checked: Echoes.");
    CBBrowseSeams::clearSeams();
}

TEST_F(AutoSyncTest, TheAddingSeamsReachTheWindow) {
    CBBrowseSeams::installSeams(*core_);
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // Forgets the calls recorded so far, so the counts below start from zero.
    view_.clear();
    seams.showNewItem(movie("Echoes")->as<platform::ManagedObject>());
    EXPECT_EQ(view_.count("selectItem"), 1u);
    seams.sourceListSelectionDidChange();
    EXPECT_EQ(view_.count("reloadOutlineView"), 1u);
    seams.endEditInList();
    EXPECT_TRUE(seams.quickSearchTakesBarcodes("400000010010"));
    CBBrowseSeams::clearSeams();
    // An empty function converts to false, so a callback that clearSeams() forgot would make this
    // expression true.
    EXPECT_FALSE(seams.showNewItem || seams.sourceListSelectionDidChange || seams.endEditInList ||
                 seams.quickSearchTakesBarcodes);
}

TEST_F(AutoSyncTest, CancellingARunningSyncOpensTheWindowWhichReleasesTheBlock) {
    CBBrowseSeams::installSeams(*core_);
    CBAutoSync& sync = core_->autoSync;
    engine_.running = true;
    sync.doCloudSync([&] { ADD_FAILURE() << "opened while running"; });
    // The running sync is cancelled aloud and the block is taken straight away, so no automatic
    // check can start between the cancel and the opening of the window.
    EXPECT_EQ(engine_.loudCancels, 1);
    EXPECT_EQ(sync.autosyncBlocked(), 1);
    // Plays the engine reporting that its run has stopped, which is the signal to open the window
    // that was asked for.
    CBSubsystemSeams::shared().cloudSyncCancelled();
    EXPECT_EQ(view_.count("openCloudSyncWindow"), 0u);  // after the engine's call returns
    MainQueue::processPending();
    EXPECT_EQ(view_.count("openCloudSyncWindow"), 1u);
    engine_.running = false;
    // runSyncWindow() calls the function while the window counts as open and returns after it, so
    // the checks inside run before those below.
    sync.runSyncWindow([&] {
        EXPECT_TRUE(sync.syncWindowOpen());
        sync.updateFromSyncStatus();  // the window's own sync is never an automatic one
        EXPECT_EQ(engine_.syncs, 0);
    });
    // The block taken by doCloudSync() is released when the window closes; one left over would
    // stop automatic sync for good.
    EXPECT_EQ(sync.autosyncBlocked(), 0);
    EXPECT_EQ(engine_.fullChecks, 1);
    EXPECT_EQ(engine_.fastChecks, 1);  // the release checks at once
}

TEST_F(AutoSyncTest, TheSyncWindowHandsTheSelectionBackUnlessEditsKeepTheFolder) {
    CBBrowseSeams::installSeams(*core_);
    ObjectPtr echoes = movie("Echoes")->self();
    // Takes a disc of a movie other than Echoes. A disc of Echoes would lead to the movie already
    // selected, and the expected list would not hold two different ones.
    ObjectPtr disc;
    for (const auto& d : context().objectsOfEntity("Disc"))
        if (platform::valueForKey(Value(d), "mainParent").object() != echoes) disc = d;
    ASSERT_TRUE(disc);
    const ObjectPtr discMovie = platform::valueForKey(Value(disc), "mainParent").object();
    // With 0 the selection is handed back after the window; with 2 it is not. Both rounds start
    // with an empty selection and no recorded calls, so neither sees the other's results.
    for (int64_t afterEditing : {0, 2}) {
        setDefault("kPreferencesAfterEditing", Value(afterEditing));
        document().lastCollectiblesToSelect().clear();
        view_.calls.clear();
        // Stands for the block that is in force when the window opens; the window has to release
        // it, as checked below.
        core_->autoSync.blockAutoSync();
        bool ran = false;
        core_->openCloudSyncWindow({echoes, disc}, [&] {
            ran = true;
            EXPECT_EQ(view_.count("reloadOutlineView"), 0u);  // the list is rebuilt after the window
        });
        EXPECT_TRUE(ran);
        // The flag shows that the function really ran, since the expectation inside it would
        // otherwise be skipped without notice. The list is rebuilt once, and only after the window
        // is done.
        EXPECT_EQ(view_.count("reloadOutlineView"), 1u);
        EXPECT_EQ(core_->autoSync.autosyncBlocked(), 0);
        // Rows of discs are not selected again themselves: the disc's movie takes its place, while
        // Echoes stays as it is.
        const std::vector<ObjectPtr> expected =
            afterEditing == 2 ? std::vector<ObjectPtr>{} : std::vector<ObjectPtr>{echoes, discMovie};
        EXPECT_EQ(document().lastCollectiblesToSelect(), expected) << afterEditing;
    }
}

TEST_F(AutoSyncTest, ACheckDuringASaveIsSkippedAndStatusNotificationsHopToTheMainQueue) {
    CBAutoSync& sync = core_->autoSync;
    sync.observeSaves(context());
    sync.observeSyncStatus();
    bool sawSaving = false;
    // This observer is added after observeSaves(), and it looks from inside the save, where it
    // tries to start a check.
    auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
        platform::kManagedObjectContextWillSaveNotification, context().notificationObject(),
        [&](const platform::Notification&) {
            sawSaving = sync.documentIsSaving();
            sync.autoSyncWithCloud();
        });
    movie("Echoes")->setNotes("changed");
    platform::StoreError error;
    ASSERT_TRUE(context().save(&error));
    // The observer refers to local variables, so it is removed before any assertion further down
    // can end the test.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(sawSaving);
    // The check was dropped because of the save, but the timer is armed, so a later one makes up
    // for it.
    EXPECT_EQ(engine_.fastChecks, 0);
    EXPECT_TRUE(sync.hasTimer());
    MainQueue::processPending();
    EXPECT_FALSE(sync.documentIsSaving());

    // The notification is posted from another thread. Joining it shows that the post is complete
    // while nothing has been handled yet, which proves that the work waits for the main queue.
    std::thread poster([] {
        platform::NotificationCenter::defaultCenter().postNotificationName(CBCollectible::kDeterminedSyncStatus,
                                                                           Value(0));
    });
    poster.join();
    EXPECT_EQ(engine_.localChanges, 0);
    // The flag changes between the post and the handling. That it counts shows that the engine is
    // asked on the main queue and not at the time of the post.
    engine_.changes = true;
    MainQueue::processPending();
    EXPECT_EQ(engine_.localChanges, 1);
    EXPECT_EQ(view_.syncImage, "cloud-sync-toolbar-zonder-pijlen-32");
    engine_.running = true;  // ignored while a sync runs
    sync.returnSyncStatus(3);
    EXPECT_EQ(engine_.recounts, 0);
}

TEST_F(WindowStateTest, WithoutAnEngineNothingWaitsAndNoTimerIsArmed) {
    setDefault("kPreferencesAutoSync", Value(1));
    // The preference is on, so the missing engine is the only thing that keeps the timer from
    // being armed.
    core_->autoSync.startAutoSync();
    EXPECT_FALSE(core_->autoSync.hasTimer());
    core_->autoSync.returnSyncStatus(0);
    EXPECT_EQ(view_.syncImage, "connect");
}

// ---- Item commands and window services ----

TEST_F(WindowStateTest, StatusCommandsChangeEachTopLevelItemOnce) {
    platform::ManagedObjectPtr disc;
    // The loop keeps the last disc it finds; any one serves, as long as it has a movie above it.
    for (const auto& d : context().objectsOfEntity("Disc")) disc = d;
    ASSERT_TRUE(disc);
    auto owner = platform::valueForKey(Value(disc), "mainParent").objectAs<CBCollectible>();
    ASSERT_TRUE(owner);
    CBMovie* echoes = movie("Echoes");
    Value folder(std::make_shared<CBFolderRow>(CBFolderTree::createFolder(&context())));
    // The disc and its owner both lead to the owner, and the folder row has no item to change, so
    // four rows come down to two movies.
    std::vector<Value> rows{Value(disc), Value(owner), Value(echoes->self()), folder};
    EXPECT_TRUE(core_->services.setCollectionStatus(3, rows));
    EXPECT_EQ(owner->collectionStatus(), 3);
    EXPECT_EQ(echoes->collectionStatus(), 3);
    // One save and one rebuild serve the whole selection, not one for each row.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(view_.count("reloadOutlineView"), 1u);
    EXPECT_FALSE(core_->services.setCollectionStatus(1, {folder}));

    EXPECT_TRUE(core_->services.setCollectionStatusGroup(13));
    // Choosing the group already in use answers false and leaves the list alone, so the count of
    // rebuilds goes from one to two and not to three.
    EXPECT_FALSE(core_->services.setCollectionStatusGroup(13));  // in use: no rebuild
    EXPECT_EQ(view_.count("reloadOutlineView"), 2u);
}

TEST_F(WindowStateTest, SpinnerTurnsUntilTheLastStopAndRandomRowsUseTheSource) {
    CBSpinner& spinner = core_->spinner;
    // Starts are counted so that overlapping work shares one spinner: after three starts, two
    // stops leave it turning. A stop too many leaves the count at zero, so the next start still
    // works.
    for (int i = 0; i < 3; ++i) spinner.startLoadingSpinner();
    spinner.stopLoadingSpinner();
    spinner.stopLoadingSpinner();
    EXPECT_TRUE(view_.spinnerShown);
    spinner.stopLoadingSpinner();
    EXPECT_FALSE(view_.spinnerShown);
    spinner.stopLoadingSpinner();
    EXPECT_EQ(spinner.spinnerStarted(), 0);

    // The last argument is the singular and is used for exactly one; zero takes the plural.
    EXPECT_EQ(CBWindowServices::statusText(120, "Movies", 3, 10, "Movie"), "Total: 120 Movies      Selected: 3 of 10");
    EXPECT_EQ(CBWindowServices::statusText(1, "Movies", 1, 1, "Movie"), "Total: 1 Movie      Selected: 1 of 1");
    EXPECT_EQ(CBWindowServices::statusText(0, "Movies", 0, 0, "Movie"), "Total: 0 Movies      Selected: 0 of 0");
    for (auto [count, text] : {std::pair<int64_t, const char*>{0, "Loading 0 movies\u2026"},
                               {999, "Loading 999 movies\u2026"},
                               {1000, "Loading 1,000 movies\u2026"},
                               {100000, "Loading 100,000 movies\u2026"},
                               {1234567, "Loading 1,234,567 movies\u2026"}})
        EXPECT_EQ(CBWindowServices::loadingText(count, "Movies"), text);
    EXPECT_EQ(CBWindowServices::detailsDelay(2), 0.86);
    EXPECT_EQ(CBWindowServices::detailsDelay(1), 0.0);

    nextRandom_ = 4000000007u;
    // 4000000007 modulo 10 is 7. The number is above 2147483647, the largest signed 32-bit value,
    // so treating it as signed would give a negative row. Without rows there is no answer, which
    // also avoids a division by zero.
    EXPECT_EQ(core_->services.randomRow(10), 7);
    EXPECT_EQ(core_->services.randomRow(1), 0);
    EXPECT_FALSE(core_->services.randomRow(0));
}

// ---- Details and expansion ----

TEST_F(WindowStateTest, DetailsFollowOnlyTheLastOfQuickSelectionsAndExpansionIsStored) {
    CBDetailsRefresh& details = core_->details;
    auto object = [&](const char* title) {
        return std::static_pointer_cast<platform::ManagedObject>(movie(title)->self());
    };
    details.showDetailsForCollectible(object("Echoes"));
    MainQueue::advanceTestClock(0.2);
    // The second selection replaces the one still waiting and starts the delay anew. After another
    // 0.29 the first would long have been due, yet nothing is shown; 0.02 later only Fire Road
    // appears.
    details.showDetailsForCollectible(object("Fire Road"));
    MainQueue::advanceTestClock(0.29);
    EXPECT_EQ(view_.count("showDetails"), 0u);
    MainQueue::advanceTestClock(0.02);
    ASSERT_EQ(view_.shownDetails.size(), 1u);
    EXPECT_EQ(view_.shownDetails[0], object("Fire Road"));
    // A disc row shows its movie; a blocked refresh is skipped once; nothing selected shows an empty page.
    platform::ManagedObjectPtr disc;
    for (const auto& d : context().objectsOfEntity("Disc")) disc = d;
    ASSERT_TRUE(disc);
    details.showDetailsForCollectible(disc);
    MainQueue::advanceTestClock(0.31);
    EXPECT_EQ(view_.shownDetails.back(), platform::valueForKey(Value(disc), "mainParent").object());
    // The block is used up by the one refresh it stops: the empty selection below is shown again
    // without the block being lifted.
    details.setBlockDetailsRefresh(true);
    details.showDetailsForCollectible(object("Echoes"));
    MainQueue::advanceTestClock(0.31);
    EXPECT_EQ(view_.shownDetails.size(), 2u);
    details.showDetailsForCollectible(nullptr);
    // Cancelling the timer drops the waiting refresh, so the number of pages shown stays at two.
    details.invalidateDetailsViewTimer();
    MainQueue::advanceTestClock(0.31);
    EXPECT_EQ(view_.shownDetails.size(), 2u);
    details.showDetailsForCollectible(nullptr);
    MainQueue::advanceTestClock(0.31);
    // With nothing selected the view is still called, with null, so that the page of the former
    // item does not stay on screen.
    EXPECT_EQ(view_.shownDetails.back(), nullptr);

    CBFolderExpansion::folderDidExpand(document(), Value(4));
    CBFolderExpansion::folderDidExpand(document(), Value(7));
    CBFolderExpansion::folderDidExpand(document(), Value(4));
    // Expanding folder 4 twice stores it once. Otherwise a single collapse would leave a copy
    // behind and the folder would open again.
    EXPECT_EQ(document().preferenceForKey("kPreferencesOutlineExpandedFolders_0"), Value::array({4, 7}));
    CBFolderExpansion::folderDidCollapse(document(), Value(4));
    EXPECT_EQ(document().preferenceForKey("kPreferencesOutlineExpandedFolders_0"), Value::array({7}));
}

// ---- Picked suggestions ----

TEST_F(WindowStateTest, APickedSuggestionJumpsToItsItemOrFolderOrBecomesTheSearch) {
    CBPickedSuggestion& picked = core_->pickedSuggestion;
    std::vector<platform::SortDescriptor> byTitle{platform::SortDescriptor("Title")};
    CBMovie* echoes = movie("Echoes");
    std::string echoesID = std::to_string(echoes->uniqueIDValue());

    // An item in an ungrouped list is selected when the list restores its selection.
    picked.resultSelected(echoesID, {}, byTitle);
    // The item is only noted at first. The view is asked to restore its selection after a short
    // delay, which 0.21 on the test clock has passed.
    ASSERT_EQ(document().lastCollectiblesToSelect().size(), 1u);
    EXPECT_EQ(document().lastCollectiblesToSelect()[0].get(), echoes);
    EXPECT_EQ(view_.count("restoreSelection"), 0u);
    MainQueue::advanceTestClock(0.21);
    EXPECT_EQ(view_.count("restoreSelection"), 1u);

    // Grouped by genre: the folder of its last genre.
    CBMovie* harbour = movie("The Long Harbour");  // Drama and Mystery
    picked.resultSelected(std::to_string(harbour->uniqueIDValue()), {"Genre"}, byTitle);
    Value genreIDs = platform::valueForKeyPath(Value(harbour->self()), "Genres.UniqueID");
    ASSERT_TRUE(genreIDs.isArray() && !genreIDs.array().empty());
    // A movie with several genres appears in several folders. The last genre in the list decides,
    // so the expected ID is taken from the end of the same list.
    EXPECT_EQ(view_.folderID, std::to_string(genreIDs.array().back().integerValue()));

    // An actor while grouped by genre becomes the search; while grouped by actor, its folder.
    Value actor(CBItem::objectWithEntityName("Actor", "DisplayName", Value("Ann Actor"), &context()));
    ASSERT_TRUE(actor.objectAs<CBActor>());
    movie("Echoes")->addCast(actor.objectAs<CBActor>().get(), "Lead");
    // A suggestion for an actor carries the UniqueID of its ItemDelegate, while the actor's folder
    // below goes by the actor's own UniqueID. The two must not be mixed up.
    std::string actorID = std::to_string(platform::valueForKeyPath(actor, "ItemDelegate.UniqueID").integerValue());
    setApplicationPreference("kPreferencesQuickSearchField", Value("Actor"));
    picked.resultSelected(actorID, {"Genre"}, byTitle);
    // No folder in a list by genre stands for an actor, so the actor's name is searched for
    // instead.
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesSearchString").stringValue(),
              platform::valueForKey(actor, "DisplayName").stringValue());
    // Empties the recorded ID, so the check below cannot pass on the genre folder chosen earlier.
    view_.folderID.clear();
    picked.resultSelected(actorID, {"Actor"}, byTitle);
    EXPECT_EQ(view_.folderID, std::to_string(platform::valueForKey(actor, "UniqueID").integerValue()));
    EXPECT_TRUE(document().applicationPreferenceForKey("kPreferencesSearchString").isNull());  // cleared

    // No particular suggestion: the typed text is searched.
    core_->quickSearch.setCurrentSearchString("harb");
    // An empty ID means that no suggestion was picked, and the text typed so far takes its place.
    picked.resultSelected("", {}, byTitle);
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesSearchString").stringValue(), "harb");

    // The panel's rows: "[None]" answers "0", a value folder its value's UniqueID.
    core_->quickSearch.executeQuickSearchWithString("");
    auto tree = this->tree(std::vector<std::string>{"Genre"});
    // The root is row 0 and its folders follow, so the last folder is found at rows.size() - 1. An
    // ID that no row has gives no index at all.
    std::vector<const CBFolder*> rows{&tree->root()};
    for (const auto& child : *tree->root().childFolders()) rows.push_back(child.get());
    std::string last = std::to_string(platform::valueForKey(rows.back()->folderItem(), "UniqueID").integerValue());
    EXPECT_EQ(CBPickedSuggestion::getFolderByID(rows, last), rows.size() - 1);
    EXPECT_FALSE(CBPickedSuggestion::getFolderByID(rows, "999999"));
}

// ---- Seams ----

TEST_F(WindowStateTest, TheCoreFillsAndEmptiesItsSeams) {
    CBBrowseSeams::installSeams(*core_);
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // A collection has to be selected here, or the seam for the current collection would have
    // nothing to return.
    core_->collectionTabs.selectCollectionWithRank(0);
    seams.callBlockAutoSync();
    EXPECT_EQ(core_->autoSync.autosyncBlocked(), 1);
    seams.callUnblockAutoSync(false);
    EXPECT_EQ(core_->autoSync.autosyncBlocked(), 0);
    seams.reloadOutlineView();
    EXPECT_EQ(view_.count("reloadOutlineView"), 1u);
    auto echoes = std::static_pointer_cast<platform::ManagedObject>(movie("Echoes")->self());
    seams.selectItem(echoes);
    EXPECT_EQ(view_.selectedItems, std::vector<platform::ManagedObjectPtr>{echoes});
    ASSERT_TRUE(seams.currentCollection());
    EXPECT_EQ(seams.currentCollection(), core_->collectionTabs.currentCollection());
    core_->details.showDetailsForCollectible(echoes);
    // The clock has not moved since the call. The selected item is known at once, although its
    // details wait for their delay.
    EXPECT_EQ(seams.currentSelectedCollectible(), echoes);
    core_->listSortDescriptors = {platform::SortDescriptor("Title")};
    // The argument picks which list's sorting is asked for: 1 gives the core's descriptors, 0
    // gives none.
    EXPECT_EQ(seams.currentSortDescriptors(1)->size(), 1u);
    EXPECT_FALSE(seams.currentSortDescriptors(0));
    // The popup predicate holds the collection: an item of another collection does not match.
    auto current = std::dynamic_pointer_cast<CBCollection>(seams.currentCollection());
    movie("Echoes")->moveToCollection(current.get());
    movie("Fire Road")->moveToCollection(addCollection("Other", 1).get());
    EXPECT_TRUE(seams.quickSearchPredicate("echo").evaluate(Value(movie("Echoes")->self())));
    // Empty text rules out no title, so only the collection can be the reason why Fire Road fails
    // here.
    EXPECT_FALSE(seams.quickSearchPredicate("").evaluate(Value(movie("Fire Road")->self())));
    ASSERT_TRUE(CBModelEnvironment::collectionPredicate());
    EXPECT_TRUE(CBModelEnvironment::collectionPredicate()->evaluate(Value(movie("Echoes")->self())));
    EXPECT_FALSE(CBModelEnvironment::collectionPredicate()->evaluate(Value(movie("Fire Road")->self())));

    CBBrowseSeams::clearSeams();
    EXPECT_FALSE(seams.blockAutoSync || seams.unblockAutoSync || seams.reloadOutlineView || seams.selectItem ||
                 seams.currentCollection || seams.currentSelectedCollectible || seams.currentSortDescriptors ||
                 seams.quickSearchPredicate || seams.returnWithSyncStatus || seams.cloudSyncCancelled ||
                 seams.syncServiceWillSync || seams.syncServiceDidSync);
    // The predicate lives in the model's environment and not in the seams, so clearSeams() has to
    // reset it separately; otherwise the next test would still be limited to this collection.
    EXPECT_FALSE(CBModelEnvironment::collectionPredicate());
}

}  // namespace
}  // namespace trovex
