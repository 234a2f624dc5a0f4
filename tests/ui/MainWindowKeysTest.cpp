// The everyday commands' keys work wherever the keyboard is in the main window, not only in the list, and Ctrl+Q
// quits from another window of the program too.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/editing/CBEditingWindows.h"
#include "ui/loans/CBLoanWindows.h"

namespace trovex::ui {
namespace {

class MainWindowKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Keys.tqbx");
        ASSERT_TRUE(document_);
        CBEditingWindows::install([this] { return document_.get(); });
        CBLoanWindows::install([this] { return document_.get(); });
        // The add window's command runs on the program's own database; here a window stands in its place.
        CBSubsystemSeams::shared().registerWindowCommand("addItemAutomatically:", [this] {
            addRan_ = true;
            auto* stand = new QWidget(window_.get(), Qt::Dialog);
            stand->setAttribute(Qt::WA_DeleteOnClose);
            stand->setWindowModality(Qt::ApplicationModal);
            stand->show();
        });
        CBLayoutWindowController::Commands commands;
        commands.quit = [this] { ++quits_; };
        window_ = uitest::showMainWindow(delegate_, document_, commands);
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    void TearDown() override {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
        CBLoanWindows::uninstall();
        CBSubsystemSeams::shared().windowCommands.erase("addItemAutomatically:");
        CBEditingWindows::uninstall();
        uitest::closeMainWindow(window_, document_, app_);
    }
    void settled() { ASSERT_TRUE(uitest::listSettled(*window_)); }
    // The list's first movie selected, the keyboard in the folder panel.
    void selectFirstMovieAndLeaveTheList() {
        window_->listTableView()->selectionModel()->setCurrentIndex(
            window_->listModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        window_->outlineView()->setFocus();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }
    std::string storedMovieCount() const {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                              uitest::movieRows("COUNT(*)"));
    }

    testsupport::TemporaryFolder folder_{"trovex-main-window-keys"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
    testsupport::ScriptedMessageService messages_;
    int quits_ = 0;
    bool addRan_ = false;
};

TEST_F(MainWindowKeysTest, TheEverydayCommandsAnswerTheirKeysOutsideTheList) {
    struct Case {
        const char* command;
        QKeySequence key;
        // The window the key opens, looked at and closed as it comes up.
        const char* window;
        bool fromSearchField = false;  // else typed in the folder panel
    };
    const std::vector<Case> cases = {
        {"Edit", QKeySequence(QStringLiteral("Ctrl+E")), "the edit window"},
        {"Add Automatically", QKeySequence(QStringLiteral("Ctrl+Shift+N")), "a window in the add window's place"},
        {"Lend", QKeySequence(QStringLiteral("Ctrl+L")), "the loan editor"},
        // The search field has the keyboard when the window opens; a text field's own use of Ctrl+E (the end of
        // its line) gives way to Edit.
        {"Edit from the search field", QKeySequence(QStringLiteral("Ctrl+E")), "the edit window", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        selectFirstMovieAndLeaveTheList();
        QWidget* typedInto = window_->outlineView();
        if (c.fromSearchField) {
            typedInto = window_->searchField();
            typedInto->setFocus();
        }
        bool opened = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (opened || !modal || !modal->isVisible()) return;
            opened = true;
            modal->close();
        });
        watch.start(20);
        QTest::keySequence(typedInto, c.key);
        EXPECT_TRUE(uitest::pumpUntil([&] { return opened; })) << c.window;
        watch.stop();
        settled();
    }

    EXPECT_TRUE(addRan_);

    // Ctrl+F: the search field takes the keys.
    selectFirstMovieAndLeaveTheList();
    QTest::keySequence(window_->outlineView(), QKeySequence::Find);
    EXPECT_EQ(QApplication::focusWidget(), window_->searchField());

