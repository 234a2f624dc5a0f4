// Every place a number is typed reads the same text as the same value, or refuses it with its field named: the price
// and value boxes, the user-defined decimal and whole-number boxes and the IMDb rating of Add Manually, the field
// designer's decimal and whole-number defaults, and Edit in List's price, value, rating, decimal and whole-number
// cells. Each text goes through the real widgets under the C library, ICU and Qt of each locale, and what was kept
// is read back from the store with sqlite3.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EditWindowFixture.h"
#include "InputMethodTyping.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "platform/NumberText.h"
#include "support/CommaLocale.h"
#include "support/StoreQuery.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/browse/CBListEditController.h"
#include "ui/picklists/CBFieldsAndCollectionsCommands.h"

namespace trovex::ui {
namespace {

constexpr const char* kEntryTableLocales[] = {"de_DE", "fr_FR", "de_CH", "en_IN", "tr_TR", "ja_JP", "sv_SE", "ar_EG"};

// What one entry made of one text: the value kept, or the refusal it showed.
struct EntryOutcome {
    std::optional<double> value;
    std::string refusal;
};

// The entries that hold an amount keep it in whole cents.
bool isAmountEntry(const std::string& entry) { return entry.find("price") != std::string::npos; }

class NumberEntriesTableTest : public EditWindowTest {
protected:
    void SetUp() override {
        if (testsupport::underLocale().empty()) GTEST_SKIP() << "runs under each locale: NumberEntriesTableLocales";
        // The designer's command, before the main window makes its menus.
        CBFieldsAndCollectionsCommands::install();
        EditWindowTest::SetUp();
        ASSERT_EQ(QLocale().name().toStdString(), testsupport::underLocale());
        platform::ManagedObjectContext& context = *document_->managedObjectContext();
        auto& fields = delegate_.userDefinedFields();
        auto key = CBUserDefinedField::generateMetaKey(context);
        ASSERT_TRUE(key);
        decimal_ = fields.addUserDefinedField(*key, "Weight", 3, "1", fields.count(), context);
        key = CBUserDefinedField::generateMetaKey(context);
        ASSERT_TRUE(key);
        whole_ = fields.addUserDefinedField(*key, "Discs", 2, "1", fields.count(), context);
        ASSERT_TRUE(decimal_ && whole_ && document_->saveDocument());
        messages_.acceptAlertsByDefault();
    }
    void TearDown() override {
        CBSubsystemSeams::shared().windowCommands.clear();
        EditWindowTest::TearDown();
    }
    std::string store() const { return *document_->fileURL() + "/" + document_->storeFileName(); }
    // A column of the movie titled so, as sqlite3 reads it from the saved store ("-" for none).
    std::string stored(const std::string& title, const std::string& column) const {
        std::string row = testsupport::sqliteQuery(
            store(), uitest::movieRows("coalesce(" + column + ", '-')") + " AND Title = '" + title + "'");
        while (!row.empty() && row.back() == '\n') row.pop_back();
        return row;
    }
    // The movie's user-defined value of the field as saved ("-" for none).
    std::string storedValue(const std::string& title, const CBUserDefinedField& field) const {
        const std::optional<std::string> values = CBString::unzippedString(stored(title, "userDefinedValuesXML"));
        if (!values) return "-";
        const size_t at = values->find(field.metaKey());
        const size_t value = at == std::string::npos ? at : values->find("<value", at);
        if (value == std::string::npos) return "-";
        const size_t start = values->find('>', value), end = values->find('<', start);
        return start == std::string::npos || end == std::string::npos ? "-"
                                                                      : values->substr(start + 1, end - start - 1);
    }
    static EntryOutcome kept(const std::string& text) {
        if (text == "-" || text.empty()) return {};
        return {platform::doubleFromText(text), {}};
    }
    static void typeInto(QLineEdit* box, const std::string& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        uitest::typeWithInputMethod(box, QString::fromStdString(text));
        ASSERT_EQ(box->text().toStdString(), text);
    }
    QLineEdit* udfBox(CBEditItemWindow* edit, const CBUserDefinedField& field) {
        CBUserDefinedTabViewItem* udf = edit->udfTab();
        if (!udf || !udf->model()) return nullptr;
        for (const CBUserDefinedControlRecord& record : udf->model()->userDefinedFields())
            if (record.field.get() == &field) return qobject_cast<QLineEdit*>(udf->controlsForTag(record.tag)->control);
        return nullptr;
    }

