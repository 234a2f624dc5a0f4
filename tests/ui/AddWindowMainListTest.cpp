// What the main window shows after the add window closes, with the list grouped by genre and director: the folder
// the person had selected stays selected where they keep it, even when the added movies bring genre folders that
// sort before it; where the selection follows, the last movie added is selected in its folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBFolder.h"
#include "core/model/CBSearchResult.h"
#include "core/online/CBAddController.h"
#include "core/online/CBMovieSearchController.h"
#include "core/online/CBOnlineServices.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "support/OnlineStart.h"
#include "support/ScriptedMessageService.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/online/CBAddAutomaticallyMovie.h"
#include "ui/online/CBAddWindows.h"
#include "ui/online/CBSearchResultModel.h"
#include "ui/online/CBSearchTabPane.h"
#include "ui/online/CMAddButton.h"

namespace trovex::ui {
namespace {

using platform::Value;
using std::chrono::seconds;

class AddWindowMainListTest : public ::testing::Test {
protected:
    static testsupport::StandinServer& standin() {
        static auto* server = new testsupport::StandinServer;  // ended at exit by its owner
        return *server;
    }

    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Added.tqbx");
        ASSERT_TRUE(document_);
        document_->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
        // As a person who left the add window's queue hidden finds it: a search runs at once.
        ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{0}), "kSearchPreferencesShowQueue"));
        ASSERT_NO_FATAL_FAILURE(testsupport::useStandin(standin()));
        CBOnlineServices::install();
        CBAddWindows::install();
        uitest::storeFolders(*document_, delegate_, {"Genre", "Director"});
        window_ = uitest::showMainWindow(delegate_, document_);
    }
    void TearDown() override {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
        // The tabs' saved queues and searches would reach the next window opened.
        if (std::optional<std::string> support = app_.supportFolder())
            for (const auto& entry : std::filesystem::directory_iterator(*support))
                if (entry.path().extension() == ".kwo") std::filesystem::remove(entry.path());
        CBAddWindows::uninstall();
        CBOnlineServices::uninstall();
        uitest::closeMainWindow(window_, document_, app_);
    }
    void settled() { ASSERT_TRUE(uitest::listSettled(*window_)); }

    // The panel's row of the folder reached through these titles from the collection's row, each opened on the way.
    QModelIndex panelRow(const std::vector<std::string>& titles) {
        QTreeView* panel = window_->outlineView();
        CBFolderPanelModel* model = window_->folderModel();
        QModelIndex row = model->index(0, 0);
        for (const std::string& title : titles) {
            panel->expand(row);
            QModelIndex found;
            for (int child = 0; child < model->rowCount(row) && !found.isValid(); ++child) {
                const QModelIndex index = model->index(child, 0, row);
                if (CBFolder* folder = model->folderAt(index); folder && folder->Title() == title) found = index;
            }
            if (!found.isValid()) return {};
            row = found;
        }
        return row;
    }
    // The titles of the panel's selected folder and those above it, below the collection's row ("Mystery/Ann Vale").
    std::string selectedFolderPath() const {
        CBFolder* folder = window_->folderModel()->folderAt(window_->outlineView()->currentIndex());
        std::string path;
        for (; folder && folder->parentFolder(); folder = folder->parentFolder())
            path = folder->Title() + (path.empty() ? "" : "/" + path);
        return path;
    }
    // The genre rows the panel shows open.
    std::set<std::string> openGenres() const {
        std::set<std::string> open;
        CBFolderPanelModel* model = window_->folderModel();
        const QModelIndex root = model->index(0, 0);
        for (int row = 0; row < model->rowCount(root); ++row)
            if (window_->outlineView()->isExpanded(model->index(row, 0, root)))
                open.insert(model->folderAt(model->index(row, 0, root))->Title());
        return open;
    }
    std::vector<std::string> selectedMovieTitles() const {
        std::vector<std::string> titles;
        for (const QModelIndex& row : window_->listTableView()->selectionModel()->selectedRows())
            titles.push_back(row.data().toString().toStdString());
        return titles;
    }
    // The folder chosen in the panel with a click, and the list's first movie, which the folder's selection
    // selects, deselected with Ctrl and a click.
    void chooseFolderWithNoMovieSelected(const std::vector<std::string>& titles) {
        const QModelIndex row = panelRow(titles);
        ASSERT_TRUE(row.isValid());
        QTreeView* panel = window_->outlineView();
        panel->scrollTo(row);
        QTest::mouseClick(panel->viewport(), Qt::LeftButton, {}, panel->visualRect(row).center());
        settled();
        for (const QModelIndex& selected : window_->listTableView()->selectionModel()->selectedRows())
            QTest::mouseClick(window_->listTableView()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              window_->listTableView()->visualRect(selected).center());
        ASSERT_TRUE(window_->listTableView()->selectionModel()->selectedRows().isEmpty());
    }

    // The barcode searched in the add window's barcode tab and its one result added with the add button; a box
    // set's edition is ticked first, so that it is added as one movie.
    static void searchAndAdd(CBAddAutomaticallyMovie& add, const std::string& barcode) {
        for (QAction* item : add.mainToolbar()->actions())
            if (item->objectName() == QStringLiteral("barcodeTab")) item->trigger();
        add.barcodeTextField()->setText(QString::fromStdString(barcode));
        add.searchButton()->click();
        CBMovieSearchController& tab = add.searchController();
        ASSERT_TRUE(uitest::pumpUntil(
            [&] {
                return !tab.isSearching() && tab.searchResults().size() == 1 &&
                       tab.searchResults().front()->detail("title") != std::nullopt;
            },
            seconds(15)))
            << barcode << " not found: " << tab.searchResults().size() << " results";
        CBSearchResult::Ptr found = tab.searchResults().front();
        QTreeView* outline = add.searchPane()->outline();
        if (found->detail("category") == std::optional<std::string>("boxset")) {
            ASSERT_TRUE(uitest::pumpUntil([&] { return !found->children().empty(); }, seconds(15)));
            const QModelIndex edition = add.searchPane()->model()->indexOf(found->children().front().get());
            QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(edition).center());
            ASSERT_TRUE(found->children().front()->isChecked()) << "the box set's edition is ticked";
        } else {
            // The result chosen by a click on its title.
            const QModelIndex title = add.searchPane()->model()->indexOf(found.get()).siblingAtColumn(1);
            QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(title).center());
        }
        ASSERT_TRUE(uitest::pumpUntil([&] { return add.addButton()->isEnabled(); }, seconds(15))) << barcode;
        QTest::mouseClick(add.addButton()->addButton(), Qt::LeftButton);
        ASSERT_TRUE(
            uitest::pumpUntil([&] { return add.addController() && !add.addController()->isRunning(); }, seconds(30)))
            << barcode << " was not added";
    }
    // Items > Add Automatically…, these barcodes added one after the other, and the window closed.
    void addWithTheAddWindow(const std::vector<std::string>& barcodes) {
        bool added = false;
        uitest::answerNextModal<QWidget>([&](QWidget* shown) {
            std::shared_ptr<CBAddAutomaticallyMovie> add = CBAddWindows::existingAddWindowFor(*document_);
            added = add != nullptr;
            for (const std::string& barcode : barcodes)
                if (added) {
                    searchAndAdd(*add, barcode);
                    added = !::testing::Test::HasFatalFailure();
                }
            shown->close();
        });
        window_->validateCommands();
        QAction* command = window_->actionNamed(QStringLiteral("Add Automatically…"));
        ASSERT_TRUE(command && command->isEnabled());
        command->trigger();
        ASSERT_TRUE(added);
        settled();
        uitest::pumpFor(std::chrono::milliseconds(100));
    }
    std::string storedTitlesOf(const std::string& barcodes) const {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                              uitest::movieRows("Title") + " AND UPC IN (" + barcodes + ") ORDER BY Title");
    }

    testsupport::TemporaryFolder folder_{"trovex-add-main-list"};
    CBApplication& app_ = CBApplication::shared();
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
    testsupport::ScriptedMessageService messages_;
};

