// Text typed into a list cell with Edit in List on is kept when the person goes on to Edit, Add Manually, Add
// Automatically or another column preset: the cell's editing ends, the mode goes off and the store holds the text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBTableColumnSet.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/LocaleScope.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/InputMethodTyping.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBListEditController.h"
#include "ui/document/CBMessagePanelService.h"
#include "ui/editing/CBEditingWindows.h"
#include "ui/online/CBAddWindows.h"

namespace trovex::ui {
namespace {

class EditInListEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Typed.tqbx");
        ASSERT_TRUE(document_);
        CBEditingWindows::install([this] { return document_.get(); });
        CBAddWindows::install();
        window_ = uitest::showMainWindow(delegate_, document_);
        // A second column preset to choose.
        CBTableColumnSet titles = CBTableColumnSet::newColumnSet();
        titles.setColumnSetName("Titles");
        titles.setColumnSetType(1);
        titles.columns().push_back(CBTableColumn::tableColumnWithKey("Title", true, true));
        titles.saveSetInDocument(*document_);
        window_->updateCustomColumnFieldsMenu();
        settled();
    }
    void TearDown() override {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
        CBAddWindows::uninstall();
        CBEditingWindows::uninstall();
        uitest::closeMainWindow(window_, document_, app_);
    }
    void settled() { ASSERT_TRUE(uitest::listSettled(*window_)); }
    // A column preset of these columns, saved and chosen from the preset menu.
    void showColumnPreset(const char* name, const std::vector<const char*>& keys) {
        CBTableColumnSet preset = CBTableColumnSet::newColumnSet();
        preset.setColumnSetName(name);
        preset.setColumnSetType(1);
        for (const char* key : keys) preset.columns().push_back(CBTableColumn::tableColumnWithKey(key, true, true));
        preset.saveSetInDocument(*document_);
        window_->updateCustomColumnFieldsMenu();
        QAction* chosen = nullptr;
        for (QAction* action : window_->columnSetButton()->menu()->actions())
            if (action->text() == QLatin1String(name)) chosen = action;
        ASSERT_TRUE(chosen);
        chosen->trigger();  // the menu is built again: its actions go
        settled();
    }
    int columnHeaded(const QString& header) const {
        CBItemListModel* model = window_->listModel();
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == header) return column;
        ADD_FAILURE() << "no column " << header.toStdString();
        return 0;
    }
    // Edit in List on, a click into the Title cell of the first row not yet retitled and the text typed, not yet
    // confirmed.
    void typeIntoATitle(const QString& text) {
        CBListEditController* edit = window_->listEditController();
        edit->editInListAction()->trigger();
        ASSERT_EQ(edit->editingListMode(), 1);
        QTreeView* list = window_->listTableView();
        CBItemListModel* model = window_->listModel();
        const int title = columnHeaded(QStringLiteral("Title"));
        int row = 0;
        while (row < model->rowCount() &&
               model->index(row, title).data().toString().startsWith(QStringLiteral("Typed")))
            ++row;
        const QModelIndex cell = model->index(row, title);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
        ASSERT_TRUE(edit->currentEditor());
        edit->currentEditor()->selectAll();
        QTest::keyClicks(edit->currentEditor(), text);
    }
    // A user-defined decimal field "Weight", saved: the key of its column.
    std::string addWeightField() {
        platform::ManagedObjectContext& context = *document_->managedObjectContext();
        std::optional<std::string> metaKey = CBUserDefinedField::generateMetaKey(context);
        EXPECT_TRUE(metaKey);
        weight_ = delegate_.userDefinedFields().addUserDefinedField(metaKey.value_or(""), "Weight", 3, "1",
                                                                    delegate_.userDefinedFields().count(), context);
        EXPECT_TRUE(weight_ && document_->saveDocument());
        return metaKey.value_or("");
    }
    int columnOfKey(const std::string& key) const {
        CBItemListModel* model = window_->listModel();
        for (size_t column = 0; column < model->columns().size(); ++column)
            if (model->columns()[column].metadata.columnKey == key) return static_cast<int>(column);
        ADD_FAILURE() << "no column " << key;
        return 0;
    }
    std::string firstRowTitle() const {
        return window_->listModel()->index(0, columnOfKey("Title")).data().toString().toStdString();
    }
    // The movie's weight as the save wrote it, "-" for none.
    std::string storedWeight(const std::string& title) const {
        for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie")) {
            auto* movie = dynamic_cast<CBMovie*>(object.get());
            if (!movie || movie->valueForKey("Title").stringValue() != title) continue;
            movie->loadFromUDFXML();
            CBUserDefinedValue* value = weight_ ? movie->getUserDefinedValueForField(*weight_) : nullptr;
            return value ? value->stringValue() : std::string("-");
        }
        ADD_FAILURE() << "no movie " << title;
        return "";
    }
    std::string storedTitles() const {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                              uitest::movieRows("Title") + " AND Title LIKE 'Typed %' ORDER BY Title");
    }

    testsupport::TemporaryFolder folder_{"trovex-edit-in-list-end"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<CBUserDefinedField> weight_;
};

