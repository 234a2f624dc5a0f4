// User-defined values across the field types: conversions when a field changes type, the stored and the
// template forms read back, and the move of legacy user fields into user-defined fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ModelTestFixture.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "platform/NamedOperations.h"
#include "platform/UndoManager.h"
#include "platform/store/FetchRequest.h"
#include "support/LocaleScope.h"
#include "support/TimeZoneChild.h"

namespace trovex::modeltest {
namespace {

using platform::Value;
using testsupport::LocaleScope;
using testsupport::runInTimeZone;

// Base for the tests below. googletest builds a new fixture object per test, so the field registry
// starts empty each time; the tests that compare fields.count() with an exact number depend on
// that.
class UserDefinedFieldTypesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        context = openContext();
        // The environment receives the address of the fixture's own registry, so items find
        // through it the same fields that addField puts in.
        CBModelEnvironment::setUserDefinedFields(&fields);
    }
    void TearDown() override {
        // The registry dies with the fixture, so the pointer to it is taken back here; left in
        // place it would dangle once the test object is destroyed.
        CBModelEnvironment::setUserDefinedFields(nullptr);
        ModelTest::TearDown();
    }
    std::shared_ptr<TestThing> newThing() {
        auto thing = std::dynamic_pointer_cast<TestThing>(context->insertNewObject("Thing"));
        // A function that returns a value cannot use ASSERT_TRUE, which returns without one. A
        // failed cast is therefore reported here and the null pointer still goes to the caller.
        EXPECT_TRUE(thing);
        return thing;
    }
    // Generates a new meta key on each call, so loops can reuse a name such as "G", "P" or "Mood"
    // and still have a field per case with its own pick-list values. The index defaults to 0, and
    // several fields may share it.
    std::shared_ptr<CBUserDefinedField> addField(const std::string& name, int32_t type, int64_t index = 0) {
        auto key = CBUserDefinedField::generateMetaKey(*context);
        EXPECT_TRUE(key);
        return fields.addUserDefinedField(*key, name, type, "1", index, *context);
    }
    // The pick-list values of a field, and those of them that list the item.
    std::vector<std::shared_ptr<CBUserDefinedLookupItem>> pickListValues(const CBUserDefinedField& field) {
        std::vector<std::shared_ptr<CBUserDefinedLookupItem>> out;
        // The pick-list values of all fields are objects of one entity, so the meta key tells them
        // apart. Values marked deleted are skipped, which lets a test count a deletion without
        // saving the context first.
        for (const auto& object : context->objectsOfEntity("UserDefinedLookupItem"))
            if (auto value = std::dynamic_pointer_cast<CBUserDefinedLookupItem>(object);
                value && !value->isDeleted() && value->fieldMetaKey() == field.metaKey())
                out.push_back(value);
        return out;
    }
    std::vector<std::string> linkedNames(const CBUserDefinedField& field, const CBItem& item) {
        std::vector<std::string> names;
        for (const auto& value : pickListValues(field)) {
            auto users = value->collectibleList();
            // Compares addresses, not contents: another item with equal values does not count as a
            // user of the pick-list value.
            if (std::any_of(users.begin(), users.end(), [&](const auto& u) { return u == &item; }))
                names.push_back(value->displayName());
        }
        // Sorting makes the result independent of the order in which the context returns the
        // objects. Expected texts therefore list names alphabetically, as in "Comedy;Drama".
        std::sort(names.begin(), names.end());
        return names;
    }
    // linkedNames joined with ";", as a pick-list value shows them.
    std::string linkedText(const CBUserDefinedField& field, const CBItem& item) {
        // An item without links gives an empty text, which is what the conversion test expects for
        // the types that have no pick list. The separator goes in before every name but the first,
        // so none trails.
        std::string text;
        for (const auto& name : linkedNames(field, item)) text += (text.empty() ? "" : ";") + name;
        return text;
    }
    // What a value holds: the names for the pick-list types (their stored ids differ per run), else strValue.
    static std::string held(const CBUserDefinedValue& value, int32_t type) {
        return type == 1 || type == 6 ? value.stringValue() : value.strValue();
    }

    CBUserDefinedFields fields;
};

