// An edit with OK, a removal and Add Manually on the fixture collection, as a person does them in the main window:
// the list updates the changed rows in place, and shows the same rows in the same order, with the same selection,
// alphabet-bar letters and status line, over the same store, as when it is built again after each of them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBListChanges.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBEditingWindows.h"

namespace trovex::ui {
namespace {

// What the window shows after a step, and what the store holds (without its times).
struct Shown {
    QStringList rows;
    QStringList selected;
    QStringList letters;
    QString status;
    std::string store;

    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << "rows: " << shown.rows.join(", ").toStdString()
               << "\nselected: " << shown.selected.join(", ").toStdString()
               << "\nletters: " << shown.letters.join(" ").toStdString() << "\nstatus: " << shown.status.toStdString()
               << "\nstore:\n"
               << shown.store;
}

class MainListInPlaceTest : public ::testing::Test {
protected:
    void TearDown() override { close(); }

    void open(const std::string& fileName) {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, fileName);
        ASSERT_TRUE(document_);
        CBEditingWindows::install([this] { return document_.get(); });
        window_ = uitest::showMainWindow(delegate_, document_);
    }
    void close() {
        if (!window_) return;
        CBEditingWindows::uninstall();
        uitest::closeMainWindow(window_, document_, app_);
    }
    // The list is back and the selection made a moment after a reload has come.
    void settled() { ASSERT_TRUE(uitest::listSettled(*window_)); }

