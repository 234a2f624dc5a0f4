// What a person types into the edit window is kept as meant or refused with the field named: numbers, amounts,
// dates and the user-defined numbers, through the real window to the saved store.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest/QTest>

#include <zlib.h>

#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "EditWindowFixture.h"
#include "InputMethodTyping.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/model/CBString.h"
#include "core/model/CBTypedValues.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/picklists/CBUserDefinedTabModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/CommaLocale.h"
#include "support/LocaleScope.h"
#include "ui/editing/CBEditControls.h"
#include "ui/editing/CBEditImagesTab.h"

namespace trovex::ui {
namespace {

using platform::Value;

class EditWindowTypedValuesTest : public EditWindowTest {
protected:
    std::string store() const { return *document_->fileURL() + "/" + document_->storeFileName(); }
    std::string query(const std::string& sql) const { return testsupport::sqliteQuery(store(), sql); }
    // The columns of the movie whose Index is given, as stored.
    std::string stored(const std::string& columns, int64_t index) const {
        return query(uitest::movieRows(columns) + " AND \"Index\" = " + std::to_string(index));
    }
    // How many movies (those the condition on their columns picks) hold the genre, as stored.
    std::string storedHolders(const std::string& genre, const std::string& movies = "") const {
        std::string table = query(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN "
            "('_link_Movie_Genres', '_link_Genre_Movies')");
        table = table.substr(0, table.find('\n'));
        std::string quoted;
        for (char c : genre) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        const std::string pk =
            "(SELECT g._pk FROM Item g JOIN Item n ON n._pk = g._to_Delegate WHERE g._entity = "
            "(SELECT number FROM _entities WHERE name = 'Genre') AND n.DisplayName = '" +
            quoted + "')";
        return query("SELECT count(*) FROM \"" + table + "\" l WHERE " + pk + " IN (l.source, l.destination) AND " +
                     "(SELECT count(*) FROM (" + uitest::movieRows("_pk") + movies +
                     ") m WHERE m._pk IN (l.source, l.destination)) > 0");
    }
    std::string currentTab(CBEditItemWindow* edit) const {
        return edit->tabView()->currentWidget()->objectName().toStdString();
    }
    std::shared_ptr<CBUserDefinedField> addField(const std::string& name, int32_t type) {
        platform::ManagedObjectContext& context = *document_->managedObjectContext();
        auto key = CBUserDefinedField::generateMetaKey(context);
        EXPECT_TRUE(key);
        auto& fields = delegate_.userDefinedFields();
        return fields.addUserDefinedField(*key, name, type, "1", fields.count(), context);
    }
    // Puts the text into the field as a paste does: through the clipboard and Ctrl+V.
    static void paste(QWidget* field, const QString& text) {
        auto* box = qobject_cast<QComboBox*>(field);
        QLineEdit* line = box ? box->lineEdit() : qobject_cast<QLineEdit*>(field);
        ASSERT_TRUE(line);
        line->clear();
        line->setFocus();
        QApplication::clipboard()->setText(text);
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(line->text(), text);
    }
    // The user-defined tab's record and widgets of a field.
    const CBUserDefinedTabViewItem::Controls* udfControls(CBEditItemWindow* edit, const CBUserDefinedField& field) {
        CBUserDefinedTabViewItem* udf = edit->udfTab();
        if (!udf || !udf->model()) return nullptr;
        for (const CBUserDefinedControlRecord& record : udf->model()->userDefinedFields())
            if (record.field.get() == &field) return udf->controlsForTag(record.tag);
        return nullptr;
    }
    // Presses OK over a user-defined date typed in its boxes. With a refusal expected, the alert says it, the
    // user-defined tab shows with the refused box focused (a picture is kept under the name given), and Cancel closes
    // the window; without one, OK closes the window without a word.
    void okOverUserDefinedDate(CBEditItemWindow* edit, const std::string& refusal, QWidget* refusedBox,
                               const char* picture = nullptr) {
        showTab(edit, "tabMain");
        const size_t alerts = messages_.alerts().size();
        messages_.answerAlert(0);
        click(edit, "okButton");
        if (!refusal.empty()) {
            ASSERT_EQ(messages_.alerts().size(), alerts + 1);
            EXPECT_EQ(messages_.alerts().back().message, refusal);
            ASSERT_TRUE(document_->editController());
            EXPECT_EQ(currentTab(edit), "udfTab");
            QWidget* focused = edit->window()->focusWidget();
            EXPECT_TRUE(focused == refusedBox || refusedBox->isAncestorOf(focused));
            if (picture) uitest::saveScreenshot(edit->window(), picture);
            click(edit, "cancelButton");
        } else {
            EXPECT_EQ(messages_.alerts().size(), alerts);
        }
        ASSERT_FALSE(document_->editController());
    }
    // A text typed into a box of the episode panel, the refusal OK must meet, and the text that then replaces it.
    struct EpisodeCase {
        const char* outlet;
        const char* typed;
        const char* refusal;
        const char* corrected;
    };
    // Adds an episode through the panel: fill gives it its first values, then each case's text is typed and OK
    // pressed, which must refuse it with the case's words and leave the panel open; its corrected text goes in
    // before the next case, and the last OK adds the episode. A picture of the panel is kept at the named outlet.
    void addEpisodeThroughRefusals(CBEditItemWindow* edit, const std::function<void()>& fill,
                                   const std::vector<EpisodeCase>& cases, std::string_view pictureAt = {},
                                   const char* picture = nullptr) {
        std::vector<std::string> refusals;
        std::vector<bool> stayed;
        uitest::answerNextModal<QDialog>([&](QDialog* panel) {
            fill();
            for (const EpisodeCase& c : cases) {
                retype(edit->widget(c.outlet), QString::fromUtf8(c.typed));
                messages_.answerAlert(0);
                click(edit, "editEpisodePanel", "okButton");
                refusals.push_back(messages_.alerts().empty() ? std::string() : messages_.alerts().back().message);
                stayed.push_back(panel->isVisible());
                if (picture && pictureAt == c.outlet) uitest::saveScreenshot(panel, picture);
                retype(edit->widget(c.outlet), QString::fromUtf8(c.corrected));
            }
            click(edit, "editEpisodePanel", "okButton");
        });
        QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("addEpisodeButton")), Qt::LeftButton);
        ASSERT_EQ(refusals.size(), cases.size());
        for (size_t i = 0; i < refusals.size(); ++i) {
            EXPECT_EQ(refusals[i], cases[i].refusal);
            EXPECT_TRUE(stayed[i]) << cases[i].refusal;
        }
    }
};

