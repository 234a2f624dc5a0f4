// A collectible's search text, titles, first letters, list strings, purchase date, default order and node.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "ModelTestFixture.h"
#include "core/model/CBDateText.h"
#include "core/model/CBFirstLetter.h"
#include "core/model/CBFolder.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchString.h"
#include "core/model/CBTag.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/registry/CBRegistries.h"
#include "platform/Predicate.h"
#include "platform/SortDescriptor.h"
#include "platform/UndoManager.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::modeltest {
namespace {

using platform::Value;

// The tests write fields and preferences, then compare the texts, letters and orderings a
// TestThing derives from them with expected values. Items live in the fixture's context, while
// preferences and registries are process-wide state reached through UserDefaults and
// CBModelEnvironment. A test therefore sets its preferences before it calls the getter that
// depends on them, and a loop over cases writes again each setting that varies.
class CollectibleSearchTest : public ModelTest {
protected:
    // Some tests hand CBModelEnvironment the address of a registry or field list on their own
    // stack. Those objects are gone once the test body ends, so the pointers are cleared here,
    // before the base class tears down the rest.
    void TearDown() override {
        CBModelEnvironment::setRegistries(nullptr);
        CBModelEnvironment::setApplicationPreferenceReader(nullptr);
        CBModelEnvironment::setUserDefinedFields(nullptr);
        ModelTest::TearDown();
    }
    // Reads the context at the time of the call, so a test that swaps the context first gets its
    // items in the new one. Without a second argument the sort title is set to an empty string,
    // which the sort title code treats as absent.
    std::shared_ptr<TestThing> newThing(const std::string& title, const std::string& titleSort = {}) {
        auto thing = std::dynamic_pointer_cast<TestThing>(CBItem::newObjectWithEntityName("Thing", context.get()));
        thing->setTitle(title);
        thing->setTitleSort(titleSort);
        return thing;
    }
    // An empty Value stands for a preference that has not been set. What is written stays in force
    // for later reads until it is written again.
    void setDefault(const char* key, const Value& value) { platform::UserDefaults::standard().setObject(value, key); }
    // Installs a reader that answers the list sort key and gives an empty Value for other keys, or
    // when no key was passed. The lambda holds its own copy of the key because it is called after
    // this function has returned.
    void sortOn(std::optional<std::string> key) {
        CBModelEnvironment::setApplicationPreferenceReader([key](std::string_view asked) {
            return asked == "kPreferencesListTableSort" && key ? Value(*key) : Value();
        });
    }
};

// A sort title wins over the title unless it is blank: three spaces still lead to "Lantern". The
// chosen text is trimmed before its article goes, so " The Saga " becomes "Saga". An article is
// dropped as a whole word with something after it, which leaves "Theory" and a lone "The" as they
// are.
TEST_F(CollectibleSearchTest, SortTitleDropsALeadingArticle) {
    struct Case {
        const char* title;
        const char* titleSort;
        const char* sortTitle;
    } cases[] = {
        {"The Lantern", "", "Lantern"},        {"The", "", "The"},        {"The Lantern", "   ", "Lantern"},
        {"Alien", " The Saga ", "Saga"},       {"An Apple", "", "Apple"}, {"Theory", "", "Theory"},
        {"Alien", "Alien Saga", "Alien Saga"},
    };
    for (const Case& c : cases) {
        auto thing = newThing(c.title, c.titleSort);
        EXPECT_EQ(thing->theSortTitle(), c.sortTitle) << c.title << " / '" << c.titleSort << "'";
        // Table sorting and predicates reach the sort title by key, so that route must give the
        // same text as the direct call.
        EXPECT_EQ(thing->valueForKey("theSortTitle").stringValue(), c.sortTitle);
    }
}

// Unset preferences act like false. With both set to true the sorting title is still "Lantern",
// because it follows the title being shown; the second preference changes the result just while
// full titles are shown.
TEST_F(CollectibleSearchTest, ShownAndSortingTitlesFollowThePreferences) {
    struct Case {
        std::optional<bool> showSortTitles, doNotSortOnSortTitle;
        const char* shown;
        const char* sorting;
    } cases[] = {
        {std::nullopt, std::nullopt, "The Lantern", "Lantern"},
        {false, false, "The Lantern", "Lantern"},
        {false, true, "The Lantern", "The Lantern"},
        {true, false, "Lantern", "Lantern"},
        {true, true, "Lantern", "Lantern"},
    };
    // One item serves all five cases, so a title cached across a preference change would fail
    // here.
    auto thing = newThing("The Lantern");
    for (const Case& c : cases) {
        auto value = [](std::optional<bool> on) { return on ? Value(*on) : Value(); };
        setDefault("kPreferencesShowSortTitlesForCollectibles", value(c.showSortTitles));
        setDefault("kPreferencesDoNotSortOnSortTitle", value(c.doNotSortOnSortTitle));
        EXPECT_EQ(thing->titleString(), c.shown);
        EXPECT_EQ(thing->valueForKey("titleForSorting").stringValue(), c.sorting);
    }
    // The derived key is also writable: setting it stores the plain title.
    thing->setValueForKey(Value("Other"), "titleString");
    EXPECT_EQ(thing->title(), "Other");
}

// The group comes from the sort title in upper case, while the first letter is the raw first
// character of the title. "The matrix" is therefore filed under "M" but has the first letter "T".
// An item without a title has neither.
TEST_F(CollectibleSearchTest, FirstLetterGroups) {
    // The last title is written as two adjacent literals because a hex escape takes in as many hex
    // digits as follow, and the "b" and "e" of "ber" would be read as part of it. The case shows
    // that a two-byte character is taken whole and upper-cased.
    struct Case {
        const char* title;
        std::optional<std::string> group;
        std::optional<std::string> firstLetter;
    } cases[] = {
        {"2 Fast", "0-9", "2"},
        {".hack", "-..-", "."},
        {"matrix", "M", "m"},
        {"The matrix", "M", "T"},
        {"", std::nullopt, std::nullopt},
        {"\xc3\xbc"
         "ber",
         "\xc3\x9c", "\xc3\xbc"},
    };
    for (const Case& c : cases) {
        auto thing = newThing(c.title);
        EXPECT_EQ(thing->titleFirstLetter(), c.group) << c.title;
        EXPECT_EQ(thing->firstLetter(), c.firstLetter) << c.title;
        EXPECT_EQ(thing->valueForKey("alphabetBarFirstLetter"), c.firstLetter ? Value(*c.firstLetter) : Value());
    }
    // Digits alone, or nothing, fall in the number group, and a single full stop has a group of
    // its own. Other texts are merely upper-cased, so "1a" becomes "1A" and ".." stays unchanged.
    struct Group {
        const char* letter;
        const char* title;
    } groups[] = {{"", "0-9"}, {"12", "0-9"}, {".", "-..-"}, {"a", "A"}, {"1a", "1A"}, {"..", ".."}};
    for (const Group& g : groups) EXPECT_EQ(CBFirstLetter::firstLetterGroup(g.letter), g.title) << g.letter;
    EXPECT_EQ(CBFirstLetter::firstLetter("x").folderForletter(), "X");
}

TEST_F(CollectibleSearchTest, FirstLetterGroupKeepsItsItemsOnce) {
    auto a = newThing("a");
    auto b = newThing("b");
    CBFirstLetter group = CBFirstLetter::firstLetter("m");
    group.addItems({a, b});
    EXPECT_FALSE(group.items());  // no set yet: nothing is added
    // Adding a single item is what creates the set; from then on addItems works as well. The
    // repeats of a below must leave two items.
    group.addItem(a);
    group.addItem(a);
    group.addItems({a, b});
    ASSERT_TRUE(group.items());
    EXPECT_EQ(group.items()->size(), 2u);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    // The text after it depends on how the items describe themselves.
    EXPECT_EQ(group.description().rfind("First Letter: m Items: {(", 0), 0u);
    // Clearing empties the set but keeps it, so items() can still be dereferenced.
    group.clearItems();
    EXPECT_TRUE(group.items()->empty());
}

// The preference names a column, the registry turns that column into a sort key path, and the text
// at that path is split at semicolons. The first non-blank character of each part is kept, in its
// own case: "Émile;\t zola; ;x" gives "É;z;x", with the blank part skipped. Text made of blank
// parts gives an empty string, whereas empty text or an unresolved column gives no value.
TEST_F(CollectibleSearchTest, DynamicFirstLetterTakesTheFirstCharacterOfEveryPart) {
    CBRegistries registries{std::make_shared<CBRegistryRows>()};
    const std::vector<CBTableColumnMetadata> columns{{.columnKey = "NotesColumn", .columnSortKeyPath = "Notes"}};
    registries.initTableColumnMetadata(columns);
    CBModelEnvironment::setRegistries(&registries);
    struct Case {
        Value field;
        const char* notes;
        std::optional<std::string> letters;
    } cases[] = {
        {Value("NotesColumn"), "Smith; jones", "S;j"},
        {Value("NotesColumn"), " ; ;", ""},
        {Value("NotesColumn"), "", std::nullopt},
        {Value("NotesColumn"), "  apple", "a"},
        {Value("NotesColumn"), "Émile;\t zola; ;x", "É;z;x"},
        {Value("NotesColumn"), ";;", ""},
        {Value("NotesColumn"), "日本; 映画", "日;映"},
        {Value(), "Smith", std::nullopt},
        {Value(""), "Smith", std::nullopt},
        {Value("Unknown"), "Smith", std::nullopt},
    };
    auto thing = newThing("x");
    for (const Case& c : cases) {
        // The preference is rewritten before each read because the cases differ in column as well
        // as in text.
        setDefault("kPreferencesFirstLetterField", c.field);
        thing->setNotes(c.notes);
        EXPECT_EQ(thing->dynamicFirstLetter(), c.letters) << c.field.stringValue() << " '" << c.notes << "'";
    }
}

// The letters made for many items at once are each item's own, for every way of making them: the column's own key,
// titles, sort titles, titles for sorting with and without sort titles, other articles, no column.
TEST_F(CollectibleSearchTest, FirstLettersOfManyItemsAreEachItemsOwn) {
    // The single-item getter serves as the reference for the batch call, so this test catches the
    // two drifting apart rather than checking fixed letters.
    CBRegistries registries{std::make_shared<CBRegistryRows>()};
    const std::vector<CBTableColumnMetadata> columns{
        {.columnKey = "TitleColumn", .columnSortKeyPath = "Title"},
        {.columnKey = "SortColumn", .columnSortKeyPath = "TitleSort"},
        {.columnKey = "SortTitleColumn", .columnSortKeyPath = "theSortTitle"},
        {.columnKey = "SortingColumn", .columnSortKeyPath = "titleForSorting"},
        {.columnKey = "NotesColumn", .columnSortKeyPath = "Notes"}};
    registries.initTableColumnMetadata(columns);
    CBModelEnvironment::setRegistries(&registries);
    const std::pair<const char*, const char*> titles[] = {
        {"The Lantern", ""}, {"apple; Banana", ""}, {"  Zed", "Zed"}, {"", ""},      {"Alien", " The Saga "},
        {"An Oak", ""},      {"The", ""},           {"Été", "ete"},   {"10 Up", ""}, {"日本; 映画", ""}};
    // These are bare pointers; the things vector below owns the items and has to live as long as
    // they are used.
    std::vector<const CBCollectible*> items;
    std::vector<std::shared_ptr<TestThing>> things;
    for (const auto& [title, sort] : titles) {
        things.push_back(newThing(title, sort));
        // Puts both texts in one field so that the notes column has several parts, some of them
        // empty. For "apple; Banana" the notes are ";apple; Banana", which gives "a;B".
        things.back()->setNotes(std::string(sort) + ";" + title);
        items.push_back(things.back().get());
    }
    // Each setting carries all four preferences and the loop writes all four, so nothing carries
    // over from the previous setting.
    struct Setting {
        Value field;
        bool showSortTitles;
        bool doNotSortOnSortTitle;
        Value articles;
    } settings[] = {
        {Value("TitleColumn"), false, false, Value::array({"the", "a", "an"})},
        {Value("SortColumn"), false, false, Value::array({"the", "a", "an"})},
        {Value("SortTitleColumn"), false, false, Value::array({"the", "a", "an"})},
        {Value("SortTitleColumn"), false, false, Value::array({"a"})},
        {Value("SortingColumn"), false, false, Value::array({"the", "a", "an"})},
        {Value("SortingColumn"), false, true, Value::array({"the", "a", "an"})},
        {Value("SortingColumn"), true, true, Value::array({"an"})},
        {Value("NotesColumn"), false, false, Value::array({"the", "a", "an"})},
        {Value("Unknown"), false, false, Value::array({"the", "a", "an"})},
        {Value(), false, false, Value::array({"the", "a", "an"})},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.field.stringValue() + (setting.showSortTitles ? ", sort titles shown" : "") +
                     (setting.doNotSortOnSortTitle ? ", not sorted on sort titles" : ""));
        setDefault("kPreferencesFirstLetterField", setting.field);
        setDefault("kPreferencesShowSortTitlesForCollectibles", Value(setting.showSortTitles));
        setDefault("kPreferencesDoNotSortOnSortTitle", Value(setting.doNotSortOnSortTitle));
        setDefault("kPreferencesTitleSort", setting.articles);
        std::vector<std::optional<std::string>> made;
        // The callback must run once per item in input order. The number of results collected so
        // far is the index of the item expected next, which is why the identity check comes before
        // the push.
        CBCollectible::dynamicFirstLetters(items,
                                           [&](const CBCollectible& item, const std::optional<std::string>& letters) {
                                               EXPECT_EQ(&item, items[made.size()]);
                                               made.push_back(letters);
                                           });
        // Stops on a count mismatch, as the loop below indexes both vectors with the same i.
        ASSERT_EQ(made.size(), items.size());
        for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(made[i], items[i]->dynamicFirstLetter()) << titles[i].first;
    }
}

