// A change the person makes in the main window, and the store then refuses to save (another program holds it): the
// person is told with the store's reason through the message panel, the debug log keeps its line, and the change
// waits for the next save (a drop onto a folder is taken back instead).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "EditWindowFixture.h"
#include "core/browse/CBDetailsPane.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBFolder.h"
#include "support/DebugLogCapture.h"
#include "support/StoreWriteLock.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBFolderDropController.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBListEditController.h"

namespace trovex::ui {
namespace {

using platform::Value;

class SaveFailuresToldTest : public EditWindowTest {
protected:
    std::string store() const { return *document_->documentStoreURLFromPath(document_->fileURL()); }
    // The movie's stored value of that column, as sqlite3 prints it (without its line end).
    std::string stored(const char* column, CBCollectible& movie) const {
        std::string value = uitest::sqlite(
            store(), std::string("SELECT ") + column +
                         " FROM Item WHERE _pk = " + std::to_string(movie.as<platform::ManagedObject>()->savedKey()));
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    std::string storedTitle(CBCollectible& movie) const { return stored("Title", movie); }
    int saveErrorsLogged() const {
        const std::string text = log_.text();
        int n = 0;
        for (size_t at = text.find("Save error"); at != std::string::npos; at = text.find("Save error", at + 1)) ++n;
        return n;
    }
    CBCollectible* showInDetails(int row) {
        selectRows({row});
        EXPECT_TRUE(uitest::pumpUntil([&] {
            CBCollectible* shown = window_->detailsPane()->currentSelectedCollectible();
            return shown && shown == movieAt(row);
        }));
        return movieAt(row);
    }
    QModelIndex listRowTitled(const QString& title) const {
        CBItemListModel* model = window_->listModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == title) return model->index(row, 0);
        return {};
    }
    void groupByGenre() {
        uitest::storeGenreFolders(*document_, delegate_);
        window_->reloadOutlineView();
        reloaded();
    }
    // The panel's folder whose name starts with that text, under the root.
    QModelIndex panelFolder(const QString& name) const {
        QTreeView* panel = window_->outlineView();
        QModelIndex root = window_->folderModel()->index(0, 0);
        panel->expand(root);
        for (int row = 0; row < window_->folderModel()->rowCount(root); ++row)
            if (window_->folderModel()->index(row, 0, root).data().toString().startsWith(name))
                return window_->folderModel()->index(row, 0, root);
        return {};
    }