// A number, amount or date the movie cannot keep as typed is refused at OK, Next and Previous: the message names
// the field, its tab comes up and the window stays on the movie with nothing stored. Corrected, the value is
// stored as meant (a decimal comma and grouped thousands read right, the locale's decimal point before three
// digits too, a partial date stays valid). A whole number beyond what the field is shown and exported in, an
// amount too long to hold and a rating whose separator is out of place are refused rather than stored as another.
TEST_F(EditWindowTypedValuesTest, AValueTheMovieCannotKeepIsRefusedWithItsFieldNamed) {
    const testsupport::LocaleScope locale("en_US");
    const std::string tooLong = "1" + std::string(400, '0');
    struct Part {
        const char* outlet;
        std::string typed;
        const char* corrected;
    };
    struct Case {
        const char* tab;
        std::vector<Part> parts;
        const char* button;
        std::string message;
        const char* columns;
        const char* stored;
    };
    const Case cases[] = {
        {"tabMain",
         {{"runningTimeField", "9007199254740993", "2147483647"}},
         "okButton",
         "Running Time: \"9007199254740993\" is too large; it must be 2147483647 or less.",
         "RunningTime",
         "2147483647"},
        {"tabPersonal",
         {{"purchasePriceTextField", tooLong, "0.500"}},
         "okButton",
         "Purchase Price: \"" + tooLong + "\" is too large to be an amount.",
         "PurchasePrice",
         "0.5"},
        {"tabPersonal",
         {{"currentValueTextField", "-" + tooLong, "1,234.567"}},
         "okButton",
         "Current Value: \"-" + tooLong + "\" is too large to be an amount.",
         "CurrentValue",
         "1234.57"},
        {"tabMain",
         {{"ratingTextField", "1.5,000", "1,234.5"}},
         "okButton",
         "IMDb Rating: \"1.5,000\" is not a number.",
         "ImdbRating",
         "1234.5"},
        {"tabPersonal",
         {{"purchasePriceTextField", "-12.50", "19,99"}},
         "okButton",
         "Purchase Price: \"-12.50\" is negative; it must be 0 or more.",
         "PurchasePrice",
         "19.99"},
        // A first group of more than three digits is no grouping: the person may have meant a decimal point.
        {"tabPersonal",
         {{"purchasePriceTextField", "143299,999", "143299.999"}},
         "okButton",
         "Purchase Price: \"143299,999\" is not an amount.",
         "PurchasePrice",
         "143300.0"},
        // A digit of a script the locale does not write is never passed over; a zero typed with a minus is stored
        // as 0, not as -0.
        {"tabPersonal",
         {{"currentValueTextField", "1\u0968", "-0.00"}},
         "okButton",
         "Current Value: \"1\u0968\" has a digit other than 0 to 9.",
         "CurrentValue || '|' || typeof(CurrentValue)",
         "0.0|real"},
        // A numeral that is no digit, or a letter that is no currency's, is never passed over.
        {"tabPersonal",
         {{"purchasePriceTextField", "12 \u00bd", "12.50 EUR"}},
         "okButton",
         "Purchase Price: \"12 \u00bd\" has a numeral other than the digits 0 to 9.",
         "PurchasePrice",
         "12.5"},
        {"tabPersonal",
         {{"currentValueTextField", "5K", "$5"}},
         "okButton",
         "Current Value: \"5K\" is not an amount.",
         "CurrentValue",
         "5.0"},
        {"tabPersonal",
         {{"currentValueTextField", "abc", "1 250,50"}},
         "nextButton",
         "Current Value: \"abc\" is not an amount.",
         "CurrentValue",
         "1250.5"},
        {"tabMain",
         {{"runningTimeField", "1h45", "105"}},
         "okButton",
         "Running Time: \"1h45\" is not a whole number.",
         "RunningTime",
         "105"},
        {"tabPersonal",
         {{"quantityField", "deux", "2"}},
         "previousButton",
         "Quantity: \"deux\" is not a whole number.",
         "Quantity",
         "2"},
        {"tabPersonal",
         {{"quantityField", "-3", "3"}},
         "okButton",
         "Quantity: \"-3\" is negative; it must be 0 or more.",
         "Quantity",
         "3"},
        {"tabEdition",
         {{"chaptersField", "-5", "5"}},
         "okButton",
         "Chapters: \"-5\" is negative; it must be 0 or more.",
         "Chapters",
         "5"},
        {"tabMain",
         {{"runningTimeField", "-5", "95"}},
         "okButton",
         "Running Time: \"-5\" is negative; it must be 0 or more.",
         "RunningTime",
         "95"},
        {"tabMain",
         {{"ratingTextField", "abc", " 7.5"}},
         "okButton",
         "IMDb Rating: \"abc\" is not a number.",
         "ImdbRating",
         "7.5"},
        {"tabMain",
         {{"votesTextField", "xyz", "1200"}},
         "okButton",
         "IMDb Votes: \"xyz\" is not a whole number.",
         "imdbVotes",
         "1200"},
        {"tabPersonal",
         {{"viewingYearBox", "12345", "2019"}},
         "okButton",
         "Viewing Date: Year must be in range 1 to 9999",
         "coalesce(ViewingYear, '') || '/' || coalesce(ViewingMonth, '') || '/' || coalesce(ViewingDay, '') || '/' || "
         "coalesce(SeenIt, 0)",
         "2019///1"},
        {"tabPersonal",
         {{"viewingYearBox", "12345", "12"}, {"viewingMonthBox", "2", "02"}, {"viewingDayBox", "1", "1"}},
         "okButton",
         "Viewing Date: Year must be in range 1 to 9999",
         "coalesce(ViewingYear, '') || '/' || coalesce(ViewingMonth, '') || '/' || coalesce(ViewingDay, '')",
         "12/2/1"},
        {"tabMain",
         {{"movieReleaseYearBox", "2003", "2003"},
          {"movieReleaseMonthBox", "2", "2"},
          {"movieReleaseDayBox", "31", ""}},
         "okButton",
         "Release Date: February 2003 has no day 31.",
         "MovieReleaseYear || '/' || coalesce(MovieReleaseMonth, '') || '/' || coalesce(MovieReleaseDay, '')",
         "2003/2/"},
        {"tabEdition",
         {{"editionReleaseYearBox", "2020", "2020"},
          {"editionReleaseMonthBox", "2", "2"},
          {"editionReleaseDayBox", "31", "29"}},
         "nextButton",
         "Edition Release Date: February 2020 has no day 31.",
         "ReleaseYear || '/' || ReleaseMonth || '/' || ReleaseDay",
         "2020/2/29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const int64_t index = movieAt(1)->valueForKey("Index").integerValue();
        const std::string before = stored(c.columns, index);
        selectRows({1});
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        const QString title = edit->window()->windowTitle();
        for (const Part& part : c.parts) {
            retype(edit->widget(part.outlet), QString());
            uitest::typeWithInputMethod(edit->widget(part.outlet), QString::fromStdString(part.typed));
        }
        showTab(edit, "tabLists");
        const size_t alerts = messages_.alerts().size();
        messages_.answerAlert(0);
        click(edit, c.button);
        ASSERT_EQ(messages_.alerts().size(), alerts + 1);
        EXPECT_EQ(messages_.alerts().back().message, c.message);
        ASSERT_TRUE(document_->editController());
        EXPECT_TRUE(edit->window()->isVisible());
        EXPECT_EQ(edit->window()->windowTitle(), title);  // still the same movie
        EXPECT_EQ(currentTab(edit), c.tab);
        EXPECT_EQ(stored(c.columns, index), before);
        if (&c == &cases[0]) uitest::saveScreenshot(edit->window(), "edit-whole-number-too-large-refused");

        for (const Part& part : c.parts) retype(edit->widget(part.outlet), QString::fromUtf8(part.corrected));
        click(edit, c.button);
        EXPECT_EQ(messages_.alerts().size(), alerts + 1);
        // Next and Previous go on to the neighbour, whose edit is left as it came.
        if (document_->editController()) click(edit, "cancelButton");
        ASSERT_FALSE(document_->editController());
        EXPECT_EQ(stored(c.columns, index), std::string(c.stored) + "\n");
    }
}

// Edit Multiple reads what is typed with the same readers: a bad amount (a letter O for a zero, a fraction, a
// superscript), rating or year is refused with the field named and no movie changes; an accepted one goes to every
// movie as read; a box left as it started keeps each movie's own value. (Its whole-number boxes take only digits as
// they are typed.)
TEST_F(EditWindowTypedValuesTest, EditMultipleRefusesWhatTheEditWindowRefusesAndStoresWhatItAccepts) {
    struct Case {
        const char* outlet;
        const char* typed;
        const char* message;  // empty: accepted
        const char* column;
        const char* stored;  // in both movies once accepted
    };
    const Case cases[] = {
        {"viewingYearBox", "12345", "Viewing Date: Year must be in range 1 to 9999", "ViewingYear", ""},
        {"viewingYearBox", "abc", "Viewing Date: \"abc\" is not a whole number.", "ViewingYear", ""},
        {"ratingTextField", "abc", "IMDb Rating: \"abc\" is not a number.", "ImdbRating", ""},
        {"purchasePriceTextField", "-3.50", "Purchase Price: \"-3.50\" is negative; it must be 0 or more.",
         "PurchasePrice", ""},
        {"purchasePriceTextField", "1O", "Purchase Price: \"1O\" is not an amount.", "PurchasePrice", ""},
        {"currentValueTextField", "3\u00bc", "Current Value: \"3\u00bc\" has a numeral other than the digits 0 to 9.",
         "CurrentValue", ""},
        {"currentValueTextField", "12\u00b2", "Current Value: \"12\u00b2\" has a numeral other than the digits 0 to 9.",
         "CurrentValue", ""},
        {"runningTimeField", "9007199254740993",
         "Running Time: \"9007199254740993\" is too large; it must be 2147483647 or less.", "RunningTime", ""},
        {"runningTimeField", "95", "", "RunningTime", "95"},
        {"viewingYearBox", " 02019", "", "ViewingYear", "2019"},
        {"ratingTextField", "8.25", "", "ImdbRating", "8.25"},
        {"votesTextField", "1200", "", "imdbVotes", "1200"},
    };
    const int64_t first = movieAt(0)->valueForKey("Index").integerValue();
    const int64_t second = movieAt(1)->valueForKey("Index").integerValue();
    auto both = [&](const char* column) {
        const std::string expression = std::string("coalesce(") + column + ", '-')";
        return stored(expression, first) + stored(expression, second);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outlet) + " <- " + c.typed);
        const std::string before = both(c.column);
        const std::string untouched = both("Title");
        selectRows({0, 1});
        CBEditItemWindow* edit = openWith("Edit Multiple…");
        ASSERT_TRUE(edit);
        retype(edit->widget(c.outlet), QString::fromUtf8(c.typed));
        const size_t alerts = messages_.alerts().size();
        messages_.answerAlert(0);
        click(edit, "okButton");
        if (*c.message) {
            ASSERT_EQ(messages_.alerts().size(), alerts + 1);
            EXPECT_EQ(messages_.alerts().back().message, c.message);
            ASSERT_TRUE(document_->editController());
            click(edit, "cancelButton");
            ASSERT_FALSE(document_->editController());
            EXPECT_EQ(both(c.column), before);
        } else {
            EXPECT_EQ(messages_.alerts().size(), alerts);
            ASSERT_FALSE(document_->editController());
            EXPECT_EQ(both(c.column), std::string(c.stored) + "\n" + c.stored + "\n");
        }
        EXPECT_EQ(both("Title"), untouched);
    }
}