// The letters of the saved items, read from their saved titles (and kept between reads while the store is not
// written), are what each item's own letters are: read whole or in runs, first and again, for each way of making
// them, after a save, never while a change waits to be saved, and after an undo.
TEST_F(CollectibleSearchTest, SavedFirstLettersAreEachItemsOwnLettersThroughSavesAndUndo) {
    CBRegistries registries{std::make_shared<CBRegistryRows>()};
    const std::vector<CBTableColumnMetadata> columns{
        {.columnKey = "TitleColumn", .columnSortKeyPath = "Title"},
        {.columnKey = "SortColumn", .columnSortKeyPath = "TitleSort"},
        {.columnKey = "SortTitleColumn", .columnSortKeyPath = "theSortTitle"}};
    registries.initTableColumnMetadata(columns);
    CBModelEnvironment::setRegistries(&registries);
    // Replaces the fixture's context with one on a store file. This has to come before newThing,
    // which creates items in whatever context is current.
    context = openContext(storePath("letters.sqlite"));
    const std::pair<const char*, const char*> titles[] = {{"The Lantern", ""},     {"apple; Banana", ""},
                                                          {"  Zed", "Zed"},        {"", ""},
                                                          {"Alien", " The Saga "}, {"An Oak", ""}};
    for (const auto& [title, sort] : titles) newThing(title, sort);
    // The letters under test are read from the store, so the items must be saved before the first
    // comparison.
    ASSERT_TRUE(context->save());
    const platform::EntityDescription& entity = *model->entity("Thing");

    using Letters = std::map<int64_t, std::optional<std::string>>;
    // The expected side: loads the items as objects and asks each for its letters, under the key
    // the store gave it.
    auto ownLetters = [&] {
        Letters own;
        for (const auto& item : fetchAll(*context, "Thing"))
            own[item->savedKey()] = std::dynamic_pointer_cast<CBCollectible>(item)->dynamicFirstLetter();
        return own;
    };
    // Whole, or in runs of two keys; nullopt when the store does not answer.
    auto savedLetters = [&](size_t runRows) -> std::optional<Letters> {
        Letters saved;
        // Starting after key 0 takes in the first row, since saved keys are not 0 (asserted
        // further down). A limit of 0 reads everything in one call.
        platform::SQLiteStore::KeyRange range{.afterKey = 0, .limit = runRows};
        while (true) {
            size_t rows = 0;
            // Each row moves the range forward, so the next run begins after the last key
            // delivered. A key delivered twice fails at the emplace, which would reveal
            // overlapping runs.
            if (!CBCollectible::savedDynamicFirstLetters(
                    *context, entity,
                    [&](int64_t key, const std::optional<std::string>& letters) {
                        ++rows;
                        range.afterKey = key;
                        EXPECT_TRUE(saved.emplace(key, letters).second) << key;
                    },
                    range))
                return std::nullopt;
            // A short run marks the end. Six rows in runs of two take four reads, the last one
            // empty; seven rows also take four, the last with one row.
            if (runRows == 0 || rows < runRows) return saved;
        }
    };
    // Reads in runs, whole, whole again and in runs again, so results come both from a first read
    // and from letters kept by an earlier one, in either form. The assertion inside leaves just
    // this lambda, and the test goes on with its next step.
    auto expectOwnLetters = [&](const std::string& step) {
        const Letters own = ownLetters();
        for (size_t runRows : {size_t{2}, size_t{0}, size_t{0}, size_t{2}}) {
            std::optional<Letters> saved = savedLetters(runRows);
            ASSERT_TRUE(saved) << step;
            EXPECT_EQ(*saved, own) << step << ", runs of " << runRows;
        }
    };

    // The title column comes up twice, so letters made for another column in between must not be
    // served for it. The loop ends on the sort title column, which the article changes below
    // depend on.
    for (const char* field : {"TitleColumn", "SortColumn", "TitleColumn", "SortTitleColumn"}) {
        setDefault("kPreferencesFirstLetterField", Value(field));
        expectOwnLetters(field);
    }
    // With "a" as the sole article, "The Lantern" keeps its first word and its letter goes from
    // "L" to "T"; "An Oak" likewise goes from "O" to "A".
    setDefault("kPreferencesTitleSort", Value::array({"a"}));  // other articles: other sort titles
    expectOwnLetters("without \"the\" as an article");
    setDefault("kPreferencesTitleSort", Value::array({"the", "a", "an"}));
    expectOwnLetters("with the articles again");
    // A key of 0 would fall outside the range reads, which start after 0.
    ASSERT_EQ(ownLetters().count(0), 0u);

    auto lantern =
        std::dynamic_pointer_cast<TestThing>(context
                                                 ->executeFetchRequest(platform::FetchRequest(
                                                     "Thing", *platform::Predicate::parse("Title == 'The Lantern'")))
                                                 .front());
    platform::UndoManager undo;
    context->setUndoManager(&undo);
    // The explicit group makes the rename one step, so a single undo call takes it back.
    undo.beginUndoGrouping();
    lantern->setTitle("Quiet Lantern");
    undo.endUndoGrouping();
    // While a change is pending, stored titles and live objects disagree, so the call has to
    // decline instead of returning old letters.
    EXPECT_FALSE(savedLetters(0)) << "a change waits to be saved";
    ASSERT_TRUE(context->save());
    expectOwnLetters("the rename saved");
    EXPECT_EQ(ownLetters()[lantern->savedKey()], "Q");
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(lantern->title(), "The Lantern");
    // After an undo the store may or may not answer, and either is accepted. If it does answer,
    // its letters must match the live items.
    if (savedLetters(0)) expectOwnLetters("the rename undone");
    ASSERT_TRUE(context->save());
    expectOwnLetters("the undone rename saved");
    EXPECT_EQ(ownLetters()[lantern->savedKey()], "L");
    // The undo manager is local to this test and the context outlives it, so it is detached here.
    context->setUndoManager(nullptr);

    // Letters kept from before a save serve only rows whose texts are unchanged, made the same way.
    lantern->setTitle("The Lantern Again");
    newThing("A Zebra", "");
    ASSERT_TRUE(context->save());
    // The articles change after the save but before any read, so rows and method differ from the
    // kept letters at once. The lantern's letter becomes "T" here and "L" again once the articles
    // are restored, while "A Zebra" gives "Z" both times.
    setDefault("kPreferencesTitleSort", Value::array({"a"}));
    expectOwnLetters("a save, then other articles");
    newThing("Owl", "");
    ASSERT_TRUE(context->save());
    setDefault("kPreferencesTitleSort", Value::array({"the", "a", "an"}));
    expectOwnLetters("a save, then the articles again");
    EXPECT_EQ(ownLetters()[lantern->savedKey()], "L");
    setDefault("kPreferencesFirstLetterField", Value("TitleColumn"));
    lantern->setTitle("Night Lantern");
    ASSERT_TRUE(context->save());
    expectOwnLetters("a rename saved, letters of the title");
    // Nothing is saved since the last check, so the same rows must now yield letters of the other
    // kind.
    setDefault("kPreferencesFirstLetterField", Value("SortTitleColumn"));
    expectOwnLetters("letters of the sort title again");

    // After saves, only the rows the store wrote are read again: renames, inserts and removals, several saves before
    // the next read, and the sort titles taken from the same kept rows.
    auto ownSortTitles = [&] {
        std::map<int64_t, std::string> own;
        for (const auto& item : fetchAll(*context, "Thing"))
            own[item->savedKey()] = std::dynamic_pointer_cast<CBCollectible>(item)->theSortTitle();
        return own;
    };
    // The key path is passed in directly, so this check does not depend on the first-letter
    // preference.
    auto expectOwnSortTitles = [&](const std::string& step) {
        std::map<int64_t, std::string> saved;
        ASSERT_TRUE(CBCollectible::savedSortTitles(*context, entity, "theSortTitle",
                                                   [&](int64_t key, const std::string& text) { saved[key] = text; }))
            << step;
        EXPECT_EQ(saved, ownSortTitles()) << step;
    };
    // The title is bound as an argument instead of being put into the predicate text, so quotes in
    // it need no escaping. The caller must name an existing item, because the first result is
    // taken unchecked.
    auto thingTitled = [&](const char* title) {
        return std::dynamic_pointer_cast<TestThing>(
            context
                ->executeFetchRequest(
                    platform::FetchRequest("Thing", *platform::Predicate::parse("Title == %@", {Value(title)})))
                .front());
    };
    context->deleteObject(*thingTitled("Alien"));
    ASSERT_TRUE(context->save());
    expectOwnLetters("a removal saved");
    expectOwnSortTitles("a removal saved");
    // Six items at the start, plus "A Zebra" and "Owl", less "Alien".
    EXPECT_EQ(ownLetters().size(), 7u);
    // A rename, an insert, and a removal with a changed sort title go through three saves with no
    // read between them. The next read has to pick up all of these changes together.
    thingTitled("Owl")->setTitle("Eagle Owl");
    ASSERT_TRUE(context->save());
    auto moth = newThing("Moth", "");
    ASSERT_TRUE(context->save());
    context->deleteObject(*thingTitled("A Zebra"));
    thingTitled("An Oak")->setTitleSort("Yew");
    ASSERT_TRUE(context->save());
    // Sort titles are read first this time, so it is they that bring the kept rows up to date
    // before the letters use them.
    expectOwnSortTitles("three saves, then the sort titles");
    expectOwnLetters("three saves, then the letters");
    moth->setTitle("the Moth");  // the same letters, from another text
    ASSERT_TRUE(context->save());
    // The row is written a second time before any read, and its letter under the sort title goes
    // from "M" to "X". Letters left from before either save would show up.
    moth->setTitle("Xylophone Moth");
    ASSERT_TRUE(context->save());
    // Asks first for letters made the other way, then returns to the sort title column, whose kept
    // letters date from before both renames.
    setDefault("kPreferencesFirstLetterField", Value("TitleColumn"));
    expectOwnLetters("two renames of one row saved, letters made another way");
    setDefault("kPreferencesFirstLetterField", Value("SortTitleColumn"));
    expectOwnLetters("two renames of one row saved");
    expectOwnSortTitles("two renames of one row saved");
}

