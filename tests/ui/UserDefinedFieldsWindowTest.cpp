// The user-defined field designer, opened from the main window's Edit menu on the fixture collection.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/CommaLocale.h"
#include "support/LocaleScope.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/PickListsWindowTest.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/picklists/CBFieldsAndCollectionsCommands.h"

namespace trovex::ui {
namespace {

// Works the field designer the way a person would and checks what OK or Cancel leaves behind. A
// test arms a handler for the designer, triggers the Manage User Defined Fields… action, and edits
// the table inside the handler: column 0 is the name, column 1 the type and column 2 the default.
// After the action returns, the delegate's field list, the store file or the context's pending
// changes show the outcome. Alerts go through messages_, whose answers have to be queued before
// the step that raises them. The two plain TESTs run decimal tests of this fixture again under
// other locales.
class UserDefinedFieldsWindowTest : public PickListsWindowTest {
protected:
    // Keeps the alerts shown, so that a test can check both their text and their number.
    testsupport::ScriptedMessageService messages_;
};

TEST_F(UserDefinedFieldsWindowTest, AFieldAddedInTheDesignerIsStoredOnOK) {
    int previewControls = 0, stored = 0;
    QString previewTitle;
    uitest::answerNextModal<QWidget>([&](QWidget* designer) {
        auto* table = designer->findChild<QTableWidget*>(QStringLiteral("fieldDefinitions"));
        // The fixture's own fields come first.
        stored = table->rowCount();
        QWidget* preview = designer->findChild<QWidget*>(QStringLiteral("previewView"));
        // Counts direct children only: a combo box or scroll view has widgets of its own inside,
        // which would inflate the number.
        auto previewChildren = [preview] {
            return static_cast<int>(preview->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
        };
        // Starts from the negative count, so adding the later count leaves the difference. With 4
        // children before and 13 after, -4 + 13 gives the 9 expected below.
        previewControls = -previewChildren();
        // The digit in the button's name is the field type: type 1 is looked up for "Mood" below
        // and type 4 for "Seen twice".
        designer->findChild<QToolButton*>(QStringLiteral("addField1"))->click();
        designer->findChild<QToolButton*>(QStringLiteral("addField4"))->click();
        designer->findChild<QToolButton*>(QStringLiteral("addField6"))->click();
        EXPECT_EQ(table->rowCount(), stored + 3);
        // New rows go to the end, so the three fields sit at rows stored, stored + 1 and stored +
        // 2. The third keeps its given name and is covered by the counts alone.
        table->item(stored, 0)->setText(QStringLiteral("Mood"));
        table->item(stored + 1, 0)->setText(QStringLiteral("Seen twice"));
        // For a checkbox field the default is the check state of its cell, and it starts
        // unchecked.
        EXPECT_EQ(table->item(stored + 1, 2)->checkState(), Qt::Unchecked);
        auto* type = qobject_cast<QComboBox*>(table->cellWidget(stored, 1));
        // A cell without a combo box gives an empty string here, so the test fails with a message
        // instead of dereferencing null.
        EXPECT_EQ(type ? type->currentText() : QString(), QStringLiteral("Pick List"));
        previewControls += previewChildren();
        previewTitle = designer->findChild<QLabel*>(QStringLiteral("previewTitle"))->text();
        uitest::saveScreenshot(designer, "user-defined-fields-designer");
        // Clicked inside the handler, because the action below returns once the designer is
        // closed.
        designer->findChild<QPushButton*>(QStringLiteral("OKClicked"))->click();
    });
    window_->actionNamed(QStringLiteral("Manage User Defined Fields…"))->trigger();

    // Pick List: caption, combo box, button; Checkbox: its switch; Checkbox List: caption, scroll view, entry
    // field and two buttons.
    EXPECT_EQ(previewControls, 3 + 1 + 5);
    EXPECT_EQ(previewTitle, QStringLiteral("Preview of \"User Defined\" tab"));
    // Adding and naming fields is no reason to ask anything.
    EXPECT_TRUE(messages_.requests().empty());
    auto mood = delegate_.findUserDefinedFieldByFieldName("Mood", 1, std::string("1"));
    ASSERT_TRUE(mood);
    // The index counts from zero, so the first new field's index equals the number of fields that
    // were there before.
    EXPECT_EQ(mood->fieldIndex(), stored);
    EXPECT_TRUE(delegate_.findUserDefinedFieldByFieldName("Seen twice", 4, std::string("1")));
    EXPECT_EQ(delegate_.userDefinedFields().count(), static_cast<size_t>(stored) + 3);
    // OK must also save: nothing may be left pending in the context.
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

// A decimal field's default typed in the designer as the person writes numbers ("1,5" in Germany) is stored and
// given to every movie added afterwards; a default that is no number is refused with the field named, and the cell
// shows the default it keeps.
TEST_F(UserDefinedFieldsWindowTest, ADecimalDefaultTypedWithADecimalCommaIsGivenToNewMovies) {
    // Stays in force until the end of the test, so the designer, the store check and the new movie
    // all run under the German locale.
    const testsupport::LocaleScope locale("de_DE");
    // Dismisses the alert that refuses "1,5 kg"; it is queued ahead because the alert comes up
    // while the cell is being set.
    messages_.answerAlert(0);
    QString refusedShows, acceptedShows;
    uitest::answerNextModal<QWidget>([&](QWidget* designer) {
        auto* table = designer->findChild<QTableWidget*>(QStringLiteral("fieldDefinitions"));
        const int row = table->rowCount();
        designer->findChild<QToolButton*>(QStringLiteral("addField3"))->click();
        ASSERT_EQ(table->rowCount(), row + 1);
        table->item(row, 0)->setText(QStringLiteral("Weight"));
        table->item(row, 2)->setText(QStringLiteral("1,5"));
        // Read back right after setting: the cell's change is handled during setText, so the text
        // is already the accepted or the restored one.
        acceptedShows = table->item(row, 2)->text();
        table->item(row, 2)->setText(QStringLiteral("1,5 kg"));
        refusedShows = table->item(row, 2)->text();
        designer->findChild<QPushButton*>(QStringLiteral("OKClicked"))->click();
    });
    window_->actionNamed(QStringLiteral("Manage User Defined Fields…"))->trigger();
    EXPECT_EQ(acceptedShows, QStringLiteral("1,5"));
    EXPECT_EQ(refusedShows, QStringLiteral("1,5"));
    // Exactly one alert: "1,5" went through without a message, and just the text with the unit was
    // refused.
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts().front().informativeText, "Weight: \"1,5 kg\" is not a number.");

    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    // The store holds "1.5" with a point whatever the locale, so a collection can be read under
    // another one.
    EXPECT_EQ(testsupport::sqliteRows(store, "SELECT DefaultValue FROM UserDefinedField WHERE FieldName = 'Weight'"),
              (std::vector<std::string>{"1.5"}));
    // What Add Manually makes.
    std::shared_ptr<CBCollectible> added = document_->addCollectible();
    ASSERT_TRUE(added);
    auto weight = delegate_.findUserDefinedFieldByFieldName("Weight", 3, std::string("1"));
    ASSERT_TRUE(weight);
    // The new movie has been given no value by hand, so a value found here can only come from the
    // field's default.
    CBUserDefinedValue* value = added->getUserDefinedValueForField(*weight);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->stringValue(), "1.5");
}

// The pattern matches both decimal tests of the fixture, the typed and the shown one; the latter
// skips itself when underLocale() is empty.
TEST(UserDefinedFieldsWindowCommaLocale, ADecimalDefaultIsReadTheSameUnderACommaLocale) {
    testsupport::runUnderCommaLocale("UserDefinedFieldsWindowTest.ADecimalDefault*");
}

// A decimal default shows in the designer in the locale's form ("1.500" in Germany, "1 500" in France, "١٬٥٠٠" in
// Egypt); typed back unchanged it is stored as the same value, never a thousandth of it. Runs under each locale's C
// library, ICU and Qt (below).
TEST_F(UserDefinedFieldsWindowTest, ADecimalDefaultShownIsReadBackAsTheSameValue) {
    // In an ordinary run there is no locale to test, so the test counts as skipped rather than
    // passed.
    if (testsupport::underLocale().empty()) GTEST_SKIP() << "runs under each locale: UserDefinedFieldsWindowLocales";
    const std::string store = *document_->fileURL() + "/" + document_->storeFileName();
    // 1234.5 has both a group and a fraction, 1500 a group alone. The second is the risky one:
    // shown as "1.500" in Germany, it would become 1.5 if the point were read as a decimal point.
    for (const auto& [plain, stored] : {std::pair{"1234.5", "1234.5"}, std::pair{"1500", "1500"}}) {
        SCOPED_TRACE(plain);
        // The number is part of the field's name, so the query of the second round cannot pick up
        // the first round's row.
        const QString name = QStringLiteral("Weight ") + QString::fromLatin1(plain);
        QString shown, shownAgain;
        uitest::answerNextModal<QWidget>([&](QWidget* designer) {
            auto* table = designer->findChild<QTableWidget*>(QStringLiteral("fieldDefinitions"));
            const int row = table->rowCount();
            designer->findChild<QToolButton*>(QStringLiteral("addField3"))->click();
            ASSERT_EQ(table->rowCount(), row + 1);
            table->item(row, 0)->setText(name);
            table->item(row, 2)->setText(QString::fromLatin1(plain));
            shown = table->item(row, 2)->text();
            table->item(row, 2)->setText(shown);
            shownAgain = table->item(row, 2)->text();
            designer->findChild<QPushButton*>(QStringLiteral("OKClicked"))->click();
        });
        window_->actionNamed(QStringLiteral("Manage User Defined Fields…"))->trigger();
        EXPECT_TRUE(messages_.alerts().empty());
        // The expected text comes from the formatter under the current locale, so no form has to
        // be spelled out for each locale.
        EXPECT_EQ(shown.toStdString(), CBValueTransformers::decimalText(platform::doubleFromText(plain)));
        EXPECT_EQ(shownAgain, shown);
        const std::vector<std::string> rows = testsupport::sqliteRows(
            store, "SELECT DefaultValue FROM UserDefinedField WHERE FieldName = '" + name.toStdString() + "'");
        EXPECT_EQ(rows, (std::vector<std::string>{stored}));
        // Writes a table line just when the variable names a file, for example
        // de_DE|designer|1500|1.500|1500. Appending lets the runs under several locales share one
        // file, and "-" marks a field that was not stored.
        if (const char* path = std::getenv("TROVEX_NUMBERS_TABLE"))
            std::ofstream(path, std::ios::app)
                << testsupport::underLocale() << "|designer|" << plain << "|" << shown.toStdString() << "|"
                << (rows.empty() ? "-" : rows.front()) << "\n";
    }
}

TEST(UserDefinedFieldsWindowLocales, ADecimalDefaultShownIsReadBackUnderEachLocale) {
    // The locales differ in their group and decimal signs, and one of them in its digits as well.
    for (const char* locale : {"de_DE", "fr_FR", "de_CH", "en_IN", "tr_TR", "ja_JP", "sv_SE", "ar_EG"}) {
        SCOPED_TRACE(locale);
        testsupport::runUnderLocale(locale, "UserDefinedFieldsWindowTest.ADecimalDefaultShown*");
        // A skip inside the helper leaves only the helper, so the loop has to look for it and stop
        // there.
        if (::testing::Test::IsSkipped()) return;
    }
}

// A name cell emptied (or left blank) in the designer becomes "New Field": OK stores no field without a name.
TEST_F(UserDefinedFieldsWindowTest, AnEmptiedFieldNameBecomesNewField) {
    std::vector<QString> shown;
    uitest::answerNextModal<QWidget>([&](QWidget* designer) {
        auto* table = designer->findChild<QTableWidget*>(QStringLiteral("fieldDefinitions"));
        // Returns the first row with that name, or -1. Rows are looked up by name instead of by a
        // fixed number, so the test does not rely on where a new row is placed.
        auto rowNamed = [table](const QString& name) {
            for (int row = 0; row < table->rowCount(); ++row)
                if (table->item(row, 0)->text() == name) return row;
            return -1;
        };
        for (const char* name : {"Mood", "Pages"}) {
            designer->findChild<QToolButton*>(QStringLiteral("addField0"))->click();
            // Renamed before the next field is added, so one unnamed row exists at a time and the
            // search for "New Field" finds the right one.
            table->item(rowNamed(QStringLiteral("New Field")), 0)->setText(QString::fromLatin1(name));
        }
        // Covers both an empty name and one of three blanks. "Pages" is still found in the second
        // pass, although the first has already turned "Mood" into "New Field".
        for (const auto& [name, emptied] : {std::pair{"Mood", ""}, std::pair{"Pages", "   "}}) {
            const int row = rowNamed(QString::fromLatin1(name));
            // Without a match the row is -1, for which the table has no item to set.
            ASSERT_GE(row, 0) << name;
            table->item(row, 0)->setText(QString::fromLatin1(emptied));
            shown.push_back(table->item(row, 0)->text());
        }
        designer->findChild<QPushButton*>(QStringLiteral("OKClicked"))->click();
    });
    window_->actionNamed(QStringLiteral("Manage User Defined Fields…"))->trigger();
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("New Field"), QStringLiteral("New Field")}));
    size_t named = 0;
    for (const auto& field : delegate_.userDefinedFields().fields()) {
        EXPECT_FALSE(field->fieldName().empty());
        named += field->fieldName() == "New Field" ? 1 : 0;
    }
    // Both fields end up with the same name and both are stored: the replacement name is not made
    // unique.
    EXPECT_EQ(named, 2u);
}