// One value of each type, as the edit controls hand it over.
Value sourceValue(int32_t type) {
    // The pick-list types take names rather than ids, and the date is text in day-month-year
    // order. Type 6 falls to the default, whose two names are separated by "; " on purpose: the
    // space must not become part of "Comedy".
    switch (type) {
        case 0: return Value("12");
        case 1: return Value("Drama");
        case 2: return Value(int64_t{12});
        case 3: return Value(2.5);
        case 4: return Value(true);
        case 5: return Value("5-3-2010");
        default: return Value("Drama; Comedy");
    }
}

TEST_F(UserDefinedFieldTypesTest, ChangingTheTypeConvertsTheValueBetweenEveryPairOfTypes) {
    // expected[from][to]: what the value holds once its field has the new type (names for pick lists).
    const std::vector<std::vector<std::string>> expected{
        //  0 text      1 pick list  2 whole  3 decimal  4 box  5 date       6 checkbox list
        {"12", "12", "12", "12", "1", "0-0-0000", "12"},                 // from 0 "12"
        {"Drama", "Drama", "0", "", "0", "0-0-0000", "Drama"},           // from 1 "Drama"
        {"12", "12", "12", "12", "1", "0-0-0000", "12"},                 // from 2 12
        {"2.5", "2.5", "2", "2.5", "1", "0-0-0000", "2.5"},              // from 3 2.5
        {"1", "1", "1", "1", "1", "0-0-0000", "1"},                      // from 4 on
        {"5-3-2010", "5-3-2010", "5", "", "1", "5-3-2010", "5-3-2010"},  // from 5 5-3-2010
        {"Drama", "Drama", "0", "", "0", "0-0-0000", "Comedy;Drama"},    // from 6 Drama; Comedy
    };
    for (int32_t from = 0; from <= 6; ++from) {
        for (int32_t to = 0; to <= 6; ++to) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            // A new item and a new field for each pair keep one conversion from feeding the next.
            // The field name carries the pair, so 3 to 6 uses "F36".
            auto thing = newThing();
            auto field = addField("F" + std::to_string(from) + std::to_string(to), from);
            thing->setValueForKey(sourceValue(from), field->bindingKey());
            // The designer converts every item's value while the field has its old type, then the field.
            thing->changeFieldType(to, field->metaKey());
            ASSERT_TRUE(field->changeFieldType(to));
            EXPECT_EQ(field->fieldType(), to);
            // Fetched after both changes, and read below by the new type: for types 1 and 6 the
            // stored text is an id, so the names are compared instead.
            CBUserDefinedValue* value = thing->getUserDefinedValueForField(*field);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(held(*value, to), expected[from][to]);
            // The item is linked exactly to the pick-list values its value names.
            EXPECT_EQ(linkedText(*field, *thing), to == 1 || to == 6 ? expected[from][to] : "");
        }
    }
}

