// The folder panel, the statistics and the list follow what the person changes from the menus: a grouping picked
// from the Folders menu, a collection-status filter, a movie removed, movies dropped onto a folder row of the list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>
#include <QWidgetAction>
#include <QtTest/QTest>

#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBStatistics.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/Value.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBBadgedTextCell.h"
#include "ui/browse/CBFolderDropController.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"

namespace trovex::ui {
namespace {

using platform::Value;

// Drives the main window through its own menus, views and drop controller, then reads the folder
// panel, the statistics and the list to see that they agree with the change. Each test gets a
// fresh fixture collection and window, and TearDown closes both. Actions are looked up by title
// and triggered, and settled() comes before the results are read wherever a change reloads the
// list. Model indexes are fetched again after a rebuild, while objects and copied strings are kept
// for comparing before with after.
class BrowsingFollowsChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Follows.tqbx");
        ASSERT_TRUE(document_);
        window_ = uitest::showMainWindow(delegate_, document_);
    }
    void TearDown() override { uitest::closeMainWindow(window_, document_, app_); }
    void settled() { ASSERT_TRUE(uitest::listSettled(*window_)); }
    // The groupings the Folders menu offers: by genre, by country.
    void storeGroupings() {
        std::vector<CBFolderGroupSet> sets(2);
        sets[0].setFolderSetName("Genres");
        sets[0].changeSelectedFolders({CBFolderGroup::folderGroupWithKey("Genre", delegate_.registries())});
        sets[1].setFolderSetName("Countries");
        sets[1].changeSelectedFolders({CBFolderGroup::folderGroupWithKey("Country", delegate_.registries())});
        CBFolderGroupSet::storeFolderGroupSets(*document_, 0, sets);
        // The menu is refreshed after the sets are stored, so that pickFromFoldersMenu can find
        // "Genres" and "Countries" among its actions.
        window_->updateCustomFoldersMenu();
    }
    void pickFromFoldersMenu(const QString& title) {
        QAction* item = nullptr;
        for (QAction* action : window_->foldersMenu()->actions())
            if (action->text() == title) item = action;
        // With no match the item is still null, and the assertion stops here before trigger() is
        // called on it. If two actions shared a title, the later one would be taken.
        ASSERT_TRUE(item) << title.toStdString();
        item->trigger();
        settled();
    }
    // Walks three levels: the menu bar's menus, the "Collection Status" submenu, then the actions
    // in it. A bar action without a menu counts as an empty list, and the result is null when no
    // title matches, so callers test it before use.
    QAction* statusFilter(const QString& title) const {
        for (QAction* menu : window_->menuBar()->actions())
            for (QAction* item : menu->menu() ? menu->menu()->actions() : QList<QAction*>{})
                if (item->menu() && item->text() == QStringLiteral("Collection Status"))
                    for (QAction* status : item->menu()->actions())
                        if (status->text() == title) return status;
        return nullptr;
    }
    // The list's row (at the top level or one level down) whose title starts with text.
    QModelIndex listRow(const QString& text, const QModelIndex& parent = {}) const {
        CBItemListModel* model = window_->listModel();
        // A model may load children only on demand, and rowCount() would then miss them. They are
        // fetched before the rows are searched.
        if (parent.isValid() && model->canFetchMore(parent)) model->fetchMore(parent);
        for (int row = 0; row < model->rowCount(parent); ++row)
            if (model->index(row, 0, parent).data().toString().startsWith(text)) return model->index(row, 0, parent);
        // An invalid index stands for not found. Above, the first row that starts with the text
        // wins, so "Drama" also finds a title with more text after that word.
        return {};
    }

