/*
 * Tests the designer in which a person adds, edits, moves and removes user-defined fields. Edits
 * gather in the designer's rows and reach the fields, movie values, pick lists and column presets
 * when okClicked applies them. A test typically stores fields, saves, opens a designer, edits
 * rows, and then checks the rows and the stored objects. Scripted answers are queued in messages_
 * before the call that asks for them, in the order the questions come. Field types appear as
 * numbers: 0 text, 1 pick list, 2 whole number, 3 decimal, 4 checkbox and 5 date.
 */
#include <algorithm>
#include <memory>

#include "FieldsTestSupport.h"
#include "core/browse/CBBrowseSeams.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/model/CBSearchString.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/picklists/CBUserDefinedFieldsDesigner.h"
#include "platform/UserDefaults.h"
#include "support/CommaLocale.h"
#include "support/LocaleScope.h"

namespace trovex::pickliststest {
namespace {

using platform::Value;
using Designer = CBUserDefinedFieldsDesigner;

// Adds two movies, Alien and Brazil, to carry the values that an apply converts or removes. Fields
// are left to the tests, since their number and order decide the row indexes used.
class UserDefinedFieldsDesignerTest : public FieldsTest {
protected:
    void SetUp() override {
        FieldsTest::SetUp();
        alien_ = addMovie("Alien");
        brazil_ = addMovie("Brazil");
    }
    void TearDown() override {
        // Removed whether or not storeColumnPreset installed them, and before the base fixture's
        // own teardown.
        CBBrowseSeams::removeSeams();
        FieldsTest::TearDown();
    }
    std::shared_ptr<CBUserDefinedField> addField(const std::string& name, int32_t type) {
        auto key = CBUserDefinedField::generateMetaKey(context());
        EXPECT_TRUE(key);
        // The index passed is the present count, so the field becomes the last one: the first
        // field added is row 0 in the designer, the second is row 1.
        return delegate_.userDefinedFields().addUserDefinedField(*key, name, type, "1",
                                                                 delegate_.userDefinedFields().count(), context());
    }
    std::unique_ptr<Designer> openDesigner() {
        auto designer = std::make_unique<Designer>(document());
        designer->loadDefinitions();
        return designer;
    }
    // A dash stands for a movie that has no value for the field, which keeps that case apart from
    // a value whose text is empty.
    static std::string valueOf(CBMovie& movie, const CBUserDefinedField& field) {
        CBUserDefinedValue* value = movie.getUserDefinedValueForField(field);
        return value ? value->stringValue() : "-";
    }
    std::vector<std::string> rowNames(const Designer& designer) {
        std::vector<std::string> out;
        for (const auto& d : designer.rows()) out.push_back(d->fieldName);
        return out;
    }
    // Counts the context's lookup items by the field's meta key, so items left behind by a retype
    // or a removal would show up here.
    size_t pickListValues(const CBUserDefinedField& field) {
        size_t n = 0;
        for (const auto& object : context().objectsOfEntity("UserDefinedLookupItem"))
            if (object->valueForKey("FieldMetaKey").stringValue() == field.metaKey()) ++n;
        return n;
    }
    // A stored column preset of those keys, with the browse layer's seams installed to rewrite it.
    CBTableColumnSet storeColumnPreset(const std::vector<std::string>& keys) {
        CBBrowseSeams::installSeams();
        CBTableColumnSet columns = CBTableColumnSet::newColumnSet();
        columns.setColumnSetName("Columns");
        // The tests read this set back under the preference kPreferencesColumnsSet_1, so the type
        // and the number in that key must stay in step.
        columns.setColumnSetType(1);
        for (const std::string& key : keys)
            columns.columns().push_back(CBTableColumn::tableColumnWithKey(key, false, true));
        columns.saveSetInDocument(document());
        return columns;
    }
    static void setDefault(const std::string& key, bool on) {
        platform::UserDefaults::standard().setObject(Value(on), key);
    }