// Compares the stored text itself, not the shown one. That is possible here because no case ends
// in a pick-list type, whose stored ids differ from run to run.
TEST_F(UserDefinedFieldTypesTest, ConversionsOfTextThatIsNotOfTheNewType) {
    struct Case {
        int32_t from;
        Value input;
        int32_t to;
        std::string stored;
    };
    // Text without digits gives "0" as a whole number but nothing as a decimal. Both date
    // spellings are understood, yet the stored parts keep the zeros they were typed with:
    // "2010-03-05" gives "05-03-2010", while "5 Mar 2010" gives "5-3-2010". A day of 0 stands for
    // a date without a day and survives the move to text.
    const std::vector<Case> cases{
        {0, Value("abc"), 2, "0"},
        {0, Value("abc"), 3, ""},
        {0, Value("yes"), 4, "1"},
        {0, Value("no"), 4, "0"},
        {0, Value("5 Mar 2010"), 5, "5-3-2010"},
        {0, Value("2010-03-05"), 5, "05-03-2010"},
        {2, Value(int64_t{0}), 4, "0"},
        {3, Value(-1.25), 0, "-1.25"},
        {5, Value("0-3-2010"), 0, "0-3-2010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + c.input.stringValue() + " -> " + std::to_string(c.to));
        auto thing = newThing();
        auto field = addField("G", c.from);
        thing->setValueForKey(c.input, field->bindingKey());
        thing->changeFieldType(c.to, field->metaKey());
        ASSERT_TRUE(field->changeFieldType(c.to));
        ASSERT_NE(thing->getUserDefinedValueForField(*field), nullptr);
        EXPECT_EQ(thing->getUserDefinedValueForField(*field)->strValue(), c.stored);
    }
}

// Here the field alone changes its type and no item is converted, so the deletion has to come from
// the field's own changeFieldType. Between types 1 and 6 the values stay, since both use them.
TEST_F(UserDefinedFieldTypesTest, LeavingThePickListTypesDeletesTheFieldsPickListValues) {
    struct Case {
        int32_t from, to;
        bool kept;
    };
    for (const Case& c : std::vector<Case>{{1, 6, true}, {6, 1, true}, {1, 0, false}, {6, 5, false}, {1, 2, false}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        auto field = addField("P", c.from);
        newThing()->setValueForKey(Value("Drama"), field->bindingKey());
        // Storing "Drama" must have made one pick-list value; without this check the later
        // expectation of none could pass with nothing ever deleted.
        ASSERT_EQ(pickListValues(*field).size(), 1u);
        ASSERT_TRUE(field->changeFieldType(c.to));
        EXPECT_EQ(pickListValues(*field).size(), c.kept ? 1u : 0u);
    }
}

TEST_F(UserDefinedFieldTypesTest, EveryTypeReadsBackFromTheStoredAndTheExportedForm) {
    std::vector<std::shared_ptr<CBUserDefinedField>> made;
    auto thing = newThing();
    for (int32_t type = 0; type <= 6; ++type) {
        // Added in reverse index order: the export sorts by index.
        made.push_back(addField("Field " + std::to_string(type), type, 6 - type));
        thing->setValueForKey(sourceValue(type), made.back()->bindingKey());
    }
    std::string exported;
    thing->exportUDFXMLToString(exported);
    // The field of type 6 was added last but has index 0, so its value must stand first once the
    // export has sorted the values.
    EXPECT_EQ(thing->getUserDefinedValues().front()->fieldMetaKey(), made.back()->metaKey());
    // The same seven values are read from the stored form and from the exported one, each into an
    // empty item of its own, so neither reading can lean on the other.
    for (const std::string& form : {thing->saveUserDefinedValuesToXML(), exported}) {
        auto copy = newThing();
        copy->loadUserDefinedValuesFromXML(form);
        ASSERT_EQ(copy->getUserDefinedValues().size(), made.size()) << form;
        for (int32_t type = 0; type <= 6; ++type) {
            SCOPED_TRACE(std::to_string(type) + " in " + form);
            const CBUserDefinedField& field = *made[static_cast<size_t>(type)];
            CBUserDefinedValue* original = thing->getUserDefinedValueForField(field);
            CBUserDefinedValue* read = copy->getUserDefinedValueForField(field);
            ASSERT_NE(read, nullptr);
            // For pick lists this text holds ids, so equal texts mean that the copy uses the very
            // same pick-list values and not new ones with the same names.
            EXPECT_EQ(read->strValue(), original->strValue());
            EXPECT_EQ(read->stringValue(), original->stringValue());
            EXPECT_EQ(linkedNames(field, *copy), linkedNames(field, *thing));
        }
    }
    // Reading found every field again: none was made twice.
    EXPECT_EQ(fields.count(), made.size());
}

// The template form shows the date in the writer's language and carries its parts beside the text: a reader in
// another language reads the same day, 29 February without a year too. A file written without the parts is read
// by its text.
TEST_F(UserDefinedFieldTypesTest, DatesReadBackFromTheTemplateFormWhateverPartsTheyHave) {
    auto field = addField("Seen", 5);
    // A part of 0 is a missing part: "0-3-2010" has no day and is written as "March 2010",
    // "0-0-2010" as "2010", and "5-3-0000" has no year and is written as "5 March".
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {{"5-3-2010", "March 5, 2010"},
                 {"0-3-2010", "March 2010"},
                 {"0-0-2010", "2010"},
                 {"5-3-0000", "5 March"},
                 {"29-2-0000", "29 February"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        std::string exported;
        {
            // The writer's locale lasts for this block, so it has ended before a reader below sets
            // its own.
            const LocaleScope writer("en_US");
            auto thing = newThing();
            thing->setValueForKey(Value(c.stored), field->bindingKey());
            // A date without a year is shown by the value as "00-00-0000", although the export
            // writes its day and month. The two texts are therefore checked separately.
            EXPECT_EQ(thing->getUserDefinedValueForField(*field)->stringValue(),
                      std::string(c.stored).ends_with("-0000") ? "00-00-0000" : c.shown);
            thing->exportUDFXMLToString(exported);
        }
        // The bracket in front and the closing tag behind make the search match the whole element
        // text; a bare "2010" would also be found inside "March 5, 2010".
        EXPECT_NE(exported.find(std::string(">") + c.shown + "</value>"), std::string::npos) << exported;
        for (const char* reader : {"en_US", "en_GB", "de_DE"}) {
            const LocaleScope locale(reader);
            auto copy = newThing();
            copy->loadUserDefinedValuesFromXML(exported);
            ASSERT_NE(copy->getUserDefinedValueForField(*field), nullptr) << exported;
            EXPECT_EQ(copy->getUserDefinedValueForField(*field)->strValue(), c.stored) << reader << " " << exported;
        }
    }
    // From here on the input has no separate date parts, so the text must be parsed in the
    // reader's language; the locale is set to the one the text is written in.
    const LocaleScope reader("en_US");
    auto copy = newThing();
    copy->loadUserDefinedValuesFromXML(
        "<userdefinedvalues><userdefinedvalue><userdefinedfield><label>Seen</label><type>date</type><index>0</index>"
        "<listtypes><listtype>1</listtype></listtypes></userdefinedfield><value>March 5, 2010</value>"
        "</userdefinedvalue></userdefinedvalues>");
    ASSERT_EQ(copy->getUserDefinedValues().size(), 1u);
    EXPECT_EQ(copy->getUserDefinedValues().front()->strValue(), "5-3-2010");
}

// A date on a day whose midnight a daylight-saving change skips is shown, written in the template form, from which
// it reads back, and kept by the store.
TEST_F(UserDefinedFieldTypesTest, ADateOnADayWithoutMidnightIsShownExportedAndKept) {
    // In these zones the clock jumps from 00:00 to 01:00 on the given day, so a conversion that
    // goes through local midnight meets a time that does not exist. The stored form is
    // day-month-year: "3-9-2023" is September 3.
    struct Case {
        const char* zone;
        const char* stored;
        const char* shown;
    } cases[] = {{"America/Santiago", "3-9-2023", "September 3, 2023"},
                 {"America/Havana", "10-3-2024", "March 10, 2024"},
                 {"Asia/Beirut", "31-3-2024", "March 31, 2024"}};
    for (const Case& c : cases) {
        // A store per case, such as dates-3-9-2023.sqlite, because the second pass expects to find
        // exactly one item in it.
        const std::string path = storePath(std::string("dates-") + c.stored + ".sqlite");
        // The result travels back as text and is compared outside the callback. Problems on the
        // way are returned as text too, such as "not saved: " with the message, so the failed
        // comparison shows the cause.
        std::string written = runInTimeZone(c.zone, [&]() -> std::string {
            const LocaleScope english("en_US");
            auto store = openContext(path);
            auto key = CBUserDefinedField::generateMetaKey(*store);
            auto field = key ? fields.addUserDefinedField(*key, "Seen", 5, "1", 0, *store) : nullptr;
            auto thing = std::dynamic_pointer_cast<TestThing>(store->insertNewObject("Thing"));
            if (!field || !thing) return "no field or item";
            thing->setValueForKey(Value(c.stored), field->bindingKey());
            platform::StoreError error;
            // Saved before the copy is inserted below. The copy is not saved afterwards, so the
            // store holds a single "Thing" for the second pass.
            if (!store->save(&error)) return "not saved: " + error.message;
            std::string exported;
            thing->exportUDFXMLToString(exported);
            auto copy = std::dynamic_pointer_cast<TestThing>(store->insertNewObject("Thing"));
            copy->loadUserDefinedValuesFromXML(exported);
            CBUserDefinedValue* read = copy->getUserDefinedValueForField(*field);
            const bool shown = exported.find(std::string(">") + c.shown + "</value>") != std::string::npos;
            // Joins three findings with "|": the shown text, the date read back from the export,
            // and whether the export contains the shown text. The first case must give "September
            // 3, 2023|3-9-2023|written".
            return thing->getUserDefinedValueForField(*field)->stringValue() + "|" +
                   (read ? read->strValue() : "not read") + "|" + (shown ? "written" : "not written: " + exported);
        });
        EXPECT_EQ(written, std::string(c.shown) + "|" + c.stored + "|written") << c.zone;
        // Read back by another process, as the collection is opened again.
        std::string kept = runInTimeZone(c.zone, [&]() -> std::string {
            const LocaleScope english("en_US");
            auto store = openContext(path);
            auto things = fetchAll(*store, "Thing");
            // The raw pointer borrows from things, which has to stay in scope as long as it is
            // used.
            auto* stored = things.size() == 1 ? dynamic_cast<TestThing*>(things.front().get()) : nullptr;
            if (!stored || stored->getUserDefinedValues().size() != 1) return "not kept";
            return stored->getUserDefinedValues().front()->stringValue();
        });
        EXPECT_EQ(kept, c.shown) << c.zone;
    }
}

// For a single choice the semicolon belongs to the name; for a checkbox list the same character
// separates names. The export and the reading must keep the two apart by the type of the field.
TEST_F(UserDefinedFieldTypesTest, ASingleChoiceNameWithASemicolonComesBackWholeInAnotherDatabase) {
    auto field = addField("Genre", 1);
    auto thing = newThing();
    thing->setValueForKey(Value("Rock;Roll"), field->bindingKey());
    std::string exported;
    thing->exportUDFXMLToString(exported);

    // The id names nothing there: the value is found or made by its name.
    auto elsewhere = openContext();
    // The field registry is still the fixture's, so the field is known; it is the context and the
    // pick-list values in it that are new.
    auto copy = std::dynamic_pointer_cast<TestThing>(elsewhere->insertNewObject("Thing"));
    ASSERT_TRUE(copy);
    copy->loadUserDefinedValuesFromXML(exported);
    ASSERT_EQ(copy->getUserDefinedValues().size(), 1u) << exported;
    const CBUserDefinedValue& read = *copy->getUserDefinedValues().front();
    EXPECT_EQ(read.stringValue(), "Rock;Roll");
    auto chosen = read.getUserDefinedLookupItem();
    ASSERT_TRUE(chosen);
    // The stored text must be the id of the value in this context, not the id that came with the
    // export.
    EXPECT_EQ(read.strValue(), std::to_string(chosen->uniqueIDValue()));
    // Exactly one value shows that the name was neither split into "Rock" and "Roll" nor made
    // twice.
    EXPECT_EQ(elsewhere->objectsOfEntity("UserDefinedLookupItem").size(), 1u);
}

// A value of a field of a type, before and after a change.
struct ValueChange {
    int32_t type;
    const char* before;
    const char* after;
};

// Covers a choice that is replaced, one that already is the kept value, one that is unrelated, and
// lists with and without the merged name. "Odd;Tense" becomes "Calm;Odd"; the expected names are
// in alphabetical order because linkedText sorts them.
TEST_F(UserDefinedFieldTypesTest, AMergeOfPickListValuesLeavesASingleChoiceWithTheKeptOneOnly) {
    // "Tense" is merged into "Calm"; an item that held no "Tense" keeps what it holds.
    const std::vector<ValueChange> cases{
        {1, "Tense", "Calm"}, {1, "Calm", "Calm"}, {1, "Odd", "Odd"}, {6, "Odd;Tense", "Calm;Odd"}, {6, "Odd", "Odd"},
    };
    for (const ValueChange& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.before);
        auto field = addField("Mood", c.type);
        auto thing = newThing();
        thing->setValueForKey(Value(c.before), field->bindingKey());
        // Finds or makes the value of that name and returns its id as decimal text, the form
        // strValue holds. The field's key is part of the search because every case has its own
        // "Mood" field with values of the same names.
        auto named = [&](const std::string& name) {
            auto value = CBItem::objectWithEntityName(
                "UserDefinedLookupItem",
                {{"Delegate.DisplayName", Value(name)}, {"FieldMetaKey", Value(field->metaKey())}}, context.get());
            return std::to_string(std::dynamic_pointer_cast<CBUserDefinedLookupItem>(value)->uniqueIDValue());
        };
        std::string tense = named("Tense"), calm = named("Calm");
        thing->mergeItemsForMetaKey(field->metaKey(), tense, calm);
        CBUserDefinedValue* value = thing->getUserDefinedValueForField(*field);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->stringValue(), c.after);
        // The conversion to std::string makes this a comparison of text; two char pointers would
        // be compared by address. The stored text must then be the kept id and nothing more.
        if (c.type == 1 && c.after == std::string("Calm")) {
            EXPECT_EQ(value->strValue(), calm);
        }
        // The links must follow the text: the item leaves the users of "Tense" and joins those of
        // "Calm".
        EXPECT_EQ(linkedText(*field, *thing), c.after);
    }
}

TEST_F(UserDefinedFieldTypesTest, UndoAndRedoOfAValueChangeReachTheValuesInMemory) {
    const std::vector<ValueChange> cases{
        {0, "first text", "second text"}, {1, "Drama", "Comedy"}, {6, "Drama", "Comedy;Drama"}};
    for (const ValueChange& c : cases) {
        SCOPED_TRACE(c.type);
        platform::UndoManager undo;
        // Attached before the field and the item are made, so that every change of the case passes
        // through this manager.
        context->setUndoManager(&undo);
        auto field = addField("Seen as", c.type);
        auto thing = newThing();
        // What the item holds in memory, and for pick lists the values it is linked to.
        auto holds = [&](const std::string& expected) {
            // Looked up anew on each call rather than held in a variable, so the check sees
            // whatever value the item has after an undo or redo.
            CBUserDefinedValue* value = thing->getUserDefinedValueForField(*field);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->stringValue(), expected);
            if (c.type != 0) {
                EXPECT_EQ(linkedText(*field, *thing), expected);
            }
        };
        thing->setValueForKey(Value(c.before), field->bindingKey());
        // Closing the group here separates the two changes into two steps. Otherwise a single undo
        // would take back the first value along with the second.
        undo.endUndoGrouping();
        thing->setValueForKey(Value(c.after), field->bindingKey());
        undo.endUndoGrouping();

        ASSERT_TRUE(undo.undo());
        holds(c.before);
        ASSERT_TRUE(undo.redo());
        holds(c.after);
        ASSERT_TRUE(undo.undo());
        holds(c.before);
        // The next rewrite stores what the undo brought back.
        thing->setScaledImageSize(12);
        // Reading the saved form into another item shows what was really written, not what the
        // first item still has in memory.
        auto reread = newThing();
        reread->loadUserDefinedValuesFromXML(thing->saveUserDefinedValuesToXML());
        ASSERT_NE(reread->getUserDefinedValueForField(*field), nullptr);
        EXPECT_EQ(reread->getUserDefinedValueForField(*field)->stringValue(), c.before);
        undo.endUndoGrouping();
        // The manager is local to this round of the loop, so the context must let go of it before
        // it is destroyed.
        context->setUndoManager(nullptr);
    }
}