// A day beyond the range of date parts is refused in the same form: its field named, its tab shown. The date boxes
// say which part is which.
TEST_F(EditWindowTypedValuesTest, ADatePartOutOfRangeIsRefusedOnItsTabAndTheBoxesNameTheirParts) {
    selectRows({1});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    const std::pair<const char*, const char*> placeholders[] = {
        {"movieReleaseYearBox", "yyyy"},   {"movieReleaseMonthBox", "m"},   {"movieReleaseDayBox", "d"},
        {"editionReleaseYearBox", "yyyy"}, {"editionReleaseMonthBox", "m"}, {"editionReleaseDayBox", "d"},
    };
    for (const auto& [outlet, placeholder] : placeholders)
        EXPECT_EQ(control<QComboBox>(edit, outlet)->lineEdit()->placeholderText(), QString::fromLatin1(placeholder))
            << outlet;
    retype(edit->widget("movieReleaseDayBox"), QStringLiteral("1987"));
    showTab(edit, "tabCastCrew");
    messages_.answerAlert(0);
    click(edit, "okButton");
    ASSERT_TRUE(document_->editController());
    EXPECT_EQ(messages_.alerts().back().message, "Release Date: Day must be in range 1 to 31");
    EXPECT_EQ(currentTab(edit), "tabMain");
    uitest::saveScreenshot(edit->window(), "edit-day-out-of-range-refused");
    click(edit, "cancelButton");
}

// A user-defined number is read as the person's locale writes it, never a hundredfold: "12,50" is 12.5 (its "," cannot
// group two digits), "1.234" is 1234 where "." groups and 1.234 where it is the decimal point; a number whose
// separator is out of place and a whole number that is none are refused with the field named. The long caption shows whole.
TEST_F(EditWindowTypedValuesTest, AUserDefinedNumberIsReadAsMeantOrRefusedWithItsFieldNamed) {
    auto decimal = addField("Référence « cote » du disque", 3);
    auto whole = addField("Untertitel geprüft", 2);
    auto date = addField("Gekauft am", 5);
    ASSERT_TRUE(decimal && whole && date && document_->saveDocument());
    const bool comma = CBTypedValues::localeDecimalSeparator() == ',';
    struct Case {
        std::shared_ptr<CBUserDefinedField> field;
        const char* typed;
        std::string refusal;  // empty: stored
        const char* corrected;
        const char* value;
    };
    const Case cases[] = {
        {decimal, "12,50", "", "", "12.5"},
        {decimal, "1.234", "", "", comma ? "1234" : "1.234"},
        {decimal, "1.5,000", "Référence « cote » du disque: \"1.5,000\" is not a number.", "2.25", "2.25"},
        {whole, "1h45", "Untertitel geprüft: \"1h45\" is not a whole number.", "105", "105"},
        {whole, "9007199254740993",
         "Untertitel geprüft: \"9007199254740993\" is out of range; it must be from -2147483648 to 2147483647.", "-7",
         "-7"},
        {date, "12345", "Gekauft am: Year must be in range 1 to 9999", "2019", "2019"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int64_t index = movieAt(1)->valueForKey("Index").integerValue();
        selectRows({1});
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        const CBUserDefinedTabViewItem::Controls* controls = udfControls(edit, *c.field);
        ASSERT_TRUE(controls);
        auto* caption = qobject_cast<QLabel*>(controls->caption);
        ASSERT_TRUE(caption);
        EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()));
        EXPECT_LE(caption->geometry().right(), controls->control->x());
        retype(controls->control, QString::fromUtf8(c.typed));
        showTab(edit, "tabMain");
        const size_t alerts = messages_.alerts().size();
        if (!c.refusal.empty()) {
            messages_.answerAlert(0);
            click(edit, "okButton");
            ASSERT_EQ(messages_.alerts().size(), alerts + 1);
            EXPECT_EQ(messages_.alerts().back().message, c.refusal);
            ASSERT_TRUE(document_->editController());
            EXPECT_EQ(currentTab(edit), "udfTab");
            uitest::saveScreenshot(edit->window(), "edit-user-defined-number-refused");
            retype(controls->control, QString::fromUtf8(c.corrected));
        }
        click(edit, "okButton");
        ASSERT_FALSE(document_->editController());
        // Read back from the stored values, which the save wrote.
        CBMovie* movie = movieAt(1);
        ASSERT_EQ(movie->valueForKey("Index").integerValue(), index);
        movie->loadFromUDFXML();
        CBUserDefinedValue* value = movie->getUserDefinedValueForField(*c.field);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->stringValue(), c.value);
    }
}

// A user-defined decimal typed as the person's locale writes it ("12,5" in German) is stored with a decimal point and
// shown again in the locale's form, whatever locale the C library runs under: EditWindowUnderCommaLocale runs it again under one
// that writes a decimal comma.
TEST_F(EditWindowTypedValuesTest, AUserDefinedDecimalIsStoredAndShownWithItsFraction) {
    const testsupport::LocaleScope locale("de_DE");
    auto decimal = addField("Wertung", 3);
    ASSERT_TRUE(decimal && document_->saveDocument());
    struct Case {
        const char* typed;
        const char* stored;
        const char* shown;  // two decimals at most, in the locale's form
    };
    const Case cases[] = {{"12,5", "12.5", "12,5"}, {"1.234,75", "1234.75", "1.234,75"}, {"0,125", "0.125", "0,12"}};
    const int64_t index = movieAt(1)->valueForKey("Index").integerValue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        selectRows({1});
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        const CBUserDefinedTabViewItem::Controls* controls = udfControls(edit, *decimal);
        ASSERT_TRUE(controls);
        retype(controls->control, QString::fromUtf8(c.typed));
        showTab(edit, "tabMain");
        click(edit, "okButton");
        ASSERT_FALSE(document_->editController());
        // The movie's user-defined values as the save wrote them to the store file.
        std::string zipped = stored("userDefinedValuesXML", index);
        while (!zipped.empty() && zipped.back() == '\n') zipped.pop_back();
        const std::optional<std::string> values = CBString::unzippedString(zipped);
        ASSERT_TRUE(values);
        EXPECT_NE(values->find(">" + std::string(c.stored) + "<"), std::string::npos) << *values;

        selectRows({1});
        edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        controls = udfControls(edit, *decimal);
        ASSERT_TRUE(controls);
        auto* box = qobject_cast<QLineEdit*>(controls->control);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text().toStdString(), c.shown);
        click(edit, "cancelButton");
        ASSERT_FALSE(document_->editController());
    }
}

