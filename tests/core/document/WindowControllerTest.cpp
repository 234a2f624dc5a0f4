#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/CBWindowController.h"
#include "core/document/DocumentTestSupport.h"
#include "support/DebugLogCapture.h"

namespace trovex {
namespace {

// A controller whose "window" is a frame and a log, and whose modal passes run a scripted user.
class FakeController : public CBWindowController {
public:
    std::vector<std::string> log;
    std::optional<CBRect> frame = CBRect{0, 0, 300, 200};
    std::string title;
    // What the user does on a given pass of the modal loop (counted from 1).
    std::function<void(FakeController&)> user;
    int actOnPass = 1;
    int passes = 0;

    static std::optional<CBRect>& mainFrame() {
        static std::optional<CBRect> frame;
        return frame;
    }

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
        if (++passes == 50) {
            ADD_FAILURE() << "the modal loop does not end";
            windowWillClose();
        }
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
        seams.blockAutoSync = [this] { blocks.push_back(++depth); };
        seams.unblockAutoSync = [this](bool now) {
            --depth;
            unblocks.push_back(now);
        };
    }
    void TearDown() override {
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
        auto controller = CBWindowController::modalWindowWithSubClass<FakeController>();
        EXPECT_TRUE(controller->ranAsModal());
        controller->user = c.user;
        controller->actOnPass = 3;  // the loop keeps turning until the user acts
        EXPECT_EQ(controller->showModal(), c.result) << c.what;
        EXPECT_EQ(controller->passes, 3) << c.what;
        EXPECT_EQ(controller->log, c.log) << c.what;
        EXPECT_EQ(depth, 0) << c.what;
    }
    EXPECT_EQ(blocks, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(unblocks, (std::vector<bool>{false, false, false}));  // the timer restarts; no sync at once
}

TEST_F(WindowControllerTest, NestedDialogsKeepTheAutomaticSyncBlockedUntilTheOuterOneEnds) {
    auto outer = CBWindowController::modalWindowWithSubClass<FakeController>();
    int depthAfterInner = -1;
    outer->user = [&](FakeController& self) {
        auto inner = CBWindowController::modalWindowWithSubClass<FakeController>();
        inner->user = [&](FakeController& c) {
            EXPECT_EQ(depth, 2);
            c.cancelWindow();
        };
        EXPECT_EQ(inner->showModal(), CBWindowController::kModalCancelled);
        depthAfterInner = depth;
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
    controller->passes = 0;
    controller->user = [](FakeController& c) { c.commitWindow(); };
    EXPECT_EQ(controller->showModal(), CBWindowController::kModalCommitted);  // the stop flag was cleared
    EXPECT_EQ(capture.count("Start runloop: <Fake window controller>"), 2);
    EXPECT_EQ(capture.count("Out of runloop: <Fake window controller>"), 2);
    EXPECT_EQ(capture.count("windowWillClose: <Fake window controller>"), 1);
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
        std::vector<std::string> logAtEnd;
        FakeController* raw = sheet.get();
        sheet->beginSheet(nullptr, [&](int64_t code) {
            codes.push_back(code);
            logAtEnd = raw->log;
        });
        EXPECT_TRUE(sheet->isSheetRunning());
        std::weak_ptr<FakeController> watch = sheet;
        sheet.reset();
        ASSERT_FALSE(watch.expired()) << c.what << ": a running sheet keeps itself";
        c.action(*raw);
        EXPECT_EQ(codes, std::vector<int64_t>{c.code}) << c.what;
        ASSERT_FALSE(logAtEnd.empty());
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
    EXPECT_EQ(dialog->frame, (CBRect{350, 50, 300, 900}));
    dialog->centerBottomOnMainWindow();
    EXPECT_EQ(dialog->frame, (CBRect{350, 250, 300, 900}));
    dialog->showOnMainWindowWithOrigin(10, 20);
    EXPECT_EQ(dialog->frame, (CBRect{10, 20, 300, 900}));

    auto panel = CBWindowController::modalWindowWithSubClass<FakeController>();
    panel->frame = CBRect{0, 0, 100, 50};
    dialog->centerWindowInCurrentWindow(*panel);
    EXPECT_EQ(panel->frame, (CBRect{110, 20, 100, 50}));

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
    ConfirmedController() {
        user = [](FakeController& c) { c.commitWindow(); };
    }
};

TEST_F(WindowControllerTest, FactoriesSetTheModeTheTitleAndTheDocument) {
    std::string covers = (std::filesystem::path(std::getenv("HOME")) / "factory.tqbx" / "Images").string();
    documenttest::FakeDocument document(CBApplication::shared(), covers);
    EXPECT_EQ(CBWindowController::beginModalWindowWithSubClass<ConfirmedController>(&document, std::string("Edit")),
              CBWindowController::kModalCommitted);
    EXPECT_EQ(blocks.size(), 1u);

    auto modal = CBWindowController::modalWindowWithSubClass<FakeController>();
    auto popup = CBWindowController::nonModalPopupWindowWithSubClass<FakeController>();
    EXPECT_TRUE(modal->ranAsModal());
    EXPECT_FALSE(popup->ranAsModal());
    EXPECT_FALSE(modal->isWindowLoaded());
    modal->setTitle("Hello");
    EXPECT_TRUE(modal->isWindowLoaded());
    EXPECT_EQ(modal->title, "Hello");
}

TEST_F(WindowControllerTest, DialogsUndoOnTheOpenDatabasesUndoStack) {
    auto dialog = CBWindowController::modalWindowWithSubClass<FakeController>();
    EXPECT_EQ(dialog->windowWillReturnUndoManager(), nullptr);
    std::string covers = (std::filesystem::path(std::getenv("HOME")) / "undo.tqbx" / "Images").string();
    auto document = std::make_shared<documenttest::FakeDocument>(CBApplication::shared(), covers);
    CBApplication::shared().addDocument(document);
    EXPECT_EQ(dialog->windowWillReturnUndoManager(), &document->undoManager());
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
    EXPECT_EQ(window.selectedToolbarItemIndex(), 1);
    EXPECT_FALSE(window.shouldAnimate());
    window.setSelectedToolbarItemIndex(2);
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
    EXPECT_EQ(other.selectedToolbarItemIndex(), 0);
    EXPECT_TRUE(other.shouldAnimate());

    CBSwitchableWindowController::ToolbarItem general{1, "general", "General"};
    window.changeView(&general);
    EXPECT_EQ(window.title, "General");
    EXPECT_EQ(window.selectedToolbarItemIndex(), 1);

    EXPECT_EQ(window.frameForNewPane({600, 350}), (CBRect{100, 100, 600, 400}));
    EXPECT_EQ(window.frameForNewPane({100, 50}), (CBRect{225, 100, 350, 250}));  // the minimum size
}

}  // namespace
}  // namespace trovex