TEST_F(UserDefinedFieldTypesTest, AValueWithEmptyTextIsNotKept) {
    auto field = addField("Shelf", 0);
    auto thing = newThing();
    thing->loadUserDefinedValuesFromXML(
        "<userdefinedvalues><userdefinedvalue><userdefinedfield><label>Shelf</label><type>string</type>"
        "<index>0</index><listtypes><listtype>2</listtype></listtypes></userdefinedfield><value></value>"
        "</userdefinedvalue></userdefinedvalues>");
    EXPECT_TRUE(thing->getUserDefinedValues().empty());
    // The markup is not well formed, as one element is never closed. Loading it must leave the
    // item without values instead of failing.
    thing->loadUserDefinedValuesFromXML("<userdefinedvalues><unclosed></userdefinedvalues>");
    EXPECT_TRUE(thing->getUserDefinedValues().empty());
}

// Adding a value by field name makes the field when none matches. With "First" at index 0,
// "Second" gets index 1.
TEST_F(UserDefinedFieldTypesTest, ANamedFieldIsMadeOnceWithTheNextIndex) {
    addField("First", 0, 0);
    auto thing = newThing();
    CBUserDefinedValue* value = thing->addUserDefinedValue(Value("x"), "Second", 0, "1");
    ASSERT_NE(value, nullptr);
    auto made = fields.findUserDefinedFieldByFieldName("Second", 0, std::string("1"), context.get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->fieldIndex(), 1);
    EXPECT_EQ(made->metaKey().substr(0, 8), "UDFxUDFx");
    // The same pointer comes back, so a second value for the field updates the one in place
    // instead of adding another.
    EXPECT_EQ(thing->addUserDefinedValue(Value("y"), "Second", 0, "1"), value);
    EXPECT_EQ(fields.count(), 2u);
    // An empty value yields no value object, and no field either: the count stays at 2 and "Third"
    // is never made.
    EXPECT_EQ(thing->addUserDefinedValue(Value(""), "Third", 0, "1"), nullptr);
    EXPECT_EQ(fields.count(), 2u);
}