TEST_F(EditInListEndTest, TheNextCommandStoresTheTypedText) {
    struct Case {
        const char* command;
        // Runs the command the way a person does (it may run the window it opens until that closes).
        std::function<void(CBLayoutWindowController&, CBDocument&)> run;
        bool opensWindow;
    };
    auto menu = [](const char* title) {
        return [title](CBLayoutWindowController& window, CBDocument&) {
            window.validateCommands();
            QAction* action = window.actionNamed(QString::fromUtf8(title));
            ASSERT_TRUE(action && action->isEnabled()) << title;
            action->trigger();
        };
    };
    const std::vector<Case> cases = {
        {"Edit", menu("Edit…"), true},
        {"Add Manually", menu("Add Manually…"), true},
        // What the menu's Add Automatically runs: the add window, until it closes.
        {"Add Automatically", [](CBLayoutWindowController&, CBDocument& document) { document.addItemsAutomatically(); },
         true},
        {"another column preset",
         [](CBLayoutWindowController& window, CBDocument&) {
             QAction* other = nullptr;
             for (QAction* preset : window.columnSetButton()->menu()->actions())
                 if (preset->property("command").toString() == QLatin1String("columnSetClicked:") &&
                     !preset->isChecked())
                     other = preset;
             ASSERT_TRUE(other);
             other->trigger();
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const QString typed = QStringLiteral("Typed %1").arg(++n);
        typeIntoATitle(typed);
        // What the store and the list hold while the window the command opened is up; then it is closed.
        struct Seen {
            bool shown = false;
            std::string store;
            int64_t mode = -1;
            bool editorOpen = true;
        } seen;
        auto look = [&] {
            seen.shown = true;
            seen.store = storedTitles();
            seen.mode = window_->listEditController()->editingListMode();
            seen.editorOpen = window_->listEditController()->currentEditor() != nullptr;
        };
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (seen.shown || !modal || !modal->isVisible()) return;
            look();
            modal->close();
        });
        watch.start(20);
        c.run(*window_, *document_);
        if (c.opensWindow)
            EXPECT_TRUE(uitest::pumpUntil([&] { return seen.shown; }));
        else
            look();
        watch.stop();
        EXPECT_NE(seen.store.find(typed.toStdString()), std::string::npos) << seen.store;
        EXPECT_EQ(seen.mode, 0);
        EXPECT_FALSE(seen.editorOpen);
        settled();
    }
    // Four rows were retitled in turn: none lost the text typed into it.
    EXPECT_EQ(storedTitles(), "Typed 1\nTyped 2\nTyped 3\nTyped 4\n");
}