    // Items > Add Manually with the text typed into each number box; OK. A box whose text is refused is named in the
    // alert; it is emptied and OK pressed again, until the movie is kept.
    void addManually(const std::string& title, const std::string& text, std::map<std::string, EntryOutcome>& outcomes) {
        QAction* action = window_->actionNamed(QStringLiteral("Add Manually…"));
        ASSERT_TRUE(action && action->isEnabled());
        action->trigger();
        CBEditItemWindow* edit = nullptr;
        ASSERT_TRUE(uitest::pumpUntil([&] { return (edit = editWindow()) && edit->window()->isVisible(); }));
        auto* titleField = control<QLineEdit>(edit, "titleField");
        ASSERT_TRUE(titleField);
        typeInto(titleField, title);
        struct Box {
            const char* entry;
            const char* caption;
            const char* tab;
            QLineEdit* widget;
        };
        showTab(edit, "tabPersonal");
        std::vector<Box> boxes = {
            {"price box", "Purchase Price", "tabPersonal", control<QLineEdit>(edit, "purchasePriceTextField")},
            {"value price box", "Current Value", "tabPersonal", control<QLineEdit>(edit, "currentValueTextField")},
            {"IMDb rating box", "IMDb Rating", "tabMain", control<QLineEdit>(edit, "ratingTextField")},
        };
        showTab(edit, "udfTab");
        boxes.push_back({"decimal box", "Weight", "udfTab", udfBox(edit, *decimal_)});
        boxes.push_back({"whole box", "Discs", "udfTab", udfBox(edit, *whole_)});
        for (const Box& box : boxes) {
            ASSERT_TRUE(box.widget) << box.entry;
            showTab(edit, box.tab);
            typeInto(box.widget, text);
        }
        for (size_t round = 0; round <= boxes.size() && editWindow(); ++round) {
            showTab(edit, "tabMain");
            const size_t alerts = messages_.alerts().size();
            click(edit, "okButton");
            if (!editWindow()) break;
            ASSERT_EQ(messages_.alerts().size(), alerts + 1);
            const std::string message = messages_.alerts().back().message;
            bool named = false;
            for (const Box& box : boxes) {
                if (!message.starts_with(std::string(box.caption) + ": ")) continue;
                outcomes[box.entry].refusal = message;
                showTab(edit, box.tab);
                typeInto(box.widget, "");
                named = true;
            }
            ASSERT_TRUE(named) << message;
        }
        ASSERT_FALSE(editWindow());
        auto keep = [&](const char* entry, const std::string& value) {
            if (outcomes[entry].refusal.empty()) outcomes[entry] = kept(value);
        };
        keep("price box", stored(title, "PurchasePrice"));
        keep("value price box", stored(title, "CurrentValue"));
        keep("IMDb rating box", stored(title, "ImdbRating"));
        keep("decimal box", storedValue(title, *decimal_));
        keep("whole box", storedValue(title, *whole_));
    }