TEST_F(CollectibleSearchTest, LookupListsAreOrderedBySortName) {
    // The list functions take bare pointers, so keep holds the ownership while items holds the
    // order passed in.
    std::vector<platform::ManagedObject*> items;
    std::vector<platform::ManagedObjectPtr> keep;
    for (const char* name : {"The Beta", "alpha", "Gamma 10", "Gamma 9"}) {
        keep.push_back(CBItem::newObjectWithEntityName("Kind", std::optional<std::string>(name), context.get()));
        items.push_back(keep.back().get());
    }
    keep.push_back(CBItem::newObjectWithEntityName("Kind", context.get()));  // no name: left out
    // Placed second rather than last, so that skipping it must not leave an empty entry in the
    // middle of the list.
    items.insert(items.begin() + 1, keep.back().get());
    // Order follows the name without its article and compares numbers by value: "The Beta" sorts
    // as "Beta", and 9 comes before 10. The shown list keeps the article, and the sort list drops
    // it.
    EXPECT_EQ(CBCollectible::getLookupItemListString(items), "alpha; The Beta; Gamma 9; Gamma 10");
    EXPECT_EQ(CBCollectible::getLookupItemListStringSort(items), "alpha; Beta; Gamma 9; Gamma 10");
    EXPECT_EQ(CBCollectible::getLookupItemListString({}), "");
}