// A year out of its range typed into a year cell is refused in the cell with the column named: the cell stays open
// and the store keeps the year; a year in range is then stored.
TEST_F(EditInListEndTest, AYearOutOfItsRangeIsRefusedInItsCell) {
    ASSERT_NO_FATAL_FAILURE(showColumnPreset("Years", {"Title", "MovieReleaseYear"}));
    const int column = columnHeaded(QStringLiteral("Movie Release Year"));
    CBListEditController* edit = window_->listEditController();
    edit->editInListAction()->trigger();
    ASSERT_EQ(edit->editingListMode(), 1);
    QTreeView* list = window_->listTableView();
    const QModelIndex cell = window_->listModel()->index(0, column);
    const std::string title =
        window_->listModel()->index(0, columnHeaded(QStringLiteral("Title"))).data().toString().toStdString();
    auto year = [&] {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                              uitest::movieRows("coalesce(MovieReleaseYear, '-')") + " AND Title = '" + title + "'");
    };
    const std::string before = year();
    for (const char* typed : {"-12", "1911"}) {
        SCOPED_TRACE(typed);
        if (!edit->currentEditor())
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
        ASSERT_TRUE(edit->currentEditor());
        edit->currentEditor()->selectAll();
        QTest::keyClicks(edit->currentEditor(), QString::fromLatin1(typed));
        const size_t alerts = messages_.alerts().size();
        if (std::string(typed) == "-12") messages_.answerAlert(0);
        QTest::keyClick(edit->currentEditor(), Qt::Key_Return);
        uitest::pumpFor(std::chrono::milliseconds(20));
        if (std::string(typed) == "-12") {
            ASSERT_EQ(messages_.alerts().size(), alerts + 1);
            EXPECT_EQ(messages_.alerts().back().message, "Movie Release Year: Year must be in range 1 to 9999");
            ASSERT_TRUE(edit->currentEditor());  // still editing the cell
            // A click on another cell asks again and leaves the same cell editing.
            QWidget* editor = edit->currentEditor();
            messages_.answerAlert(0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(window_->listModel()->index(1, column)).center());
            EXPECT_EQ(messages_.alerts().size(), alerts + 2);
            EXPECT_EQ(edit->currentEditor(), editor);
        } else {
            EXPECT_EQ(messages_.alerts().size(), alerts);
            EXPECT_FALSE(edit->currentEditor());
        }
    }
    edit->editInListAction()->trigger();  // leaving the mode saves
    settled();
    EXPECT_NE(before, "1911\n");
    EXPECT_EQ(year(), "1911\n");
}