    // Delete removes the selected movie, asked first, also right after the edit window (which holds Remove back
    // while it is open) has closed on the same selection; the store no longer holds it.
    const std::string before = storedMovieCount();
    selectFirstMovieAndLeaveTheList();
    QTest::keySequence(window_->outlineView(), QKeySequence(QStringLiteral("Ctrl+E")));
    ASSERT_TRUE(uitest::pumpUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    auto* ok = QApplication::activeModalWidget()->findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(uitest::pumpUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    settled();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    window_->outlineView()->setFocus();
    messages_.answerAlert(1);
    QTest::keyClick(window_->outlineView(), Qt::Key_Delete);
    settled();
    EXPECT_EQ(std::stoi(storedMovieCount()), std::stoi(before) - 1);

    // In the search field Delete is the field's own.
    window_->searchField()->setFocus();
    window_->searchField()->setText(QStringLiteral("ab"));
    window_->searchField()->setCursorPosition(0);
    QTest::keyClick(window_->searchField(), Qt::Key_Delete);
    EXPECT_EQ(window_->searchField()->text(), QStringLiteral("b"));
    EXPECT_EQ(std::stoi(storedMovieCount()), std::stoi(before) - 1);
}

TEST_F(MainWindowKeysTest, OneTabFromTheSearchFieldReachesTheListWhereDownMovesTheSelection) {
    QTreeView* list = window_->listTableView();
    window_->listTableView()->selectionModel()->setCurrentIndex(
        window_->listModel()->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The list is built again (a reload keeps the selected row).
    window_->reloadOutlineView();
    settled();
    const QString third = window_->listModel()->index(2, 0).data().toString();
    const QString fourth = window_->listModel()->index(3, 0).data().toString();
    window_->searchField()->setFocus();
    QTest::keyClick(window_->searchField(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Down);
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1) << third.toStdString();
    EXPECT_EQ(rows.front().data().toString(), fourth);
}

// Outside Edit in List, Escape stays in the list, and Tab and Shift+Tab leave it for the window's next and previous
// controls; the selection stays where it was, and no window opens.
TEST_F(MainWindowKeysTest, EscapeStaysInTheListAndTabLeavesItWithTheSelectionKept) {
    QTreeView* list = window_->listTableView();
    list->selectionModel()->setCurrentIndex(window_->listModel()->index(2, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QString selected = window_->listModel()->index(2, 0).data().toString();
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool staysInList;
    };
    for (const Case& c :
         {Case{"Tab", Qt::Key_Tab, Qt::NoModifier, false}, Case{"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, false},
          Case{"Escape", Qt::Key_Escape, Qt::NoModifier, true}}) {
        SCOPED_TRACE(c.name);
        list->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), list);
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        uitest::pumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(QApplication::focusWidget() == list, c.staysInList);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.front().data().toString(), selected);
    }
}

TEST_F(MainWindowKeysTest, EscapeInTheSearchFieldClearsTheSearchAsTheClearButtonDoes) {
    const int all = window_->listModel()->rowCount();
    QLineEdit* field = window_->searchField();
    struct Case {
        const char* clearedBy;
        std::function<void()> clear;
    };
    const std::vector<Case> cases = {
        {"the clear button",
         [field] {
             auto* clear = field->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
             ASSERT_TRUE(clear);
             QToolButton* button = nullptr;
             for (auto* b : field->findChildren<QToolButton*>())
                 if (b->defaultAction() == clear) button = b;
             ASSERT_TRUE(button);
             button->click();
         }},
        {"Escape", [field] { QTest::keyClick(field, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clearedBy);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("Echoes"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(uitest::pumpUntil([&] { return window_->listModel()->rowCount() == 1; }));
        c.clear();
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_TRUE(uitest::pumpUntil([&] { return window_->listModel()->rowCount() == all; }));
    }
}

TEST_F(MainWindowKeysTest, WhenAWindowOverTheListClosesTheListHasTheKeys) {
    // The keyboard in the search field, as when the window opens; a window comes up over the list and goes.
    selectFirstMovieAndLeaveTheList();
    window_->searchField()->setFocus();
    const std::string before = storedMovieCount();
    window_->actionNamed(QStringLiteral("Add Automatically…"))->trigger();
    ASSERT_TRUE(uitest::pumpUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    QApplication::activeModalWidget()->close();
    ASSERT_TRUE(uitest::pumpUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(uitest::pumpUntil([&] { return QApplication::focusWidget() == window_->listTableView(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    // Delete is the list's Remove again, without a click.
    messages_.answerAlert(1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    settled();
    EXPECT_EQ(std::stoi(storedMovieCount()), std::stoi(before) - 1);
}

TEST_F(MainWindowKeysTest, CtrlQQuitsFromAnotherWindowOfTheProgram) {
    // A window of the program that is not modal (a tool window, a pop-up the person left open) has the keyboard.
    QWidget other(nullptr, Qt::Tool);
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keySequence(&other, QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(quits_, 1);
    // From the main window as before.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keySequence(window_.get(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(quits_, 2);
}

}  // namespace
}  // namespace trovex::ui