// A row dragged above the first is dropped there: the design's order follows, and OK stores it.
TEST_F(UserDefinedFieldsWindowTest, ARowDraggedToTheTopIsStoredFirst) {
    // With a single field the last row would already be the first, and the drag would prove
    // nothing.
    ASSERT_GE(delegate_.userDefinedFields().count(), 2u);
    QString moved;
    uitest::answerNextModal<QWidget>([&](QWidget* designer) {
        auto* table = designer->findChild<QTableWidget*>(QStringLiteral("fieldDefinitions"));
        const int last = table->rowCount() - 1;
        moved = table->item(last, 0)->text();
        table->selectRow(last);
        // The drop lands in the upper half of the first row: before it.
        QMimeData* rows = table->model()->mimeData({table->model()->index(last, 0)});
        const QRect first = table->visualRect(table->model()->index(0, 0));
        // 2 pixels below the top edge is well inside the upper half of the row, which means before
        // it rather than onto or after it.
        const QPoint at = first.topLeft() + QPoint(4, 2);
        QDragEnterEvent enter(at, Qt::MoveAction, rows, Qt::LeftButton, Qt::NoModifier);
        // The enter event goes first, as in a real drag, and to the viewport, because that is
        // where a scrolling view receives its drag events. sendEvent returns after the event has
        // been handled, so acceptance can be checked at once.
        QCoreApplication::sendEvent(table->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::MoveAction, rows, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &drop);
        delete rows;
        EXPECT_EQ(table->item(0, 0)->text(), moved);
        EXPECT_EQ(table->rowCount(), last + 1);  // moved, not copied
        // The selection follows the moved row. value(0) gives an invalid index with row -1 if
        // nothing is selected, so that case fails the check without a crash.
        EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), 0);
        designer->findChild<QPushButton*>(QStringLiteral("OKClicked"))->click();
    });
    window_->actionNamed(QStringLiteral("Manage User Defined Fields…"))->trigger();
    auto field = delegate_.userDefinedFields().fields();
    // Looks for index 0 instead of taking the first element, so the order of the list itself is
    // not assumed.
    auto first = std::find_if(field.begin(), field.end(), [](const auto& f) { return f->fieldIndex() == 0; });
    ASSERT_NE(first, field.end());
    EXPECT_EQ(QString::fromStdString((*first)->fieldName()), moved);
    // The new order is saved along with OK, not just changed in memory.
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

TEST_F(UserDefinedFieldsWindowTest, CancellingWithChangesAsksFirst) {
    const size_t before = delegate_.userDefinedFields().count();
    uitest::answerNextModal<QWidget>([&](QWidget* designer) {
        // One added field is enough for the designer to have something to discard.
        designer->findChild<QToolButton*>(QStringLiteral("addField0"))->click();
        messages_.answerAlert(0);  // "No": stays open
        // The first attempt uses the Cancel button. The answer No must leave the designer open
        // with its changes.
        designer->findChild<QPushButton*>(QStringLiteral("cancelWindow"))->click();
        EXPECT_TRUE(designer->isVisible());
        messages_.answerAlert(1);  // "Yes": cancelled, nothing stored
        // The second attempt closes the window directly, which has to ask the same question as the
        // button.
        designer->close();
    });
    window_->actionNamed(QStringLiteral("Manage User Defined Fields…"))->trigger();
    // One question for each attempt to leave: the button and the close.
    ASSERT_EQ(messages_.alerts().size(), 2u);
    EXPECT_EQ(messages_.alerts()[0].message, "Discard field changes?");
    EXPECT_EQ(delegate_.userDefinedFields().count(), before);
}

}  // namespace
}  // namespace trovex::ui