// A number cell stores the number its text begins with ("110 mins", "1999ab", "$.99", "2.25 kg") and refuses, with
// the column named, only a text whose digits that would drop, a value out of the field's range or one that reads
// as another number; the cell stays open and nothing is stored. A year cell given no digits changes nothing.
TEST_F(EditInListEndTest, ANumberCellStoresTheNumberTypedAndRefusesOnlyWhatItCannotKeep) {
    const testsupport::LocaleScope locale("en_US");
    const std::string weightKey = addWeightField();
    ASSERT_NO_FATAL_FAILURE(showColumnPreset(
        "Numbers", {"Title", "MovieReleaseYear", "RunningTime", "PurchasePrice", "ImdbRating", weightKey.c_str()}));
    CBItemListModel* model = window_->listModel();
    auto columnOf = [&](const std::string& key) { return columnOfKey(key); };
    const std::string title = firstRowTitle();
    auto storedRow = [&] {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                              uitest::movieRows("coalesce(MovieReleaseYear, '-') || '|' || coalesce(RunningTime, '-') "
                                                "|| '|' || coalesce(PurchasePrice, '-') || '|' || "
                                                "coalesce(ImdbRating, '-')") +
                                  " AND Title = '" + title + "'");
    };
    struct Case {
        std::string key;
        const char* typed;
        const char* reason;  // empty: no alert
    };
    const Case cases[] = {
        {"RunningTime", "110 mins", ""},
        {"RunningTime", "1h45", "\"1h45\" is not a whole number."},
        {"RunningTime", "9007199254740993", "\"9007199254740993\" is too large; it must be 2147483647 or less."},
        {"MovieReleaseYear", "1999ab", ""},
        {"MovieReleaseYear", "12345", "Year must be in range 1 to 9999"},
        {"MovieReleaseYear", "abc", ""},
        {"PurchasePrice", "$.99", ""},
        {"PurchasePrice", "-3.50", "\"-3.50\" is negative; it must be 0 or more."},
        {"PurchasePrice", "1,234.567", ""},
        {"ImdbRating", "abc", "\"abc\" is not a number."},
        {"ImdbRating", "7.5", ""},
        {weightKey, "1.5,000", "\"1.5,000\" is not a number."},
        {weightKey, "-,123", "\"-,123\" is not a number."},
        {weightKey, "2.25 kg", "\"2.25 kg\" is not a number."},
        {weightKey, "2.25", ""},
    };
    CBListEditController* edit = window_->listEditController();
    edit->editInListAction()->trigger();
    ASSERT_EQ(edit->editingListMode(), 1);
    QTreeView* list = window_->listTableView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " <- " + c.typed);
        const int column = columnOf(c.key);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(0, column)).center());
        ASSERT_TRUE(edit->currentEditor());
        edit->currentEditor()->selectAll();
        QTest::keyClicks(edit->currentEditor(), QString::fromLatin1(c.typed));
        const size_t alerts = messages_.alerts().size();
        if (*c.reason) messages_.answerAlert(0);
        QTest::keyClick(edit->currentEditor(), Qt::Key_Return);
        uitest::pumpFor(std::chrono::milliseconds(20));
        if (!*c.reason) {
            EXPECT_EQ(messages_.alerts().size(), alerts);
            EXPECT_FALSE(edit->currentEditor());
            continue;
        }
        ASSERT_EQ(messages_.alerts().size(), alerts + 1);
        EXPECT_EQ(messages_.alerts().back().message,
                  model->columns()[static_cast<size_t>(column)].header.toStdString() + ": " + c.reason);
        ASSERT_TRUE(edit->currentEditor());  // still editing the cell
        if (c.key == "RunningTime") uitest::saveScreenshot(window_.get(), "edit-in-list-running-time-refused");
        if (c.key == weightKey) uitest::saveScreenshot(window_.get(), "edit-in-list-decimal-refused");
        QTest::keyClick(edit->currentEditor(), Qt::Key_Escape);
        uitest::pumpFor(std::chrono::milliseconds(20));
        EXPECT_FALSE(edit->currentEditor());
    }
    EXPECT_EQ(model->index(0, columnOf("RunningTime")).data().toString(), QStringLiteral("110 mins"));
    // A cell left as it shows its value ("110 mins") is no typed text: Return says nothing and changes nothing.
    const QModelIndex runningTime = model->index(0, columnOf("RunningTime"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(runningTime).center());
    ASSERT_TRUE(edit->currentEditor());
    EXPECT_NE(edit->currentEditor()->text(), QStringLiteral("110"));
    const size_t alerts = messages_.alerts().size();
    QTest::keyClick(edit->currentEditor(), Qt::Key_Return);
    uitest::pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(messages_.alerts().size(), alerts);
    EXPECT_FALSE(edit->currentEditor());
    uitest::saveScreenshot(window_.get(), "edit-in-list-numbers-stored");
    edit->editInListAction()->trigger();  // leaving the mode saves
    settled();
    EXPECT_EQ(storedRow(), "1999|110|1234.57|7.5\n");
    EXPECT_EQ(storedWeight(title), "2.25");
}