// The price boxes show a price as the person writes one, with its cents and no currency; a box left as shown
// keeps the stored price (even one with more cents than it shows), and a price typed in that form is stored whole.
TEST_F(EditWindowTypedValuesTest, PricesAreShownAsThePersonsLocaleWritesThem) {
    struct Case {
        const char* locale;
        const char* purchase;
        const char* current;
        const char* typed;
    } cases[] = {{"en_US", "2,500.50", "12.35", "1,234.56"}, {"de_DE", "2.500,50", "12,35", "1.234,56"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const testsupport::LocaleScope locale(c.locale);
        movieAt(1)->setValueForKey(Value(2500.5), "PurchasePrice");
        movieAt(1)->setValueForKey(Value(12.346), "CurrentValue");
        ASSERT_TRUE(document_->saveDocument());
        const int64_t index = movieAt(1)->valueForKey("Index").integerValue();
        selectRows({1});
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        showTab(edit, "tabPersonal");
        auto* purchase = control<QLineEdit>(edit, "purchasePriceTextField");
        auto* current = control<QLineEdit>(edit, "currentValueTextField");
        ASSERT_TRUE(purchase && current);
        EXPECT_EQ(purchase->text().toStdString(), c.purchase);
        EXPECT_EQ(current->text().toStdString(), c.current);
        uitest::saveScreenshot(edit->window(), std::string("edit-prices-") + c.locale);
        retype(purchase, QString::fromUtf8(c.typed));
        click(edit, "okButton");
        ASSERT_FALSE(document_->editController());
        EXPECT_EQ(stored("PurchasePrice || '|' || CurrentValue", index), "1234.56|12.346\n");
    }
}

TEST(EditWindowUnderCommaLocale, UserDefinedNumbersAndPricesAreStoredAsUnderC) {
    testsupport::runUnderCommaLocale(
        "EditWindowTypedValuesTest.AUserDefinedDecimalIsStoredAndShownWithItsFraction:"
        "EditWindowTypedValuesTest.PricesAreShownAsThePersonsLocaleWritesThem:"
        "EditWindowTypedValuesTest.AUserDefinedNumberIsReadAsMeantOrRefusedWithItsFieldNamed:"
        "EditWindowTypedValuesTest.AValueTheMovieCannotKeepIsRefusedWithItsFieldNamed");
}

// The edit-list button of a user-defined pick list opens the manager through the edit window's opener: pointed at
// the box's value, merging forbidden; afterwards the box offers the values the manager added.
TEST_F(EditWindowTypedValuesTest, TheUserDefinedListButtonOpensTheManagerOnTheFieldsValue) {
    struct Opened {
        std::string kind;
        std::string pointedAt;
        bool merging = true;
    };
    std::vector<Opened> opened;
    std::function<void()> managerDoes;
    CBSubsystemSeams::shared().editLookupLists = [&](const std::string& kind) {
        opened.push_back({kind, document_->displayNameOfItemToEdit(), document_->allowLookupItemMerge()});
        document_->setDisplayNameOfItemToEdit({});
        if (managerDoes) managerDoes();
    };
    struct ClearSeam {
        ~ClearSeam() { CBSubsystemSeams::shared().editLookupLists = nullptr; }
    } clearSeam;
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit && edit->udfTab());
    const CBUserDefinedControlRecord* shelf = nullptr;
    for (const CBUserDefinedControlRecord& record : edit->udfTab()->model()->userDefinedFields())
        if (record.field->fieldType() == 1) shelf = &record;
    ASSERT_TRUE(shelf);
    const CBUserDefinedTabViewItem::Controls* controls = edit->udfTab()->controlsForTag(shelf->tag);
    auto* box = qobject_cast<QComboBox*>(controls->control);
    auto* button = qobject_cast<QToolButton*>(controls->others.at(0));
    ASSERT_TRUE(box && button);
    edit->tabView()->setCurrentWidget(edit->udfTab());
    retype(box, QStringLiteral("Middle"));
    const std::string metaKey = shelf->field->metaKey();
    managerDoes = [&] {
        CBItem::objectWithEntityName(
            "UserDefinedLookupItem",
            Value::Dictionary{{"Delegate.DisplayName", Value("Attic")}, {"FieldMetaKey", Value(metaKey)}},
            document_->managedObjectContext().get());
    };
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].kind, shelf->field->fieldKey());
    EXPECT_EQ(opened[0].pointedAt, "Middle");
    EXPECT_FALSE(opened[0].merging);
    EXPECT_NE(box->findText(QStringLiteral("Attic")), -1);
    EXPECT_EQ(box->currentText(), QStringLiteral("Middle"));

    // The checkbox list's button: pointed at the chosen row; a value made there gets its row.
    const CBUserDefinedControlRecord* moods = nullptr;
    for (const CBUserDefinedControlRecord& record : edit->udfTab()->model()->userDefinedFields())
        if (record.field->fieldType() == 6) moods = &record;
    ASSERT_TRUE(moods);
    const CBUserDefinedTabViewItem::Controls* list = edit->udfTab()->controlsForTag(moods->tag);
    auto* table = qobject_cast<QTableWidget*>(list->control);
    auto* listButton = qobject_cast<QToolButton*>(list->others.at(2));
    ASSERT_TRUE(table && listButton && table->rowCount() > 0);
    table->setCurrentCell(0, 0);
    const std::string chosen = table->item(0, 0)->text().toStdString();
    const std::string moodsKey = moods->field->metaKey();
    managerDoes = [&] {
        CBItem::objectWithEntityName(
            "UserDefinedLookupItem",
            Value::Dictionary{{"Delegate.DisplayName", Value("Serene")}, {"FieldMetaKey", Value(moodsKey)}},
            document_->managedObjectContext().get());
    };
    const int rows = table->rowCount();
    QTest::mouseClick(listButton, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].kind, moods->field->fieldKey());
    EXPECT_EQ(opened[1].pointedAt, chosen);
    EXPECT_FALSE(opened[1].merging);
    EXPECT_EQ(table->rowCount(), rows + 1);
    EXPECT_FALSE(table->findItems(QStringLiteral("Serene"), Qt::MatchExactly).isEmpty());
    click(edit, "cancelButton");
}

