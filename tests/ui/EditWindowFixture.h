/*
 * Runs the edit-window tests against a real main window, list and saved collection instead of
 * mocks. SetUp opens the collection, shows it in the window and waits for the list to settle. A
 * test then selects rows, triggers a menu command and gets back the edit window that the
 * document's edit controller holds. Helpers drive that window with simulated keys and mouse
 * clicks, while dump() reads the store file, so a test can compare what is shown with what is
 * saved. Selection must come before openWith(), because commands act on the selected rows.
 */
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest/QTest>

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
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBEditingWindows.h"
#include "ui/picklists/CBUserDefinedTabViewItem.h"

namespace trovex::ui {

// The fixture collection in the main window with item editing installed; the edit window is a sheet on it.
class EditWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Edit.tqbx");
        ASSERT_TRUE(document_);
        // The lambda reads document_ at each call, so it follows the member when a test runs
        // TearDown() and SetUp() again for a fresh collection.
        CBEditingWindows::install([this] { return document_.get(); });
        window_ = std::make_unique<CBLayoutWindowController>(mainWindowCommands(), delegate_);
        window_->resize(1200, 800);
        window_->show();
        setApplicationMainWindow(window_.get());
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        reloaded();
        // With 0, Cancel closes a changed edit without asking; tests about the question set 1
        // themselves. The defaults are shared by the process, so each SetUp puts the value back.
        ASSERT_TRUE(
            platform::UserDefaults::standard().setObject(platform::Value(int64_t{0}), "kPreferencesConfirmOnCancel"));
        document_->setApplicationPreference(platform::Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    }
    // The order matters: the application lets go of the window before it is destroyed, and the
    // window goes before its document. The loop walks a copy of the list, so a close() that alters
    // app_'s documents cannot upset the iteration.
    void TearDown() override {
        setApplicationMainWindow(nullptr);
        window_.reset();
        CBEditingWindows::uninstall();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        uitest::pumpFor(std::chrono::milliseconds(50));
    }
    // The main window's commands; none by default.
    virtual CBLayoutWindowController::Commands mainWindowCommands() { return {}; }
    // The list's reload has ended, with the items it selects again a moment after its rows are back (the movie an
    // edit ended on): until then a row selected here would give way to them, and Edit would open on them.
    void reloaded() {
        // A timeout here returns only from this helper; a caller that must stop as well wraps the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(uitest::pumpUntil([this] {
            return window_->outlineReload() && window_->outlineReload()->sessionRestored() &&
                   document_->lastCollectiblesToSelect().empty();
        }));
    }
    // Selects these rows of the list.
    void selectRows(const std::vector<int>& rows) {
        QItemSelectionModel* selection = window_->listTableView()->selectionModel();
        selection->clearSelection();
        for (int row : rows) {
            QModelIndex index = window_->listModel()->index(row, 0);
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // NoUpdate moves the current row without touching the selection: for {1, 2} both rows
            // stay selected and 2 ends up current.
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        window_->validateCommands();
    }
    // Null when the row holds something other than a movie. The pointer owns nothing.
    CBMovie* movieAt(int row) {
        return dynamic_cast<CBMovie*>(window_->listModel()->objectAt(window_->listModel()->index(row, 0)).get());
    }
    // Runs a menu command and answers the edit window it opened.
    CBEditItemWindow* openWith(const QString& command) {
        QAction* action = window_->actionNamed(command);
        // EXPECT, since ASSERT cannot be used in a function that returns a value. A disabled
        // action ignores trigger(), so the result may be null and callers check it.
        EXPECT_TRUE(action && action->isEnabled()) << command.toStdString();
        if (action) action->trigger();
        return editWindow();
    }
    // Null while no edit is open, since dynamic_cast passes a null controller through.
    CBEditItemWindow* editWindow() const {
        auto* edit = dynamic_cast<CBEditItemWithOutlets*>(document_->editController().get());
        return edit ? dynamic_cast<CBEditItemWindow*>(&edit->view()) : nullptr;
    }
    template <class W>
    W* control(CBEditItemWindow* edit, const char* outlet) {
        auto* w = dynamic_cast<W*>(edit->widget(outlet));
        EXPECT_NE(w, nullptr) << outlet;
        return w;
    }
    // Typed keys make a line edit emit textEdited, which setText() would not. Only line edits and
    // combo boxes are emptied first; in another widget the text is added to what is there.
    static void retype(QWidget* field, const QString& text) {
        if (auto* line = qobject_cast<QLineEdit*>(field)) line->clear();
        if (auto* box = qobject_cast<QComboBox*>(field)) box->clearEditText();
        QTest::keyClicks(field, text);
    }
    static void click(CBEditItemWindow* edit, const char* button) {
        // Direct children only, so a button of the same name inside a tab is not taken for the
        // window's own.
        auto* b = edit->window()->findChild<QPushButton*>(QString::fromUtf8(button), Qt::FindDirectChildrenOnly);
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void click(CBEditItemWindow* edit, const char* panel, const char* button) {
        // The panel is found at any depth, but the button must be its direct child; a missing
        // panel fails the same check as a missing button.
        auto* p = edit->window()->findChild<QWidget*>(QString::fromUtf8(panel));
        auto* b = p ? p->findChild<QPushButton*>(QString::fromUtf8(button), Qt::FindDirectChildrenOnly) : nullptr;
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void screenshotEveryTab(CBEditItemWindow* edit, const std::string& name) {
        QTabWidget* tabs = edit->tabView();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            uitest::saveScreenshot(edit->window(), "edit-" + name + "-" + tabs->widget(i)->objectName().toStdString());
        }
        tabs->setCurrentIndex(0);
    }
    // Shows only what has reached the store file; unsaved changes in memory do not appear.
    std::string dump() const {
        return uitest::sqlite(*document_->fileURL() + "/" + document_->storeFileName(), ".dump");
    }

    // Members are destroyed in reverse order, so the folder outlasts everything that has files
    // open in it.
    testsupport::TemporaryFolder folder_{"trovex-edit-window"};
    testsupport::ScriptedMessageService messages_;
    CBApplication app_{"3.1.0"};
    // Built with app_, which therefore has to be declared above it.
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
};

// Shows the tab of that identifier.
inline void showTab(CBEditItemWindow* edit, const char* identifier) {
    // Matches the page's object name, not its visible title; an unknown identifier leaves the
    // current tab as it is, without a failure.
    QTabWidget* tabs = edit->tabView();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->objectName() == QLatin1String(identifier)) tabs->setCurrentIndex(i);
}

inline QStringList listItems(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

}  // namespace trovex::ui
