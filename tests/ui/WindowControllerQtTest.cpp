/*
 * Shows dialogs, sheets and a two-pane window on real Qt widgets and checks what each close path
 * reports, where the windows are placed and where the keyboard goes. The modal calls block, so
 * each test schedules its user action on a timer beforehand, and that action runs inside the
 * dialog's own event loop. Results come back through return values, a sheet's end handler or
 * locals the callbacks capture by reference. The fixture registers its main window with the
 * application for the length of a test, and the placement and focus checks are measured against
 * it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

#include "core/document/CBSubsystemSeams.h"
#include "platform/Timer.h"
#include "ui/UiTestSupport.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {
namespace {

using std::chrono::milliseconds;

// A dialog with a number field, a text field and OK / Cancel.
class TestDialog : public QtWindowController {
public:
    QSpinBox* number = nullptr;
    QLineEdit* text = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    // Starts at -1, which lies outside the spin box's range of 0 to 1000, so a dialog that skipped
    // the end-of-edit step cannot be mistaken for one that read a number.
    int valueAtEndEdit = -1;
    std::string windowNibName() const override { return "TestDialog"; }
    bool prepareItemForEndEdit() override {
        valueAtEndEdit = number->value();
        return true;
    }

protected:
    // The field pointers are null until this has run. The widgets are children of w, so they go
    // when it goes, and a test must not use them afterwards.
    QWidget* buildWindow() override {
        auto* w = new QWidget(nullptr, Qt::Dialog);
        auto* layout = new QVBoxLayout(w);
        number = new QSpinBox(w);
        number->setRange(0, 1000);
        number->setKeyboardTracking(false);  // the value is taken only when editing ends
        text = new QLineEdit(w);
        ok = new QPushButton(QStringLiteral("OK"), w);
        cancel = new QPushButton(QStringLiteral("Cancel"), w);
        layout->addWidget(number);
        layout->addWidget(text);
        layout->addWidget(ok);
        layout->addWidget(cancel);
        // The lambdas capture this, so context() is passed as the receiver: Qt drops both
        // connections when that object is destroyed.
        QObject::connect(ok, &QPushButton::clicked, context(), [this] { commitWindow(); });
        QObject::connect(cancel, &QPushButton::clicked, context(), [this] { cancelWindow(); });
        setInitialFirstResponder(text);
        w->resize(300, 200);
        return w;
    }
};

class WindowControllerQtTest : public ::testing::Test {
protected:
    // The application object has to exist before the first QWidget is made.
    void SetUp() override {
        uitest::application();
        main_ = std::make_unique<QWidget>();
        main_->setGeometry(100, 100, 800, 600);
        main_->show();
        setApplicationMainWindow(main_.get());
    }
    // The application is handed a raw pointer, so it is cleared here, before main_ is destroyed
    // along with the fixture.
    void TearDown() override { setApplicationMainWindow(nullptr); }
    std::unique_ptr<QWidget> main_;
};

TEST_F(WindowControllerQtTest, ShowModalAnswersOneZeroOrMinus1002WhileTheMainQueueGoesOn) {
    struct Case {
        const char* what;
        std::function<void(TestDialog&)> user;
        int64_t result;
    };
    const std::vector<Case> cases = {
        {"OK", [](TestDialog& d) { d.ok->click(); }, 1},
        {"Cancel", [](TestDialog& d) { d.cancel->click(); }, 0},
        {"close button", [](TestDialog& d) { d.window()->close(); }, -1002},
    };
    for (const Case& c : cases) {
        auto dialog = CBWindowController::modalWindowWithSubClass<TestDialog>();
        int ticks = 0;
        bool wasVisible = false;
        // Timers of the main queue keep firing while the dialog is up; the user acts at the third tick (counted,
        // not timed, so a busy machine cannot make the test fail). Should the queue stall, the fall-back cancels.
        auto ticker = platform::Timer::scheduled(0.01, true, [&] {
            // Ticks 1 and 2 return early, tick 3 acts, and later ticks return again, so the
            // repeating timer performs the action once.
            if (++ticks != 3) return;
            // Read before the action, because the action closes the window.
            wasVisible = dialog->window()->isVisible() && dialog->window()->isModal();
            c.user(*dialog);
        });
        // In the Cancel case this also yields the expected 0; wasVisible and ticks then reveal
        // that the third tick was not reached.
        auto fallBack = platform::Timer::scheduled(30.0, false, [&] {
            if (dialog->window()->isVisible()) dialog->cancel->click();
        });
        EXPECT_EQ(dialog->showModal(), c.result) << c.what;
        // Both callbacks refer to locals of this loop pass, so they are stopped before those go
        // out of scope.
        ticker->invalidate();
        fallBack->invalidate();
        EXPECT_TRUE(wasVisible) << c.what;
        EXPECT_GE(ticks, 3) << c.what;
        EXPECT_FALSE(dialog->window()->isVisible()) << c.what;
    }
}

// The import window's path: it hides itself, runs a file chooser of its own, and closes while hidden.
TEST_F(WindowControllerQtTest, ADialogClosedWhileHiddenGivesTheKeyboardBackToTheMainWindow) {
    auto* search = new QLineEdit(main_.get());
    search->show();
    main_->activateWindow();
    ASSERT_TRUE(uitest::pumpUntil([&] { return main_->isActiveWindow(); }));
    search->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), search);
    auto dialog = CBWindowController::modalWindowWithSubClass<TestDialog>();
    auto act = platform::Timer::scheduled(0.02, false, [&] {
        dialog->window()->hide();
        QDialog chooser(main_.get());
        // Queued before exec() because exec() blocks; the zero-delay shot fires once the chooser's
        // loop is running.
        QTimer::singleShot(0, &chooser, &QDialog::accept);
        chooser.exec();
        // The window is already hidden, so the modal loop has to end on the close itself and not
        // on a change of visibility.
        dialog->window()->close();
    });
    EXPECT_EQ(dialog->showModal(), -1002);
    uitest::pumpFor(milliseconds(20));
    // A modal widget left behind would keep input away from the main window.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), main_.get());
    // What is typed goes to the main window's field.
    EXPECT_EQ(QApplication::focusWidget(), search);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    EXPECT_EQ(search->text(), QStringLiteral("abc"));
}

TEST_F(WindowControllerQtTest, NestedDialogsHoldTheAutomaticSyncUntilTheOuterOneCloses) {
    int depth = 0;
    std::vector<int> seen;
    // The handlers turn block and unblock calls into a running depth: the outer dialog gives 1,
    // the inner one 2, then closing them gives 1 and 0.
    CBSubsystemSeams::shared().blockAutoSync = [&] { seen.push_back(++depth); };
    CBSubsystemSeams::shared().unblockAutoSync = [&](bool now) {
        EXPECT_FALSE(now);
        seen.push_back(--depth);
    };
    auto outer = CBWindowController::modalWindowWithSubClass<TestDialog>();
    int64_t innerResult = 0;
    auto open = platform::Timer::scheduled(0.02, false, [&] {
        auto inner = CBWindowController::modalWindowWithSubClass<TestDialog>();
        auto close = platform::Timer::scheduled(0.02, false, [&] { inner->cancel->click(); });
        // Blocks inside the outer dialog's timer callback, so the outer OK is clicked after the
        // inner dialog has returned.
        innerResult = inner->showModal();
        outer->ok->click();
    });
    EXPECT_EQ(outer->showModal(), 1);
    EXPECT_EQ(innerResult, 0);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 0}));
    // The shared seams outlive this test, while the handlers refer to its locals, so they are
    // removed before returning.
    CBSubsystemSeams::shared().blockAutoSync = nullptr;
    CBSubsystemSeams::shared().unblockAutoSync = nullptr;
}

TEST_F(WindowControllerQtTest, ACommittedDialogTakesTheValueStillBeingTyped) {
    auto dialog = CBWindowController::modalWindowWithSubClass<TestDialog>();
    auto type = platform::Timer::scheduled(0.02, false, [&] {
        dialog->window()->activateWindow();
        dialog->number->setFocus();
        // With the shown 0 selected, the typed digits replace it instead of joining it.
        dialog->number->selectAll();
        QTest::keyClicks(dialog->number, QStringLiteral("42"));
        EXPECT_EQ(dialog->number->value(), 0);  // still being typed
        // click() does not move the focus, so the spin box gets no focus-out to finish its
        // editing; the commit has to make it take the typed 42.
        dialog->ok->click();
    });
    EXPECT_EQ(dialog->showModal(), 1);
    EXPECT_EQ(dialog->valueAtEndEdit, 42);  // taken before the dialog's own end-of-edit step
}

TEST_F(WindowControllerQtTest, DialogsArePlacedOnTheMainWindowTopEdgesTogether) {
    auto dialog = CBWindowController::modalWindowWithSubClass<TestDialog>();
    dialog->centerOnMainWindow();
    QRect main = main_->frameGeometry();
    QRect frame = dialog->window()->frameGeometry();
    EXPECT_EQ(frame.top(), main.top());
    // Adding 1 rounds an odd difference up. Without window frames, 800 and 300 leave 500, so the
    // left edge is 100 + 501 / 2 = 350.
    EXPECT_EQ(frame.left(), main.left() + (main.width() - frame.width() + 1) / 2);
    dialog->centerBottomOnMainWindow();
    EXPECT_EQ(dialog->window()->frameGeometry().top(), main.top() + 200);

    // At 900 high against the main window's 600, the dialog keeps its top edge aligned and runs
    // past the bottom.
    auto tall = CBWindowController::modalWindowWithSubClass<TestDialog>();
    tall->window()->resize(300, 900);
    tall->centerOnMainWindow();
    EXPECT_EQ(tall->window()->frameGeometry().top(), main.top());
    EXPECT_GT(tall->window()->frameGeometry().bottom(), main.bottom());

    main_->hide();  // no main window: nothing moves
    QPoint before = dialog->window()->pos();
    dialog->centerOnMainWindow();
    EXPECT_EQ(dialog->window()->pos(), before);
}

// A sheet's close button reports 0, the same as Cancel, whereas showModal() reports -1002 for it.
TEST_F(WindowControllerQtTest, ASheetEndsWithItsCodeAfterItIsGoneAndLetsItselfGo) {
    struct Case {
        const char* what;
        std::function<void(TestDialog&)> action;
        int64_t code;
    };
    const std::vector<Case> cases = {
        {"OK", [](TestDialog& d) { d.ok->click(); }, 1},
        {"Cancel", [](TestDialog& d) { d.cancel->click(); }, 0},
        {"close button", [](TestDialog& d) { d.window()->close(); }, 0},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> codes;
        bool hiddenAtEnd = false;
        TestDialog* raw = nullptr;
        // Held weakly so the test does not keep the controller alive; the expiry check below
        // depends on that.
        std::weak_ptr<TestDialog> watch =
            beginSheetWindowWithSubClass<TestDialog>(main_.get(), nullptr, [&](int64_t code) {
                codes.push_back(code);
                // raw is assigned after the sheet has begun, so this relies on the handler not
                // running before the action.
                hiddenAtEnd = !raw->window()->isVisible();
            });
        ASSERT_FALSE(watch.expired()) << c.what;
        // The temporary from lock() ends with this statement; keeping it would hold the controller
        // past its end.
        raw = watch.lock().get();
        EXPECT_TRUE(raw->window()->isVisible()) << c.what;
        EXPECT_EQ(raw->window()->windowModality(), Qt::WindowModal) << c.what;
        EXPECT_EQ(raw->window()->parentWidget(), main_.get()) << c.what;
        c.action(*raw);
        // Compared straight after the action with no events pumped, so the handler must have run
        // during the action, exactly once.
        EXPECT_EQ(codes, std::vector<int64_t>{c.code}) << c.what;
        EXPECT_TRUE(hiddenAtEnd) << c.what;
        EXPECT_TRUE(watch.expired()) << c.what;
        uitest::pumpFor(milliseconds(5));  // the window itself goes later
    }
}

// Two panes of different sizes.
class TestSwitchable : public QtSwitchableWindowController {
public:
    QWidget* small = nullptr;
    QWidget* large = nullptr;
    void changeView(const ToolbarItem* sender) override {
        QtSwitchableWindowController::changeView(sender);
        // Without a sender there is no pane to choose. Tag 1 picks small and any other tag picks
        // large.
        if (sender) animateViewSwitchWithNewView(sender->tag == 1 ? small : large);
    }

protected:
    QWidget* buildWindow() override {
        QWidget* w = QtSwitchableWindowController::buildWindow();
        addPaneItem(1, QStringLiteral("general"), QStringLiteral("General"));
        addPaneItem(2, QStringLiteral("search"), QStringLiteral("Search"));
        small = new QWidget;
        small->resize(400, 250);
        large = new QWidget;
        large->resize(600, 350);
        // Smaller than either pane, so the minimum does not limit the resize to 400 x 250 or 600 x
        // 350.
        w->setMinimumSize(300, 200);
        return w;
    }
};

TEST_F(WindowControllerQtTest, ToolbarPanesResizeTheWindowAboutItsTopEdge) {
    auto window = CBWindowController::nonModalPopupWindowWithSubClass<TestSwitchable>();
    QWidget* w = window->window();
    w->move(300, 150);
    w->show();
    window->prepareItemForBeginEdit();  // pane 1
    uitest::pumpFor(milliseconds(5));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("General"));
    EXPECT_EQ(window->currentPane(), window->small);
    QRect before = w->frameGeometry();
    // What the frame adds to the 250-high pane, toolbar and window frame together; it should be
    // unchanged after the switch.
    int toolbar = before.height() - 250;

    // actions() counts from zero, so this is the item added with tag 2, the number expected from
    // selectedToolbarItemIndex().
    QAction* search = window->mainToolbar()->actions().at(1);
    search->trigger();
    uitest::pumpFor(milliseconds(5));
    QRect after = w->frameGeometry();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Search"));
    EXPECT_EQ(window->selectedToolbarItemIndex(), 2);
    EXPECT_EQ(after.top(), before.top());
    // Going from 400 to 600 adds 200, half on each side, so the left edge moves 100 to the left
    // while the top stays.
    EXPECT_EQ(after.left(), before.left() - 100);
    EXPECT_EQ(after.width(), before.width() + 200);
    EXPECT_EQ(after.height(), 350 + toolbar);
    EXPECT_EQ(window->currentPane(), window->large);
    EXPECT_FALSE(window->small->isVisible());
    delete window->small;
}

}  // namespace
}  // namespace trovex::ui