// Edit Multiple starts every pick-list value undecided (grey), whatever the selected movies hold. A first click
// from there adds the value to every movie, a second removes it from all; a value left grey changes none.
TEST_F(EditWindowTypedValuesTest, EditMultipleStartsEveryValueUndecided) {
    platform::ManagedObjectContext* context = document_->managedObjectContext().get();
    auto genre = [&](const char* name) {
        return CBItem::objectWithEntityName("Genre", "DisplayName", Value(name), context, true);
    };
    platform::ManagedObjectPtr crime = genre("Crime"), heist = genre("Heist"), caper = genre("Caper");
    std::vector<CBMovie*> movies = {movieAt(0), movieAt(1), movieAt(2)};
    for (CBMovie* movie : movies) movie->addRelatedObject(crime.get(), "Genres");
    movies[0]->addRelatedObject(heist.get(), "Genres");
    movies[1]->addRelatedObject(caper.get(), "Genres");
    ASSERT_TRUE(document_->saveDocument());
    auto held = [&](const char* name) { return storedHolders(name); };

    selectRows({0, 1, 2});
    CBEditItemWindow* edit = openWith("Edit Multiple…");
    ASSERT_TRUE(edit);
    edit->tabView()->setCurrentWidget(edit->window()->findChild<QWidget*>(QStringLiteral("tabLists")));
    QListWidget* genres = edit->relationList("genresProxy");
    ASSERT_GT(genres->count(), 0);
    for (int row = 0; row < genres->count(); ++row)
        EXPECT_EQ(genres->item(row)->checkState(), Qt::PartiallyChecked) << genres->item(row)->text().toStdString();
    uitest::saveScreenshot(edit->window(), "edit-multiple-undecided-genres");
    // Space toggles the current row as a click on its box does.
    auto clickBox = [&](const char* name, int times) {
        QList<QListWidgetItem*> found = genres->findItems(QString::fromUtf8(name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name;
        genres->setFocus();
        genres->setCurrentItem(found.front());
        for (int i = 0; i < times; ++i) QTest::keyClick(genres, Qt::Key_Space);
    };
    clickBox("Heist", 1);
    clickBox("Crime", 2);
    EXPECT_EQ(genres->findItems(QStringLiteral("Heist"), Qt::MatchExactly).front()->checkState(), Qt::Checked);
    EXPECT_EQ(genres->findItems(QStringLiteral("Crime"), Qt::MatchExactly).front()->checkState(), Qt::Unchecked);
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_EQ(held("Heist"), "3\n");
    EXPECT_EQ(held("Crime"), "0\n");
    EXPECT_EQ(held("Caper"), "1\n");
}

// With the name list open under the cast name box, the first click on Add Cast adds the member (it does not only
// close the list).
TEST_F(EditWindowTypedValuesTest, AddCastActsOnTheFirstClickWhileTheNameListIsOpen) {
    platform::ManagedObjectContext* context = document_->managedObjectContext().get();
    for (const char* name : {"Ann Harbour", "Anna Harbourne"})
        ASSERT_TRUE(CBItem::objectWithEntityName("Actor", "DisplayName", Value(name), context, true));
    ASSERT_TRUE(document_->saveDocument());
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabCastCrew");
    auto* box = edit->window()->findChild<CBLazyComboBox*>(QStringLiteral("editableCastComboBox"));
    auto* add = edit->window()->findChild<QPushButton*>(QStringLiteral("editableCastButton"));
    auto* table = edit->window()->findChild<QAbstractItemView*>(QStringLiteral("editableCastTable"));
    ASSERT_TRUE(box && add && table);
    const int rows = table->model()->rowCount();
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("Ann"));
    ASSERT_TRUE(uitest::pumpUntil([&] { return box->completer()->popup()->isVisible(); }));
    // The open list takes the click, as it does on screen.
    QWidget* popup = box->completer()->popup();
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(add->mapToGlobal(add->rect().center())));
    ASSERT_TRUE(uitest::pumpUntil([&] { return table->model()->rowCount() == rows + 1; }));
    EXPECT_EQ(table->model()->index(rows, 2).data().toString(), QStringLiteral("Ann"));
    click(edit, "cancelButton");
}

// A picture too large to take is refused as too large, not also as damaged.
TEST_F(EditWindowTypedValuesTest, APictureTooLargeIsRefusedAsTooLargeOnly) {
    // A PNG that declares 9000 x 12000 pixels: its header is enough for the refusal.
    auto chunk = [](const std::string& type, const std::string& data) {
        auto be32 = [](uint32_t n) {
            return std::string{char(n >> 24), char((n >> 16) & 0xff), char((n >> 8) & 0xff), char(n & 0xff)};
        };
        const std::string body = type + data;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
    };
    auto be32 = [](uint32_t n) {
        return std::string{char(n >> 24), char((n >> 16) & 0xff), char((n >> 8) & 0xff), char(n & 0xff)};
    };
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                            chunk("IHDR", be32(9000) + be32(12000) + std::string("\x08\x02\x00\x00\x00", 5)) +
                            chunk("IDAT", std::string(64, '\0')) + chunk("IEND", "");
    const std::string file = folder_.file("huge.png");
    std::ofstream(file, std::ios::binary) << png;
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit && edit->imagesTab());
    edit->tabView()->setCurrentWidget(edit->window()->findChild<QWidget*>(QStringLiteral("tabImages")));
    edit->imagesTab()->setFileChooser([&file] { return QString::fromStdString(file); });
    auto* browse = edit->window()->findChild<QPushButton*>(QStringLiteral("browseCover1"));
    ASSERT_TRUE(browse);
    const size_t alerts = messages_.alerts().size();
    messages_.answerAlert(0);
    QTest::mouseClick(browse, Qt::LeftButton);
    ASSERT_EQ(messages_.alerts().size(), alerts + 1);
    const std::string said = messages_.alerts().back().informativeText;
    EXPECT_NE(said.find("too large"), std::string::npos) << said;
    EXPECT_EQ(said.find("damaged"), std::string::npos) << said;
    click(edit, "cancelButton");
}

// While the edit window records its changes, Ctrl+Z takes back a just-ticked genre and Ctrl+Shift+Z brings it back;
// the Edit menu's Undo and Redo do the same then and are not offered outside an edit. OK keeps what the undo left.
TEST_F(EditWindowTypedValuesTest, UndoAndRedoActOnTheChangesOfTheEdit) {
    QMenu* editMenu = nullptr;
    for (QAction* top : window_->menuBar()->actions())
        if (top->text() == QLatin1String("&Edit")) editMenu = top->menu();
    auto* undo = window_->findChild<QAction*>(QStringLiteral("undo:"));
    auto* redo = window_->findChild<QAction*>(QStringLiteral("redo:"));
    ASSERT_TRUE(editMenu && undo && redo);
    auto offered = [&] {
        emit editMenu->aboutToShow();
        return std::pair{undo->isEnabled(), redo->isEnabled()};
    };
    EXPECT_EQ(offered(), std::pair(false, false));

    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    const int64_t index = movie->valueForKey("Index").integerValue();
    selectRows({1});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabLists");
    QListWidget* genres = edit->relationList("genresProxy");
    ASSERT_TRUE(genres && genres->count() > 0);
    QListWidgetItem* last = genres->item(genres->count() - 1);
    ASSERT_EQ(last->checkState(), Qt::Unchecked);
    const QString genre = last->text();
    auto ticked = [&] {
        QList<QListWidgetItem*> found = genres->findItems(genre, Qt::MatchExactly);
        return found.size() == 1 && found.front()->checkState() == Qt::Checked;
    };
    last->setCheckState(Qt::Checked);
    EXPECT_NE(movie->valueForKey("genresString").stringValue().find(genre.toStdString()), std::string::npos);

    QApplication::setActiveWindow(edit->window());  // as the window manager does when the sheet comes up
    genres->setFocus();
    QTest::keyClick(genres, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(ticked());
    EXPECT_EQ(movie->valueForKey("genresString").stringValue().find(genre.toStdString()), std::string::npos);
    QTest::keyClick(genres, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(ticked());
    EXPECT_EQ(offered(), std::pair(true, false));
    undo->trigger();
    EXPECT_FALSE(ticked());
    EXPECT_EQ(offered(), std::pair(false, true));
    // A cast member added after that is a step of its own: undone, its row leaves the table and is not stored.
    showTab(edit, "tabCastCrew");
    auto* box = edit->window()->findChild<CBLazyComboBox*>(QStringLiteral("editableCastComboBox"));
    auto* table = edit->window()->findChild<QAbstractItemView*>(QStringLiteral("editableCastTable"));
    ASSERT_TRUE(box && table);
    const int rows = table->model()->rowCount();
    QTest::keyClicks(box, QStringLiteral("Undone Member"));
    QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("editableCastButton")), Qt::LeftButton);
    ASSERT_EQ(table->model()->rowCount(), rows + 1);
    uitest::pumpFor(std::chrono::milliseconds(20));  // the add's own turn of the event loop ends its undo step
    QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(table->model()->rowCount(), rows);
    EXPECT_FALSE(ticked());
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_EQ(offered(), std::pair(false, false));
    EXPECT_EQ(storedHolders(genre.toStdString(), " AND \"Index\" = " + std::to_string(index)), "0\n");
    EXPECT_EQ(movie->valueForKey("genresString").stringValue().find(genre.toStdString()), std::string::npos);
    EXPECT_EQ(query("SELECT count(*) FROM Item WHERE DisplayName = 'Undone Member'"), "0\n");
}

