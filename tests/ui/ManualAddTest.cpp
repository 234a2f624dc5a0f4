// Items > Add Manually on a new, empty collection, the way a person goes: the edit window comes up on a blank
// movie, and what it is closed with decides what the store keeps.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FixtureCollection.h"
#include "UiTestSupport.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBEditingWindows.h"

namespace trovex::ui {
namespace {

using platform::Value;

// Drives the add-by-hand flow through the real main window and reads the result back from the
// saved store, so a pass covers the screen and the disk. SetUp opens an empty collection and waits
// until the outline has restored its session. Each test then calls addManually for the edit
// window, closes it with a button or key, and waits for the document's edit controller to go
// before looking at storedMovies. Message panels are answered by messages_, whose answers are
// given before the action that raises the question.
class ManualAddTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openEmptyCollection(app_, delegate_, folder_, "Empty.tqbx");
        // A fatal failure here skips the test body, but TearDown still runs, so it has to cope
        // with a window and document that were never made.
        ASSERT_TRUE(document_);
        // The lambda looks up document_ at each call rather than capturing a pointer, so it
        // follows the member until TearDown uninstalls it.
        CBEditingWindows::install([this] { return document_.get(); });
        window_ = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        window_->resize(1200, 800);
        window_->show();
        setApplicationMainWindow(window_.get());
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        ASSERT_TRUE(uitest::pumpUntil(
            [this] { return window_->outlineReload() && window_->outlineReload()->sessionRestored(); }));
        document_->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    }
    void TearDown() override {
        // The order matters: the application's pointer to the main window is cleared before the
        // window is destroyed, and the edit windows are uninstalled before the document their
        // lambda returns is released.
        setApplicationMainWindow(nullptr);
        window_.reset();
        CBEditingWindows::uninstall();
        document_.reset();
        // Loops over a copy of the list, so that a document leaving the application's list as it
        // closes cannot disturb the iteration.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        uitest::pumpFor(std::chrono::milliseconds(50));
    }

    // Items > Add Manually…, and the edit window it brings up.
    CBEditItemWindow* addManually() {
        QAction* action = window_->actionNamed(QStringLiteral("Add Manually…"));
        EXPECT_TRUE(action && action->isEnabled());
        if (action) action->trigger();
        CBEditItemWindow* edit = nullptr;
        // Each poll fetches the window again, since it may appear only after some events. If the
        // wait runs out, the result is null or a window that is still hidden.
        uitest::pumpUntil([&] { return (edit = editWindow()) && edit->window()->isVisible(); });
        return edit;
    }
    // Null when nothing is being edited, and also when the controller or its view is of another
    // type.
    CBEditItemWindow* editWindow() const {
        auto* edit = dynamic_cast<CBEditItemWithOutlets*>(document_->editController().get());
        return edit ? dynamic_cast<CBEditItemWindow*>(&edit->view()) : nullptr;
    }
    QLineEdit* titleField(CBEditItemWindow* edit) { return dynamic_cast<QLineEdit*>(edit->widget("titleField")); }
    static void click(CBEditItemWindow* edit, const char* button) {
        auto* b = edit->window()->findChild<QPushButton*>(QString::fromUtf8(button), Qt::FindDirectChildrenOnly);
        // A fatal assertion ends only this helper, not the test that called it; a missing button
        // then shows up as a failure and the caller carries on.
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The saved store's movie titles (by the index they were given), read by sqlite3.
    std::string storedMovies() const {
        // Gives one line per movie, such as "1:Harbor Lights" and a newline, and an empty string
        // when there are none. It reads the file on disk, so unsaved changes do not appear.
        return testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(),
                                        "SELECT \"Index\" || ':' || Title FROM Item WHERE _entity = (SELECT number "
                                        "FROM _entities WHERE name = 'Movie') ORDER BY \"Index\"");
    }

    // Members are built in this order and destroyed in reverse: delegate_ takes app_ and so must
    // follow it, and the folder outlasts the document kept in it.
    testsupport::TemporaryFolder folder_{"trovex-manual-add"};
    testsupport::ScriptedMessageService messages_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
};

