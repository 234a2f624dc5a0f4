// The field defaults and field captions windows, opened from the main window's Edit menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/PickListsWindowTest.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/picklists/CBFieldsAndCollectionsCommands.h"

namespace trovex::ui {
namespace {

using FieldDefaultsAndNamesWindowTest = PickListsWindowTest;

TEST_F(FieldDefaultsAndNamesWindowTest, TheCollectionStatusIsStoredWhenTheWindowCloses) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setObject(platform::Value(1), "kFieldDefaultCollectionStatus");
    QString shown;
    uitest::answerNextModal<QWidget>([&](QWidget* window) {
        auto* popup = window->findChild<QComboBox*>(QStringLiteral("collectionStatusPopup"));
        shown = popup->currentText();
        popup->setCurrentIndex(0);
        // A pick-list default is stored as it changes.
        window->findChild<QComboBox*>(QStringLiteral("kFieldDefaultGenre"))->setCurrentText(QStringLiteral("Drama"));
        uitest::saveScreenshot(window, "field-defaults");
        window->close();
    });
    QAction* command = window_->actionNamed(QStringLiteral("Field Defaults…"));
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->isEnabled());
    command->trigger();
    EXPECT_EQ(shown, QStringLiteral("On Wish List"));
    EXPECT_EQ(defaults.integerForKey("kFieldDefaultCollectionStatus"), 2);
    EXPECT_EQ(defaults.objectForKey("kFieldDefaultGenre").stringValue(), "Drama");
}

TEST_F(FieldDefaultsAndNamesWindowTest, EditedCaptionsAreStoredOnOKAndSortedByAHeaderClick) {
    // A row of the list is selected; the captions of its columns are the built-in ones.
    auto headers = [this] {
        QStringList shown;
        QAbstractItemModel* list = window_->listTableView()->model();
        for (int column = 0; column < list->columnCount(); ++column)
            shown << list->headerData(column, Qt::Horizontal).toString();
        return shown;
    };
    ASSERT_TRUE(headers().contains(QStringLiteral("Title")));
    ASSERT_TRUE(uitest::pumpUntil([this] { return window_->listTableView()->model()->rowCount() > 1; }));
    const QModelIndex second = window_->listTableView()->model()->index(1, 0);
    window_->listTableView()->selectionModel()->setCurrentIndex(
        second, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QString selected = second.data().toString();
    std::string fieldID;
    QString firstDescending;
    uitest::answerNextModal<QWidget>([&](QWidget* window) {
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("fieldNamesTable"));
        table->horizontalHeader()->sectionClicked(0);
        table->horizontalHeader()->sectionClicked(0);
        firstDescending = table->item(0, 0)->text();
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == QStringLiteral("Title")) {
                table->item(row, 0)->setText(QStringLiteral("Film"));
                break;
            }
        uitest::saveScreenshot(window, "field-names");
        window->findChild<QPushButton*>(QStringLiteral("commitWindow"))->click();
    });
    window_->actionNamed(QStringLiteral("Field Names…"))->trigger();
    EXPECT_FALSE(firstDescending.isEmpty());
    EXPECT_NE(firstDescending, QStringLiteral("Actors"));
    auto record = delegate_.registries().fieldNameMetadataForFieldName("Film");
    EXPECT_TRUE(record.columnKey) << "the caption was not stored";
    EXPECT_EQ(delegate_.registries().fieldNameMetadataForFieldName("Title").fieldID, "");
    // The list's header shows the new caption at once, and the row stays selected.
    EXPECT_TRUE(headers().contains(QStringLiteral("Film"))) << headers().join(", ").toStdString();
    EXPECT_FALSE(headers().contains(QStringLiteral("Title"))) << headers().join(", ").toStdString();
    const QModelIndexList rows = window_->listTableView()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().data().toString(), selected);
}

}  // namespace
}  // namespace trovex::ui