// The episode panel's numbers and date parts are refused the same way: a running time that is no whole number or
// negative, a year or month out of range. The panel stays open, and the values corrected are stored with the episode.
TEST_F(EditWindowTypedValuesTest, AnEpisodesNumberOrDatePartThatCannotBeKeptIsRefused) {
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabEpisodes");
    addEpisodeThroughRefusals(
        edit, [&] { retype(control<QLineEdit>(edit, "episodeTitleField"), QStringLiteral("Timed Episode")); },
        {
            {"episodeRunningTimeField", "1h45", "Running Time: \"1h45\" is not a whole number.", "45"},
            {"episodeRunningTimeField", "-5", "Running Time: \"-5\" is negative; it must be 0 or more.", "45"},
            {"episodeRunningTimeField", "9007199254740993",
             "Running Time: \"9007199254740993\" is too large; it must be 2147483647 or less.", "45"},
            {"episodeViewingYearBox", "12345", "Viewing Date: Year must be in range 1 to 9999", "2019"},
            {"episodeFirstAirMonthBox", "13", "First Aired: Month must be in range 1 to 12", "02"},
        });
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_EQ(query("SELECT RunningTime || '|' || ViewingYear || '|' || FirstAirMonth FROM Item WHERE Title = "
                    "'Timed Episode'"),
              "45|2019|2\n");
}

// A typo or a pasted blank in a date's year box never empties the stored date: a text that is no number is refused
// with the date named, and the stored year, month and day stay. Blanks of every kind around the number are dropped;
// a blank box and 0 still mean no year, and the month and day stay.
TEST_F(EditWindowTypedValuesTest, AYearBoxRefusesATextThatIsNoNumberAndKeepsTheStoredDate) {
    struct Date {
        const char* caption;
        const char* tab;
        const char* yearBox;
        const char* key;  // the keys are key + "Year", "Month", "Day"
    };
    const Date dates[] = {
        {"Release Date", "tabMain", "movieReleaseYearBox", "MovieRelease"},
        {"Purchase Date", "tabPersonal", "purchaseYearBox", "Purchase"},
        {"Viewing Date", "tabPersonal", "viewingYearBox", "Viewing"},
    };
    struct Typed {
        QString text;
        bool pasted;
        const char* refusal;  // empty: accepted
        const char* stored;   // the stored year, month and day once accepted
    };
    const Typed typed[] = {
        {QStringLiteral("abc"), false, "\"abc\" is not a whole number.", ""},
        {QStringLiteral("x1999"), false, "\"x1999\" is not a whole number.", ""},
        {QStringLiteral("\u00a02000"), true, "", "2000/3/14"},
        {QStringLiteral("2001\t\u2003"), true, "", "2001/3/14"},
        {QString(), false, "", "-/3/14"},
        {QStringLiteral("0"), false, "", "-/3/14"},
    };
    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    const int64_t index = movie->valueForKey("Index").integerValue();
    for (const Date& date : dates) {
        const std::string key = date.key;
        const std::string columns = "coalesce(" + key + "Year, '-') || '/' || coalesce(" + key +
                                    "Month, '-') || '/' ||" + " coalesce(" + key + "Day, '-')";
        for (const Typed& t : typed) {
            SCOPED_TRACE(key + " <- \"" + t.text.toStdString() + "\"");
            movie->setValueForKey(Value("1987"), key + "Year");
            movie->setValueForKey(Value("3"), key + "Month");
            movie->setValueForKey(Value("14"), key + "Day");
            ASSERT_TRUE(document_->saveDocument());
            ASSERT_EQ(stored(columns, index), "1987/3/14\n");
            selectRows({1});
            CBEditItemWindow* edit = openWith("Edit…");
            ASSERT_TRUE(edit);
            if (t.pasted)
                paste(edit->widget(date.yearBox), t.text);
            else
                retype(edit->widget(date.yearBox), t.text);
            showTab(edit, "tabLists");
            const size_t alerts = messages_.alerts().size();
            messages_.answerAlert(0);
            click(edit, "okButton");
            if (*t.refusal) {
                ASSERT_EQ(messages_.alerts().size(), alerts + 1);
                EXPECT_EQ(messages_.alerts().back().message, std::string(date.caption) + ": " + t.refusal);
                ASSERT_TRUE(document_->editController());
                EXPECT_EQ(currentTab(edit), date.tab);
                if (t.text == QLatin1String("abc") && key == "MovieRelease")
                    uitest::saveScreenshot(edit->window(), "edit-release-year-typo-refused");
                click(edit, "cancelButton");
                ASSERT_FALSE(document_->editController());
                EXPECT_EQ(stored(columns, index), "1987/3/14\n");
            } else {
                EXPECT_EQ(messages_.alerts().size(), alerts);
                ASSERT_FALSE(document_->editController());
                EXPECT_EQ(stored(columns, index), std::string(t.stored) + "\n");
            }
        }
    }
}

// The episode panel's dates read as the movie's: a year that is no number is refused rather than emptied, a day its
// month does not have is refused with the date named (the details could not show it), and a pasted blank around a
// year is dropped. An episode edited again keeps its stored date when the panel refuses a typo.
TEST_F(EditWindowTypedValuesTest, AnEpisodesDateRefusesATypoAndADayItsMonthDoesNotHave) {
    const std::string dateColumns =
        "SELECT ViewingYear || '/' || ViewingMonth || '/' || ViewingDay || '|' || coalesce(nullif(FirstAirYear, ''), "
        "'-') || '/' || FirstAirMonth || '/' || FirstAirDay FROM Item WHERE Title = 'Dated Episode'";
    selectRows({0});
    CBEditItemWindow* edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabEpisodes");
    addEpisodeThroughRefusals(
        edit,
        [&] {
            retype(control<QLineEdit>(edit, "episodeTitleField"), QStringLiteral("Dated Episode"));
            paste(edit->widget("episodeViewingYearBox"), QStringLiteral("\u00a02019"));
            retype(edit->widget("episodeViewingMonthBox"), QStringLiteral("2"));
            retype(edit->widget("episodeViewingDayBox"), QStringLiteral("28"));
            retype(edit->widget("episodeFirstAirMonthBox"), QStringLiteral("2"));
            retype(edit->widget("episodeFirstAirDayBox"), QStringLiteral("29"));
        },
        {
            {"episodeViewingYearBox", "abc", "Viewing Date: \"abc\" is not a whole number.", "2019"},
            {"episodeViewingDayBox", "31", "Viewing Date: February 2019 has no day 31.", "28"},
            {"episodeFirstAirDayBox", "30", "First Aired: February has no day 30.", "29"},
            {"episodeFirstAirMonthBox", "x4", "First Aired: \"x4\" is not a whole number.", "2"},
        },
        "episodeViewingDayBox", "edit-episode-day-not-in-month-refused");
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    ASSERT_EQ(query(dateColumns), "2019/2/28|-/2/29\n");

    // Edited again, a typo in the stored year is refused and the panel's Cancel leaves the episode as stored.
    selectRows({0});
    edit = openWith("Edit…");
    ASSERT_TRUE(edit);
    showTab(edit, "tabEpisodes");
    auto* episodes = edit->window()->findChild<QListWidget*>(QStringLiteral("episodesTable"));
    ASSERT_TRUE(episodes);
    const QList<QListWidgetItem*> dated = episodes->findItems(QStringLiteral("Dated Episode"), Qt::MatchContains);
    ASSERT_EQ(dated.size(), 1);
    episodes->setCurrentItem(dated.front());
    std::string refusal;
    uitest::answerNextModal<QDialog>([&](QDialog*) {
        retype(edit->widget("episodeViewingYearBox"), QStringLiteral("x1999"));
        messages_.answerAlert(0);
        click(edit, "editEpisodePanel", "okButton");
        refusal = messages_.alerts().back().message;
        click(edit, "editEpisodePanel", "cancelButton");
    });
    QTest::mouseClick(edit->window()->findChild<QPushButton*>(QStringLiteral("editEpisodeButton")), Qt::LeftButton);
    EXPECT_EQ(refusal, "Viewing Date: \"x1999\" is not a whole number.");
    click(edit, "okButton");
    ASSERT_FALSE(document_->editController());
    EXPECT_EQ(query(dateColumns), "2019/2/28|-/2/29\n");
}

