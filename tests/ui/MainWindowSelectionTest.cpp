// The main window's details pane shows the movie selected in the list, or the empty page when nothing is selected,
// after the commands that change the list's rows under the selection; an edit selects the movies it edits.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBDetailsPane.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBItemSupport.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBEditingWindows.h"
#include "ui/exchange/CBExchangeCommands.h"

namespace trovex::ui {
namespace {

class MainWindowSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Selection.tqbx");
        ASSERT_TRUE(document_);
        document_->setApplicationPreference(platform::Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
        CBEditingWindows::install([this] { return document_.get(); });
        CBExchangeCommands::install(app_);
        window_ = uitest::showMainWindow(delegate_, document_);
    }
    void TearDown() override {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
        CBEditingWindows::uninstall();
        for (const char* command :
             {"runTxtImport:", "runTxtExport:", "runXMLImport:", "runXMLExport:", "runMobileExport:"})
            CBSubsystemSeams::shared().windowCommands.erase(command);
        uitest::closeMainWindow(window_, document_, app_);
    }
    void settled() { ASSERT_TRUE(uitest::listSettled(*window_)); }

    QModelIndex rowTitled(const QString& title, const QModelIndex& parent = {}) const {
        CBItemListModel* model = window_->listModel();
        for (int row = 0; row < model->rowCount(parent); ++row)
            if (model->index(row, 0, parent).data().toString().startsWith(title)) return model->index(row, 0, parent);
        return {};
    }
    void select(const QModelIndex& row) {
        window_->listTableView()->selectionModel()->setCurrentIndex(
            row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The titles of the list's selected rows (disc rows by their own title).
    QStringList selectedTitles() const {
        QStringList titles;
        for (const QModelIndex& row : window_->listTableView()->selectionModel()->selectedRows())
            titles << row.data().toString();
        return titles;
    }
    // The movie the list's last selected row (in list order) stands for, null when nothing is selected.
    CBCollectible* selectedMovie() const {
        QModelIndexList rows = window_->listTableView()->selectionModel()->selectedRows();
        if (rows.isEmpty()) return nullptr;
        auto path = [](QModelIndex index) {
            std::vector<int> rows;
            for (; index.isValid(); index = index.parent()) rows.insert(rows.begin(), index.row());
            return rows;
        };
        const QModelIndex last = *std::max_element(
            rows.begin(), rows.end(), [&](const QModelIndex& a, const QModelIndex& b) { return path(a) < path(b); });
        platform::ObjectPtr object = CBItemSupport::mainParent(window_->listModel()->objectAt(last));
        return dynamic_cast<CBCollectible*>(object.get());
    }
    static std::string titleOf(const CBCollectible* movie) { return movie ? movie->title() : "(nothing)"; }
    // Once the pane's refresh has had its time: what it shows is the selected movie, or nothing.
    void expectDetailsOfTheSelection() {
        uitest::pumpFor(std::chrono::milliseconds(500));
        CBCollectible* selected = selectedMovie();
        EXPECT_EQ(titleOf(window_->detailsPane()->currentSelectedCollectible()), titleOf(selected))
            << "selected: " << selectedTitles().join(", ").toStdString();
        if (selected) {
            EXPECT_TRUE(window_->detailView()->toPlainText().contains(QString::fromStdString(selected->title())));
        }
    }
    CBEditItemWindow* editWindow() const {
        auto* edit = dynamic_cast<CBEditItemWithOutlets*>(document_->editController().get());
        return edit ? dynamic_cast<CBEditItemWindow*>(&edit->view()) : nullptr;
    }
    void pressOK(CBEditItemWindow* edit) {
        auto* ok = edit->window()->findChild<QPushButton*>(QStringLiteral("okButton"), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        settled();
    }
    std::string storedTitles(const std::string& like) const {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                              uitest::movieRows("Title") + " AND Title LIKE '" + like + "' ORDER BY Title");
    }

    testsupport::TemporaryFolder folder_{"trovex-main-window-selection"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
    testsupport::ScriptedMessageService messages_;
};

TEST_F(MainWindowSelectionTest, EditingADiscRowSelectsItsMovieBeforeAndAfterTheEdit) {
    QModelIndex movie = rowTitled(QStringLiteral("The Long Harbour"));
    ASSERT_TRUE(movie.isValid());
    window_->listTableView()->expand(movie);
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->listModel()->rowCount(movie) > 0; }));
    select(window_->listModel()->index(0, 0, movie));
    ASSERT_EQ(selectedTitles().size(), 1);
    ASSERT_FALSE(selectedTitles().front().startsWith(QStringLiteral("The Long Harbour")));

