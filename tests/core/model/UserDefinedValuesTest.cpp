/*
 * Exercises user-defined fields and the values items hold for them, from the field list through
 * key-value coding down to XML and SQLite. The fixture installs one field list program-wide and
 * inserts one item; a typical test adds a field, sets a value on the item under the field's
 * binding key, and reads it back through the item, the value object or exported text. The list is
 * installed before the first item is made and taken out again before it is destroyed. Tests that
 * read saved data open further contexts on a store file of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ModelTestFixture.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"

namespace trovex::modeltest {
namespace {

using platform::Value;

// Google Test builds a new fixture object for each test, so a test starts with an empty field list
// and one unsaved item, and field numbering starts over.
class UserDefinedValuesTest : public ModelTest {
protected:
    // The base fixture goes first because openContext comes from it, and the field list is in
    // place before the item is inserted. A failed assertion here makes Google Test skip the test
    // body, so tests use `thing` without checking it.
    void SetUp() override {
        ModelTest::SetUp();
        context = openContext();
        CBModelEnvironment::setUserDefinedFields(&fields);
        thing = std::dynamic_pointer_cast<TestThing>(context->insertNewObject("Thing"));
        ASSERT_TRUE(thing);
    }
    // The environment was given the plain address of the member `fields`, which dies with this
    // fixture. Clearing it first keeps the program from holding a pointer to a destroyed list.
    void TearDown() override {
        CBModelEnvironment::setUserDefinedFields(nullptr);
        ModelTest::TearDown();
    }
    // Makes a field under a newly generated meta key and adds it to the installed list. The type
    // codes pair with the type names in the XML below: 0 is string, 1 lookup, 5 date and 6
    // multilookup. The default index 0 equals the <index> of the imported definitions, which lets
    // an import match a field made here.
    std::shared_ptr<CBUserDefinedField> addField(const std::string& name, int32_t type, int64_t index = 0) {
        auto key = CBUserDefinedField::generateMetaKey(*context);
        EXPECT_TRUE(key);
        return fields.addUserDefinedField(*key, name, type, "1", index, *context);
    }

    // Owned by the fixture and lent to the environment between SetUp and TearDown.
    CBUserDefinedFields fields;
    std::shared_ptr<TestThing> thing;
};

// An empty list numbers its first field 1. The second field is then renumbered to 7, so the third
// must get 7 + 1 = 8; numbering by count would give 3.
TEST_F(UserDefinedValuesTest, FieldIdentifiersCountOnFromTheHighest) {
    auto first = addField("A", 0);
    EXPECT_EQ(first->uniqueID(), 1);
    auto second = addField("B", 0);
    second->setUniqueID(7);
    EXPECT_EQ(addField("C", 0)->uniqueID(), 8);
}

// A key is the 8-character marker plus 10 letters, 18 characters in all, and 'z' is outside the
// accepted range. Fifty keys are drawn so that a stray character has many chances to show. The
// length is asserted first because substr(8) throws on a text shorter than 8.
TEST_F(UserDefinedValuesTest, GeneratedMetaKeysHaveTheMarkerAndLettersAToY) {
    for (int i = 0; i < 50; ++i) {
        auto key = CBUserDefinedField::generateMetaKey(*context);
        ASSERT_TRUE(key);
        ASSERT_EQ(key->size(), 18u);
        EXPECT_EQ(key->substr(0, 8), "UDFxUDFx");
        for (char c : key->substr(8)) EXPECT_TRUE(c >= 'a' && c <= 'y') << *key;
    }
}

// The rows fix which changes of type count as losing data. Going from a multiple pick list to a
// single one (6 to 1) warns, while the way back (1 to 6) does not. The rows that end in text (type
// 0) do not warn, even from the unknown code 99.
TEST_F(UserDefinedValuesTest, TypeChangeWarnings) {
    struct Case {
        int32_t from, to;
        bool warns;
    };
    for (const Case& c : std::vector<Case>{
             {0, 1, false}, {1, 0, false}, {5, 0, false}, {6, 1, true}, {1, 6, false}, {2, 4, true}, {99, 0, false}})
        EXPECT_EQ(CBUserDefinedField::shouldWarnForChangeFieldType(c.from, c.to), c.warns) << c.from << "->" << c.to;
}

// Sends one value per listed type through key-value coding, then checks the text it is stored as
// and the XML it is exported as. The two can differ: true is stored as "1" but exported as "Yes"
// with a boolvalue attribute.
TEST_F(UserDefinedValuesTest, EveryTypeStoresReadsExportsAndImports) {
    struct Case {
        int32_t type;
        Value input;
        std::string stored;
        std::string exported;
    };
    const std::vector<Case> cases{
        {0, Value("Shelf 3"), "Shelf 3", "<value>Shelf 3</value>"},
        {2, Value(int64_t{12}), "12", "<value>12</value>"},
        {4, Value(true), "1", "<value boolvalue=\"1\">Yes</value>"},
        {5, Value("5-3-2010"), "5-3-2010", "<value>5-3-2010</value>"},
    };
    // The fields and values pile up on the same item, so after the loop it holds four values for
    // the XML round trip. The export is searched rather than compared whole, because the value
    // element is just one part of it.
    for (const Case& c : cases) {
        auto field = addField("F" + std::to_string(c.type), c.type);
        thing->setValueForKey(c.input, field->bindingKey());
        CBUserDefinedValue* value = thing->getUserDefinedValueForField(*field);
        ASSERT_NE(value, nullptr) << c.type;
        EXPECT_EQ(value->strValue(), c.stored) << c.type;
        std::string out;
        value->exportXMLToString(out, false);
        EXPECT_NE(out.find(c.exported), std::string::npos) << out;
    }
    // A second item reads the saved XML back. The loop below walks the first item's values, so the
    // size check is what would reveal extra values on the copy.
    std::string stored = thing->saveUserDefinedValuesToXML();
    auto copy = std::dynamic_pointer_cast<TestThing>(context->insertNewObject("Thing"));
    copy->loadUserDefinedValuesFromXML(stored);
    ASSERT_EQ(copy->getUserDefinedValues().size(), cases.size());
    for (const auto& value : thing->getUserDefinedValues())
        EXPECT_EQ(copy->getUserDefinedValueForMetaKey(value->fieldMetaKey())->strValue(), value->strValue());
}

// The input "Drama; Comedy" is split at the semicolon and the blank before "Comedy" is dropped.
// The linked items come in the order typed, with Comedy second, while the shown text is sorted to
// "Comedy;Drama". The last check follows the link backwards: the pick-list item Drama knows the
// one thing that uses it.
TEST_F(UserDefinedValuesTest, PickListsLinkTheItemAndTrimNames) {
    auto list = addField("Moods", 6);
    thing->setValueForKey(Value("Drama; Comedy"), list->bindingKey());
    CBUserDefinedValue* value = thing->getUserDefinedValueForField(*list);
    ASSERT_NE(value, nullptr);
    auto chosen = value->getUserDefinedLookupItems();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1]->displayName(), "Comedy");
    EXPECT_EQ(value->stringValue(), "Comedy;Drama");
    EXPECT_EQ(chosen[0]->collectibleList().size(), 1u);
}

// Reading many items' values finds the same pick-list values by id again and again; a value renumbered or
// deleted since must not be found by its old id.
TEST_F(UserDefinedValuesTest, AValueFoundByItsIdIsFoundAgainOnlyWhileItKeepsIt) {
    // Two reads must give the same object, which sets up the lookup by id that the later steps try
    // to catch out.
    auto position = addField("Position", 1);
    thing->setValueForKey(Value("Bottom"), position->bindingKey());
    CBUserDefinedValue* value = thing->getUserDefinedValueForField(*position);
    ASSERT_NE(value, nullptr);
    auto bottom = value->getUserDefinedLookupItem();
    ASSERT_TRUE(bottom);
    EXPECT_EQ(value->getUserDefinedLookupItem(), bottom);
    const int64_t id = bottom->valueForKeyPath("ItemDelegate.UniqueID").integerValue();
    // After the renumbering the old id must find nothing and the new one must find the same
    // object, so a remembered id has to be checked against the id the object has now.
    bottom->setValueForKeyPath(Value(id + 1000), "ItemDelegate.UniqueID");
    EXPECT_EQ(value->getUserDefinedLookupItemByID(id), nullptr);
    EXPECT_EQ(value->getUserDefinedLookupItemByID(id + 1000), bottom);
    // `bottom` still keeps the deleted object alive in memory. A lookup that trusted a remembered
    // pointer would therefore still find it here.
    context->deleteObject(*bottom);
    EXPECT_EQ(value->getUserDefinedLookupItemByID(id + 1000), nullptr);
}

// A level of folders by a pick list reads the values of every saved item at once, their pick-list links read in
// one go: each item must come out with the values and links it was saved with, and the reading changes nothing.
TEST_F(UserDefinedValuesTest, TheValuesOfManySavedItemsReadTogetherAreThoseReadOneByOne) {
    // Uses a store file of its own, since the values have to be saved, dropped from memory and
    // read again.
    const std::string path = storePath("many.sqlite");
    auto store = openContext(path);
    // Stands in for addField, which makes its keys and fields in the fixture's context instead of
    // this store's.
    auto field = [&](const char* name, int32_t type) {
        auto key = CBUserDefinedField::generateMetaKey(*store);
        EXPECT_TRUE(key);
        return fields.addUserDefinedField(*key, name, type, "1", 0, *store);
    };
    auto position = field("Position", 1), moods = field("Moods", 6), remark = field("Remark", 0);
    struct Row {
        const char* position;
        const char* moods;
        const char* notes;
    };
    const std::vector<Row> rows = {
        {"Top", "Calm;Dark", "first"},   {"Bottom", "", ""}, {"", "Dark", ""},
        {"Top", "Tense;Calm", "fourth"}, {"", "", ""},
    };
    // An empty text sets no value, so the rows cover items with all three fields, with one and
    // with none. The notes go in twice, as the plain attribute Notes and as the user-defined
    // Remark.
    for (const Row& row : rows) {
        auto item = store->insertNewObject("Thing");
        item->setValueForKey(Value(row.notes), "Notes");
        for (const auto& [f, text] :
             {std::pair{position, row.position}, std::pair{moods, row.moods}, std::pair{remark, row.notes}})
            if (*text) item->setValueForKey(Value(text), f->bindingKey());
    }
    platform::StoreError error;
    ASSERT_TRUE(store->save(&error)) << error.message;
    std::vector<std::string> keys;
    // The binding keys are copied as plain strings because the local field handles and the saving
    // context are let go next. The reads below then work on a newly opened context and take their
    // data from the file.
    for (const auto& f : {position, moods, remark}) keys.push_back(f->bindingKey());
    position.reset(), moods.reset(), remark.reset();
    store.reset();

    // Each item's values as shown and the names of the pick-list values it is linked to.
    // Read one by one, together, and together after a fetch in batches (its items faults until used).
    auto read = [&](bool together, size_t batch = 0) {
        auto reopened = openContext(path);
        platform::FetchRequest request("Thing");
        request.setFetchBatchSize(batch);
        std::vector<platform::ManagedObjectPtr> things = reopened->executeFetchRequest(request);
        if (together) CBItem::loadUserDefinedValuesOf(things);
        // A line is the notes and a colon, then a blank and the text for each of the three keys,
        // then the linked names in brackets. The row with just "Dark" gives ":  Dark  [Dark]": the
        // doubled blanks are the empty Position before it and the empty Remark after it. Links and
        // lines are sorted because the order they are read in is not part of what is tested.
        std::vector<std::string> lines;
        for (const auto& object : things) {
            auto& item = dynamic_cast<CBItem&>(*object);
            std::string line = item.valueForKey("Notes").stringValue() + ":";
            for (const std::string& key : keys) line += " " + item.valueForKey(key).stringValue();
            std::vector<std::string> linked;
            for (platform::ManagedObject* value : item.relatedObjects("UserDefinedLookupItem"))
                linked.push_back(dynamic_cast<CBUserDefinedLookupItem&>(*value).displayName());
            std::sort(linked.begin(), linked.end());
            for (const std::string& name : linked) line += " [" + name + "]";
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        // Reading links no item to a pick-list value again. (Things change as they wake: a thing without a search
        // text makes one.)
        for (const auto& changed : reopened->updatedObjects())
            if (changed->entityName() == "UserDefinedLookupItem")
                ADD_FAILURE() << "a pick-list value changed, read " << (together ? "together" : "one by one")
                              << " in batches of " << batch;
        return lines;
    };
    // "Tense;Calm" was entered in that order and reads back as "Calm;Tense", since the shown text
    // of a multiple pick list is sorted.
    const std::vector<std::string> expected = {
        ":   ",
        ":  Dark  [Dark]",
        ": Bottom   [Bottom]",
        "first: Top Calm;Dark first [Calm] [Dark] [Top]",
        "fourth: Top Calm;Tense fourth [Calm] [Tense] [Top]",
    };
    // The same expectation serves the three ways of reading. In batches of 2, the five items come
    // as 2, 2 and 1, so reading together has to cope with items that are not loaded yet.
    EXPECT_EQ(read(false), expected);
    EXPECT_EQ(read(true), expected);
    EXPECT_EQ(read(true, 2), expected);
}

// The XML carries no meta key, so the import has to recognise the existing field by its
// definition. Had it made a second field, the item would hold two values and the old binding key
// would still give "old".
TEST_F(UserDefinedValuesTest, ReimportReplacesTheValueOfTheSameField) {
    auto field = addField("Shelf", 0);
    thing->setValueForKey(Value("old"), field->bindingKey());
    thing->loadUserDefinedValuesFromXML(
        "<userdefinedvalues><userdefinedvalue><userdefinedfield><label>Shelf</label><type>string</type>"
        "<index>0</index><listtypes><listtype>2</listtype></listtypes></userdefinedfield><value>new</value>"
        "</userdefinedvalue></userdefinedvalues>");
    EXPECT_EQ(thing->getUserDefinedValues().size(), 1u);
    EXPECT_EQ(thing->valueForKey(field->bindingKey()).stringValue(), "new");
}

// A file from another database names its pick-list values by that database's ids: the names decide, and an id
// counts only where it names a value of the same name here.
TEST_F(UserDefinedValuesTest, ImportedPickListValuesAreMatchedByName) {
    // A second item is given Bottom, Tense and Calm first, so that those pick-list values exist
    // and have ids for the XML to misuse.
    auto position = addField("Position", 1);
    auto moods = addField("Moods", 6);
    auto other = std::dynamic_pointer_cast<TestThing>(context->insertNewObject("Thing"));
    other->setValueForKey(Value("Bottom"), position->bindingKey());
    other->setValueForKey(Value("Tense;Calm"), moods->bindingKey());
    // Looks among the values of a multiple pick list first, then at the one value of a single pick
    // list. A name found in neither fails the test and gives an empty id.
    auto idOf = [&](const std::shared_ptr<CBUserDefinedField>& field, const std::string& name) {
        for (const auto& value : other->getUserDefinedValueForField(*field)->getUserDefinedLookupItems())
            if (value->displayName() == name) return std::to_string(value->uniqueIDValue());
        if (auto one = other->getUserDefinedValueForField(*field)->getUserDefinedLookupItem())
            if (one->displayName() == name) return std::to_string(one->uniqueIDValue());
        ADD_FAILURE() << name;
        return std::string();
    };
    const std::string bottom = idOf(position, "Bottom"), tense = idOf(moods, "Tense"), calm = idOf(moods, "Calm");
    auto definition = [](const char* label, const char* type) {
        return std::string("<userdefinedfield><label>") + label + "</label><type>" + type +
               "</type><index>0</index><listtypes><listtype>2</listtype></listtypes></userdefinedfield>";
    };
    // Bottom's id comes with the name Top, and Tense's id with Quiet, so both must yield to the
    // name. Calm's id comes with its own name. The result is "Top" and "Calm;Quiet".
    thing->loadUserDefinedValuesFromXML(
        "<userdefinedvalues><userdefinedvalue>" + definition("Position", "lookup") + "<value id=\"" + bottom +
        "\">Top</value></userdefinedvalue><userdefinedvalue>" + definition("Moods", "multilookup") +
        "<values><value id=\"" + calm + "\">Calm</value><value id=\"" + tense +
        "\">Quiet</value></values></userdefinedvalue></userdefinedvalues>");
    EXPECT_EQ(thing->valueForKey(position->bindingKey()).stringValue(), "Top");
    EXPECT_EQ(thing->valueForKey(moods->bindingKey()).stringValue(), "Calm;Quiet");
    // The other item must still show Bottom. An import that renamed the value found by id would
    // change it here as well.
    EXPECT_EQ(other->valueForKey(position->bindingKey()).stringValue(), "Bottom");
}

// An import reads a field it does not know into its own context, on its own thread, before the program ever loaded
// its list: the field stays out of the program-wide list the main thread reads, and comes in when the list is
// loaded from the store after the import's save. A field made on the main thread joins at once.
TEST_F(UserDefinedValuesTest, AnImportsFieldStaysOutOfTheListNoneWasLoadedInto) {
    // Nothing has been loaded into `fields` at this point, which is the state under test.
    const std::string path = storePath("import-before-list.sqlite");
    auto main = openContext(path);
    ASSERT_TRUE(fields.empty());
    // The import thread reports through this string and the main thread reads it after the join,
    // which also orders the two accesses. An ASSERT inside the lambda would just leave the lambda,
    // not the test.
    std::string failure;
    std::thread import([&] {
        // A confinement context belongs to the thread that creates it, so it is made inside the
        // lambda. It shares the main context's coordinator, which is how its save becomes visible
        // to the load below.
        auto own = std::make_shared<platform::ManagedObjectContext>(
            main->coordinator(), platform::ManagedObjectContext::ConcurrencyType::Confinement);
        auto item = std::dynamic_pointer_cast<TestThing>(own->insertNewObject("Thing"));
        item->loadUserDefinedValuesFromXML(
            "<userdefinedvalues><userdefinedvalue><userdefinedfield><label>Shelf</label><type>string</type>"
            "<index>0</index><listtypes><listtype>2</listtype></listtypes></userdefinedfield><value>top</value>"
            "</userdefinedvalue></userdefinedvalues>");
        if (item->getUserDefinedValues().size() != 1) failure = "the import did not read its field";
        platform::StoreError error;
        if (!own->save(&error)) failure = "the import was not saved: " + error.message;
    });
    import.join();
    ASSERT_EQ(failure, "");
    EXPECT_TRUE(fields.empty()) << "the import's field joined the list: " << fields.fields().front()->fieldName();

    // Loading brings the saved field in as an object of the main context, not the import's, so the
    // main thread never touches the import's objects.
    ASSERT_TRUE(fields.loadUserDefinedFields(*main));
    ASSERT_EQ(fields.count(), 1u);
    EXPECT_EQ(fields.fields().front()->fieldName(), "Shelf");
    EXPECT_EQ(fields.fields().front()->managedObjectContext(), main.get());

    // A second list, also never loaded, shows the other half of the rule: a field added on the
    // main thread is listed without a load.
    CBUserDefinedFields fresh;
    auto key = CBUserDefinedField::generateMetaKey(*main);
    ASSERT_TRUE(key);
    auto made = fresh.addUserDefinedField(*key, "Mood", 0, "1", 1, *main);
    EXPECT_EQ(fresh.fields(), std::vector<std::shared_ptr<CBUserDefinedField>>{made});
}

// Year first, "2010-03-05" is 2010, month 3, day 5. The sort string keeps that order and drops the
// leading zeros, giving "2010-3-5".
TEST_F(UserDefinedValuesTest, IsoDateTextIsReadYearFirst) {
    auto field = addField("Seen", 5);
    thing->loadUserDefinedValuesFromXML(
        "<userdefinedvalues><userdefinedvalue><userdefinedfield><label>Seen</label><type>date</type>"
        "<index>0</index><listtypes><listtype>2</listtype></listtypes></userdefinedfield><value>2010-03-05</value>"
        "</userdefinedvalue></userdefinedvalues>");
    CBUserDefinedValue* value = thing->getUserDefinedValueForField(*field);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getDateSortString(), "2010-3-5");
}

// Reading a field the item has no value for depends on its type: empty text for a string, null for
// a number, false for a checkbox. An unknown key gives null, whether or not it begins with the
// field marker. Setting an empty text creates no value object, so the item's list stays empty.
TEST_F(UserDefinedValuesTest, KeyFormsWithoutValues) {
    auto text = addField("T", 0), number = addField("N", 2), box = addField("B", 4);
    EXPECT_EQ(thing->valueForKey(text->bindingKey()), Value(std::string()));
    EXPECT_TRUE(thing->valueForKey(number->bindingKey()).isNull());
    EXPECT_EQ(thing->valueForKey(box->bindingKey()).boolValue(), false);
    EXPECT_TRUE(thing->valueForKey("UDFxUDFxnothingxUDFxstring").isNull());
    EXPECT_TRUE(thing->valueForKey("fooBar").isNull());
    thing->setValueForKey(Value(""), text->bindingKey());
    EXPECT_TRUE(thing->getUserDefinedValues().empty());
}

// Looks the field up through the resolver interface, as code that does not know the list class
// would. The facts found there are enough to build the folder and column data. The folder key is
// "df" before the meta key, and a plain text field has no folder data at all.
TEST_F(UserDefinedValuesTest, RegistriesAnswerThroughTheFieldList) {
    auto list = addField("Shelf", 1);
    const CBUserDefinedFieldResolver& resolver = fields;
    auto facts = resolver.findUserDefinedFieldByMetaKey(list->metaKey());
    ASSERT_TRUE(facts);
    EXPECT_EQ(fields.folderMetaData(*facts).metadataKey, "df" + list->metaKey());
    EXPECT_EQ(fields.columnMetaData(*facts).columnSortSelector, "alphaNumericCompare:");
    EXPECT_TRUE(CBFolderMetadataIsNull(CBUserDefinedField::folderMetaData(addField("T", 0)->facts())));
}

}  // namespace
}  // namespace trovex::modeltest