    int rowTitled(const QString& title) const {
        CBItemListModel* model = window_->listModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == title) return row;
        ADD_FAILURE() << "no row " << title.toStdString();
        return 0;
    }
    void select(const QString& title) {
        window_->listTableView()->selectionModel()->setCurrentIndex(
            window_->listModel()->index(rowTitled(title), 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        uitest::pumpFor(std::chrono::milliseconds(20));
    }
    CBEditItemWindow* editWindow() const {
        auto* edit = dynamic_cast<CBEditItemWithOutlets*>(document_->editController().get());
        auto* window = edit ? dynamic_cast<CBEditItemWindow*>(&edit->view()) : nullptr;
        return window && window->window()->isVisible() ? window : nullptr;
    }
    // Types the title into the edit window that is coming up and presses OK.
    void typeTitleAndOK(const QString& title) {
        CBEditItemWindow* edit = nullptr;
        ASSERT_TRUE(uitest::pumpUntil([&] { return (edit = editWindow()) != nullptr; }));
        auto* field = dynamic_cast<QLineEdit*>(edit->widget("titleField"));
        ASSERT_TRUE(field);
        field->selectAll();
        QTest::keyClicks(field, title);
        auto* ok = edit->window()->findChild<QPushButton*>(QStringLiteral("okButton"), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        settled();
    }

    Shown shown() const {
        Shown out;
        CBItemListModel* model = window_->listModel();
        for (int row = 0; row < model->rowCount(); ++row) out.rows << model->index(row, 0).data().toString();
        for (const QModelIndex& row : window_->listTableView()->selectionModel()->selectedRows())
            out.selected << row.data().toString();
        for (QToolButton* button : window_->alphabetBar()->findChildren<QToolButton*>())
            if (button->isEnabled()) out.letters << button->text();
        out.letters.sort();
        if (auto* status = window_->findChild<QLabel*>(QStringLiteral("bottomTextField"))) out.status = status->text();
        const std::string store = *document_->documentStoreURLFromPath(document_->fileURL());
        out.store = uitest::sqlite(store,
                                   "SELECT _pk, _entity, CASE WHEN Title IN ('InPlace', 'Rebuilt') THEN "
                                   "'(the collection, named as its file)' ELSE Title END FROM Item ORDER BY _pk") +
                    uitest::sqlite(store, "SELECT _pk, UniqueID FROM ItemDelegate ORDER BY _pk") +
                    uitest::sqlite(store, "SELECT source, destination FROM _link_Genre_Movies ORDER BY rowid");
        return out;
    }

    // The steps, each followed by what the window shows then; inPlace: as the window does it, else with the list
    // built again after each change. Answers how many changes the list took in place.
    // byYear: the list sorted by a sort preset of the release year alone, newest first, chosen from the View menu,
    // instead of by the title's header.
    int run(bool inPlace, std::vector<Shown>& steps, bool byYear = false) {
        open(inPlace ? "InPlace.tqbx" : "Rebuilt.tqbx");
        int tookInPlace = 0;
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        if (!inPlace) {
            seams.reloadOutlineViewForChanges = nullptr;
        } else {
            seams.reloadOutlineViewForChanges = [window = seams.reloadOutlineViewForChanges,
                                                 &tookInPlace](const CBListChanges& changes) {
                const bool took = window && window(changes);
                tookInPlace += took ? 1 : 0;
                return took;
            };
        }
        if (byYear) {
            uitest::chooseTheYearAloneToSortBy(*window_, true);
        } else {
            // The title header clicked twice: descending.
            QHeaderView* header = window_->listTableView()->header();
            const QPoint title(header->sectionViewportPosition(0) + 8, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
        }
        settled();
        steps.push_back(shown());

        // A movie retitled to a letter no other has, moving it to the top.
        select(QStringLiteral("Dark River"));
        QTest::keyClick(window_->listTableView(), Qt::Key_Return);
        typeTitleAndOK(QStringLiteral("Zebra Crossing"));
        steps.push_back(shown());

        // The only movie of its letter removed: the letter goes, its neighbour is selected.
        messages_.answerAlert(1);
        select(QStringLiteral("Zebra Crossing"));
        window_->actionNamed(QStringLiteral("Remove…"))->trigger();
        settled();
        steps.push_back(shown());

        // A movie of genres removed, the genres' lists not read for it.
        messages_.answerAlert(1);
        select(QStringLiteral("Blue Summer"));
        window_->actionNamed(QStringLiteral("Remove…"))->trigger();
        settled();
        steps.push_back(shown());

        // Added by hand: in its place by title, selected.
        window_->actionNamed(QStringLiteral("Add Manually…"))->trigger();
        typeTitleAndOK(QStringLiteral("Quay of Winds"));
        steps.push_back(shown());

        // An edit that leaves the title where it was.
        select(QStringLiteral("Echoes"));
        QTest::keyClick(window_->listTableView(), Qt::Key_Return);
        typeTitleAndOK(QStringLiteral("Echoes"));
        steps.push_back(shown());
        close();
        return tookInPlace;
    }

    testsupport::TemporaryFolder folder_{"trovex-list-in-place"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
    testsupport::ScriptedMessageService messages_;
};

TEST_F(MainListInPlaceTest, EditRemoveAndAddShowWhatARebuiltListShows) {
    std::vector<Shown> rebuilt, inPlace;
    EXPECT_EQ(run(false, rebuilt), 0);
    EXPECT_EQ(run(true, inPlace), 5);
    ASSERT_EQ(inPlace.size(), rebuilt.size());
    const char* names[] = {"sorted", "retitled",       "its letter's only movie removed", "a movie of genres removed",
                           "added",  "edited in place"};
    for (size_t i = 0; i < inPlace.size(); ++i) EXPECT_EQ(inPlace[i], rebuilt[i]) << names[i];
    // The steps did what they say.
    EXPECT_EQ(inPlace[1].rows.front(), QStringLiteral("Zebra Crossing"));
    EXPECT_EQ(inPlace[1].selected, QStringList{QStringLiteral("Zebra Crossing")});
    EXPECT_TRUE(inPlace[1].letters.contains(QStringLiteral("Z")));
    EXPECT_FALSE(inPlace[2].letters.contains(QStringLiteral("Z")));
    EXPECT_FALSE(inPlace[3].rows.contains(QStringLiteral("Blue Summer")));
    EXPECT_EQ(inPlace[4].selected, QStringList{QStringLiteral("Quay of Winds")});
    EXPECT_EQ(inPlace[4].rows.size(), inPlace[3].rows.size() + 1);
}

// The same with the list sorted by a preset of the year alone, where the title orders the movies of one year: each
// change is placed where a list built again puts it.
TEST_F(MainListInPlaceTest, EditRemoveAndAddUnderAYearOnlyPresetShowWhatARebuiltListShows) {
    std::vector<Shown> rebuilt, inPlace;
    EXPECT_EQ(run(false, rebuilt, true), 0);
    EXPECT_EQ(run(true, inPlace, true), 5);
    ASSERT_EQ(inPlace.size(), rebuilt.size());
    const char* names[] = {"sorted", "retitled",       "its letter's only movie removed", "a movie of genres removed",
                           "added",  "edited in place"};
    for (size_t i = 0; i < inPlace.size(); ++i) EXPECT_EQ(inPlace[i], rebuilt[i]) << names[i];
    // Sorted by the year: not by the title alone.
    QStringList byTitle = inPlace[0].rows;
    byTitle.sort(Qt::CaseInsensitive);
    EXPECT_NE(inPlace[0].rows, byTitle);
}

}  // namespace
}  // namespace trovex::ui