// A price cell stores the whole amount "12,-" writes (the dash is no minus) and 0 for "-0.00", never a negative
// zero. A first group of more than three digits ("143299,999", perhaps meant with a decimal point), a digit other
// than 0 to 9 from an input method, a numeral that is no digit ("12½") and a separator after the digits that may be
// their decimal point ("1.250," where "." is the point) are refused with the column named, the store keeping its
// value. Where "," is the decimal point, a decimal cell reads "1.250," as 1250, as the edit window's box does. A
// price cell refuses what the price box refuses ("5K", "2,5 Mio") and takes the currency forms it takes.
TEST_F(EditInListEndTest, ACellStoresTheAmountMeantAndRefusesADigitOrGroupItWouldMisread) {
    const std::string weightKey = addWeightField();
    ASSERT_NO_FATAL_FAILURE(
        showColumnPreset("Amounts", {"Title", "MovieReleaseYear", "RunningTime", "PurchasePrice", weightKey.c_str()}));
    CBItemListModel* model = window_->listModel();
    const std::string title = firstRowTitle();
    // The column as saved; a price with the kind of value SQLite holds for it (a negative zero would be a blob).
    auto stored = [&](const std::string& key) {
        if (key == weightKey) return storedWeight(title);
        const std::string column =
            key == "PurchasePrice" ? "PurchasePrice || '|' || typeof(PurchasePrice)" : "coalesce(" + key + ", '-')";
        std::string row = uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                                         uitest::movieRows(column) + " AND Title = '" + title + "'");
        if (!row.empty() && row.back() == '\n') row.pop_back();
        return row;
    };
    struct Case {
        const char* locale;
        std::string key;
        const char* typed;
        const char* reason;  // empty: stored
        const char* stored;  // when stored
    };
    const Case cases[] = {
        {"en_US", "PurchasePrice", "12,-", "", "12.0|real"},
        {"en_US", "PurchasePrice", "-0.00", "", "0.0|real"},
        {"en_US", "PurchasePrice", "\u20ac 12,-", "", "12.0|real"},
        {"en_US", "PurchasePrice", "143299,999", "\"143299,999\" is not an amount.", ""},
        {"en_US", "PurchasePrice", "1\u0968", "\"1\u0968\" has a digit other than 0 to 9.", ""},
        {"en_US", "MovieReleaseYear", "199\u096f", "\"199\u096f\" has a digit other than 0 to 9.", ""},
        {"en_US", "RunningTime", "11\u0966 mins", "\"11\u0966 mins\" has a digit other than 0 to 9.", ""},
        {"de_DE", weightKey, "1.250,", "", "1250"},
        // A numeral that is no digit is never dropped; nor is a separator after the digits that may be their decimal
        // point, which would make them another number.
        {"en_US", "PurchasePrice", "12\u00bd", "\"12\u00bd\" has a numeral other than the digits 0 to 9.", ""},
        {"en_US", "MovieReleaseYear", "19\u00bd", "\"19\u00bd\" has a numeral other than the digits 0 to 9.", ""},
        {"en_US", "PurchasePrice", "1.250,", "\"1.250,\" is not an amount.", ""},
        {"en_US", weightKey, "1.250,", "\"1.250,\" is not a number.", ""},
        {"de_DE", "PurchasePrice", "1,250.", "\"1,250.\" is not an amount.", ""},
        {"en_US", "PurchasePrice", "1,250.", "", "1250.0|real"},
        // A price cell reads as the edit window's price box: letters that are no currency of the person's are
        // refused, never passed over ("5K" as 5); the everyday forms of the person's own currency are taken.
        {"en_US", "PurchasePrice", "5K", "\"5K\" is not an amount.", ""},
        {"en_US", "PurchasePrice", "10 L", "\"10 L\" is not an amount.", ""},
        {"de_DE", "PurchasePrice", "2,5 Mio", "\"2,5 Mio\" is not an amount.", ""},
        {"fr_FR", "PurchasePrice", "1.234", "\"1.234\" is not an amount.", ""},
        {"en_IN", "PurchasePrice", "Rs 1,25,000", "", "125000.0|real"},
        {"de_CH", "PurchasePrice", "12.\u2013 CHF", "", "12.0|real"},
        {"sv_SE", "PurchasePrice", "12:-", "", "12.0|real"},
    };
    CBListEditController* edit = window_->listEditController();
    QTreeView* list = window_->listTableView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " <- " + c.typed);
        const testsupport::LocaleScope locale(c.locale);
        const std::string before = stored(c.key);
        edit->editInListAction()->trigger();
        ASSERT_EQ(edit->editingListMode(), 1);
        const int column = columnOfKey(c.key);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(0, column)).center());
        ASSERT_TRUE(edit->currentEditor());
        edit->currentEditor()->selectAll();
        QTest::keyClick(edit->currentEditor(), Qt::Key_Backspace);
        uitest::typeWithInputMethod(edit->currentEditor(), QString::fromUtf8(c.typed));
        ASSERT_EQ(edit->currentEditor()->text(), QString::fromUtf8(c.typed));
        const size_t alerts = messages_.alerts().size();
        if (*c.reason) messages_.answerAlert(0);
        QTest::keyClick(edit->currentEditor(), Qt::Key_Return);
        uitest::pumpFor(std::chrono::milliseconds(20));
        if (*c.reason) {
            ASSERT_EQ(messages_.alerts().size(), alerts + 1);
            EXPECT_EQ(messages_.alerts().back().message,
                      model->columns()[static_cast<size_t>(column)].header.toStdString() + ": " + c.reason);
            ASSERT_TRUE(edit->currentEditor());  // still editing the cell
            if (c.key == "MovieReleaseYear") uitest::saveScreenshot(window_.get(), "edit-in-list-other-digit-refused");
            QTest::keyClick(edit->currentEditor(), Qt::Key_Escape);
            uitest::pumpFor(std::chrono::milliseconds(20));
        } else {
            EXPECT_EQ(messages_.alerts().size(), alerts);
        }
        EXPECT_FALSE(edit->currentEditor());
        edit->editInListAction()->trigger();  // leaving the mode saves
        settled();
        EXPECT_EQ(stored(c.key), *c.reason ? before : std::string(c.stored));
    }
}