TEST_F(UserDefinedFieldTypesTest, LegacyPickListAndTextMoveIntoUserDefinedFields) {
    auto thing = newThing();
    auto kind = std::dynamic_pointer_cast<CBLookupItem>(
        CBItem::objectWithEntityName("Kind", "DisplayName", Value("Rare"), context.get()));
    ASSERT_TRUE(kind);
    // Image, URL and name are filled in so that the checks below can tell a full move from one
    // that takes the display name alone.
    kind->setImage("rare.png");
    kind->setURL("http://example.invalid/rare");
    kind->setName("Rare name");
    thing->setValueForKey(Value(kind), "Kind");
    thing->setUserText1("in the attic");

    EXPECT_TRUE(thing->migrateUserLookup("Kind", "Rarity", "1"));
    EXPECT_TRUE(thing->migrateUserText("UserText1", "", "1"));

    // The move must empty the old attributes; a value left behind would exist in both places.
    EXPECT_TRUE(thing->valueForKey("Kind").isNull());
    EXPECT_TRUE(thing->valueForKey("UserText1").stringValue().empty());
    // The search is by name alone, without a type, so the type the move chose is checked on its
    // own.
    auto rarity = fields.findUserDefinedFieldByFieldName("Rarity", nullptr);
    ASSERT_TRUE(rarity);
    EXPECT_EQ(rarity->fieldType(), 1);
    CBUserDefinedValue* value = thing->getUserDefinedValueForField(*rarity);
    ASSERT_NE(value, nullptr);
    auto moved = value->getUserDefinedLookupItem();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->displayName(), "Rare");
    EXPECT_EQ(moved->image(), "rare.png");
    EXPECT_EQ(moved->url(), "http://example.invalid/rare");
    // What was set with setName on the old entry is read through lastName on the new one.
    EXPECT_EQ(moved->lastName(), "Rare name");
    // Without a caption the attribute's own name names the field.
    auto text = fields.findUserDefinedFieldByFieldName("UserText1", nullptr);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->fieldType(), 0);
    EXPECT_EQ(thing->valueForKey(text->bindingKey()).stringValue(), "in the attic");
}