TEST_F(CollectibleSearchTest, TagsKeepTheirOrderAndHaveNoSortText) {
    auto thing = newThing("x");
    std::vector<std::string> names;
    for (const char* name : {"zeta", "alpha", "mid"}) {
        auto tag = CBItem::newObjectWithEntityName("Tag", context.get());
        tag->setValueForKey(Value(name), "DisplayName");
        thing->addRelatedObject(tag.get(), "Tags");
    }
    // The expected order is read from the relation itself, so the test does not assume that tags
    // come back in the order they were added.
    for (platform::ManagedObject* tag : thing->relatedObjects("Tags"))
        names.push_back(tag->valueForKey("DisplayName").stringValue());
    EXPECT_EQ(thing->tagsString(), names[0] + "; " + names[1] + "; " + names[2]);
    EXPECT_EQ(thing->valueForKey("tagsStringSort").stringValue(), "");
}

// A part that is missing or not a number counts as 0 in the sort text, and leading zeros go, so
// "03" becomes 3. The sort text takes 30 February as it stands, but a date exists just when the
// parts name a real day.
TEST_F(CollectibleSearchTest, PurchaseDateTexts) {
    struct Case {
        const char *year, *month, *day;
        const char* sortText;
        bool hasDate;
    } cases[] = {
        {"2010", "3", "", "2010-3-0", false},   {"", "", "", "0-0-0", false},
        {"2004", "03", "09", "2004-3-9", true}, {"2012", "2", "30", "2012-2-30", false},  // no such day
        {"x", "3", "5", "0-3-5", false},
    };
    for (const Case& c : cases) {
        auto thing = newThing("x");
        thing->setPurchaseYear(c.year);
        thing->setPurchaseMonth(c.month);
        thing->setPurchaseDay(c.day);
        EXPECT_EQ(thing->valueForKey("purchaseDateSortString").stringValue(), c.sortText);
        EXPECT_EQ(thing->purchaseDate().has_value(), c.hasDate) << c.sortText;
    }
    auto thing = newThing("x");
    thing->setPurchaseYear("2004");
    thing->setPurchaseMonth("3");
    thing->setPurchaseDay("9");
    EXPECT_EQ(thing->purchaseDate(), CBDateText::localDate(2004, 3, 9));
    // The shown text must match the shared formatter given the same three parts, which keeps the
    // check free of any fixed date format.
    EXPECT_EQ(thing->purchaseDateString(), CBItem::getDateStringFromYear(Value("2004"), Value("3"), Value("9")));
    std::string xml = thing->xmlPurchaseDate();
    EXPECT_NE(xml.find("<year><displayname>2004</displayname></year>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<day>9</day>"), std::string::npos) << xml;
    // With no purchase fields set there is no text at all, rather than an empty one.
    EXPECT_FALSE(newThing("y")->purchaseDateString());
}