    std::shared_ptr<CBMovie> alien_, brazil_;
};

// Retyping and relisting touch values that movies already hold, so OK must ask first. The other
// edits leave those values alone and pass without a question, including a field that is added and
// removed before it was ever stored.
TEST_F(UserDefinedFieldsDesignerTest, OnlyRemovingRetypingOrRelistingAStoredFieldAsksBeforeTheApply) {
    struct Case {
        const char* what;
        std::function<void(Designer&)> edit;
        bool asks;
    };
    std::vector<Case> cases{
        {"nothing", [](Designer&) {}, false},
        {"rename", [](Designer& d) { ASSERT_TRUE(d.commitCell(0, "fieldName", "Place")); }, false},
        {"reorder", [](Designer& d) { d.moveFieldDown(0); }, false},
        {"default", [](Designer& d) { ASSERT_TRUE(d.commitCell(0, "defaultStringValue", "x")); }, false},
        {"add and remove again", [](Designer& d) { d.removeField(d.addField(1, -1)); }, false},
        {"retype", [](Designer& d) { ASSERT_TRUE(d.commitCell(0, "fieldTypeString", "Pick List")); }, true},
        {"relist",
         [](Designer& d) {
             // The row is changed directly instead of through commitCell, so the modified flag is
             // set by hand.
             auto relisted = d.rows()[0];
             relisted->tableViewTypes = "2";
             relisted->modified = true;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Teardown and setup are run by hand so that each case starts afresh with just Shelf and
        // Mood. Two fields are needed for moving row 0 down to have somewhere to go.
        TearDown();
        SetUp();
        addField("Shelf", 0);
        addField("Mood", 0);
        save();
        auto designer = openDesigner();
        c.edit(*designer);
        // Alerts are counted as a difference, so those raised by earlier cases don't matter.
        size_t before = messages_.alerts().size();
        if (c.asks) messages_.answerAlert(1);  // "No": the designer stays open with every edit
        EXPECT_EQ(designer->okClicked(), !c.asks);
        EXPECT_EQ(messages_.alerts().size() - before, c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(messages_.alerts().back().message, "Changes found");
            EXPECT_TRUE(designer->hasChanges());
        }
    }
    // Removing a stored field asks too (its own warning off here).
    setDefault("kPreferencesShowUDFDeleteWarning", false);
    // The last case was answered with No, so Shelf and Mood are still as stored when this designer
    // loads them. The removal is classified here but not applied.
    auto designer = openDesigner();
    EXPECT_TRUE(designer->removeField(0));
    EXPECT_EQ(designer->classify().removed.size(), 1u);
}

// The two list types take a text field without a question, while whole number, checkbox and date
// can lose text that doesn't fit them and so must ask. A refused change leaves the row's type at
// Text.
TEST_F(UserDefinedFieldsDesignerTest, TypeChangesAndRemovalsWarnWhileTheirWarningIsOn) {
    auto notes = addField("Notes", 0);
    save();
    struct Case {
        const char* to;
        bool asks;
    };
    for (const Case& c : {Case{"Pick List", false}, Case{"Checkbox List", false}, Case{"Number (whole)", true},
                          Case{"Checkbox", true}, Case{"Date", true}}) {
        SCOPED_TRACE(c.to);
        // Turned on again for each case, because a case that asks ends with the warning switched
        // off by the ticked box.
        setDefault("kPreferencesShowUDFChangeFieldTypeWarning", true);
        auto designer = openDesigner();
        size_t before = messages_.requests().size();
        // Ticking "Do not show this message again" turns the warning off even when the answer is No.
        if (c.asks) messages_.answerCheckbox({0, true});
        // In the queued answer 0 is the No button, so commitCell reports false for a change that
        // was asked about.
        EXPECT_EQ(designer->commitCell(0, "fieldTypeString", c.to), !c.asks);
        EXPECT_EQ(messages_.requests().size() - before, c.asks ? 1u : 0u);
        EXPECT_EQ(designer->rows()[0]->fieldTypeString(), c.asks ? "Text" : c.to);
        if (c.asks) {
            const auto& asked = std::get<CBCheckboxMessage>(messages_.requests().back());
            EXPECT_EQ(asked.title, "Change Field Type");
            EXPECT_EQ(asked.message, std::string("Changing the Field Type from Text to ") + c.to +
                                         " could cause data loss. Continue?");
            EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("kPreferencesShowUDFChangeFieldTypeWarning"));
        }
    }
    // With the warning off the type changes at once; an added field never asks.
    auto designer = openDesigner();
    EXPECT_TRUE(designer->commitCell(0, "fieldTypeString", "Date"));
    setDefault("kPreferencesShowUDFChangeFieldTypeWarning", true);
    // A field that isn't stored yet has no values to lose, so its type changes without a question
    // even though the warning is on again.
    int64_t added = designer->addField(0, 0);
    EXPECT_TRUE(designer->commitCell(added, "fieldTypeString", "Date"));

    // Removal: asked while the warning is on, Yes removes; an added field goes without a question.
    setDefault("kPreferencesShowUDFDeleteWarning", true);
    EXPECT_TRUE(designer->removeField(added));
    // Button 1 is Yes here, with the box left unticked. With the added row gone, row 0 is Notes,
    // the stored field, so this removal does ask.
    messages_.answerCheckbox({1, false});
    EXPECT_TRUE(designer->removeField(0));
    EXPECT_TRUE(designer->rows().empty());
    EXPECT_EQ(std::get<CBCheckboxMessage>(messages_.requests().back()).title, "Delete Field");
    // Removing from an empty list returns false and changes nothing.
    EXPECT_TRUE(designer->removeField(0) == false && designer->rows().empty());
    (void)notes;
}

TEST_F(UserDefinedFieldsDesignerTest, RowsMoveUpDownAndByDragAndOnlyDraggingCountsAsAChange) {
    for (const char* name : {"A", "B", "C", "D"}) addField(name, 0);
    save();
    setDefault("kPreferencesShowUDFDeleteWarning", false);
    auto designer = openDesigner();
    // The move methods return the row's new index. At the top or bottom edge the row stays put and
    // its own index comes back.
    EXPECT_EQ(designer->moveFieldUp(0), 0);
    EXPECT_EQ(designer->moveFieldDown(3), 3);
    EXPECT_EQ(designer->moveFieldDown(0), 1);
    EXPECT_EQ(rowNames(*designer), (std::vector<std::string>{"B", "A", "C", "D"}));
    // Moves by button alone don't count as a change, so cancelling goes through without asking.
    EXPECT_FALSE(designer->hasChanges());
    EXPECT_TRUE(designer->shouldCancel());
    // After a removal the others still reach every position.
    designer->removeField(1);
    // Traced from B, C, D, left after A went: D climbs from 2 to 1 and then to 0, giving D, B, C,
    // and two steps down bring it back to the end.
    EXPECT_EQ(designer->moveFieldUp(2), 1);
    EXPECT_EQ(designer->moveFieldUp(1), 0);
    EXPECT_EQ(rowNames(*designer), (std::vector<std::string>{"D", "B", "C"}));
    EXPECT_EQ(designer->moveFieldDown(0), 1);
    EXPECT_EQ(designer->moveFieldDown(1), 2);
    EXPECT_EQ(rowNames(*designer), (std::vector<std::string>{"B", "C", "D"}));

    auto dragged = openDesigner();
    struct Drop {
        int64_t row, childIndex, newRow;
        std::vector<std::string> names;
    };
    // childIndex is the gap the row is dropped into, counted before the row leaves its place. Row
    // 0 dropped into gap 2 therefore lands at row 1, and gap 4, past the last of four rows, gives
    // row 3. The drops build on one another. Gap 9 lies outside the list, so it returns -1 and the
    // order stays.
    for (const Drop& d : {Drop{0, 2, 1, {"B", "A", "C", "D"}}, Drop{0, 4, 3, {"A", "C", "D", "B"}},
                          Drop{3, 0, 0, {"B", "A", "C", "D"}}, Drop{1, 9, -1, {"B", "A", "C", "D"}}}) {
        EXPECT_EQ(dragged->dropRow(d.row, d.childIndex), d.newRow);
        EXPECT_EQ(rowNames(*dragged), d.names);
    }
    EXPECT_TRUE(dragged->hasChanges());
    messages_.answerAlert(0);  // "No": the designer stays open
    EXPECT_FALSE(dragged->shouldCancel());
    EXPECT_EQ(messages_.alerts().back().message, "Discard field changes?");
    // Button 1 agrees to discard. That is the reverse of the "Changes found" question, where
    // button 0 is Yes, so answers can't be copied from one to the other.
    messages_.answerAlert(1);
    EXPECT_TRUE(dragged->shouldCancel());
}

TEST_F(UserDefinedFieldsDesignerTest, DefaultsAreStoredInTheirOwnFormsAndShownInTheirs) {
    auto designer = openDesigner();
    int64_t date = designer->addField(5, -1);
    // The stored form is day-month-year with two-digit day and month, so 3, 3, 2014 gives
    // 03-03-2014. With true as the last argument cellValue returns that form, without it the long
    // date for display.
    designer->setDateDefault(date, CBUserDefinedFieldDefinition::DayMonthYear{3, 3, 2014});
    EXPECT_EQ(designer->cellValue(date, "defaultStringValue", true), "03-03-2014");
    EXPECT_EQ(designer->cellValue(date, "defaultStringValue"), "Monday, March 3, 2014");
    EXPECT_EQ(CBUserDefinedFieldDefinition::parseDateDefault("03-03-2014"),
              (CBUserDefinedFieldDefinition::DayMonthYear{3, 3, 2014}));
    int64_t box = designer->addField(4, -1);
    struct Case {
        const char* typed;
        const char* stored;
        const char* shown;
    };
    for (const Case& c : {Case{"1", "1", "yes"}, Case{"", "0", "no"}, Case{"0", "0", "no"}}) {
        // A checkbox default has no empty state: clearing the cell stores 0, which is shown as no.
        designer->commitCell(box, "defaultStringValue", c.typed);
        EXPECT_EQ(designer->cellValue(box, "defaultStringValue", true), c.stored);
        EXPECT_EQ(designer->cellValue(box, "defaultStringValue"), c.shown);
    }
    designer->commitCell(box, "defaultStringValue", "1");
    ASSERT_TRUE(designer->okClicked());
    // Both added fields kept the name New Field, so the type, 5 or 4, is what tells them apart in
    // the lookup.
    auto stored = delegate_.findUserDefinedFieldByFieldName("New Field", 5, std::string("1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->defaultValue(), "03-03-2014");
    EXPECT_EQ(stored->metaKey().substr(0, 8), "UDFxUDFx");
    EXPECT_EQ(delegate_.findUserDefinedFieldByFieldName("New Field", 4, std::string("1"))->defaultValue(), "1");
    // Clear empties the default.
    auto again = openDesigner();
    // The date field was added first, so it is row 0 in the newly loaded designer.
    again->setDateDefault(0, std::nullopt);
    EXPECT_EQ(again->cellValue(0, "defaultStringValue", true), "");
}

// A decimal field's default is typed as the person writes numbers ("1,5" where the decimal point is a comma, "1.600"
// for 1600 where "." groups), stored in the form every new movie reads it in, and shown again in the person's form. A text that is no number
// is refused with the field named, and the default stays as it was. Run under a comma locale too (below).
TEST_F(UserDefinedFieldsDesignerTest, ADecimalDefaultIsReadAsTypedAndGivenToNewMovies) {
    struct Case {
        const char* locale;
        const char* typed;
        const char* stored;  // nullptr: refused, the previous default stays
        const char* shown;
    };
    // In en_US the comma of 1,234.5 is taken as grouping, but the one in 12,50 has two digits
    // after it and can't close a group of three, so that text is read as 12.5.
    const Case cases[] = {
        {"de_DE", "1,5", "1.5", "1,5"},
        {"de_DE", "-1.234,25", "-1234.25", "-1.234,25"},
        {"de_DE", "1,5x", nullptr, "1,5"},
        {"de_DE", "", "", ""},
        {"en_US", "1.5", "1.5", "1.5"},
        {"en_US", "1,234.5", "1234.5", "1,234.5"},
        {"en_US", "12,50", "12.5", "12.5"},
        {"en_US", "abc", nullptr, "1.5"},
        // Grouped as shown ("1.500" for 1500 in Germany), never a thousandth of it; a separator that could mean
        // two numbers ("1.234" in France: 1234 or 1.234) is refused.
        {"de_DE", "1.600", "1600", "1.600"},
        {"fr_FR", "1.234", nullptr, "1,5"},
        {"fr_FR", "1\u202f600", "1600", "1\u202f600"},
    };
    messages_.acceptAlertsByDefault();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.typed);
        const testsupport::LocaleScope locale(c.locale);
        // Earlier cases leave their fields stored, so a numbered name makes the lookup after OK
        // find the field of this case.
        const std::string name = "Weight " + std::to_string(++n);
        // A refused text needs an earlier default to fall back on. It is 1.5 in stored form and is
        // typed below as c.shown, in the locale's own form, such as 1,5 under de_DE. Accepted
        // cases start with an empty default.
        const std::string before = c.stored ? "" : "1.5";
        auto designer = openDesigner();
        int64_t weight = designer->addField(3, -1);
        designer->commitCell(weight, "fieldName", name);
        if (!before.empty()) designer->commitCell(weight, "defaultStringValue", c.shown);
        // Taken after the earlier default is set, so the difference covers just the text under
        // test.
        const size_t alerts = messages_.alerts().size();
        designer->commitCell(weight, "defaultStringValue", c.typed);
        if (c.stored) {
            EXPECT_EQ(messages_.alerts().size(), alerts);
        } else {
            ASSERT_EQ(messages_.alerts().size(), alerts + 1);
            EXPECT_EQ(messages_.alerts().back().informativeText,
                      name + ": \"" + std::string(c.typed) + "\" is not a number.");
        }
        EXPECT_EQ(designer->cellValue(weight, "defaultStringValue"), c.shown);
        // Unlike a date, a decimal gives the same text for editing as for display. Both follow the
        // locale, and the stored form with its point is checked on the field after OK.
        EXPECT_EQ(designer->cellValue(weight, "defaultStringValue", true), c.shown);
        ASSERT_TRUE(designer->okClicked());
        auto field = delegate_.findUserDefinedFieldByFieldName(name, 3, std::string("1"));
        ASSERT_TRUE(field);
        const std::string stored = c.stored ? c.stored : before;
        EXPECT_EQ(field->defaultValue(), stored);
        auto added = addMovie("Cars " + name);
        added->setFieldDefaults();
        // An empty default gives the new movie no value at all, which valueOf reports as a dash.
        EXPECT_EQ(valueOf(*added, *field), stored.empty() ? "-" : stored);
    }
}

// A whole-number field's default is read as the edit window's whole-number box reads it ("1.500" is 1500 in Germany,
// "1,500" in the United States, "１２００" as typed by a Japanese input method) and stored as its digits, which every
// new movie gets whole; a text the box refuses ("1.500" in the United States, "1,5" in Germany) is refused with the
// field named, never cut to its leading digits, and the default stays as it was.
TEST_F(UserDefinedFieldsDesignerTest, AWholeNumberDefaultIsReadAsItsBoxReadsIt) {
    struct Case {
        const char* locale;
        const char* typed;
        const char* stored;  // nullptr: refused, the previous default "7" stays
    };
    // The last entry, 0.500 under de_DE, has the shape of a grouped number but begins with a lone
    // zero, and is refused rather than read as 500.
    const Case cases[] = {
        {"de_DE", "1.500", "1500"},      {"en_US", "1,500", "1500"},
        {"fr_FR", "1\u202f500", "1500"}, {"ja_JP", "\uff11\uff12\uff10\uff10", "1200"},
        {"en_US", "-12", "-12"},         {"en_US", "", ""},
        {"en_US", "1.500", nullptr},     {"de_DE", "1,5", nullptr},
        {"en_US", "12 pieces", nullptr}, {"de_DE", "0.500", nullptr},
    };
    messages_.acceptAlertsByDefault();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.typed);
        const testsupport::LocaleScope locale(c.locale);
        const std::string name = "Discs " + std::to_string(++n);
        auto designer = openDesigner();
        int64_t discs = designer->addField(2, -1);
        designer->commitCell(discs, "fieldName", name);
        if (!c.stored) designer->commitCell(discs, "defaultStringValue", "7");
        const size_t alerts = messages_.alerts().size();
        // commitCell tells whether the text was taken: a refused one returns false and raises a
        // single alert that quotes it.
        EXPECT_EQ(designer->commitCell(discs, "defaultStringValue", c.typed), c.stored != nullptr);
        if (c.stored) {
            EXPECT_EQ(messages_.alerts().size(), alerts);
        } else {
            ASSERT_EQ(messages_.alerts().size(), alerts + 1);
            EXPECT_EQ(messages_.alerts().back().informativeText,
                      name + ": \"" + std::string(c.typed) + "\" is not a whole number.");
        }
        const std::string stored = c.stored ? c.stored : "7";
        // A whole number is shown without grouping in these locales: 1.500 typed under de_DE comes
        // back as 1500, whereas a decimal 1.600 keeps its point.
        EXPECT_EQ(designer->cellValue(discs, "defaultStringValue"), stored);
        ASSERT_TRUE(designer->okClicked());
        auto field = delegate_.findUserDefinedFieldByFieldName(name, 2, std::string("1"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->defaultValue(), stored);
        auto added = addMovie("Cars " + name);
        added->setFieldDefaults();
        EXPECT_EQ(valueOf(*added, *field), stored.empty() ? "-" : stored);
    }
}

// A default typed while the field was a text and kept when it becomes a whole-number field is what every new movie
// gets from then on: it is read as the whole-number box reads it ("1.500" is 1500 in Germany), or refused with the
// field named, never cut to its leading digits ("1.500" giving 1, "1,5" giving 1).
TEST_F(UserDefinedFieldsDesignerTest, ADefaultKeptThroughAChangeToAWholeNumberIsReadAsItsBoxReadsIt) {
    // German number forms are needed here: the point groups and the comma marks decimals, so 1.500
    // is a whole number and 1,5 is not.
    const testsupport::LocaleScope locale("de_DE");
    messages_.acceptAlertsByDefault();
    struct Case {
        const char* name;
        int32_t typeBefore;  // 0 text, 3 decimal
        const char* typed;   // the default, typed the person's way while the field had that type
        const char* given;   // what a new movie gets once it is a whole-number field; "-": none, after a word
    };
    const std::vector<Case> cases = {
        {"TextGrouped", 0, "1.500", "1500"},
        {"TextDecimal", 0, "1,5", "-"},
        {"DecimalWhole", 3, "2", "2"},
        {"DecimalPart", 3, "1,5", "-"},
    };
    auto designer = openDesigner();
    std::vector<int64_t> rows;
    for (const Case& c : cases) {
        const int64_t row = designer->addField(c.typeBefore, -1);
        designer->commitCell(row, "fieldName", c.name);
        designer->commitCell(row, "defaultStringValue", c.typed);
        // New rows go to the end, so the indexes gathered here stay valid while more fields are
        // added.
        rows.push_back(row);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const size_t alertsBefore = messages_.alerts().size();
        // These fields aren't stored yet, so the type change raises no data-loss question. An
        // alert is expected just where the default can't be read as a whole number.
        designer->commitCell(rows[i], "fieldTypeString", "Number (whole)");
        if (std::string(cases[i].given) == "-") {
            ASSERT_GT(messages_.alerts().size(), alertsBefore) << cases[i].name;
            EXPECT_NE(messages_.alerts().back().informativeText.find(cases[i].name), std::string::npos);
        }
    }
    ASSERT_TRUE(designer->okClicked());
    auto added = addMovie("Cars Discs");
    added->setFieldDefaults();
    for (const Case& c : cases) {
        // Type 2 fits all four cases, since the former text and decimal fields were stored as
        // whole-number fields.
        auto field = delegate_.findUserDefinedFieldByFieldName(c.name, 2, std::string("1"));
        ASSERT_TRUE(field) << c.name;
        EXPECT_EQ(valueOf(*added, *field), c.given) << c.name;
    }
}

// A plain TEST needs its own suite name, as GoogleTest doesn't let TEST and TEST_F share one. It
// also keeps the pattern below from matching this test, which would otherwise start itself again.
TEST(UserDefinedFieldsDesignerCommaLocale, ADecimalDefaultIsReadTheSameUnderACommaLocale) {
    testsupport::runUnderCommaLocale("UserDefinedFieldsDesignerTest.ADecimalDefault*");
}

// Carries one field through two type changes. As a pick list both texts stay and become two list
// values. As a date, 03-04-2001 is read as day 3 of month 4, 12 apples turns into 00-00-0000
// because it holds no date, and the list values go.
TEST_F(UserDefinedFieldsDesignerTest, ARetypedFieldConvertsEveryValueAndItsSearchText) {
    auto shelf = addField("Shelf", 0);
    alien_->addUserDefinedValue(Value("12 apples"), *shelf);
    brazil_->addUserDefinedValue(Value("03-04-2001"), *shelf);
    save();
    setDefault("kPreferencesShowUDFChangeFieldTypeWarning", false);
    struct Step {
        const char* type;
        std::string alien, brazil;
        size_t pickListValues;
    };
    for (const Step& s :
         {Step{"Pick List", "12 apples", "03-04-2001", 2}, Step{"Date", "00-00-0000", "April 3, 2001", 0}}) {
        SCOPED_TRACE(s.type);
        // The steps build on each other: a new designer loads the type that the step before
        // stored.
        auto designer = openDesigner();
        ASSERT_TRUE(designer->commitCell(0, "fieldTypeString", s.type));
        // Button 0 is Yes to the "Changes found" question that a retyped stored field raises at
        // OK.
        messages_.answerAlert(0);
        ASSERT_TRUE(designer->okClicked());
        EXPECT_EQ(shelf->fieldTypeString(), CBUserDefinedField::internalTypeString(designer->rows()[0]->fieldType));
        EXPECT_EQ(valueOf(*alien_, *shelf), s.alien);
        EXPECT_EQ(valueOf(*brazil_, *shelf), s.brazil);
        EXPECT_EQ(pickListValues(*shelf), s.pickListValues);
        // With no change pending, the conversion was also saved by okClicked and isn't just held
        // in memory.
        EXPECT_FALSE(context().hasChanges());
    }
    // Read back from the store: one field, the values in their new form.
    reopen();
    ASSERT_EQ(delegate_.userDefinedFields().count(), 1u);
    // shelf and the movie pointers date from before reopen, so the field and the movies are
    // fetched anew. In title order Brazil is at index 1.
    auto field = delegate_.userDefinedFields().fields().front();
    EXPECT_EQ(field->fieldType(), 5);
    auto movies = moviesByTitle();
    EXPECT_EQ(valueOf(*movies[1], *field), "April 3, 2001");
}

TEST_F(UserDefinedFieldsDesignerTest, RenamingAndRemovingRewriteEveryItemAndPurgeThePresets) {
    auto mood = addField("Mood", 1);
    auto shelf = addField("Shelf", 0);
    alien_->addUserDefinedValue(Value("Tense"), *mood);
    alien_->addUserDefinedValue(Value("Top"), *shelf);
    brazil_->addUserDefinedValue(Value("Bottom"), *shelf);
    save();
    CBTableColumnSet columns = storeColumnPreset({"Title", mood->metaKey(), shelf->metaKey()});
    // Copied now, because the checks need the key after the field is gone.
    const std::string moodKey = mood->metaKey();

    setDefault("kPreferencesShowUDFDeleteWarning", false);
    auto designer = openDesigner();
    // Renamed while Shelf is still row 1. Removing Mood first would make it row 0 and this index
    // wrong.
    ASSERT_TRUE(designer->commitCell(1, "fieldName", "Place"));
    ASSERT_TRUE(designer->removeField(0));
    messages_.answerAlert(0);
    ASSERT_TRUE(designer->okClicked());

    EXPECT_FALSE(delegate_.findUserDefinedFieldByMetaKey(moodKey));
    EXPECT_EQ(delegate_.userDefinedFields().count(), 1u);
    EXPECT_EQ(pickListValues(*mood), 0u);
    EXPECT_EQ(shelf->fieldName(), "Place");
    // The stored index closes up from 1 to 0 once Mood in front of it is gone.
    EXPECT_EQ(shelf->fieldIndex(), 0);
    EXPECT_FALSE(alien_->getUserDefinedValueForMetaKey(moodKey));
    // The stored values carry the new label, and the search text the values left.
    alien_->forgetUserDefinedValues();
    EXPECT_EQ(valueOf(*alien_, *shelf), "Top");
    std::string search = alien_->searchString() ? alien_->searchString()->searchString() : "";
    EXPECT_EQ(search.find("tense"), std::string::npos) << search;
    // The check decodes the preset from the document's preference, since the columns object was
    // built before OK. Mood's key must be gone and the other two must keep their order.
    auto stored = CBTableColumnSet::decode(
        document().applicationPreferenceForKey("kPreferencesColumnsSet_1").objectForKey(columns.UUID()), nullptr);
    ASSERT_TRUE(stored);
    std::vector<std::string> keys;
    for (const auto& column : stored->columns()) keys.push_back(column.columnKey());
    EXPECT_EQ(keys, (std::vector<std::string>{"Title", shelf->metaKey()}));
    EXPECT_FALSE(context().hasChanges());
}

// Moving a stored field from table view type 1 to 2 drops the value Alien held for it. Reading
// again after reopen shows that the loss was saved too.
TEST_F(UserDefinedFieldsDesignerTest, ARelistedFieldsValueStaysGoneAfterTheStoreIsReopened) {
    auto shelf = addField("Shelf", 0);
    alien_->addUserDefinedValue(Value("Top"), *shelf);
    save();
    auto designer = openDesigner();
    designer->rows()[0]->tableViewTypes = "2";
    messages_.answerAlert(0);
    ASSERT_TRUE(designer->okClicked());
    EXPECT_EQ(shelf->tableViewTypes(), "2");
    EXPECT_EQ(valueOf(*alien_, *shelf), "-");
    reopen();
    auto movies = moviesByTitle();
    auto field = delegate_.userDefinedFields().fields().front();
    EXPECT_EQ(valueOf(*movies[0], *field), "-");
}

// One OK combines a removal, a retype, a rename and an addition. When the save fails, none of them
// may show in the fields, values, pick lists or presets, which are compared with the state
// recorded first.
TEST_F(UserDefinedFieldsDesignerTest, AFailingSaveLeavesFieldsValuesAndPresetsAsBefore) {
    auto mood = addField("Mood", 1);
    auto shelf = addField("Shelf", 0);
    alien_->addUserDefinedValue(Value("Tense"), *mood);
    alien_->addUserDefinedValue(Value("Top"), *shelf);
    save();
    storeColumnPreset({mood->metaKey()});
    const Value presets = document().applicationPreferenceForKey("kPreferencesColumnsSet_1");
    const std::string before = alien_->userDefinedValuesXML();

    setDefault("kPreferencesShowUDFDeleteWarning", false);
    setDefault("kPreferencesShowUDFChangeFieldTypeWarning", false);
    auto designer = openDesigner();
    ASSERT_TRUE(designer->removeField(0));
    // Shelf is row 0 now that Mood has left the rows, so this edit and the rename both go to it.
    ASSERT_TRUE(designer->commitCell(0, "fieldTypeString", "Number (whole)"));
    ASSERT_TRUE(designer->commitCell(0, "fieldName", "Place"));
    designer->addField(1, -1);
    messages_.answerAlert(0);  // "Changes found": Yes
    messages_.answerAlert(0);  // the failure
    // The function passed in takes the place of the save: it fills in the reason shown to the
    // person and returns false to signal failure.
    EXPECT_FALSE(designer->okClicked([](std::string* reason) {
        *reason = "disk full";
        return false;
    }));
    EXPECT_EQ(messages_.alerts().back().informativeText, "disk full");

    EXPECT_EQ(delegate_.userDefinedFields().count(), 2u);
    // Compares the object itself and not just its key, so the pointer to mood taken before OK must
    // still be the registered field.
    EXPECT_EQ(delegate_.findUserDefinedFieldByMetaKey(mood->metaKey()), mood);
    EXPECT_EQ(mood->fieldName(), "Mood");
    EXPECT_EQ(shelf->fieldName(), "Shelf");
    EXPECT_EQ(shelf->fieldType(), 0);
    EXPECT_EQ(pickListValues(*mood), 1u);
    // The whole XML is compared, which also covers parts of the values that valueOf doesn't
    // return.
    EXPECT_EQ(alien_->userDefinedValuesXML(), before);
    EXPECT_EQ(valueOf(*alien_, *mood), "Tense");
    EXPECT_EQ(valueOf(*alien_, *shelf), "Top");
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesColumnsSet_1"), presets);
    // Nothing is left to save: no object inserted or deleted, no value different from the stored one.
    EXPECT_TRUE(context().insertedObjects().empty());
    EXPECT_TRUE(context().deletedObjects().empty());
    // An object may still be listed as updated after the failure, provided that it reports no
    // changed values.
    for (const auto& object : context().updatedObjects())
        EXPECT_TRUE(object->changedValues().empty()) << object->entity().name();
    // The designer keeps every edit, so OK can be tried again.
    EXPECT_EQ(rowNames(*designer), (std::vector<std::string>{"Place", "New Field"}));
    // The second OK asks about the changes again and so needs its own answer. Called without a
    // function it uses the normal save, and the same edits now go through.
    messages_.answerAlert(0);
    EXPECT_TRUE(designer->okClicked());
    EXPECT_FALSE(delegate_.findUserDefinedFieldByMetaKey(mood->metaKey()));
    EXPECT_EQ(shelf->fieldType(), 2);
}

}  // namespace
}  // namespace trovex::pickliststest