// A price cell left as it was shown ("12,35 €" for a stored 12.346) writes nothing at Return: the store keeps every
// digit.
TEST_F(EditInListEndTest, APriceCellLeftAsShownKeepsTheStoredPrice) {
    // A price of more than two decimals, as a file imported from elsewhere may give one (a typed one is kept in
    // cents), before the list shows it.
    const testsupport::LocaleScope locale("de_DE");
    const std::string title = firstRowTitle();
    for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
        if (object->valueForKey("Title").stringValue() == title)
            object->setValueForKey(platform::Value(12.346), "PurchasePrice");
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_NO_FATAL_FAILURE(showColumnPreset("Prices", {"Title", "PurchasePrice"}));
    ASSERT_EQ(firstRowTitle(), title);
    auto stored = [&] {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                              uitest::movieRows("PurchasePrice") + " AND Title = '" + title + "'");
    };
    CBItemListModel* model = window_->listModel();
    CBListEditController* edit = window_->listEditController();
    QTreeView* list = window_->listTableView();
    const int column = columnOfKey("PurchasePrice");
    // Opens the price cell, types the text unless it is null, and presses Return; answers the text the cell showed.
    auto returnInCell = [&](const char* typed) {
        edit->editInListAction()->trigger();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(0, column)).center());
        EXPECT_TRUE(edit->currentEditor());
        if (!edit->currentEditor()) return std::string();
        const std::string shown = edit->currentEditor()->text().toStdString();
        if (typed) {
            edit->currentEditor()->selectAll();
            QTest::keyClick(edit->currentEditor(), Qt::Key_Backspace);
            QTest::keyClicks(edit->currentEditor(), QString::fromUtf8(typed));
        }
        QTest::keyClick(edit->currentEditor(), Qt::Key_Return);
        uitest::pumpFor(std::chrono::milliseconds(20));
        EXPECT_FALSE(edit->currentEditor());
        edit->editInListAction()->trigger();  // leaving the mode saves
        settled();
        return shown;
    };
    ASSERT_EQ(stored(), "12.346\n");
    const std::string shown = returnInCell(nullptr);
    EXPECT_NE(shown.find("12,35"), std::string::npos) << shown;
    EXPECT_TRUE(messages_.alerts().empty());
    EXPECT_EQ(stored(), "12.346\n");
}