// Having nothing to move counts as success: both calls return true, and the fields "Rarity" and
// "Where" are not made.
TEST_F(UserDefinedFieldTypesTest, EmptyLegacyFieldsChangeNothing) {
    auto thing = newThing();
    EXPECT_TRUE(thing->migrateUserLookup("Kind", "Rarity", "1"));
    EXPECT_TRUE(thing->migrateUserText("UserText1", "Where", "1"));
    EXPECT_TRUE(thing->getUserDefinedValues().empty());
    EXPECT_EQ(fields.count(), 0u);
}

TEST_F(UserDefinedFieldTypesTest, TheParseHookIsANamedOperationOfEveryItem) {
    auto field = addField("Shelf", 0);
    auto thing = newThing();
    // The hook is called by name at run time, so a misspelt name would not stop the build. The
    // trailing colon is part of the name and goes with the single argument passed below.
    ASSERT_TRUE(thing->respondsToSelector("parseUserDefinedValues:"));
    auto parsed = platform::xml::XmlDocument::parse(
        "<userdefinedvalues><userdefinedvalue><userdefinedfield><label>Shelf</label><type>string</type>"
        "<index>0</index><listtypes><listtype>2</listtype></listtypes></userdefinedfield><value>B2</value>"
        "</userdefinedvalue></userdefinedvalues>");
    ASSERT_TRUE(parsed);
    // The hook gets the root node, which belongs to the parsed document; parsed therefore has to
    // outlive the call.
    thing->perform("parseUserDefinedValues:", {platform::box(parsed.document->root())});
    EXPECT_EQ(thing->valueForKey(field->bindingKey()).stringValue(), "B2");
    // A row whose node is missing hands the hook nothing, which changes nothing.
    thing->perform("parseUserDefinedValues:", {Value()});
    EXPECT_EQ(thing->getUserDefinedValues().size(), 1u);
}

}  // namespace
}  // namespace trovex::modeltest
