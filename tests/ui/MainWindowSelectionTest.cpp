// The main window's details pane shows the movie selected in the list, or the empty page when nothing is selected,
// after the commands that change the list's rows under the selection; an edit selects the movies it edits.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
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
#include "core/browse/CBFolderTree.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBFolder.h"
#include "core/model/CBItem.h"
#include "core/model/CBItemSupport.h"
#include "core/online/CBQuickInstantSearch.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/KeyValueCoding.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/browse/CBQuickSearchPopupHost.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBEditingWindows.h"
#include "ui/exchange/CBExchangeCommands.h"
#include "ui/online/CBInstantSearchPopup.h"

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
    // What a command that adds movies leaves for the next reload: three new movies ("Harbor N"), saved, to select.
    void leaveThreeNewMoviesToSelect() {
        auto* collection = dynamic_cast<CBCollection*>(document_->defaultCollection().get());
        for (int i = 0; i < 3; ++i) {
            auto movie = CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get());
            movie->setValueForKey(platform::Value("Harbor " + std::to_string(++harborsMade_)), "Title");
            dynamic_cast<CBCollectible&>(*movie).initializeCollection(collection);
            document_->lastCollectiblesToSelect().push_back(movie);
        }
        ASSERT_TRUE(document_->saveDocument());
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
    // The edit window, as it comes up, gives the movie the title typed and is closed with OK.
    void retitleInTheEditWindow(const QString& typed) {
        CBEditItemWindow* edit = nullptr;
        ASSERT_TRUE(uitest::pumpUntil([&] { return (edit = editWindow()) != nullptr; }));
        auto* title = dynamic_cast<QLineEdit*>(edit->widget("titleField"));
        ASSERT_TRUE(title);
        title->clear();
        QTest::keyClicks(title, typed);
        pressOK(edit);
    }
    std::string storedTitles(const std::string& like) const {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                              uitest::movieRows("Title") + " AND Title LIKE '" + like + "' ORDER BY Title");
    }

    // The list grouped by genre, in the layout given (5: the genre folders are the list's top rows).
    void groupByGenre(int layout) { groupBy({"Genre"}, layout); }
    // The list grouped by these folder groupings, one level each.
    void groupBy(const std::vector<std::string>& keys, int layout) {
        uitest::storeFolders(*document_, delegate_, keys);
        window_->switchToLayout(layout, true);
        window_->reloadOutlineView();
        settled();
        window_->selectFolderRow(0);
        settled();
    }
    // The list's row reached through the rows of these titles, each opened on the way.
    QModelIndex openRows(const std::vector<QString>& titles) {
        QModelIndex row;
        for (const QString& title : titles) {
            if (row.isValid()) {
                window_->listTableView()->expand(row);
                const QModelIndex parent = row;
                if (!uitest::pumpUntil([&] { return window_->listModel()->rowCount(parent) > 0; })) return {};
            }
            row = rowTitled(title, row);
            if (!row.isValid()) return {};
        }
        return row;
    }
    // The titles of the rows the row is shown below and its own, from the top, as "Mystery/Dark River" (without a
    // folder's count).
    static std::string titlesDownTo(QModelIndex row) {
        QStringList titles;
        for (; row.isValid(); row = row.parent())
            titles.prepend(row.data().toString().section(QStringLiteral(" ("), 0, 0));
        return titles.join(QLatin1Char('/')).toStdString();
    }
    // The edit window, as it comes up, gets an original title and is closed with OK.
    void giveOriginalTitleInTheEditWindow(const QString& typed) {
        CBEditItemWindow* edit = nullptr;
        ASSERT_TRUE(uitest::pumpUntil([&] { return (edit = editWindow()) != nullptr; }));
        auto* field = dynamic_cast<QLineEdit*>(edit->widget("originalTitleField"));
        ASSERT_TRUE(field);
        field->clear();
        QTest::keyClicks(field, typed);
        pressOK(edit);
    }
    CBCollectible* movieTitled(const std::string& title) const {
        for (const platform::ManagedObjectPtr& item : document_->allRootObjects())
            if (auto* movie = dynamic_cast<CBCollectible*>(item.get()); movie && movie->title() == title) return movie;
        return nullptr;
    }
    // The title typed into the quick search with suggestions on, and that movie's card picked with the arrow keys
    // and Return; then the list's selection is restored.
    void pickSuggestion(const std::string& title) {
        document_->setApplicationPreference(platform::Value(int64_t{1}), "kPreferencesQuickSearchUsage");
        QLineEdit* field = window_->searchField();
        QTest::keyClicks(field, QString::fromStdString(title));
        CBQuickSearchPopupHost* popup = window_->quickSearchPopup();
        ASSERT_TRUE(popup && popup->popup()->popupShowing());
        const auto& cards = popup->controller().instantResults();
        auto card = std::find_if(cards.begin(), cards.end(), [&](const platform::ObjectPtr& result) {
            auto* movie = dynamic_cast<CBCollectible*>(result.get());
            return movie && movie->title() == title;
        });
        ASSERT_NE(card, cards.end()) << title;
        for (auto down = cards.begin(); down <= card; ++down) QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Return);
        uitest::pumpFor(std::chrono::milliseconds(400));
    }

    testsupport::TemporaryFolder folder_{"trovex-main-window-selection"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
    testsupport::ScriptedMessageService messages_;
    int harborsMade_ = 0;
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

// The edited movie is selected again only where the list still shows it: here nothing is selected, and the
// details, which follow only a selection, still show a movie of the collection.
TEST_F(MainWindowSelectionTest, ATitleEditThatTakesTheRowOutOfTheLetterShownLeavesNothingSelected) {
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
    retitleInTheEditWindow(QStringLiteral("Zenith Star"));
    EXPECT_EQ(storedTitles("Zenith%"), "Zenith Star\n");
    EXPECT_FALSE(rowTitled(QStringLiteral("Zenith Star")).isValid());
    uitest::pumpFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(selectedTitles().isEmpty()) << selectedTitles().join(", ").toStdString();
    CBCollectible* shown = window_->detailsPane()->currentSelectedCollectible();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isDeleted());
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leaveThreeNewMoviesToSelect();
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

// With an image view shown, the movies a command left to select are selected in the list and that view, and the
// status line, the other views and the details pane follow them as they do when the list is shown.
TEST_F(MainWindowSelectionTest, NewMoviesSelectedWhileAnImageViewIsShownAreCountedAndShown) {
    for (int itemView : {1, 2, 3}) {
        SCOPED_TRACE("item view " + std::to_string(itemView));
        window_->setSelectedItemView(itemView);
        select(rowTitled(QStringLiteral("Echoes")));
        settled();
        leaveThreeNewMoviesToSelect();
        CBSubsystemSeams::shared().reloadOutlineView();
        settled();
        EXPECT_EQ(selectedTitles().size(), 3);
        EXPECT_TRUE(window_->statusText()->text().contains(QStringLiteral("Selected: 3 of")))
            << window_->statusText()->text().toStdString();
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

// A picked movie suggestion in a list grouped by genre: beside a folder panel, the panel selects the folder of the
// movie's genre ("[None]" for a movie without one) and the list the movie; with the folders inside the list, the
// list selects the movie alone, below its folder row.
TEST_F(MainWindowSelectionTest, APickedMovieSuggestionSelectsItsFolderAndTheMovieWhereTheListIsGrouped) {
    struct Case {
        int layout;
        std::string title;
    };
    for (const Case& c : {Case{0, "The Long Harbour"}, Case{0, "Echoes"}, Case{5, "The Long Harbour"}}) {
        SCOPED_TRACE("layout " + std::to_string(c.layout) + ", " + c.title);
        groupByGenre(c.layout);
        CBCollectible* movie = movieTitled(c.title);
        ASSERT_TRUE(movie);
        window_->searchField()->clear();
        pickSuggestion(c.title);
        settled();
        if (c.layout == 0) {
            CBFolder* folder = window_->folderModel()->folderAt(window_->outlineView()->currentIndex());
            ASSERT_TRUE(folder);
            EXPECT_NE(folder, &window_->outlineReload()->tree()->root()) << "not the collection's own row";
            if (c.title == "Echoes") {
                EXPECT_EQ(folder->folderTitle().value_or(""), "[None]");
            } else {
                const std::string expected = window_->core()->pickedSuggestion.folderIDForCollectible(
                    "Genre", std::static_pointer_cast<platform::ManagedObject>(movie->self()), nullptr);
                EXPECT_EQ(std::to_string(platform::valueForKey(folder->folderItem(), "UniqueID").integerValue()),
                          expected);
            }
        }
        const QModelIndexList rows = window_->listTableView()->selectionModel()->selectedRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(window_->listModel()->objectAt(rows.front()).get(), movie);
        if (c.layout == 5) {
            EXPECT_TRUE(window_->listModel()->folderAt(rows.front().parent())) << "the movie's row below its folder";
            EXPECT_TRUE(window_->listTableView()->isExpanded(rows.front().parent()));
        }
        expectDetailsOfTheSelection();
        if (c.layout == 5) uitest::saveScreenshot(window_.get(), "main-window-picked-suggestion-one-pane");
    }
}

// With the genre folders inside the list, a movie edited from its row below a folder row is selected again there.
TEST_F(MainWindowSelectionTest, AMovieEditedBelowAFolderRowIsSelectedThereAgain) {
    groupByGenre(5);
    CBItemListModel* list = window_->listModel();
    QModelIndex mystery;
    for (int row = 0; row < list->rowCount() && !mystery.isValid(); ++row)
        if (list->index(row, 0).data().toString().startsWith(QStringLiteral("Mystery"))) mystery = list->index(row, 0);
    ASSERT_TRUE(mystery.isValid());
    window_->listTableView()->expand(mystery);
    ASSERT_TRUE(uitest::pumpUntil([&] { return list->rowCount(mystery) > 0; }));
    const QModelIndex darkRiver = rowTitled(QStringLiteral("Dark River"), mystery);
    ASSERT_TRUE(darkRiver.isValid());
    select(darkRiver);

    QTest::keyClick(window_->listTableView(), Qt::Key_Return);
    retitleInTheEditWindow(QStringLiteral("Dark Rivers"));
    EXPECT_EQ(storedTitles("Dark River%"), "Dark Rivers\n");
    const QModelIndexList rows = window_->listTableView()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().data().toString(), QStringLiteral("Dark Rivers"));
    EXPECT_TRUE(list->folderAt(rows.front().parent()));
    expectDetailsOfTheSelection();
}

// With the folders inside the list and "Keep current folder selected" after editing, a movie edited from its row
// below a folder row leaves that folder's row selected in the list built again after the edit: the same folder,
// at the top or below another folder row, and not a folder of the same title below another one (Di Eck directed
// dramas too, and Drama comes before Mystery).
TEST_F(MainWindowSelectionTest, AfterAnEditTheListBuiltAgainKeepsTheFolderOfTheEditedRowSelected) {
    platform::UserDefaults::standard().setObject(platform::Value(int64_t{2}), "kPreferencesAfterEditing");
    struct Case {
        std::vector<std::string> grouping;
        std::string folder;
        QString movie;
        std::string stored;
    } cases[] = {
        {{"Genre"}, "Mystery", QStringLiteral("Dark River"), "Dark River|Riviere sombre"},
        {{"Genre", "Director"}, "Mystery/Di Eck", QStringLiteral("Harbour's End"), "Harbour's End|Fin du port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie.toStdString());
        groupBy(c.grouping, 5);
        std::vector<QString> path;
        for (const QString& title : QString::fromStdString(c.folder).split(QLatin1Char('/'))) path.push_back(title);
        path.push_back(c.movie);
        const QModelIndex movieRow = openRows(path);
        ASSERT_TRUE(movieRow.isValid());
        const platform::ObjectPtr folderRowBefore = window_->listModel()->objectAt(movieRow.parent());
        select(movieRow);

        QTest::keyClick(window_->listTableView(), Qt::Key_Return);
        giveOriginalTitleInTheEditWindow(QString::fromStdString(c.stored.substr(c.stored.find('|') + 1)));
        EXPECT_EQ(uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                                 uitest::movieRows("Title || '|' || TitleOriginal") + " AND TitleOriginal IS NOT NULL"),
                  c.stored + "\n");
        const QModelIndexList rows = window_->listTableView()->selectionModel()->selectedRows();
        ASSERT_EQ(rows.size(), 1) << selectedTitles().join(", ").toStdString();
        EXPECT_TRUE(window_->listModel()->folderAt(rows.front()));
        EXPECT_EQ(titlesDownTo(rows.front()), c.folder);
        EXPECT_NE(window_->listModel()->objectAt(rows.front()), folderRowBefore) << "the list was built again";
        if (c.grouping.size() == 2) uitest::saveScreenshot(window_.get(), "main-window-folder-kept-after-edit");
        // The next case starts from a movie without an original title.
        auto* edited = movieTitled(c.movie.toStdString());
        ASSERT_TRUE(edited);
        edited->setValueForKey(platform::Value(), "TitleOriginal");
        ASSERT_TRUE(document_->saveDocument());
    }
}

// Two movies of one title: the one edited is the one selected again, by the reload and by the restore after it
// (the restore finds folders by their titles, never movies), though the other one comes first in the list (in
// Action as well as in Mystery); where the folder is kept too, its row is selected beside the movie's.
TEST_F(MainWindowSelectionTest, OfTwoMoviesOfOneTitleTheEditedOneIsSelectedAgain) {
    CBCollectible* original = movieTitled("Dark River");
    CBCollectible* twin = movieTitled("Midnight Storm");
    ASSERT_TRUE(original && twin);
    twin->setValueForKey(platform::Value("Dark River"), "Title");
    ASSERT_TRUE(document_->saveDocument());
    struct Case {
        int64_t afterEditing;
        std::vector<std::string> selected;
    } cases[] = {
        {1, {"Mystery/Dark River"}},
        {0, {"Mystery", "Mystery/Dark River"}},
    };
    int typed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("after editing " + std::to_string(c.afterEditing));
        platform::UserDefaults::standard().setObject(platform::Value(c.afterEditing), "kPreferencesAfterEditing");
        groupBy({"Genre"}, 5);
        // Both rows of the title in Mystery; the movie that had the title first is the one edited.
        const QModelIndex mystery = openRows({QStringLiteral("Mystery")});
        ASSERT_TRUE(mystery.isValid());
        QModelIndex editedRow;
        int titled = 0;
        for (int row = 0; row < window_->listModel()->rowCount(mystery); ++row) {
            const QModelIndex index = window_->listModel()->index(row, 0, mystery);
            if (index.data().toString() != QStringLiteral("Dark River")) continue;
            ++titled;
            if (window_->listModel()->objectAt(index).get() == original) editedRow = index;
        }
        ASSERT_EQ(titled, 2);
        ASSERT_TRUE(editedRow.isValid());
        const platform::ObjectPtr edited = window_->listModel()->objectAt(editedRow);
        select(editedRow);

        QTest::keyClick(window_->listTableView(), Qt::Key_Return);
        giveOriginalTitleInTheEditWindow(QStringLiteral("Fleuve ") + QString::number(++typed));
        EXPECT_EQ(dynamic_cast<CBCollectible&>(*edited).valueForKey("TitleOriginal").stringValue(),
                  "Fleuve " + std::to_string(typed));
        uitest::pumpFor(std::chrono::milliseconds(100));
        std::vector<std::string> selected;
        platform::ObjectPtr selectedMovie;
        for (const QModelIndex& row : window_->listTableView()->selectionModel()->selectedRows()) {
            selected.push_back(titlesDownTo(row));
            if (!window_->listModel()->folderAt(row)) selectedMovie = window_->listModel()->objectAt(row);
        }
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(selectedMovie, edited) << "the other movie of the title is selected";
    }
}

// Deselecting keeps the movie shown in the details; only a movie that is gone leaves the pane.
TEST_F(MainWindowSelectionTest, ADeselectionKeepsTheDetailsOfTheMovieShown) {
    select(rowTitled(QStringLiteral("Echoes")));
    expectDetailsOfTheSelection();
    QTest::mouseClick(window_->listTableView()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      window_->listTableView()->visualRect(rowTitled(QStringLiteral("Echoes"))).center());
    ASSERT_TRUE(window_->listTableView()->selectionModel()->selectedRows().isEmpty());
    uitest::pumpFor(std::chrono::milliseconds(500));
    EXPECT_EQ(titleOf(window_->detailsPane()->currentSelectedCollectible()), "Echoes");
    EXPECT_TRUE(window_->detailView()->toPlainText().contains(QStringLiteral("Echoes")));
}

}  // namespace
}  // namespace trovex::ui