// A year cell keeps the movie's month and day: a year without that day (2019 for 29 February) is refused in the cell
// with the column named, as the edit window refuses it, and the store keeps the date; a year that has the day is
// stored.
TEST_F(EditInListEndTest, AYearCellRefusesAYearWithoutTheMoviesDay) {
    ASSERT_NO_FATAL_FAILURE(showColumnPreset("Leap", {"Title", "MovieReleaseYear", "EditionReleaseYear"}));
    CBItemListModel* model = window_->listModel();
    const std::string title = firstRowTitle();
    for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie")) {
        if (object->valueForKey("Title").stringValue() != title) continue;
        for (const char* date : {"MovieRelease", "Release"}) {
            object->setValueForKey(platform::Value("2020"), std::string(date) + "Year");
            object->setValueForKey(platform::Value("2"), std::string(date) + "Month");
            object->setValueForKey(platform::Value("29"), std::string(date) + "Day");
        }
    }
    ASSERT_TRUE(document_->saveDocument());
    auto stored = [&] {
        return uitest::sqlite(
            *document_->documentStoreURLFromPath(document_->fileURL()),
            uitest::movieRows("MovieReleaseYear || '|' || MovieReleaseMonth || '|' || MovieReleaseDay "
                              "|| ' ' || ReleaseYear || '|' || ReleaseMonth || '|' || ReleaseDay") +
                " AND Title = '" + title + "'");
    };
    ASSERT_EQ(stored(), "2020|2|29 2020|2|29\n");
    struct Case {
        const char* key;
        const char* typed;
        const char* refusal;  // empty: stored
    };
    const Case cases[] = {
        {"MovieReleaseYear", "2019", "Movie Release Year: February 2019 has no day 29."},
        {"MovieReleaseYear", "2024", ""},
        {"EditionReleaseYear", "2019", "Edition Release Year: February 2019 has no day 29."},
        {"EditionReleaseYear", "1900", "Edition Release Year: February 1900 has no day 29."},
    };
    CBListEditController* edit = window_->listEditController();
    edit->editInListAction()->trigger();
    ASSERT_EQ(edit->editingListMode(), 1);
    QTreeView* list = window_->listTableView();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- " + c.typed);
        const int column = columnOfKey(c.key);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(0, column)).center());
        ASSERT_TRUE(edit->currentEditor());
        edit->currentEditor()->selectAll();
        QTest::keyClicks(edit->currentEditor(), QString::fromLatin1(c.typed));
        const size_t alerts = messages_.alerts().size();
        if (*c.refusal) messages_.answerAlert(0);
        QTest::keyClick(edit->currentEditor(), Qt::Key_Return);
        uitest::pumpFor(std::chrono::milliseconds(20));
        if (!*c.refusal) {
            EXPECT_EQ(messages_.alerts().size(), alerts);
            EXPECT_FALSE(edit->currentEditor());
            continue;
        }
        ASSERT_EQ(messages_.alerts().size(), alerts + 1);
        EXPECT_EQ(messages_.alerts().back().message, c.refusal);
        ASSERT_TRUE(edit->currentEditor());  // still editing the cell
        if (&c == &cases[0]) uitest::saveScreenshot(window_.get(), "edit-in-list-year-without-the-day-refused");
        QTest::keyClick(edit->currentEditor(), Qt::Key_Escape);
        uitest::pumpFor(std::chrono::milliseconds(20));
        EXPECT_FALSE(edit->currentEditor());
    }
    edit->editInListAction()->trigger();  // leaving the mode saves
    settled();
    EXPECT_EQ(stored(), "2024|2|29 2020|2|29\n");
}