    // Return in the list edits the selection.
    QTest::keyClick(window_->listTableView(), Qt::Key_Return);
    CBEditItemWindow* edit = nullptr;
    ASSERT_TRUE(uitest::pumpUntil([&] { return (edit = editWindow()) != nullptr; }));
    // The movie the disc belongs to is what is edited, and what the list selects.
    ASSERT_EQ(selectedTitles().size(), 1);
    EXPECT_TRUE(selectedTitles().front().startsWith(QStringLiteral("The Long Harbour")))
        << selectedTitles().front().toStdString();
    pressOK(edit);
    ASSERT_EQ(selectedTitles().size(), 1);
    EXPECT_TRUE(selectedTitles().front().startsWith(QStringLiteral("The Long Harbour")))
        << selectedTitles().front().toStdString();
    expectDetailsOfTheSelection();
}

TEST_F(MainWindowSelectionTest, ATitleEditThatTakesTheRowOutOfTheLetterShownLeavesNoOtherMovieInTheDetails) {
    QToolButton* letter = nullptr;
    for (auto* button : window_->alphabetBar()->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("H")) letter = button;
    ASSERT_TRUE(letter && letter->isEnabled());
    QTest::mouseClick(letter, Qt::LeftButton);
    settled();
    QModelIndex hidden = rowTitled(QStringLiteral("Hidden Star"));
    ASSERT_TRUE(hidden.isValid());
    select(hidden);
    expectDetailsOfTheSelection();

    QTest::keySequence(window_->listTableView(), QKeySequence(QStringLiteral("Ctrl+E")));
    CBEditItemWindow* edit = nullptr;
    ASSERT_TRUE(uitest::pumpUntil([&] { return (edit = editWindow()) != nullptr; }));
    auto* title = dynamic_cast<QLineEdit*>(edit->widget("titleField"));
    ASSERT_TRUE(title);
    title->clear();
    QTest::keyClicks(title, QStringLiteral("Zenith Star"));
    pressOK(edit);
    EXPECT_EQ(storedTitles("Zenith%"), "Zenith Star\n");
    EXPECT_FALSE(rowTitled(QStringLiteral("Zenith Star")).isValid());
    expectDetailsOfTheSelection();
}

TEST_F(MainWindowSelectionTest, MoviesAddedInARunAreSelectedAndTheDetailsShowTheLastOfThem) {
    select(rowTitled(QStringLiteral("Echoes")));
    expectDetailsOfTheSelection();
    // What a run of the add window leaves: new movies saved one by one, to be selected when the list is rebuilt.
    auto* collection = document_->defaultCollection().get();
    for (const char* title : {"Amber Harbor", "Broken Harbor", "Crimson Harbor", "Distant Harbor", "Emerald Harbor"}) {
        auto movie = CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get());
        movie->setValueForKey(platform::Value(title), "Title");
        dynamic_cast<CBCollectible&>(*movie).initializeCollection(dynamic_cast<CBCollection*>(collection));
        document_->lastCollectiblesToSelect().push_back(movie);
        ASSERT_TRUE(document_->saveDocument());
    }
    CBSubsystemSeams::shared().reloadOutlineView();
    settled();
    EXPECT_EQ(selectedTitles().size(), 5);
    expectDetailsOfTheSelection();
}

// A reload selects the movies a command left to select, and selects them again a moment later: the second time
// finds them selected already unless something came in between, which it undoes as it always has.
TEST_F(MainWindowSelectionTest, TheReloadsSecondSelectionOfNewMoviesFollowsWhatCameInBetween) {
    struct Case {
        const char* name;
        std::function<void()> inBetween;
        int selected;
    } cases[] = {
        {"nothing", [] {}, 3},
        {"another row clicked", [&] { select(rowTitled(QStringLiteral("Echoes"))); }, 3},
        {"one more movie to select",
         [&] {
             document_->lastCollectiblesToSelect().push_back(
                 window_->listModel()->objectAt(rowTitled(QStringLiteral("Echoes"))));
         },
         4},
    };
    auto* collection = dynamic_cast<CBCollection*>(document_->defaultCollection().get());
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i) {
            auto movie = CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get());
            movie->setValueForKey(platform::Value("Harbor " + std::to_string(++made)), "Title");
            dynamic_cast<CBCollectible&>(*movie).initializeCollection(collection);
            document_->lastCollectiblesToSelect().push_back(movie);
        }
        ASSERT_TRUE(document_->saveDocument());
        CBSubsystemSeams::shared().reloadOutlineView();
        // The reload's second half at once, so that what comes in between is sure to come before the restore.
        window_->outlineReload()->finishReload();
        c.inBetween();
        settled();
        EXPECT_EQ(selectedTitles().size(), c.selected) << selectedTitles().join(", ").toStdString();
        EXPECT_TRUE(document_->lastCollectiblesToSelect().empty());
        expectDetailsOfTheSelection();
    }
}

TEST_F(MainWindowSelectionTest, AfterATextImportTheSelectedMovieIsShownAndTheListHasTheKeys) {
    select(rowTitled(QStringLiteral("Echoes")));
    expectDetailsOfTheSelection();
    const std::string file = folder_.file("in.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "\"Amber Harbor\"\n\"Broken Harbor\"\n\"Zo\u00eb's Harbor\"\n"));
    uitest::answerNextModal<QWidget>([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        field->setText(QString::fromStdString(file));
        emit field->editingFinished();
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Import")) b->click();
        auto* progress = dialog->findChild<CBProgressWindow*>();
        uitest::pumpUntil([&] { return !progress || !progress->isVisible(); }, std::chrono::seconds(20));
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Cancel") && b->isVisible()) b->click();
    });
    window_->actionNamed(QStringLiteral("Import Text…"))->trigger();
    settled();
    EXPECT_EQ(storedTitles("%Harbor"), "Amber Harbor\nBroken Harbor\nZo\u00eb's Harbor\n");
    expectDetailsOfTheSelection();
    EXPECT_TRUE(uitest::pumpUntil([&] { return QApplication::focusWidget() == window_->listTableView(); }));
}

}  // namespace
}  // namespace trovex::ui