TEST_F(CollectibleSearchTest, SearchTextHoldsEveryDistinctUserValueOnce) {
    CBUserDefinedFields fields;
    CBModelEnvironment::setUserDefinedFields(&fields);
    // The current number of fields is passed as the last number, so the four fields get 0 to 3 in
    // the order they are added.
    auto addField = [&](const std::string& name) {
        auto key = CBUserDefinedField::generateMetaKey(*context);
        return fields.addUserDefinedField(*key, name, 0, "1", static_cast<int64_t>(fields.fields().size()), *context);
    };
    auto shelf = addField("Shelf");
    auto box = addField("Box");
    auto copy = addField("Copy");
    auto empty = addField("Empty");
    auto thing = newThing("x");
    thing->addUserDefinedValue(Value("Top"), *shelf);
    thing->addUserDefinedValue(Value("Blue"), *box);
    thing->addUserDefinedValue(Value("Top"), *copy);
    thing->addUserDefinedValue(Value(""), *empty);

    // Adding values does not create the search row; it appears when updateSearchField runs.
    EXPECT_FALSE(thing->searchString());
    thing->updateSearchField();
    CBSearchString* row = thing->searchString();
    ASSERT_TRUE(row);
    // "Top" was added first and under two fields, yet appears once and after "Blue": values are
    // made distinct, sorted and joined by line breaks. The empty value adds no line.
    EXPECT_EQ(row->searchString(), "Blue\nTop");
    EXPECT_EQ(row->collectibleItem(), thing.get());

    thing->addUserDefinedValue(Value("Green"), *empty);
    // Goes through the call by name, which has to reach the same update.
    thing->perform("updateSearchField");
    EXPECT_EQ(thing->searchString(), row);  // the same row, rebuilt
    EXPECT_EQ(row->searchString(), "Blue\nGreen\nTop");
    // A rebuild that inserted a new row would leave two here, even if the item pointed at the
    // right one.
    EXPECT_EQ(fetchAll(*context, "SearchString").size(), 1u);
}