// A user-defined date reads as the movie's dates: a year that is no number is refused (it used to mean no date and
// dropped the stored one), a day its month does not have is refused with the field named, and a pasted blank around
// the year is dropped. A refused date leaves the stored one as it was.
TEST_F(EditWindowTypedValuesTest, AUserDefinedDateRefusesATypoAndADayItsMonthDoesNotHave) {
    auto date = addField("Gekauft am", 5);
    ASSERT_TRUE(date);
    CBMovie* movie = movieAt(1);
    ASSERT_TRUE(movie);
    const int64_t index = movie->valueForKey("Index").integerValue();
    auto storedParts = [&] {
        // Read back from the stored values, which the save wrote.
        CBMovie* saved = movieAt(1);
        EXPECT_EQ(saved->valueForKey("Index").integerValue(), index);
        saved->loadFromUDFXML();
        CBUserDefinedValue* value = saved->getUserDefinedValueForField(*date);
        if (!value) return std::string("none");
        std::string day, month, year;
        value->getDateStringParts(day, month, year);
        return year + "/" + month + "/" + day;
    };
    struct Case {
        QString year, month, day;
        bool pasted;
        const char* refusal;  // empty: accepted
        size_t refusedBox;    // 0 year, 1 month, 2 day
        const char* stored;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), {}, {}, false, "Gekauft am: \"abc\" is not a whole number.", 0, "1987/3/14"},
        {QStringLiteral("1h45"), {}, {}, false, "Gekauft am: \"1h45\" is not a whole number.", 0, "1987/3/14"},
        {QStringLiteral("2019"), QStringLiteral("2"), QStringLiteral("31"), false,
         "Gekauft am: February 2019 has no day 31.", 2, "1987/3/14"},
        {{}, QStringLiteral("4"), QStringLiteral("31"), false, "Gekauft am: April 1987 has no day 31.", 2, "1987/3/14"},
        {QStringLiteral("\u00a02000"), {}, {}, true, "", 0, "2000/3/14"},
        {QStringLiteral("2020"), QStringLiteral("2"), QStringLiteral("29"), false, "", 0, "2020/2/29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year.toStdString() + "/" + c.month.toStdString() + "/" + c.day.toStdString());
        movie = movieAt(1);
        CBUserDefinedValue* value = movie->getUserDefinedValueForField(*date);
        if (!value) value = movie->addUserDefinedValue(Value("14-3-1987"), *date);
        ASSERT_TRUE(value);
        value->setDateFromYear("1987", "3", "14");
        movie->setUDFXML(false);
        ASSERT_TRUE(document_->saveDocument());
        ASSERT_EQ(storedParts(), "1987/3/14");
        selectRows({1});
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        const CBUserDefinedTabViewItem::Controls* controls = udfControls(edit, *date);
        ASSERT_TRUE(controls && controls->others.size() >= 2);
        const std::array<QWidget*, 3> boxes = {controls->control, controls->others[0], controls->others[1]};
        const std::array<QString, 3> parts = {c.year, c.month, c.day};
        for (size_t part = 0; part < boxes.size(); ++part) {
            if (parts[part].isNull()) continue;
            if (c.pasted)
                paste(boxes[part], parts[part]);
            else
                retype(boxes[part], parts[part]);
        }
        ASSERT_NO_FATAL_FAILURE(okOverUserDefinedDate(edit, c.refusal, boxes[c.refusedBox],
                                                      c.refusedBox == 2 && c.year == QLatin1String("2019")
                                                          ? "edit-user-defined-date-day-not-in-month-refused"
                                                          : nullptr));
        EXPECT_EQ(storedParts(), c.stored);
    }
}

// Edit Multiple checks the date each movie would get, the parts typed with the parts the movie keeps: a day one
// movie's own month and year do not have is refused with the field and that movie named, before any movie changes
// (the Seen Where typed in the same edit is not stored either). A part cleared with Delete is none there; a date
// every movie can have is stored.
TEST_F(EditWindowTypedValuesTest, EditMultipleRefusesADayThatAMoviesOwnMonthDoesNotHave) {
    struct Typed {
        const char* outlet;
        const char* text;  // null: Delete clears the box
    };
    struct Case {
        std::vector<Typed> typed;
        int refusedRow;       // -1: accepted
        const char* refusal;  // what follows the field and the movie named
        const char* stored;   // both movies once accepted
    };
    const Case cases[] = {
        {{{"movieReleaseDayBox", "31"}}, 0, "February 2019 has no day 31.", ""},
        {{{"movieReleaseMonthBox", "2"}}, 1, "February 2018 has no day 30.", ""},
        {{{"movieReleaseYearBox", "2020"}, {"movieReleaseDayBox", "29"}}, -1, "", "2020/2/29/Kino|2020/1/29/Kino"},
        {{{"movieReleaseMonthBox", nullptr}, {"movieReleaseDayBox", "31"}}, -1, "", "2019//31/Kino|2018//31/Kino"},
    };
    const std::string columns =
        "coalesce(MovieReleaseYear, '') || '/' || coalesce(MovieReleaseMonth, '') || '/' || "
        "coalesce(MovieReleaseDay, '') || '/' || coalesce(SeenWhere, '')";
    // Held, so that the movies stay at hand while the list reloads after an edit.
    const platform::ObjectPtr movies[] = {movieAt(0)->self(), movieAt(1)->self()};
    const int64_t indexes[] = {movies[0]->valueForKey("Index").integerValue(),
                               movies[1]->valueForKey("Index").integerValue()};
    const std::string titles[] = {movieAt(0)->title(), movieAt(1)->title()};
    auto both = [&] {
        std::string out = stored(columns, indexes[0]) + "|" + stored(columns, indexes[1]);
        std::erase(out, '\n');
        return out;
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const Typed& t : c.typed) trace += std::string(t.outlet) + " <- " + (t.text ? t.text : "Delete") + "; ";
        SCOPED_TRACE(trace);
        const std::array<std::array<const char*, 3>, 2> own = {{{"2019", "2", "5"}, {"2018", "1", "30"}}};
        for (size_t row = 0; row < own.size(); ++row) {
            platform::Object* movie = movies[row].get();
            movie->setValueForKey(Value(own[row][0]), "MovieReleaseYear");
            movie->setValueForKey(Value(own[row][1]), "MovieReleaseMonth");
            movie->setValueForKey(Value(own[row][2]), "MovieReleaseDay");
            movie->setValueForKey(Value("Home"), "SeenWhere");
        }
        ASSERT_TRUE(document_->saveDocument());
        ASSERT_EQ(both(), "2019/2/5/Home|2018/1/30/Home");
        selectRows({0, 1});
        CBEditItemWindow* edit = openWith("Edit Multiple…");
        ASSERT_TRUE(edit);
        retype(edit->widget("seenWhereTextField"), QStringLiteral("Kino"));
        for (const Typed& t : c.typed) {
            if (t.text)
                retype(edit->widget(t.outlet), QString::fromUtf8(t.text));
            else
                QTest::keyClick(control<QComboBox>(edit, t.outlet)->lineEdit(), Qt::Key_Delete);
        }
        showTab(edit, "tabLists");
        const size_t alerts = messages_.alerts().size();
        messages_.answerAlert(0);
        click(edit, "okButton");
        if (c.refusedRow < 0) {
            EXPECT_EQ(messages_.alerts().size(), alerts);
            ASSERT_FALSE(document_->editController());
            EXPECT_EQ(both(), c.stored);
            continue;
        }
        ASSERT_EQ(messages_.alerts().size(), alerts + 1);
        EXPECT_EQ(messages_.alerts().back().message, "Release Date of \"" + titles[c.refusedRow] + "\": " + c.refusal);
        ASSERT_TRUE(document_->editController());
        EXPECT_EQ(currentTab(edit), "tabMain");
        if (&c == &cases[0]) uitest::saveScreenshot(edit->window(), "edit-multiple-day-not-in-a-movies-month-refused");
        click(edit, "cancelButton");
        ASSERT_FALSE(document_->editController());
        EXPECT_EQ(both(), "2019/2/5/Home|2018/1/30/Home");
    }
}