    // Edit in List on the movie titled so: the text typed into each number cell and Return; a refused cell is named in
    // the alert and left with Escape. Leaving the mode saves.
    void editInList(const std::string& title, const std::string& text, std::map<std::string, EntryOutcome>& outcomes) {
        CBItemListModel* model = window_->listModel();
        int row = -1;
        const int titleColumn = columnOfKey("Title");
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, titleColumn).data().toString().toStdString() == title) row = r;
        ASSERT_GE(row, 0) << title;
        struct Cell {
            const char* entry;
            std::string key;
        };
        const Cell cells[] = {{"price cell", "PurchasePrice"},
                              {"value price cell", "CurrentValue"},
                              {"IMDb rating cell", "ImdbRating"},
                              {"decimal cell", decimal_->metaKey()},
                              {"whole cell", whole_->metaKey()}};
        CBListEditController* edit = window_->listEditController();
        edit->editInListAction()->trigger();
        ASSERT_EQ(edit->editingListMode(), 1);
        QTreeView* list = window_->listTableView();
        for (const Cell& cell : cells) {
            SCOPED_TRACE(cell.entry);
            const int column = columnOfKey(cell.key);
            list->scrollTo(model->index(row, column));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(model->index(row, column)).center());
            ASSERT_TRUE(edit->currentEditor());
            edit->currentEditor()->selectAll();
            QTest::keyClick(edit->currentEditor(), Qt::Key_Backspace);
            uitest::typeWithInputMethod(edit->currentEditor(), QString::fromStdString(text));
            ASSERT_EQ(edit->currentEditor()->text().toStdString(), text);
            const size_t alerts = messages_.alerts().size();
            QTest::keyClick(edit->currentEditor(), Qt::Key_Return);
            uitest::pumpFor(std::chrono::milliseconds(20));
            if (messages_.alerts().size() > alerts) {
                const std::string header = model->columns()[static_cast<size_t>(column)].header.toStdString();
                outcomes[cell.entry].refusal = messages_.alerts().back().message;
                EXPECT_TRUE(outcomes[cell.entry].refusal.starts_with(header + ": ")) << outcomes[cell.entry].refusal;
                ASSERT_TRUE(edit->currentEditor());
                QTest::keyClick(edit->currentEditor(), Qt::Key_Escape);
                uitest::pumpFor(std::chrono::milliseconds(20));
            }
            ASSERT_FALSE(edit->currentEditor());
        }
        edit->editInListAction()->trigger();  // leaving the mode saves
        ASSERT_TRUE(uitest::listSettled(*window_));
        auto keep = [&](const char* entry, const std::string& value) {
            if (outcomes[entry].refusal.empty()) outcomes[entry] = kept(value);
        };
        keep("price cell", stored(title, "PurchasePrice"));
        keep("value price cell", stored(title, "CurrentValue"));
        keep("IMDb rating cell", stored(title, "ImdbRating"));
        keep("decimal cell", storedValue(title, *decimal_));
        keep("whole cell", storedValue(title, *whole_));
    }

    // Edit > Manage User Defined Fields: a decimal and a whole-number field added, the text typed as the default of
    // each, OK. A refused default is named in the alert and the field keeps none.
    void designDefaults(int n, const std::string& text, std::map<std::string, EntryOutcome>& outcomes) {
        const QString decimalName = QStringLiteral("Length %1").arg(n), wholeName = QStringLiteral("Parts %1").arg(n);
        const size_t alerts = messages_.alerts().size();
        uitest::answerNextModal<QWidget>([&](QWidget* designer) {
            auto* table = designer->findChild<QTableWidget*>(QStringLiteral("fieldDefinitions"));
            ASSERT_TRUE(table);
            const int row = table->rowCount();
            designer->findChild<QToolButton*>(QStringLiteral("addField3"))->click();
            designer->findChild<QToolButton*>(QStringLiteral("addField2"))->click();
            ASSERT_EQ(table->rowCount(), row + 2);
            table->item(row, 0)->setText(decimalName);
            table->item(row + 1, 0)->setText(wholeName);
            table->item(row, 2)->setText(QString::fromStdString(text));
            table->item(row + 1, 2)->setText(QString::fromStdString(text));
            designer->findChild<QPushButton*>(QStringLiteral("OKClicked"))->click();
        });
        window_->actionNamed(QStringLiteral("Manage User Defined Fields…"))->trigger();
        for (size_t i = alerts; i < messages_.alerts().size(); ++i) {
            const std::string said = messages_.alerts()[i].informativeText;
            if (said.starts_with(decimalName.toStdString() + ": ")) outcomes["designer decimal default"].refusal = said;
            if (said.starts_with(wholeName.toStdString() + ": ")) outcomes["designer whole default"].refusal = said;
        }
        auto keep = [&](const char* entry, const QString& name) {
            if (!outcomes[entry].refusal.empty()) return;
            const std::vector<std::string> rows = testsupport::sqliteRows(
                store(), "SELECT coalesce(DefaultValue, '-') FROM UserDefinedField WHERE FieldName = '" +
                             name.toStdString() + "'");
            ASSERT_EQ(rows.size(), 1u) << name.toStdString();
            outcomes[entry] = kept(rows.front());
        };
        keep("designer decimal default", decimalName);
        keep("designer whole default", wholeName);
    }

    void showNumberColumns() {
        CBTableColumnSet preset = CBTableColumnSet::newColumnSet();
        preset.setColumnSetName("Numbers");
        preset.setColumnSetType(1);
        for (const std::string& key : {std::string("Title"), std::string("PurchasePrice"), std::string("CurrentValue"),
                                       std::string("ImdbRating"), decimal_->metaKey(), whole_->metaKey()})
            preset.columns().push_back(CBTableColumn::tableColumnWithKey(key, true, true));
        preset.saveSetInDocument(*document_);
        window_->updateCustomColumnFieldsMenu();
        QAction* chosen = nullptr;
        for (QAction* action : window_->columnSetButton()->menu()->actions())
            if (action->text() == QLatin1String("Numbers")) chosen = action;
        ASSERT_TRUE(chosen);
        chosen->trigger();
        ASSERT_TRUE(uitest::listSettled(*window_));
    }
    int columnOfKey(const std::string& key) const {
        CBItemListModel* model = window_->listModel();
        for (size_t column = 0; column < model->columns().size(); ++column)
            if (model->columns()[column].metadata.columnKey == key) return static_cast<int>(column);
        ADD_FAILURE() << "no column " << key;
        return 0;
    }

    std::shared_ptr<CBUserDefinedField> decimal_, whole_;
};