// The stored key may carry the suffix "_columnKey", which is removed before the values are
// compared, so both spellings of Quantity order 5 after 2. A suffix with nothing before it counts
// as no key. No key, or the key "custom", makes the items equal, and "self" orders them as their
// titles do.
TEST_F(CollectibleSearchTest, CompareUsesTheStoredSortKey) {
    auto a = newThing("Alpha");
    auto b = newThing("beta");
    a->setQuantity(5);
    b->setQuantity(2);
    b->setValueForKey(Value("note"), "Notes");  // a has none: it sorts after b, as in the list
    struct Case {
        std::optional<std::string> key;
        int order;  // of a against b
    } cases[] = {
        {"Title_columnKey", -1}, {"Title", -1},     {"self", -1}, {"Quantity", 1},   {"Quantity_columnKey", 1},
        {"custom", 0},           {std::nullopt, 0}, {"", 0},      {"_columnKey", 0}, {"Notes", 1},
    };
    for (const Case& c : cases) {
        sortOn(c.key);
        EXPECT_EQ(a->compare(*b), c.order) << c.key.value_or("(none)");
        // Swapping the two must flip the sign, since a sort with an inconsistent comparison has no
        // defined order.
        EXPECT_EQ(b->compare(*a), -c.order) << c.key.value_or("(none)");
        EXPECT_EQ(a->perform("compare:", {Value(b)}).integerValue(), c.order);
    }
    CBModelEnvironment::setApplicationPreferenceReader(nullptr);
    EXPECT_EQ(a->compare(*b), 0);  // no database open
}

