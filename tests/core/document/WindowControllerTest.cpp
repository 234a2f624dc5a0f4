/*
 * Drives the window controllers without real windows: the fakes log or store each window
 * operation, and a scripted user acts from inside the modal loop, so a whole dialog runs within
 * one call. The fixture for the controllers hooks the shared seams to follow how the automatic
 * sync is blocked and released, and clears them afterwards. The last part works on a real database
 * and checks that objects read while a window was open turn back into faults after it has closed
 * and the main queue has run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/CBWindowController.h"
#include "core/document/DocumentTestSupport.h"
#include "core/model/CBItem.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/MainQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/DebugLogCapture.h"

namespace trovex {
namespace {

// A controller whose "window" is a frame and a log, and whose modal passes run a scripted user.
class FakeController : public CBWindowController {
public:
    // The calls in the order they arrive. The tests compare the whole list, so a step that is
    // added, dropped or moved shows up.
    std::vector<std::string> log;
    std::optional<CBRect> frame = CBRect{0, 0, 300, 200};
    std::string title;
    // What the user does on a given pass of the modal loop (counted from 1).
    std::function<void(FakeController&)> user;
    int actOnPass = 1;
    int passes = 0;

    // Shared by all fake controllers, as they all sit over the same main window. It outlives a
    // test, so the fixture sets it before each one and empties it after; an empty value means that
    // there is no main window.
    static std::optional<CBRect>& mainFrame() {
        static std::optional<CBRect> frame;
        return frame;
    }

    // The name shows up in the log lines, where the controller appears as "<Fake window
    // controller>".
    std::string windowNibName() const override { return "Fake"; }
    bool prepareItemForBeginEdit() override {
        log.push_back("prepareBegin");
        return true;
    }
    bool prepareItemForEndEdit() override {
        log.push_back("prepareEnd");
        return true;
    }
    void commitEdits() override { log.push_back("commitEdits"); }

    using CBWindowController::windowFrame;

protected:
    void makeWindow() override { log.push_back("makeWindow"); }
    std::optional<CBRect> windowFrame() const override { return frame; }
    void setWindowFrame(const CBRect& f, bool) override { frame = f; }
    std::optional<CBRect> mainWindowFrame() const override { return mainFrame(); }
    void setWindowTitle(const std::string& t) override { title = t; }
    void orderOut() override { log.push_back("orderOut"); }
    void beginModalSession() override { log.push_back("beginSession"); }
    void endModalSession() override { log.push_back("endSession"); }
    void runModalSessionPass() override {
        // A loop that fails to stop would hang the whole run. On pass 50 the fake records a
        // failure and closes the window itself, so the test ends and reports.
        if (++passes == 50) {
            ADD_FAILURE() << "the modal loop does not end";
            windowWillClose();
        }
        // The comparison is for equality, so the user acts once, and a script that leaves the
        // window open is not called again on later passes.
        if (passes == actOnPass && user) user(*this);
    }
    void beginSheetWindow() override { log.push_back("beginSheet"); }
    void endSheetWindow() override { log.push_back("endSheet"); }
};

class WindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeController::mainFrame() = CBRect{100, 50, 800, 600};
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        // The depth is recorded after it was raised: a dialog on its own records 1, one opened
        // inside another records 2.
        seams.blockAutoSync = [this] { blocks.push_back(++depth); };
        // The flag says whether a sync should run at once on release, so keeping it shows what the
        // controller asked for.
        seams.unblockAutoSync = [this](bool now) {
            --depth;
            unblocks.push_back(now);
        };
    }
    void TearDown() override {
        // The installed functions hold a pointer to this fixture, which goes away after the test,
        // so they must not stay in the shared seams.
        CBSubsystemSeams::shared().blockAutoSync = nullptr;
        CBSubsystemSeams::shared().unblockAutoSync = nullptr;
        FakeController::mainFrame().reset();
    }
    int depth = 0;
    std::vector<int> blocks;
    std::vector<bool> unblocks;
};

TEST_F(WindowControllerTest, ShowModalAnswersOneForOkZeroForCancelAndContinueForAClose) {
    struct Case {
        const char* what;
        std::function<void(FakeController&)> user;
        int64_t result;
        std::vector<std::string> log;
    };
    // The three ways out differ in their middle steps. OK commits the edits and then ends the
    // item's editing, Cancel just ends it, and the close button does neither. In each case the
    // window goes off screen before the modal session ends.
    const std::vector<Case> cases = {
        {"OK",
         [](FakeController& c) { c.commitWindow(); },
         CBWindowController::kModalCommitted,
         {"makeWindow", "prepareBegin", "beginSession", "commitEdits", "prepareEnd", "orderOut", "endSession"}},
        {"Cancel",
         [](FakeController& c) { c.cancelWindow(); },
         CBWindowController::kModalCancelled,
         {"makeWindow", "prepareBegin", "beginSession", "prepareEnd", "orderOut", "endSession"}},
        {"close button",
         [](FakeController& c) { c.windowWillClose(); },
         CBWindowController::kModalContinue,
         {"makeWindow", "prepareBegin", "beginSession", "orderOut", "endSession"}},
    };
    for (const Case& c : cases) {
        // A fresh controller for each row, since the log and the pass counter belong to the
        // object.
        auto controller = CBWindowController::modalWindowWithSubClass<FakeController>();
        EXPECT_TRUE(controller->ranAsModal());
        controller->user = c.user;
        controller->actOnPass = 3;  // the loop keeps turning until the user acts
        EXPECT_EQ(controller->showModal(), c.result) << c.what;
        EXPECT_EQ(controller->passes, 3) << c.what;
        EXPECT_EQ(controller->log, c.log) << c.what;
        EXPECT_EQ(depth, 0) << c.what;
    }
    // Each run starts from depth 0, so three dialogs one after the other give 1 each time and not
    // 1, 2, 3.
    EXPECT_EQ(blocks, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(unblocks, (std::vector<bool>{false, false, false}));  // the timer restarts; no sync at once
}

TEST_F(WindowControllerTest, NestedDialogsKeepTheAutomaticSyncBlockedUntilTheOuterOneEnds) {
    auto outer = CBWindowController::modalWindowWithSubClass<FakeController>();
    // Starts at a value that no correct run produces, so the check below also fails if the outer
    // script did not run.
    int depthAfterInner = -1;
    // The inner dialog runs to its end inside one pass of the outer loop. The depth goes 1, 2, 1,
    // 0: the inner release leaves the outer block in place, and the last release comes when the
    // outer dialog closes.
    outer->user = [&](FakeController& self) {
        auto inner = CBWindowController::modalWindowWithSubClass<FakeController>();
        inner->user = [&](FakeController& c) {
            EXPECT_EQ(depth, 2);
            c.cancelWindow();
        };
        EXPECT_EQ(inner->showModal(), CBWindowController::kModalCancelled);
        depthAfterInner = depth;
        // By now the inner dialog has released its own block, without asking for a sync at once;
        // the outer one adds the second release later.
        EXPECT_TRUE(unblocks.size() == 1 && !unblocks[0]);
        self.commitWindow();
    };
    EXPECT_EQ(outer->showModal(), CBWindowController::kModalCommitted);
    EXPECT_EQ(depthAfterInner, 1);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(unblocks.size(), 2u);
}

TEST_F(WindowControllerTest, TheModalRunIsLoggedAndAShowModalCanRunAgain) {
    testsupport::DebugLogCapture capture;
    auto controller = CBWindowController::modalWindowWithSubClass<FakeController>();
    controller->user = [](FakeController& c) { c.windowWillClose(); };
    EXPECT_EQ(controller->showModal(), CBWindowController::kModalContinue);
    // The counter stands at 1 after the first run, and the user acts when it equals 1. Without the
    // reset the second run would start with pass 2, the user would not act, and the loop would end
    // in the failure at pass 50.
    controller->passes = 0;
    controller->user = [](FakeController& c) { c.commitWindow(); };
    EXPECT_EQ(controller->showModal(), CBWindowController::kModalCommitted);  // the stop flag was cleared
    EXPECT_EQ(capture.count("Start runloop: <Fake window controller>"), 2);
    EXPECT_EQ(capture.count("Out of runloop: <Fake window controller>"), 2);
    EXPECT_EQ(capture.count("windowWillClose: <Fake window controller>"), 1);
    // Drops the last reference while the capture still listens, so the destructor's line can be
    // counted.
    controller.reset();
    EXPECT_EQ(capture.count("Dealloc window controller: <Fake window controller>"), 1);
}

TEST_F(WindowControllerTest, ASheetReportsItsCodeAfterItHasGoneAndThenLetsGo) {
    struct Case {
        const char* what;
        std::function<void(FakeController&)> action;
        int64_t code;
    };
    const std::vector<Case> cases = {
        {"OK", [](FakeController& c) { c.commitWindow(); }, 1},
        {"Cancel", [](FakeController& c) { c.cancelWindow(); }, 0},
        {"close button counts as Cancel", [](FakeController& c) { c.windowWillClose(); }, 0},
    };
    for (const Case& c : cases) {
        auto sheet = CBWindowController::nonModalPopupWindowWithSubClass<FakeController>();
        EXPECT_FALSE(sheet->ranAsModal());
        std::vector<int64_t> codes;
        // The log is copied inside the callback, because the controller may be gone by the time
        // the checks run.
        std::vector<std::string> logAtEnd;
        // A plain pointer, so that the test itself does not keep the sheet alive. It is valid as
        // long as the sheet runs and is not used after the action that ends it.
        FakeController* raw = sheet.get();
        sheet->beginSheet(nullptr, [&](int64_t code) {
            codes.push_back(code);
            logAtEnd = raw->log;
        });
        EXPECT_TRUE(sheet->isSheetRunning());
        std::weak_ptr<FakeController> watch = sheet;
        // The test gives up its own reference. That the weak pointer has not expired shows that
        // the running sheet holds itself, and its expiry after the action shows that this hold is
        // released with the close.
        sheet.reset();
        ASSERT_FALSE(watch.expired()) << c.what << ": a running sheet keeps itself";
        c.action(*raw);
        EXPECT_EQ(codes, std::vector<int64_t>{c.code}) << c.what;
        ASSERT_FALSE(logAtEnd.empty());
        // The sheet has to be down before its code is reported, so the last entry the callback
        // sees is the end of the sheet.
        EXPECT_EQ(logAtEnd.back(), "endSheet") << c.what;
        EXPECT_TRUE(watch.expired()) << c.what;
    }
    EXPECT_TRUE(blocks.empty());  // a sheet does not block the automatic sync
}

TEST_F(WindowControllerTest, PlacementOnTheMainWindow) {
    testsupport::DebugLogCapture capture;
    auto dialog = CBWindowController::modalWindowWithSubClass<FakeController>();
    dialog->frame = CBRect{0, 0, 300, 900};  // taller than the main window
    dialog->centerOnMainWindow();
    // The main window is 800 wide and starts at 100, so a dialog 300 wide lands at 100 + (800 -
    // 300) / 2 = 350. Its y is the main window's own 50.
    EXPECT_EQ(dialog->frame, (CBRect{350, 50, 300, 900}));
    dialog->centerBottomOnMainWindow();
    EXPECT_EQ(dialog->frame, (CBRect{350, 250, 300, 900}));
    dialog->showOnMainWindowWithOrigin(10, 20);
    // The origin is taken as it stands: 10 and 20, not offsets from the main window's corner,
    // which would give 110 and 70.
    EXPECT_EQ(dialog->frame, (CBRect{10, 20, 300, 900}));

    auto panel = CBWindowController::modalWindowWithSubClass<FakeController>();
    panel->frame = CBRect{0, 0, 100, 50};
    dialog->centerWindowInCurrentWindow(*panel);
    // Placed against the dialog, which now stands at 10, 20: x is 10 + (300 - 100) / 2 = 110,
    // while y is the dialog's own 20 and not the 445 of a vertical centring.
    EXPECT_EQ(panel->frame, (CBRect{110, 20, 100, 50}));

    // With no main window the three placement calls leave the frame alone and each logs a line,
    // which accounts for the count of 3.
    FakeController::mainFrame().reset();
    dialog->centerOnMainWindow();
    dialog->centerBottomOnMainWindow();
    dialog->showOnMainWindowWithOrigin(0, 0);
    EXPECT_EQ(dialog->frame, (CBRect{10, 20, 300, 900}));  // nothing moves
    EXPECT_EQ(capture.count("There is no main window"), 3);
}

// A dialog the user confirms as soon as it is up.
class ConfirmedController : public FakeController {
public:
    // The script is installed in the constructor because beginModalWindowWithSubClass creates the
    // controller and runs it in one call, which leaves a test no chance to set it in between.
    ConfirmedController() {
        user = [](FakeController& c) { c.commitWindow(); };
    }
};

TEST_F(WindowControllerTest, FactoriesSetTheModeTheTitleAndTheDocument) {
    std::string covers = (std::filesystem::path(std::getenv("HOME")) / "factory.tqbx" / "Images").string();
    documenttest::FakeDocument document(CBApplication::shared(), covers);
    EXPECT_EQ(CBWindowController::beginModalWindowWithSubClass<ConfirmedController>(&document, std::string("Edit")),
              CBWindowController::kModalCommitted);
    // One block recorded shows that the factory really went through the modal run.
    EXPECT_EQ(blocks.size(), 1u);

    auto modal = CBWindowController::modalWindowWithSubClass<FakeController>();
    auto popup = CBWindowController::nonModalPopupWindowWithSubClass<FakeController>();
    EXPECT_TRUE(modal->ranAsModal());
    EXPECT_FALSE(popup->ranAsModal());
    // Making a controller does not make its window. Setting the title is what loads it here, and
    // the title then arrives through setWindowTitle.
    EXPECT_FALSE(modal->isWindowLoaded());
    modal->setTitle("Hello");
    EXPECT_TRUE(modal->isWindowLoaded());
    EXPECT_EQ(modal->title, "Hello");
}

TEST_F(WindowControllerTest, DialogsUndoOnTheOpenDatabasesUndoStack) {
    auto dialog = CBWindowController::modalWindowWithSubClass<FakeController>();
    // The dialog has no document of its own, so its undo manager comes from the application's open
    // document; with none open there is none to return.
    EXPECT_EQ(dialog->windowWillReturnUndoManager(), nullptr);
    std::string covers = (std::filesystem::path(std::getenv("HOME")) / "undo.tqbx" / "Images").string();
    auto document = std::make_shared<documenttest::FakeDocument>(CBApplication::shared(), covers);
    CBApplication::shared().addDocument(document);
    EXPECT_EQ(dialog->windowWillReturnUndoManager(), &document->undoManager());
    // The shared application outlives this test, so the document is taken out again and later
    // tests do not find it open.
    CBApplication::shared().removeDocument(document.get());
}

// A switchable window with two panes.
class FakeSwitchable : public CBSwitchableWindowController {
public:
    std::string title = "Window";
    std::string selected;
    CBRect frame{200, 100, 400, 300};
    CBSize pane{400, 250};
    std::vector<ToolbarItem> items{{1, "general", "General"}, {2, "search", "Search"}};

protected:
    void makeWindow() override {}
    std::optional<CBRect> windowFrame() const override { return frame; }
    void setWindowFrame(const CBRect& f, bool) override { frame = f; }
    std::optional<CBRect> mainWindowFrame() const override { return std::nullopt; }
    void setWindowTitle(const std::string& t) override { title = t; }
    void orderOut() override {}
    void beginModalSession() override {}
    void endModalSession() override {}
    void runModalSessionPass() override { commitWindow(); }
    void beginSheetWindow() override {}
    void endSheetWindow() override {}
    std::vector<ToolbarItem> toolbarItems() const override { return items; }
    void selectToolbarItem(const std::string& identifier) override { selected = identifier; }
    CBSize contentPaneSize() const override { return pane; }
    CBSize windowMinimumSize() const override { return {350, 250}; }
};

TEST_F(WindowControllerTest, SwitchableWindowsShowTheChosenPaneAndTitleThemselvesAfterIt) {
    FakeSwitchable window;
    // The first item is selected from the start, but no pane has been shown yet, so there is
    // nothing to animate from.
    EXPECT_EQ(window.selectedToolbarItemIndex(), 1);
    EXPECT_FALSE(window.shouldAnimate());
    window.setSelectedToolbarItemIndex(2);
    // Choosing an index before the window opens just stores it. This step shows the pane, selects
    // the toolbar item and takes over its label as the title.
    window.prepareItemForBeginEdit();
    EXPECT_EQ(window.title, "Search");
    EXPECT_EQ(window.selected, "search");
    EXPECT_EQ(window.selectedToolbarItemIndex(), 2);
    EXPECT_TRUE(window.shouldAnimate());

    // An index outside the items: no pane, the title stays.
    FakeSwitchable other;
    other.setSelectedToolbarItemIndex(5);
    other.prepareItemForBeginEdit();
    EXPECT_EQ(other.title, "Window");
    // The index 5 matches no item and reads 0 once the window is prepared, although the window
    // counts as shown from then on.
    EXPECT_EQ(other.selectedToolbarItemIndex(), 0);
    EXPECT_TRUE(other.shouldAnimate());

    CBSwitchableWindowController::ToolbarItem general{1, "general", "General"};
    // A change on a window already shown takes effect at once: title and index follow the item
    // passed in.
    window.changeView(&general);
    EXPECT_EQ(window.title, "General");
    EXPECT_EQ(window.selectedToolbarItemIndex(), 1);

    // The new height is 350 plus the 50 outside the pane, so 400. The window keeps its middle, as
    // x moves to 200 + (400 - 600) / 2 = 100, and y stays.
    EXPECT_EQ(window.frameForNewPane({600, 350}), (CBRect{100, 100, 600, 400}));
    // The pane alone would ask for 100 by 100, which is raised to the minimum of 350 by 250. The x
    // follows from the raised width: 200 + (400 - 350) / 2 = 225.
    EXPECT_EQ(window.frameForNewPane({100, 50}), (CBRect{225, 100, 350, 250}));  // the minimum size
}

// ---- What a window read, given back once it has closed ----

// A saved collection of movies and genres whose main context holds the movies as faults and nothing else whole, as
// a large collection's list holds its movies; movies() holds them as that list does.
class WindowReadsTest : public ::testing::Test {
protected:
    // With 300 movies spread over 120 genres by remainder, each genre belongs to two or three
    // movies, so reading every movie also reads every genre.
    static constexpr int kMovies = 300;
    static constexpr int kGenres = 120;

    // The order matters: the objects are saved first, since a fault can be filled again just from
    // what the store holds, then read once and saved again, and at last turned back into faults.
    // Only then are the counts taken that the tests compare against.
    void SetUp() override {
        documenttest::freshDefaults();
        folder_ = std::filesystem::path(std::getenv("HOME")) / "window-reads" /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        delegate_.init();
        CBDocumentError error;
        ASSERT_TRUE(delegate_.newDBWithFilePath((folder_ / "Reads.tqbx").string(), &error)) << error.message;
        document_ = delegate_.currentDocument();
        // The opening's last steps run before the collection is filled, as they run once its window shows.
        document_->windowIsShown();
        platform::MainQueue::runUntilIdle();
        platform::ManagedObjectContext& context = this->context();
        std::vector<platform::ManagedObjectPtr> genres;
        for (int g = 0; g < kGenres; ++g) {
            genres.push_back(CBItem::newObjectWithEntityName("Genre", &context));
            genres.back()->setValueForKey(platform::Value("Genre " + std::to_string(g)), "DisplayName");
        }
        for (int i = 0; i < kMovies; ++i) {
            movies_.push_back(CBItem::newObjectWithEntityName("Movie", &context));
            movies_.back()->setValueForKey(platform::Value("Movie " + std::to_string(i)), "Title");
            movies_.back()->addRelatedObject(genres[static_cast<size_t>(i % kGenres)].get(), "Genres");
        }
        ASSERT_TRUE(document_->saveDocument(&error)) << error.message;
        // A movie read from the store the first time makes its search text: read once and saved.
        (void)context.turnIntoFaults(context.readSavedObjects(), CBWindowReads::kFaultBatchSize);
        readMovies(0, movies_.size());
        ASSERT_TRUE(document_->saveDocument(&error)) << error.message;
        platform::MainQueue::runUntilIdle();
        ASSERT_FALSE(context.hasChanges());
        // These references would keep the genres registered. With them gone the release below can
        // drop the genres, while the movies stay because movies_ holds them.
        genres.clear();
        (void)context.turnIntoFaults(context.readSavedObjects(), CBWindowReads::kFaultBatchSize);
        (void)context.releaseUnusedObjects();
        atStart_ = heldNow();
        // The starting point has to be free of whole objects, or a later count could not tell what
        // a window read from what was there before.
        ASSERT_EQ(atStart_.whole, 0u);
    }
    void TearDown() override {
        // The movies belong to the document's context, so the references to them go before the
        // document is closed.
        movies_.clear();
        platform::MainQueue::runUntilIdle();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }

    platform::ManagedObjectContext& context() const { return *document_->managedObjectContext(); }
    const std::vector<platform::ManagedObjectPtr>& movies() const { return movies_; }
    // What a window does on a large collection: reads the movies [from, to) and the genres they show.
    void readMovies(size_t from, size_t to) const {
        // Reading the title fills the movie, following the relation reaches its genres, and
        // reading the display name fills those, so both kinds of object become whole.
        for (size_t i = from; i < to; ++i) {
            EXPECT_FALSE(movies_[i]->valueForKey("Title").stringValue().empty());
            for (platform::ManagedObject* genre : movies_[i]->relatedObjects("Genres"))
                EXPECT_FALSE(genre->valueForKey("DisplayName").stringValue().empty());
        }
    }
    // One flag for each movie in list order, so two snapshots can be compared movie by movie and
    // not just by their totals.
    std::vector<bool> wholeMovies() const {
        std::vector<bool> whole;
        for (const platform::ManagedObjectPtr& movie : movies_) whole.push_back(!movie->isFault());
        return whole;
    }
    bool anyWhole(size_t from, size_t to) const {
        for (size_t i = from; i < to; ++i)
            if (!movies_[i]->isFault()) return true;
        return false;
    }
    struct Held {
        size_t registered = 0;
        size_t whole = 0;
    };
    Held heldNow() const {
        // An object counts as whole when it is registered and not a fault, hence the difference of
        // the two counts.
        return {context().registeredObjectCount(), context().registeredObjectCount() - context().faultCount()};
    }
    // A modal window on the document whose user runs act on its first pass.
    std::shared_ptr<FakeController> window(std::function<void(FakeController&)> act) const {
        auto controller = CBWindowController::modalWindowWithSubClass<FakeController>();
        // Ties the window to the document whose context it reads from, which must be in place
        // before the window runs.
        controller->setRootDocument(document_);
        controller->user = std::move(act);
        return controller;
    }

    std::filesystem::path folder_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    CBDocument* document_ = nullptr;
    std::vector<platform::ManagedObjectPtr> movies_;
    Held atStart_;
};

TEST_F(WindowReadsTest, WhatAClosedWindowReadIsGivenBackHoweverItCloses) {
    struct Case {
        const char* how;
        std::function<void(FakeController&)> close;
        bool asSheet;
    };
    const std::vector<Case> cases = {
        {"OK", [](FakeController& c) { c.commitWindow(); }, false},
        {"Cancel", [](FakeController& c) { c.cancelWindow(); }, false},
        {"close button", [](FakeController& c) { c.windowWillClose(); }, false},
        {"sheet, Cancel", [](FakeController& c) { c.cancelWindow(); }, true},
    };
    for (const Case& c : cases) {
        // A plain pointer kept for its address: the check at the end of the loop asks the context
        // for the same id and expects this very object.
        const platform::ManagedObject* first = movies().front().get();
        const Held before = heldNow();
        Held open;
        auto controller = window([&](FakeController& self) {
            readMovies(0, movies().size());
            open = heldNow();
            c.close(self);
        });
        if (c.asSheet) {
            // The helper makes a modal controller, so the flag is turned for this case. A sheet
            // has no modal loop to call the script, so the test calls it itself once the sheet is
            // up.
            controller->setRanAsModal(false);
            controller->beginSheet(document_, [](int64_t) {});
            controller->user(*controller);
        } else {
            controller->showModal();
        }
        // Shows that the window really read the collection: 300 movies and 120 genres make at
        // least 420 whole objects. Without it the checks after the close could pass with nothing
        // read.
        EXPECT_GE(open.whole, static_cast<size_t>(kMovies + kGenres)) << c.how;
        // The movies were registered before, as faults. The growth comes from genres, which enter
        // the context when a window follows the relations.
        EXPECT_GT(open.registered, before.registered) << c.how;
        // The reads are given back after the window has closed, with the controller gone and the
        // main queue run to its end, so the counts are taken after both.
        controller.reset();
        platform::MainQueue::runUntilIdle();
        const Held after = heldNow();
        EXPECT_EQ(after.whole, before.whole) << c.how;
        EXPECT_LE(after.registered, before.registered) << c.how;
        // The list's movies are the same objects, read again when used.
        EXPECT_FALSE(anyWhole(0, movies().size())) << c.how;
        EXPECT_EQ(context().objectWithID(first->objectID()).get(), first) << c.how;
    }
    EXPECT_EQ(heldNow().whole, atStart_.whole);
    // Given back does not mean lost: each movie and its genres can be filled from the store once
    // more.
    readMovies(0, movies().size());
}

TEST_F(WindowReadsTest, AnUnsavedChangeAndWhatAWindowStillOpenHoldsStayWhole) {
    // Changed in the collection and not saved (a save that failed leaves it so).
    platform::ManagedObjectPtr changed = movies()[5];
    changed->setValueForKey(platform::Value("Changed, not saved"), "Title");
    ASSERT_TRUE(changed->isUpdated());
    // (A fault read brings the faults read together with it: those are whole now too.)
    const std::vector<bool> wholeAtStart = wholeMovies();
    // The outer window reads movies 0 to 149 and the inner one 150 to 299, so what each of them
    // filled can be told apart.
    const size_t half = movies().size() / 2;

    bool innerChecked = false;
    auto outer = window([&](FakeController& self) {
        readMovies(0, half);
        // Taken after the outer window's reads and before the inner one's, this is the state that
        // the inner window has to leave behind.
        const std::vector<bool> wholeUnderInner = wholeMovies();
        auto inner = window([&](FakeController& innerSelf) {
            readMovies(half, movies().size());
            innerSelf.cancelWindow();
        });
        inner->showModal();
        inner.reset();
        platform::MainQueue::runUntilIdle();
        // The inner window's reads went back; what the outer one read is as it read it.
        EXPECT_EQ(wholeMovies(), wholeUnderInner);
        // Makes sure that the comparison says something: more than 100 of the 300 movies were
        // still faults when the inner window opened, so it had movies of its own to fill and give
        // back.
        EXPECT_GT(std::count(wholeUnderInner.begin(), wholeUnderInner.end(), false), 100);
        innerChecked = true;
        self.commitWindow();
    });
    outer->showModal();
    outer.reset();
    platform::MainQueue::runUntilIdle();
    // The checks above sit inside a script, and this shows that they were reached.
    EXPECT_TRUE(innerChecked);

    // With both windows closed the outer one's reads are gone too, but the changed movie is still
    // whole. Turned into a fault it would have lost its unsaved title.
    EXPECT_EQ(wholeMovies(), wholeAtStart);
    EXPECT_EQ(changed->valueForKey("Title").stringValue(), "Changed, not saved");
    EXPECT_TRUE(changed->isUpdated());
    EXPECT_TRUE(context().hasChanges());
}

}  // namespace
}  // namespace trovex
