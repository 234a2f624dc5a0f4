// The collections manager on the fixture collection, opened from the main window's collections menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/PickListsWindowTest.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/picklists/CBFieldsAndCollectionsCommands.h"
#include "ui/picklists/CBManageCollections.h"

namespace trovex::ui {
namespace {

class ManageCollectionsWindowTest : public PickListsWindowTest {
protected:
    // Reads the menu at the moment of the call, so a call made after the manager closes sees what
    // the main window lists by then.
    QStringList collectionsMenuTitles() const {
        QStringList titles;
        for (QAction* a : window_->findChild<QToolButton*>(QStringLiteral("collectionsMenuButton"))->menu()->actions())
            titles << a->text();
        return titles;
    }
};

// Three modal dialogs nest here: the manager's answer queues one for the rename panel and later
// one for the remove panel, each just before the step that opens it. What they show is copied into
// locals and mostly checked after trigger() returns, when the manager has been answered.
TEST_F(ManageCollectionsWindowTest, AddsACollectionAndRemovesOneMovingItsMoviesThere) {
    std::vector<QString> rows;
    // Column 3 holds the title with its movie count, as in "Shelf (0)". The shared rows are
    // cleared first, so each reading replaces the last and has to be copied out to be kept.
    auto tableRows = [&rows](CBCollectionsTableView* table) {
        rows.clear();
        for (int row = 0; row < table->rowCount(); ++row) rows.push_back(table->item(row, 3)->text());
    };
    std::vector<QString> atOpening, afterAdd, afterRemove;
    QString question;
    uitest::answerNextModal<QWidget>([&](QWidget* manager) {
        auto* table = manager->findChild<CBCollectionsTableView*>(QStringLiteral("collectionsTable"));
        ASSERT_TRUE(table);
        tableRows(table);
        atOpening = rows;
        // Add: the rename panel opens on "New Collection"; an empty title cannot be stored.
        uitest::answerNextModal<QDialog>([](QDialog* rename) {
            auto* title = rename->findChild<QLineEdit*>(QStringLiteral("collectionTitle"));
            auto* ok = rename->findChild<QPushButton*>(QStringLiteral("renamePanelOkButton"));
            EXPECT_EQ(title->text(), QStringLiteral("New Collection"));
            title->clear();
            EXPECT_FALSE(ok->isEnabled());
            title->setText(QStringLiteral("Shelf"));
            uitest::saveScreenshot(rename, "collections-rename-panel");
            ok->click();
        });
        // The click returns once the rename panel has been answered, so the reading that follows
        // already includes the new collection.
        manager->findChild<QPushButton*>(QStringLiteral("addCollection"))->click();
        tableRows(table);
        afterAdd = rows;
        // Delete on the first collection asks what to do with its movies; they move to the new one.
        uitest::answerNextModal<QDialog>([&question](QDialog* remove) {
            question = remove->findChild<QLabel*>(QStringLiteral("renamePanelQuestionLabel"))->text();
            auto* combo = remove->findChild<QComboBox*>(QStringLiteral("moveToCollectionsComboBox"));
            // At first no target is chosen and removing the movies is the preset choice; picking a
            // target must switch the radio button to moving them.
            EXPECT_EQ(combo->currentIndex(), -1);
            EXPECT_TRUE(remove->findChild<QRadioButton*>(QStringLiteral("removeDoWhatRemoveAll"))->isChecked());
            combo->setCurrentIndex(1);
            // Setting the index from code does not emit activated, which Qt keeps for a user's
            // choice, so the signal is sent by hand to let the panel react.
            emit combo->activated(1);
            EXPECT_TRUE(remove->findChild<QRadioButton*>(QStringLiteral("removeDoWhatMoveTo"))->isChecked());
            uitest::saveScreenshot(remove, "collections-remove-panel");
            remove->findChild<QPushButton*>(QStringLiteral("removePanelOK"))->click();
        });
        table->selectRow(0);
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        // sendEvent delivers the key at once and does not take ownership, so the event can live on
        // the stack. It returns after the remove panel is answered, and the table can then be
        // read.
        QApplication::sendEvent(table, &del);
        tableRows(table);
        afterRemove = rows;
        uitest::saveScreenshot(manager, "collections-manager");
        manager->findChild<QPushButton*>(QStringLiteral("OKWindow"))->click();
    });
    QMenu* menu = window_->findChild<QToolButton*>(QStringLiteral("collectionsMenuButton"))->menu();
    QAction* manage = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Manage Collections")) manage = a;
    // Without the action nothing would open and the queued answer would never run, so the test
    // stops here.
    ASSERT_TRUE(manage);
    EXPECT_TRUE(manage->isEnabled());
    manage->trigger();

    // The window opens listing the collection that holds every movie.
    ASSERT_EQ(atOpening.size(), 1u);
    // Only the count is pinned, leaving the fixture collection's title free.
    EXPECT_TRUE(atOpening[0].endsWith(QStringLiteral(" (31)"))) << atOpening[0].toStdString();
    ASSERT_EQ(afterAdd.size(), 2u);
    EXPECT_EQ(afterAdd[1], QStringLiteral("Shelf (0)"));
    EXPECT_EQ(question, QStringLiteral("What would you like to do with the movies from this collection?"));
    // One row is left and its count went from 0 to 31: the first collection is gone and all its
    // movies were moved, none deleted. This also shows that index 1 in the combo box stood for
    // Shelf.
    EXPECT_EQ(afterRemove, (std::vector<QString>{QStringLiteral("Shelf (31)")}));
    // The main window follows: its collections menu lists the remaining collection.
    EXPECT_TRUE(collectionsMenuTitles().contains(QStringLiteral("Shelf")));
    // Adding, moving and removing must leave nothing pending in the document's context once the
    // manager is confirmed with OK.
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

}  // namespace
}  // namespace trovex::ui