TEST_F(CollectibleSearchTest, SeveralHundredItemsSortByTheStoredKeyAndBySortTitle) {
    // The fixed seed gives the same quantities on each run.
    std::mt19937 random(7);
    std::vector<platform::ObjectPtr> things;
    for (int i = 0; i < 300; ++i) {
        // Every third title has an article, so sorting by the full title would separate those
        // items from their neighbours.
        auto thing = newThing((i % 3 == 0 ? "The Item " : "Item ") + std::to_string(i));
        thing->setQuantity(static_cast<int64_t>(random() % 50));
        things.push_back(thing);
    }
    std::shuffle(things.begin(), things.end(), random);

    sortOn("Quantity_columnKey");
    // Copies the pointers, not the items, so both sorts start from the same shuffled order.
    auto byStored = things;
    platform::sortObjects(byStored, {platform::SortDescriptor("self", true, "compare:")});
    // Three hundred items share at most fifty quantities, so ties are certain and the check asks
    // for a non-decreasing order, not an exact one.
    for (size_t i = 1; i < byStored.size(); ++i) {
        EXPECT_LE(byStored[i - 1]->valueForKey("Quantity").integerValue(),
                  byStored[i]->valueForKey("Quantity").integerValue());
    }

    auto bySortTitle = things;
    platform::sortObjects(bySortTitle, {platform::SortDescriptor("titleForSorting", true, "alphaNumericCompare:")});
    // Position i must hold "Item i", which needs digits compared as numbers: as plain text, "Item
    // 10" would come before "Item 2".
    for (size_t i = 0; i < bySortTitle.size(); ++i)
        EXPECT_EQ(bySortTitle[i]->valueForKey("titleForSorting").stringValue(), "Item " + std::to_string(i));
}

TEST_F(CollectibleSearchTest, FolderizeMakesTheNodeStandForTheItem) {
    auto thing = newThing("x");
    CBFolder node(nullptr, Value(), CBFolderMetadataNull, 2, context.get());
    thing->folderize(node, {"Genre", "Title First Letter"});
    EXPECT_TRUE(node.isCollectible());
    EXPECT_TRUE(node.neverShowBadge());
    EXPECT_EQ(node.folderID(), thing->uniqueIDValue());
    // Rules out the equality above holding merely because both ids are 0.
    EXPECT_GT(node.folderID(), 0);
    ASSERT_EQ(node.collectibles().size(), 1u);
    EXPECT_EQ(node.collectibles()[0].get(), thing.get());
    EXPECT_EQ(node.theCollectible().get(), thing.get());
    EXPECT_EQ(node.folderStructure(), (std::vector<std::string>{"Genre", "Title First Letter"}));
    // The node is no leaf although it has no child folders yet, so the two answers must not be
    // derived from each other.
    EXPECT_FALSE(node.isLeaf());
    EXPECT_FALSE(node.childFolders());
}

}  // namespace
}  // namespace trovex::modeltest