TEST_F(ManualAddTest, TheWindowComesUpAndACancelledAddLeavesNothingWhileOKKeepsTheMovie) {
    // Each test sets this preference itself, 0 here and 1 in the next, so neither depends on what
    // the other left.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{0}), "kPreferencesConfirmOnCancel"));
    struct Close {
        const char* how;
        std::function<void(CBEditItemWindow*)> close;
    };
    const std::vector<Close> closes = {
        {"Cancel", [](CBEditItemWindow* edit) { click(edit, "cancelButton"); }},
        {"Escape", [](CBEditItemWindow* edit) { QTest::keyClick(edit->window(), Qt::Key_Escape); }},
    };
    // The second round also shows that a cancelled add does not stop the window from coming up
    // again.
    for (const Close& c : closes) {
        CBEditItemWindow* edit = addManually();
        ASSERT_TRUE(edit) << c.how << ": Add Manually opened no window";
        EXPECT_EQ(edit->window()->windowTitle(), QStringLiteral("Add Movie")) << c.how;
        // Over the main window: centred on it, top edges together.
        const QRect main = window_->frameGeometry(), opened = edit->window()->frameGeometry();
        // Before its first showing a window's frame is not known yet: its border may put it a few points off.
        const int border = opened.width() - edit->window()->width();
        // The border is the left and right frame together: with 1 pixel on each side it is 2, so
        // the centres may differ by 3. The extra 1 absorbs rounding in the halved widths.
        EXPECT_LE(std::abs(opened.center().x() - main.center().x()), border + 1) << c.how;
        EXPECT_EQ(opened.top(), main.top()) << c.how;
        uitest::saveScreenshot(edit->window(), "manual-add-empty-collection");
        c.close(edit);
        // The controller going marks the end of the edit. The pointer in edit is not used after
        // this; the next round fetches its own.
        ASSERT_TRUE(uitest::pumpUntil([&] { return !document_->editController(); })) << c.how;
        EXPECT_EQ(storedMovies(), "") << c.how;
        EXPECT_TRUE(window_->statusText()->text().startsWith(QStringLiteral("Total: 0 Movies"))) << c.how;
    }
    CBEditItemWindow* edit = addManually();
    ASSERT_TRUE(edit);
    // The title has the keys with its text selected: what the person types names the movie.
    ASSERT_TRUE(uitest::pumpUntil([&] { return QApplication::focusWidget() == titleField(edit); }));
    EXPECT_EQ(titleField(edit)->selectedText(), QStringLiteral("Untitled Movie"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Harbor Lights"));
    click(edit, "okButton");
    ASSERT_TRUE(uitest::pumpUntil([&] { return !document_->editController(); }));
    // Had the two cancelled adds used up their numbers, this movie would be stored as 3 rather
    // than 1.
    EXPECT_EQ(storedMovies(), "1:Harbor Lights\n") << "the cancelled adds gave their index numbers back";
    EXPECT_TRUE(uitest::pumpUntil([&] {
        // The space after "Movie" keeps a wrongly plural "1 Movies" from matching.
        return window_->statusText()->text().startsWith(QStringLiteral("Total: 1 Movie "));
    })) << window_->statusText()->text().toStdString();
}

TEST_F(ManualAddTest, TypedInputInANewMovieIsAskedAboutBeforeCancelDropsIt) {
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesConfirmOnCancel"));
    // Nothing typed: closed without a question.
    CBEditItemWindow* edit = addManually();
    ASSERT_TRUE(edit);
    click(edit, "cancelButton");
    ASSERT_TRUE(uitest::pumpUntil([&] { return !document_->editController(); }));
    // The preference is on, so the empty list shows that an untouched new movie does not count as
    // changed.
    EXPECT_TRUE(messages_.alerts().empty());

    edit = addManually();
    ASSERT_TRUE(edit);
    titleField(edit)->clear();
    QTest::keyClicks(titleField(edit), QStringLiteral("Half Typed"));
    // Queued first because the question is asked while the key press is still being delivered; the
    // count is checked right after it, with no events pumped between.
    messages_.answerAlert(0);  // "No": the window stays with what was typed
    QTest::keyClick(edit->window(), Qt::Key_Escape);
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().back().message, "Cancel edit and discard your changes?");
    ASSERT_TRUE(document_->editController());
    EXPECT_EQ(titleField(edit)->text(), QStringLiteral("Half Typed"));
    messages_.answerAlert(1);  // "Yes": dropped
    click(edit, "cancelButton");
    ASSERT_TRUE(uitest::pumpUntil([&] { return !document_->editController(); }));
    // The alerts add up over the whole test: one for the refused cancel and one for the accepted
    // one.
    EXPECT_EQ(messages_.alerts().size(), 2u);

    // A cast member added by typing is a change too.
    edit = addManually();
    ASSERT_TRUE(edit);
    auto* castBox = edit->window()->findChild<QComboBox*>(QStringLiteral("editableCastComboBox"));
    ASSERT_TRUE(castBox);
    QTest::keyClicks(castBox, QStringLiteral("Ida Nyx"));
    // Return enters the typed name. The title is left alone this time, so the third alert can come
    // only from the cast member.
    QTest::keyClick(castBox, Qt::Key_Return);
    messages_.answerAlert(1);
    click(edit, "cancelButton");
    ASSERT_TRUE(uitest::pumpUntil([&] { return !document_->editController(); }));
    EXPECT_EQ(messages_.alerts().size(), 3u);
    // Three adds were cancelled, two of them with input, and none of them reached the store.
    EXPECT_EQ(storedMovies(), "");
}

}  // namespace
}  // namespace trovex::ui