    testsupport::DebugLogCapture log_;
};

TEST_F(SaveFailuresToldTest, AChangeTheStoreRefusesIsToldWithItsReasonWhereverItWasMade) {
    struct Case {
        const char* place;
        // Made with the store free: what the person does before the change that is saved.
        std::function<void()> prepare;
        // The change whose save the store refuses, as the person makes it.
        std::function<void()> change;
        // What the collection holds after the refusal, before the next save.
        std::function<void()> check;
        // Answers the person gives before the failure is told.
        std::vector<int> answersBefore = {};
    };
    CBCollectible* edited = nullptr;
    CBCollectible* seen = nullptr;
    CBCollectible* rated = nullptr;
    CBCollectible* removed = nullptr;
    CBCollectible* listed = nullptr;
    CBCollectible* pending = nullptr;
    CBCollectible* dropped = nullptr;
    bool seenBefore = false;
    std::string genresBefore;
    std::string storedBefore;
    const std::vector<Case> cases = {
        {"OK in the edit window",
         [&] {
             edited = movieAt(0);
             selectRows({0});
             CBEditItemWindow* edit = openWith("Edit…");
             ASSERT_TRUE(edit);
             retype(control<QLineEdit>(edit, "titleField"), QStringLiteral("Told Edit"));
             storedBefore = storedTitle(*edited);
         },
         [&] { click(editWindow(), "okButton"); },
         [&] {
             EXPECT_FALSE(document_->editController());
             EXPECT_EQ(edited->title(), "Told Edit");
             EXPECT_EQ(storedTitle(*edited), storedBefore);
         }},
        {"the seen mark in the details",
         [&] {
             seen = showInDetails(1);
             seenBefore = seen->valueForKey("SeenIt").boolValue();
         },
         [&] { emit window_->detailView()->anchorClicked(QUrl(QStringLiteral("http://changeseen.html/"))); },
         [&] { EXPECT_NE(seen->valueForKey("SeenIt").boolValue(), seenBefore); }},
        {"a star of the rating pop-up",
         [&] {
             rated = showInDetails(2);
             rated->setMyRating(0);
             ASSERT_TRUE(document_->saveDocument());
             emit window_->detailView()->anchorClicked(QUrl(QStringLiteral("http://editrating.html/")));
             ASSERT_TRUE(window_->ratingWindow() && window_->ratingWindow()->isVisible());
         },
         [&] { QTest::mouseClick(window_->ratingWindow()->findChildren<QToolButton*>()[3], Qt::LeftButton); },
         [&] {
             EXPECT_FALSE(window_->ratingWindow()->isVisible());
             EXPECT_EQ(rated->myRating(), 8);
         }},
        {"leaving Edit in List",
         [&] {
             listed = movieAt(3);
             CBListEditController* edit = window_->listEditController();
             edit->editInListAction()->trigger();
             ASSERT_EQ(edit->editingListMode(), 1);
             QTreeView* list = window_->listTableView();
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               list->visualRect(window_->listModel()->index(3, 0)).center());
             ASSERT_TRUE(edit->currentEditor());
             edit->currentEditor()->selectAll();
             QTest::keyClicks(edit->currentEditor(), QStringLiteral("Told In List"));
             storedBefore = storedTitle(*listed);
         },
         [&] { window_->listEditController()->editInListAction()->trigger(); },
         [&] {
             EXPECT_EQ(window_->listEditController()->editingListMode(), 0);
             EXPECT_EQ(listed->title(), "Told In List");
             EXPECT_EQ(storedTitle(*listed), storedBefore);
         }},
        {"Remove in the Items menu",
         [&] {
             removed = movieAt(4);
             selectRows({4});
             storedBefore = storedTitle(*removed);
         },
         [&] { window_->actionNamed(QStringLiteral("Remove…"))->trigger(); },
         [&] {
             reloaded();
             EXPECT_FALSE(listRowTitled(QString::fromStdString(storedBefore)).isValid());
             EXPECT_EQ(uitest::sqlite(store(), "SELECT count(*) FROM Item WHERE Title = '" + storedBefore + "'"),
                       "1\n");
         },
         {1}},  // Yes, remove it
        {"OK in Database Totals, with a change still to save",
         [&] {
             pending = movieAt(5);
             pending->setValueForKey(Value("Told Pending"), "Title");
             uitest::answerNextModal<QWidget>([](QWidget* totals) {
                 uitest::saveScreenshot(totals, "save-failure-database-totals");
                 totals->findChild<QPushButton*>()->click();
             });
         },
         [&] { window_->actionNamed(QStringLiteral("Database Totals…"))->trigger(); },
         [&] {
             EXPECT_EQ(document_->dbTotalsWindow(), nullptr);
             EXPECT_EQ(pending->title(), "Told Pending");
         }},
        {"a movie dropped onto a folder",
         [&] {
             groupByGenre();
             const QModelIndex row = window_->listModel()->index(0, 0);
             dropped = dynamic_cast<CBCollectible*>(window_->listModel()->objectAt(row).get());
             ASSERT_TRUE(dropped);
             genresBefore = dropped->valueForKey("genresString").stringValue();
             window_->listTableView()->selectionModel()->select(
                 row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
             window_->folderDropController()->beginDrag();
             ASSERT_EQ(window_->folderDropController()->draggedItems().size(), 1u);
         },
         [&] {
             QModelIndex comedy = panelFolder(QStringLiteral("Comedy"));
             ASSERT_TRUE(comedy.isValid());
             EXPECT_FALSE(
                 window_->folderDropController()->dropOnPanel(window_->outlineView()->visualRect(comedy).center()));
         },
         [&] {
             // The drop is taken back: the movie keeps its genres, and nothing is left to save.
             EXPECT_EQ(dropped->valueForKey("genresString").stringValue(), genresBefore);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        // The list rebuilt by the case before has settled, and shows its selection again.
        ASSERT_TRUE(uitest::listSettled(*window_));
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        const size_t alertsBefore = messages_.alerts().size();
        const int loggedBefore = saveErrorsLogged();
        for (int answer : c.answersBefore) messages_.answerAlert(answer);
        messages_.answerAlert(0);
        {
            testsupport::StoreWriteLock lock(store());
            ASSERT_NO_FATAL_FAILURE(c.change());
        }
        std::vector<CBAlert> alerts = messages_.alerts();
        ASSERT_EQ(alerts.size(), alertsBefore + c.answersBefore.size() + 1) << "one alert for the failed save";
        const CBAlert& told = alerts.back();
        EXPECT_EQ(told.message, CBFailureAlerts::kSaveFailedHeadline);
        EXPECT_NE(told.informativeText.find("database is locked"), std::string::npos) << told.informativeText;
        EXPECT_EQ(told.style, CBAlertStyle::Warning);
        EXPECT_GT(saveErrorsLogged(), loggedBefore) << "the debug log keeps its line";
        EXPECT_EQ(messages_.unansweredCount(), 0u);
        ASSERT_NO_FATAL_FAILURE(c.check());
        std::string name = std::string("save-failure-") + c.place;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
        uitest::saveScreenshot(window_.get(), name);
        // The next save, with the store free, stores what waited.
        ASSERT_TRUE(document_->saveDocument());
    }
    EXPECT_EQ(storedTitle(*edited), "Told Edit");
    EXPECT_EQ(storedTitle(*listed), "Told In List");
    EXPECT_EQ(storedTitle(*pending), "Told Pending");
    EXPECT_EQ(stored("MyRating", *rated), "8");
    EXPECT_EQ(stored("SeenIt", *seen), seenBefore ? "0" : "1");
    EXPECT_EQ(uitest::sqlite(store(), uitest::movieRows("count(*)")), "30\n");
}

// Database Totals only counts: its OK with nothing waiting to be saved writes nothing, so a store another program
// holds is not told as a failed save.
TEST_F(SaveFailuresToldTest, DatabaseTotalsWithNothingToSaveClosesWithoutASave) {
    ASSERT_TRUE(uitest::listSettled(*window_));
    ASSERT_FALSE(document_->managedObjectContext()->hasChanges());
    const size_t alertsBefore = messages_.alerts().size();
    const int loggedBefore = saveErrorsLogged();
    bool shown = false;
    {
        testsupport::StoreWriteLock lock(store());
        uitest::answerNextModal<QWidget>([&](QWidget* totals) {
            shown = true;
            totals->findChild<QPushButton*>()->click();
        });
        window_->actionNamed(QStringLiteral("Database Totals…"))->trigger();
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(document_->dbTotalsWindow(), nullptr);
    EXPECT_EQ(messages_.alerts().size(), alertsBefore) << messages_.alerts().back().informativeText;
    EXPECT_EQ(saveErrorsLogged(), loggedBefore);
}

}  // namespace
// Database Totals goes with the keyboard alone, the focus where the window puts it: Return is OK, Escape the close
// box.
TEST_F(SaveFailuresToldTest, DatabaseTotalsClosesWithReturnOrEscape) {
    ASSERT_TRUE(uitest::listSettled(*window_));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        uitest::answerNextModal<QWidget>([&](QWidget* totals) {
            // The keys reach the window once it is the active one, as they do a person's (a slow machine shows it
            // a while before it is).
            EXPECT_TRUE(uitest::pumpUntil([totals] { return totals->isActiveWindow(); }, std::chrono::seconds(10)));
            QWidget* target = totals->focusWidget() ? totals->focusWidget() : totals;
            const QPointer<QWidget> watched(totals);  // it may delete itself once closed
            QTest::keyClick(target, key);
            uitest::pumpUntil([&watched] { return !watched || !watched->isVisible(); }, std::chrono::seconds(5));
            if (watched && watched->isVisible()) {
                ADD_FAILURE() << "still open";
                totals->findChild<QPushButton*>()->click();
            }
        });
        window_->actionNamed(QStringLiteral("Database Totals…"))->trigger();
        EXPECT_EQ(document_->dbTotalsWindow(), nullptr);
    }
}

}  // namespace trovex::ui
