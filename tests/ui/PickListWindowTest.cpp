// The pick-list manager's window on the fixture collection: adding, filtering, the value panel, merging and the
// box-set order.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <memory>
#include <string>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBMovie.h"
#include "core/picklists/CBLookupItemListChild.h"
#include "core/picklists/CBPickLists.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/picklists/CBLookupItemListWindow.h"

namespace trovex::ui {
namespace {

using platform::Value;

class PickListWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::application();
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Lists.tqbx");
        ASSERT_TRUE(document_);
    }
    void TearDown() override {
        if (manager_) manager_->windowWillClose();
        manager_.reset();
        view_.reset();
        uitest::pumpFor(std::chrono::milliseconds(10));
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }

    // The manager on a kind, its window shown without the modal loop.
    CBLookupItemListChild& open(const std::string& kind) {
        view_ = std::make_shared<CBLookupItemListWindow>();
        manager_ = CBWindowController::modalWindowWithSubClass<CBLookupItemListChild>(view_);
        manager_->setRootDocument(document_.get());
        manager_->setLoadCategory(kind);
        view_->attach(*manager_);
        manager_->loadWindow();
        view_->window()->show();
        uitest::pumpFor(std::chrono::milliseconds(20));
        return *manager_;
    }
    QTableView* table() const { return view_->mainTableView(); }
    int rowOf(const std::string& name) const {
        for (int row = 0; row < table()->model()->rowCount(); ++row)
            if (table()->model()->index(row, 2).data().toString().toStdString() == name) return row;
        return -1;
    }
    void selectRows(const std::vector<std::string>& names) {
        table()->clearSelection();
        for (const std::string& name : names) {
            int row = rowOf(name);
            ASSERT_GE(row, 0) << name;
            table()->selectionModel()->select(table()->model()->index(row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    QPushButton* button(QWidget* in, const char* name) const { return in->findChild<QPushButton*>(QString(name)); }

    testsupport::TemporaryFolder folder_{"trovex-picklist-window"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<CBLookupItemListWindow> view_;
    std::shared_ptr<CBLookupItemListChild> manager_;
};

TEST_F(PickListWindowTest, AddFilterEditAndMergeGenres) {
    CBLookupItemListChild& manager = open("Genre");
    ASSERT_GT(table()->model()->rowCount(), 3);
    EXPECT_EQ(view_->window()->findChild<QLabel*>("titleTextField")->text(), QStringLiteral("List: Genre"));
    uitest::saveScreenshot(view_->window(), "pick-lists-genres");

    // Add: a new value in the panel.
    button(view_->window(), "addButton")->click();
    ASSERT_TRUE(view_->panel());
    EXPECT_EQ(view_->panel()->windowTitle(), QStringLiteral("Edit Genre"));
    QLineEdit* name = view_->panelField("DisplayName");
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("Zombie Musical"));
    emit name->editingFinished();
    uitest::saveScreenshot(view_->panel(), "pick-lists-add-panel");
    button(view_->panel(), "panelOKButton")->click();
    EXPECT_FALSE(manager.isPanelOpen());
    EXPECT_GE(rowOf("Zombie Musical"), 0);

    // The quick filter, applied a moment after typing.
    const int all = table()->model()->rowCount();
    view_->searchField()->setText(QStringLiteral("zOmB"));
    ASSERT_TRUE(uitest::pumpUntil([&] { return table()->model()->rowCount() == 1; }));
    uitest::saveScreenshot(view_->window(), "pick-lists-filtered");
    view_->searchField()->clear();
    ASSERT_TRUE(uitest::pumpUntil([&] { return table()->model()->rowCount() == all; }));

    // Edit in the panel, then cancel: nothing changes.
    selectRows({"Zombie Musical"});
    button(view_->window(), "editButton")->click();
    ASSERT_TRUE(view_->panel());
    view_->panelField("DisplayName")->setText(QStringLiteral("Changed"));
    emit view_->panelField("DisplayName")->editingFinished();
    button(view_->panel(), "panelCancelButton")->click();
    EXPECT_GE(rowOf("Zombie Musical"), 0);
    EXPECT_LT(rowOf("Changed"), 0);

    // Merge the new genre into a used one through the merge menu.
    std::string kept = table()->model()->index(0, 2).data().toString().toStdString();
    selectRows({"Zombie Musical", kept});
    auto* merge = view_->window()->findChild<QToolButton*>("mergeButton");
    ASSERT_TRUE(merge->isEnabled());
    QMenu* to = merge->menu()->findChild<QMenu*>("mergeToMenu");
    ASSERT_TRUE(to);
    QAction* into = nullptr;
    for (QAction* action : to->actions())
        if (action->text().toStdString() == kept) into = action;
    ASSERT_TRUE(into);
    messages_.answerAlert(0);
    into->trigger();
    EXPECT_LT(rowOf("Zombie Musical"), 0);
    EXPECT_GE(rowOf(kept), 0);
    uitest::saveScreenshot(view_->window(), "pick-lists-merged");
}

// A long genre name is shown whole in the list, and a renamed genre moves to the place its new name sorts to, in
// the list and in the store.
TEST_F(PickListWindowTest, ALongNameShowsWholeAndARenamedGenreTakesItsNewPlace) {
    open("Genre");
    ASSERT_GT(table()->model()->rowCount(), 2);
    button(view_->window(), "addButton")->click();
    ASSERT_TRUE(view_->panel());
    view_->panelField("DisplayName")->setText(QStringLiteral("Romantic Comedy of Manners"));
    emit view_->panelField("DisplayName")->editingFinished();
    button(view_->panel(), "panelOKButton")->click();
    const int romantic = rowOf("Romantic Comedy of Manners");
    ASSERT_GE(romantic, 0);
    const QModelIndex shown = table()->model()->index(romantic, 2);
    const int needed = table()->fontMetrics().horizontalAdvance(shown.data().toString());
    EXPECT_GE(table()->columnWidth(2), needed);
    uitest::saveScreenshot(view_->window(), "pick-lists-long-name");

    const std::string first = table()->model()->index(0, 2).data().toString().toStdString();
    selectRows({first});
    button(view_->window(), "editButton")->click();
    ASSERT_TRUE(view_->panel());
    view_->panelField("DisplayName")->setText(QStringLiteral("Zz Renamed"));
    emit view_->panelField("DisplayName")->editingFinished();
    button(view_->panel(), "panelOKButton")->click();
    EXPECT_LT(rowOf(first), 0);
    EXPECT_EQ(rowOf("Zz Renamed"), table()->model()->rowCount() - 1);
    uitest::saveScreenshot(view_->window(), "pick-lists-renamed");
}

TEST_F(PickListWindowTest, TheBoxSetPanelOpensOnItsMoviesAndReordersThem) {
    document_->setJumpToTabWithIndex(2);
    CBLookupItemListChild& manager = open("Box Set");
    manager.setJumpToTabWithIndex(2);
    selectRows({"Harbour Trilogy"});
    button(view_->window(), "editButton")->click();
    ASSERT_TRUE(view_->panel());
    ASSERT_TRUE(view_->boxsetTabs());
    EXPECT_EQ(view_->boxsetTabs()->currentIndex(), 2);
    QListWidget* movies = view_->boxsetMovieTable();
    ASSERT_EQ(movies->count(), 3);
    const QString last = movies->item(2)->text().section(QStringLiteral(".  "), 1);
    manager.moveBoxsetMovie(2, 0);
    EXPECT_EQ(movies->item(0)->text(), QStringLiteral("1.  ") + last);
    uitest::saveScreenshot(view_->panel(), "pick-lists-boxset-order");
    button(view_->panel(), "panelOKButton")->click();
    auto* set = dynamic_cast<CBBoxset*>(manager.arrangedObjects()[manager.selectionIndexes().front()]->item().get());
    ASSERT_TRUE(set);
    ASSERT_EQ(set->moviesByBoxsetRank().size(), 3u);
    EXPECT_EQ(QString::fromStdString(set->moviesByBoxsetRank().front()->title()),
              last.section(QStringLiteral("  ("), 0, 0));
}

}  // namespace
}  // namespace trovex::ui