// The texts of the table: the locale's own display of 1234.5, 1500 and 0.125 (as a decimal and as a price box shows
// it), a leading zero group each way, a minus before and after, and under Japan's input method the full-width digits.
std::vector<std::string> entryTableTexts() {
    std::vector<std::string> texts = {CBValueTransformers::decimalText(1234.5),
                                      CBValueTransformers::decimalText(1500),
                                      CBValueTransformers::decimalText(0.125),
                                      CBValueTransformers::amountText(1234.5),
                                      "0.125",
                                      "0,125",
                                      "0.500",
                                      "-0.125",
                                      "12-"};
    if (testsupport::underLocale() == "ja_JP") texts.push_back("\uff11\uff12\uff10\uff10");
    std::vector<std::string> unique;
    for (const std::string& text : texts)
        if (std::find(unique.begin(), unique.end(), text) == unique.end()) unique.push_back(text);
    return unique;
}

TEST_F(NumberEntriesTableTest, EveryEntryKeepsTheSameValueForTheSameTextOrRefusesItNamingItsField) {
    const std::vector<std::string> texts = entryTableTexts();
    std::vector<std::map<std::string, EntryOutcome>> outcomes(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        ASSERT_NO_FATAL_FAILURE(addManually("Number " + std::to_string(i), texts[i], outcomes[i]));
    }
    ASSERT_NO_FATAL_FAILURE(showNumberColumns());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        // The cells start from what the boxes left, so a refused cell is told apart by its alert alone.
        ASSERT_NO_FATAL_FAILURE(editInList("Number " + std::to_string(i), texts[i], outcomes[i]));
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        ASSERT_NO_FATAL_FAILURE(designDefaults(static_cast<int>(i), texts[i], outcomes[i]));
    }

    const char* table = std::getenv("TROVEX_NUMBERS_TABLE");
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        const std::string& text = texts[i];
        ASSERT_EQ(outcomes[i].size(), 12u);
        // The value every entry that is no amount keeps; an amount keeps it in whole cents.
        std::optional<double> number;
        for (const auto& [entry, outcome] : outcomes[i]) {
            if (!outcome.value || isAmountEntry(entry)) continue;
            if (!number) number = outcome.value;
            EXPECT_DOUBLE_EQ(*outcome.value, *number) << entry;
        }
        for (const auto& [entry, outcome] : outcomes[i]) {
            EXPECT_TRUE(outcome.value || !outcome.refusal.empty()) << entry << " kept nothing and said nothing";
            if (outcome.value && isAmountEntry(entry) && number) {
                EXPECT_DOUBLE_EQ(*outcome.value, std::round(*number * 100) / 100) << entry;
            }
            // Never a thousandfold value, nor a lost minus sign.
            if (text.find("0.") != std::string::npos || text.find("0,") != std::string::npos) {
                if (outcome.value) {
                    EXPECT_LT(std::abs(*outcome.value), 1.0) << entry;
                }
            }
            if (text == "12-" || text == "-0.125") {
                if (outcome.value) {
                    EXPECT_LE(*outcome.value, 0.0) << entry;
                }
            }
            if (table)
                std::ofstream(table, std::ios::app)
                    << testsupport::underLocale() << "|" << entry << "|" << text << "|"
                    << (outcome.value ? platform::fixedText(*outcome.value, 3) : "refused: " + outcome.refusal) << "\n";
        }
    }
    // What each locale shows for 1234.5 and 1500, typed back, is that value in every entry that takes a decimal; 1500
    // is a whole number in the whole-number entries too; the full-width digits are 1200 everywhere.
    auto expectEverywhere = [&](const std::string& text, double value, bool wholeEntries) {
        const size_t i = static_cast<size_t>(std::find(texts.begin(), texts.end(), text) - texts.begin());
        ASSERT_LT(i, texts.size()) << text;
        for (const auto& [entry, outcome] : outcomes[i]) {
            if (!wholeEntries && entry.find("whole") != std::string::npos) {
                EXPECT_FALSE(outcome.value) << entry << ": " << text;
                continue;
            }
            ASSERT_TRUE(outcome.value) << entry << ": " << text << ": " << outcome.refusal;
            EXPECT_DOUBLE_EQ(*outcome.value, value) << entry << ": " << text;
        }
    };
    expectEverywhere(CBValueTransformers::decimalText(1234.5), 1234.5, false);
    expectEverywhere(CBValueTransformers::amountText(1234.5), 1234.5, false);
    expectEverywhere(CBValueTransformers::decimalText(1500), 1500, true);
    if (testsupport::underLocale() == "ja_JP") expectEverywhere("\uff11\uff12\uff10\uff10", 1200, true);
}

TEST(NumberEntriesTableLocales, EachLocaleKeepsOneValuePerText) {
    for (const char* locale : kEntryTableLocales) {
        SCOPED_TRACE(locale);
        testsupport::runUnderLocale(locale, "NumberEntriesTableTest.*");
        if (::testing::Test::IsSkipped()) return;
    }
}

}  // namespace
}  // namespace trovex::ui