// A user-defined date in Edit Multiple is checked the same way: the day typed with each movie's own month and year,
// refused with the field and the movie named, the day box shown, and nothing stored.
TEST_F(EditWindowTypedValuesTest, EditMultipleRefusesAUserDefinedDayThatAMoviesOwnMonthDoesNotHave) {
    auto date = addField("Gekauft am", 5);
    ASSERT_TRUE(date);
    struct Case {
        QString year, month, day;
        int refusedRow;       // -1: accepted
        const char* refusal;  // what follows the field and the movie named
        size_t refusedBox;    // 0 year, 1 month, 2 day
        const char* stored;   // both movies
    };
    const char* const kept = "2019/2/5|2018/1/30";
    const Case cases[] = {
        {{}, {}, QStringLiteral("31"), 0, "February 2019 has no day 31.", 2, kept},
        {{}, QStringLiteral("2"), {}, 1, "February 2018 has no day 30.", 2, kept},
        {QStringLiteral("2020"), {}, QStringLiteral("29"), -1, "", 0, "2020/2/29|2020/1/29"},
    };
    // Held, so that the movies stay at hand while the list reloads after an edit.
    CBMovie* movies[] = {movieAt(0), movieAt(1)};
    const platform::ObjectPtr held[] = {movies[0]->self(), movies[1]->self()};
    const std::string titles[] = {movies[0]->title(), movies[1]->title()};
    auto storedParts = [&] {
        std::string out;
        for (int row : {0, 1}) {
            // Read back from the stored values, which the save wrote.
            CBMovie* movie = movies[row];
            movie->loadFromUDFXML();
            std::string day, month, year;
            if (CBUserDefinedValue* value = movie->getUserDefinedValueForField(*date))
                value->getDateStringParts(day, month, year);
            out += (row ? "|" : "") + year + "/" + month + "/" + day;
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year.toStdString() + "/" + c.month.toStdString() + "/" + c.day.toStdString());
        const std::array<std::array<const char*, 3>, 2> own = {{{"2019", "2", "5"}, {"2018", "1", "30"}}};
        for (int row : {0, 1}) {
            CBMovie* movie = movies[row];
            CBUserDefinedValue* value = movie->getUserDefinedValueForField(*date);
            if (!value) value = movie->addUserDefinedValue(Value("1-1-2000"), *date);
            ASSERT_TRUE(value);
            value->setDateFromYear(own[row][0], own[row][1], own[row][2]);
            movie->setUDFXML(false);
        }
        ASSERT_TRUE(document_->saveDocument());
        ASSERT_EQ(storedParts(), kept);
        selectRows({0, 1});
        CBEditItemWindow* edit = openWith("Edit Multiple…");
        ASSERT_TRUE(edit);
        const CBUserDefinedTabViewItem::Controls* controls = udfControls(edit, *date);
        ASSERT_TRUE(controls && controls->others.size() >= 2);
        const std::array<QWidget*, 3> boxes = {controls->control, controls->others[0], controls->others[1]};
        const std::array<QString, 3> parts = {c.year, c.month, c.day};
        for (size_t part = 0; part < boxes.size(); ++part)
            if (!parts[part].isNull()) retype(boxes[part], parts[part]);
        ASSERT_NO_FATAL_FAILURE(okOverUserDefinedDate(
            edit, c.refusedRow < 0 ? std::string() : "Gekauft am of \"" + titles[c.refusedRow] + "\": " + c.refusal,
            boxes[c.refusedBox]));
        EXPECT_EQ(storedParts(), c.stored);
    }
}

// A count pasted with a blank of any kind in front (a no-break space, an em space) is stored as the number it holds,
// as one after a plain space is: the episode panel's running time, and a user-defined whole number in a single edit
// and in Edit Multiple.
TEST_F(EditWindowTypedValuesTest, ACountWithABlankOfAnyKindInFrontIsStoredAsItsNumber) {
    auto whole = addField("Untertitel geprüft", 2);
    ASSERT_TRUE(whole);
    // Held, so that the movies stay at hand while the list reloads after an edit.
    CBMovie* movies[] = {movieAt(0), movieAt(1)};
    const platform::ObjectPtr held[] = {movies[0]->self(), movies[1]->self()};
    auto storedWhole = [&](int row) {
        // Read back from the stored values, which the save wrote.
        CBMovie* movie = movies[row];
        movie->loadFromUDFXML();
        CBUserDefinedValue* value = movie->getUserDefinedValueForField(*whole);
        return value ? value->stringValue() : std::string("none");
    };
    int episodes = 0;
    for (const QString& padding : {QStringLiteral("\u00a0"), QStringLiteral("\u2003"), QStringLiteral(" ")}) {
        SCOPED_TRACE("U+" + QString::number(padding.front().unicode(), 16).toStdString());
        const QString typed = padding + QStringLiteral("95");
        const std::string title = "Padded Episode " + std::to_string(++episodes);
        // The list shows its rows again once the last edit's changes are in.
        ASSERT_TRUE(uitest::pumpUntil([&] { return movieAt(0) && movieAt(1); }));
        selectRows({0});
        CBEditItemWindow* edit = openWith("Edit…");
        ASSERT_TRUE(edit);
        showTab(edit, "tabEpisodes");
        addEpisodeThroughRefusals(edit,
                                  [&] {
                                      retype(control<QLineEdit>(edit, "episodeTitleField"),
                                             QString::fromStdString(title));
                                      paste(edit->widget("episodeRunningTimeField"), typed);
                                  },
                                  {});
        click(edit, "okButton");
        ASSERT_FALSE(document_->editController());
        EXPECT_EQ(query("SELECT RunningTime FROM Item WHERE Title = '" + title + "'"), "95\n");

        for (const std::vector<int>& rows : {std::vector<int>{1}, std::vector<int>{0, 1}}) {
            for (int row : rows) {
                movies[row]->addUserDefinedValue(Value(int64_t{7}), *whole);
                movies[row]->setUDFXML(false);
            }
            ASSERT_TRUE(document_->saveDocument());
            ASSERT_TRUE(uitest::pumpUntil([&] { return movieAt(0) && movieAt(1); }));
            selectRows(rows);
            edit = openWith(rows.size() == 1 ? "Edit…" : "Edit Multiple…");
            ASSERT_TRUE(edit);
            const CBUserDefinedTabViewItem::Controls* controls = udfControls(edit, *whole);
            ASSERT_TRUE(controls);
            paste(controls->control, typed);
            click(edit, "okButton");
            ASSERT_FALSE(document_->editController());
            for (int row : rows) EXPECT_EQ(storedWhole(row), "95") << rows.size() << " edited, row " << row;
        }
    }
}

}  // namespace
}  // namespace trovex::ui