    // Members are destroyed from the bottom up, so the folder on disk outlasts the application,
    // the document and the window declared after it.
    testsupport::TemporaryFolder folder_{"trovex-browsing-follows"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
    testsupport::ScriptedMessageService messages_;
};

TEST_F(BrowsingFollowsChangesTest, StatisticsShowTheFieldOfAGroupingPickedWhileTheyWereHidden) {
    storeGroupings();
    pickFromFoldersMenu(QStringLiteral("Genres"));
    QAction* statistics = window_->actionNamed(QStringLiteral("Statistics"));
    ASSERT_TRUE(statistics);
    statistics->trigger();
    // Kept as a copy of the string, since it is compared after the title has changed.
    const std::string byGenre = window_->statistics()->statisticsGraphTitle();
    statistics->trigger();  // back to the details
    ASSERT_EQ(window_->selectedDetailView(), 0);

    // The new grouping is picked while the details are showing. The statistics must therefore take
    // it up when they are next opened, not only while they are in view.
    pickFromFoldersMenu(QStringLiteral("Countries"));
    statistics->trigger();
    EXPECT_NE(window_->statistics()->statisticsGraphTitle(), byGenre);
    // The stem "Countr" fits both "Country" and "Countries", so the check holds whether the title
    // uses the singular or the plural.
    EXPECT_NE(window_->statistics()->statisticsGraphTitle().find("Countr"), std::string::npos)
        << window_->statistics()->statisticsGraphTitle();
}

TEST_F(BrowsingFollowsChangesTest, ACollectionStatusFilterRebuildsTheFoldersOnce) {
    int resets = 0;
    QObject watching;  // the counting ends with the test, before the window goes
    // The signal is sent as a reset begins, so each reset counts once.
    QObject::connect(window_->folderModel(), &QAbstractItemModel::modelAboutToBeReset, &watching, [&] { ++resets; });
    QAction* forSale = statusFilter(QStringLiteral("For Sale"));
    ASSERT_TRUE(forSale);
    forSale->trigger();
    settled();
    // One rebuild: the panel lets go of the old tree, then shows the new one.
    EXPECT_EQ(resets, 2);
    EXPECT_TRUE(forSale->isChecked());
    // Goes back to the unfiltered list. The count was compared above, so the resets this causes no
    // longer matter.
    statusFilter(QStringLiteral("All"))->trigger();
    settled();
}

TEST_F(BrowsingFollowsChangesTest, TheCollectionRowCountsAMovieRemovedInPlace) {
    CBFolderPanelModel* panel = window_->folderModel();
    const QModelIndex collection = panel->index(0, 0);
    const qlonglong before = collection.data(CBBadgedTextCell::kBadgeRole).toLongLong();
    // At least two movies are needed, so that the collection still has one after the removal.
    ASSERT_GT(before, 1);
    int resets = 0;
    bool told = false;
    QObject watching;  // the watching ends with the test, before the window goes
    QObject::connect(panel, &QAbstractItemModel::modelAboutToBeReset, &watching, [&] { ++resets; });
    QObject::connect(
        panel, &QAbstractItemModel::dataChanged, &watching, [&](const QModelIndex& from, const QModelIndex& to) {
            // Only a change at the top level whose range takes in the collection's row counts.
            // Rows 0 to 2 without a parent would do, while row 0 inside a folder would not,
            // because its parent is valid.
            told = told || (from.row() <= collection.row() && to.row() >= collection.row() && !from.parent().isValid());
        });

    window_->listTableView()->selectionModel()->setCurrentIndex(
        window_->listModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The answer is set up before the action is triggered, so that an alert raised during the
    // removal finds it waiting.
    messages_.answerAlert(1);
    window_->actionNamed(QStringLiteral("Remove…"))->trigger();
    settled();
    EXPECT_EQ(resets, 0) << "the list took the removal in place";
    EXPECT_TRUE(told) << "the panel's collection row is drawn again";
    // The index is asked for again and the badge read anew, so this tests what the panel gives now
    // and not the value read at the start.
    EXPECT_EQ(panel->index(0, 0).data(CBBadgedTextCell::kBadgeRole).toLongLong(), before - 1);
}

TEST_F(BrowsingFollowsChangesTest, MoviesDroppedOnAFolderRowOfTheListAreShownInItAfterTheRebuild) {
    storeGroupings();
    pickFromFoldersMenu(QStringLiteral("Genres"));
    window_->switchToLayout(5, true);
    window_->reloadOutlineView();
    settled();
    window_->selectFolderRow(0);
    settled();
    QTreeView* list = window_->listTableView();
    const QModelIndex drama = listRow(QStringLiteral("Drama"));
    ASSERT_TRUE(drama.isValid());
    list->expand(drama);
    const QModelIndex movieRow = window_->listModel()->index(0, 0, drama);
    ASSERT_TRUE(movieRow.isValid());
    // Holds the movie itself, not its row. The rebuilds below make the indexes useless, but the
    // object can still be compared with what the new rows show.
    auto movie = window_->listModel()->objectAt(movieRow);
    list->selectionModel()->select(movieRow, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    CBFolderDropController* drops = window_->folderDropController();
    drops->beginDrag();
    // Exactly the one selected movie must be in the drag, otherwise the drop below would not test
    // what happens to this movie.
    ASSERT_EQ(drops->draggedItems().size(), 1u);

    // A rebuild while the drag is under way (an automatic sync ending): the folders the drag began in are gone.
    window_->reloadOutlineView();
    settled();
    const QModelIndex comedy = listRow(QStringLiteral("Comedy"));
    ASSERT_TRUE(comedy.isValid());
    // The row has to be closed before the drop. Only then does finding it open at the end show
    // that the drop opened it.
    ASSERT_FALSE(list->isExpanded(comedy));
    // The drop point is the middle of the Comedy row, in the coordinates of the list's viewport.
    ASSERT_TRUE(drops->dropOnList(list->visualRect(comedy).center()));
    settled();
    EXPECT_NE(movie->valueForKey("genresString").stringValue().find("Comedy"), std::string::npos);

    // The target's row is open after the rebuild, the dropped movie in sight under it.
    const QModelIndex comedyAgain = listRow(QStringLiteral("Comedy"));
    ASSERT_TRUE(comedyAgain.isValid());
    EXPECT_TRUE(list->isExpanded(comedyAgain));
    bool shown = false;
    // Nothing is fetched here by hand: the movie has to be among the children already loaded under
    // the open row. Matching is by object, so another movie with the same title would not pass.
    for (int row = 0; row < window_->listModel()->rowCount(comedyAgain); ++row)
        shown = shown || window_->listModel()->objectAt(window_->listModel()->index(row, 0, comedyAgain)) == movie;
    EXPECT_TRUE(shown);
}

TEST_F(BrowsingFollowsChangesTest, TheListHeadersKeepTheWindowsFontWhenTheRowsTextGrows) {
    QAction* larger = window_->actionNamed(QStringLiteral("Make Text Larger"));
    ASSERT_TRUE(larger);
    larger->trigger();
    settled();
    QTreeView* list = window_->listTableView();
    // Both sizes are measured against the application's font: the rows must be above it, the
    // header exactly equal to it.
    EXPECT_GT(list->font().pointSizeF(), QApplication::font().pointSizeF());
    EXPECT_EQ(list->header()->font().pointSizeF(), QApplication::font().pointSizeF());
    uitest::saveScreenshot(window_.get(), "main-window-larger-text");
    window_->actionNamed(QStringLiteral("Make Text Default"))->trigger();
    settled();
}

TEST_F(BrowsingFollowsChangesTest, WithoutACollectionTheToolbarOffersNothing) {
    // A movie selected, so that the item commands were on.
    window_->listTableView()->selectionModel()->setCurrentIndex(
        window_->listModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Shows that the command was on beforehand. Without this, the checks below could pass on a
    // toolbar that had been off all along.
    ASSERT_TRUE(window_->toolbarItem("removeItem")->isEnabled());
    // The document is closed behind the window's back, and refresh() makes the window look again.
    // The fixture keeps its pointer, which TearDown still passes on.
    document_->close();
    window_->refresh();
    for (const std::string& identifier : window_->toolbarItems()) {
        QAction* item = window_->toolbarItem(identifier);
        // Separators, items that wrap a widget and the customize command are left out of the rule.
        // The search field is checked separately after the loop.
        if (item->isSeparator() || qobject_cast<QWidgetAction*>(item) || identifier == "customizeToolbar") continue;
        EXPECT_FALSE(item->isEnabled()) << identifier;
    }
    EXPECT_FALSE(window_->searchField()->isEnabled());
    uitest::saveScreenshot(window_.get(), "main-window-without-collection");
}

}  // namespace
}  // namespace trovex::ui