// Mystery › Ann Vale chosen, with no movie selected in the list, and movies added. "Keep current folder selected"
// keeps that folder, also when the added movies make genre folders that sort before Mystery (Animation); "Follow"
// selects the movie added last, in its folder.
TEST_F(AddWindowMainListTest, AfterAddingTheFolderIsKeptOrFollowsTheAddedMovie) {
    struct Case {
        const char* name;
        int64_t afterEditing;
        std::vector<std::string> barcodes;
        std::string stored;
        std::string folder;               // empty: the folder of the movie added last
        std::vector<std::string> movies;  // selected in the list
    } cases[] = {
        {"kept, new genres before Mystery",
         2,
         {"400000010010", "400000010460"},
         "Harbor Collection\nNight Harbor\n",
         "Mystery/Ann Vale",
         {}},
        {"kept, no new genre", 2, {"400000010050"}, "Crimson Harbor\n", "Mystery/Ann Vale", {}},
        {"followed", 1, {"400000010020"}, "Silver Harbor\n", "", {"Silver Harbor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults::standard().setObject(Value(c.afterEditing), "kPreferencesAfterEditing");
        ASSERT_NO_FATAL_FAILURE(chooseFolderWithNoMovieSelected({"Mystery", "Ann Vale"}));
        ASSERT_EQ(selectedFolderPath(), "Mystery/Ann Vale");

        ASSERT_NO_FATAL_FAILURE(addWithTheAddWindow(c.barcodes));
        std::string barcodes;
        for (const std::string& barcode : c.barcodes) barcodes += (barcodes.empty() ? "'" : ", '") + barcode + "'";
        EXPECT_EQ(storedTitlesOf(barcodes), c.stored);
        EXPECT_TRUE(messages_.alerts().empty()) << messages_.alerts().front().message;

        if (!c.folder.empty()) {
            EXPECT_EQ(selectedFolderPath(), c.folder);
            EXPECT_EQ(openGenres(), std::set<std::string>{"Mystery"}) << "only the genre opened to the folder";
        } else {
            CBFolder* folder = window_->folderModel()->folderAt(window_->outlineView()->currentIndex());
            ASSERT_TRUE(folder);
            const auto& held = folder->rootItems();
            EXPECT_TRUE(std::any_of(held.begin(), held.end(), [&](const auto& item) {
                return item->valueForKey("Title").stringValue() == c.movies.back();
            })) << selectedFolderPath();
        }
        EXPECT_EQ(selectedMovieTitles(), c.movies);
        if (c.afterEditing == 2 && c.barcodes.size() == 2)
            uitest::saveScreenshot(window_.get(), "main-window-folder-kept-after-add");
    }
}

}  // namespace
}  // namespace trovex::ui