// After the alert for a refused cell, answered as a person does with Return, the keyboard is in the cell again with
// the refused text selected: what is typed replaces it and Return stores it; or Escape gives up and stores nothing.
// The list's selection never moves.
TEST_F(EditInListEndTest, AfterTheAlertForARefusedCellTheCellHasTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(showColumnPreset("Running", {"Title", "RunningTime"}));
    const int column = columnHeaded(QStringLiteral("Running Time"));
    const std::string title =
        window_->listModel()->index(0, columnHeaded(QStringLiteral("Title"))).data().toString().toStdString();
    auto stored = [&] {
        return uitest::sqlite(*document_->documentStoreURLFromPath(document_->fileURL()),
                              uitest::movieRows("coalesce(RunningTime, '-')") + " AND Title = '" + title + "'");
    };
    const std::string before = stored();
    ASSERT_NE(before, "105\n");
    // The real message box, which takes the keyboard while it is up; the scripted service again at the end.
    struct RealAlerts {
        explicit RealAlerts(CBMessageService& scripted) : scripted(scripted) { CBMessageService::setShared(&panels); }
        ~RealAlerts() { CBMessageService::setShared(&scripted); }
        CBMessageService& scripted;
        CBMessagePanelService panels;
    } realAlerts(messages_);
    struct Case {
        const char* name;
        QString typedAfter;  // empty: Escape
        std::string stored;
    } cases[] = {
        {"Escape", QString(), before},
        {"corrected", QStringLiteral("105"), "105\n"},
    };
    CBListEditController* edit = window_->listEditController();
    edit->editInListAction()->trigger();
    ASSERT_EQ(edit->editingListMode(), 1);
    QTreeView* list = window_->listTableView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(window_->listModel()->index(0, column)).center());
        ASSERT_TRUE(edit->currentEditor());
        ASSERT_EQ(QApplication::focusWidget(), edit->currentEditor());
        const QModelIndexList selectedBefore = list->selectionModel()->selectedRows();
        // The cell opens with its text selected: what is typed replaces it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1h45"));
        QString said;
        uitest::answerNextModal<QMessageBox>([&said](QMessageBox* box) {
            said = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(uitest::pumpUntil([&] { return !said.isEmpty() && !QApplication::activeModalWidget(); }));
        EXPECT_EQ(said, QStringLiteral("Running Time: \"1h45\" is not a whole number."));
        uitest::pumpFor(std::chrono::milliseconds(50));
        ASSERT_TRUE(edit->currentEditor());
        // Else the keys below would reach the list, whose Return brings the alert back.
        ASSERT_EQ(QApplication::focusWidget(), edit->currentEditor());
        EXPECT_EQ(edit->currentEditor()->selectedText(), QStringLiteral("1h45"));
        if (c.typedAfter.isEmpty()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            QTest::keyClicks(QApplication::focusWidget(), c.typedAfter);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        EXPECT_TRUE(uitest::pumpUntil([&] { return edit->currentEditor() == nullptr; }));
        EXPECT_EQ(list->selectionModel()->selectedRows(), selectedBefore);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no second alert";
    }
    edit->editInListAction()->trigger();  // leaving the mode saves
    settled();
    EXPECT_EQ(stored(), cases[1].stored);
}

// In Edit in List, Return commits the open cell: the mode stays on and no edit window opens.
TEST_F(EditInListEndTest, ReturnCommitsTheCellAndKeepsTheModeWithoutOpeningTheEditWindow) {
    CBListEditController* edit = window_->listEditController();
    typeIntoATitle(QStringLiteral("Typed Return"));
    QTest::keyClick(edit->currentEditor(), Qt::Key_Return);
    ASSERT_TRUE(uitest::pumpUntil([&] { return edit->currentEditor() == nullptr; }));
    // Return again, in the list itself: still nothing but the cell's own.
    QTest::keyClick(window_->listTableView(), Qt::Key_Return);
    uitest::pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(document_->editController());
    EXPECT_EQ(edit->editingListMode(), 1);
    // Escape in the list leaves the mode on too.
    QTest::keyClick(window_->listTableView(), Qt::Key_Escape);
    EXPECT_EQ(edit->editingListMode(), 1);
    // Leaving the mode stores what Return took.
    edit->editInListAction()->trigger();
    settled();
    EXPECT_EQ(storedTitles(), "Typed Return\n");
}

}  // namespace
}  // namespace trovex::ui
