// The folder tree over the fixture collection: the root's filters, filing by value, by crew role, by first letter
// and by user-defined pick lists, "[None]", folder order, identifiers, graph data, and the rows of the outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "core/browse/CBFolderFilters.h"
#include "core/browse/CBFolderRow.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBPerson.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/moviemodel/CBDisc.h"

namespace trovex::browsetest {
namespace {

using platform::Value;
using Titles = std::vector<std::string>;
using Structure = std::vector<std::string>;

// Builds folder trees over the fixture collection and compares their folders and items with
// expected titles, or with a plain walk of the movies' own values. Preferences and movie values
// are set first and the tree is built after them; a tree that already exists is resorted by hand
// when an order preference changes. Tests about reading from the store save what they changed and
// file a level in a fresh context over the same coordinator, where counts of unread or held
// objects show how much was loaded. PickListLevelTest reuses the fixture to run one such
// comparison over several states of the stored values. Folders start out ascending because SetUp
// sets that preference after the base class has set up.
class FolderTreeTest : public BrowseTest {
protected:
    FolderTreeTest() : BrowseTest(true) {}
    void SetUp() override {
        BrowseTest::SetUp();
        setDefault("kPreferencesFoldersAsc", Value(1));
    }
};

TEST_F(FolderTreeTest, WithoutStructureTheRootHoldsEveryItem) {
    // No structure and an empty one must give the same tree: a root that is a leaf and lists the
    // items as its own rows.
    for (auto structure : {std::optional<Structure>(), std::optional<Structure>(Structure{})}) {
        auto all = tree(structure);
        CBFolder& root = all->root();
        EXPECT_EQ(root.folderCount(), 31);
        EXPECT_TRUE(root.isLeaf());
        EXPECT_EQ(root.numberOfChildFolders(), 0);
        CBFolderTree::Children rows = all->children(root);
        EXPECT_TRUE(rows.folders.empty());
        EXPECT_EQ(rows.items.size(), 31u);
        EXPECT_EQ(all->childrenCount(root), 31);
        EXPECT_EQ(root.folderDisplayName(), "Collection - Browse.tqbx");
        EXPECT_EQ(root.identifier(), "0");
    }
}

TEST_F(FolderTreeTest, TheStatusGroupChoosesTheItemsFetched) {
    // The fixture holds 3 items Not In Collection (0), 3 Wanted (1), 19 In Collection (2), 4 For Sale (3) and
    // 2 On Order (4).
    const std::vector<std::pair<int64_t, int64_t>> cases = {{0, 31}, {1, 23}, {2, 5}, {12, 19},
                                                            {14, 2}, {3, 31}, {9, 31}};
    // Group 1 gives 23, which is 19 In Collection plus 4 For Sale. Groups 12 and 14 give 19 and 2,
    // the counts of the single statuses 2 and 4. Groups 3 and 9 give all 31, just as 0 does.
    for (const auto& [group, expected] : cases) {
        setApplicationPreference("kPreferencesCollectionStatusGroup", Value(group));
        EXPECT_EQ(tree(std::nullopt)->root().folderCount(), expected) << "status group " << group;
    }
    // Counts alone could agree by chance, so this group is also checked item by item against the
    // status it stands for.
    setApplicationPreference("kPreferencesCollectionStatusGroup", Value(12));
    auto inCollection = tree(std::nullopt);
    for (const platform::ManagedObjectPtr& item : inCollection->root().rootItems())
        EXPECT_EQ(item->valueForKey("CollectionStatus").integerValue(), 2);
}

TEST_F(FolderTreeTest, QuickSearchCollectionAndLetterNarrowTheRoot) {
    // All search fields: the stored search text, at fetch level.
    setApplicationPreference("kPreferencesSearchString", Value("harbour"));
    // The search text is in lower case and the titles are capitalised, so the match ignores case;
    // it also finds the word in the middle of a title.
    EXPECT_EQ(itemTitles(tree(std::nullopt)->root().rootItems()),
              (Titles{"Harbour Lights", "Harbour's End", "The Long Harbour"}));
    // A chosen field filters in memory.
    setApplicationPreference("kPreferencesQuickSearchField", Value("Title"));
    // The text matches inside words too: "NIGHT" finds "Midnight Storm" as well as "Night Shift".
    setApplicationPreference("kPreferencesSearchString", Value("NIGHT"));
    EXPECT_EQ(itemTitles(tree(std::nullopt)->root().rootItems()), (Titles{"Midnight Storm", "Night Shift"}));
    // A number field: a number finds its items, text that is no number finds none (not those numbered 0).
    for (const auto& item : context().objectsOfEntity("Movie")) item->setValueForKey(Value(int64_t{0}), "Index");
    // The other movies stay at 0. Text wrongly read as the number 0 would therefore list them,
    // which the loop over "abc" and "7a" would notice.
    movie("Night Shift")->setValueForKey(Value(int64_t{7}), "Index");
    setApplicationPreference("kPreferencesQuickSearchField", Value("Index"));
    // Spaces around the number are ignored, so both spellings find the one movie with index 7.
    for (const char* text : {"7", " 7 "}) {
        setApplicationPreference("kPreferencesSearchString", Value(text));
        EXPECT_EQ(itemTitles(tree(std::nullopt)->root().rootItems()), (Titles{"Night Shift"})) << text;
    }
    // "7a" begins with a number that exists, so taking only its leading digits would wrongly find
    // "Night Shift".
    for (const char* text : {"abc", "7a"}) {
        setApplicationPreference("kPreferencesSearchString", Value(text));
        EXPECT_TRUE(itemTitles(tree(std::nullopt)->root().rootItems()).empty()) << text;
    }
    setApplicationPreference("kPreferencesQuickSearchField", Value("Title"));
    setApplicationPreference("kPreferencesSearchString", Value("nothing like this"));
    // With no items left there is not even a "[None]" folder, although that level has one when the
    // search is off.
    auto none = tree(Structure{"Genre"});
    EXPECT_EQ(none->root().folderCount(), 0);
    EXPECT_TRUE(folderTitles(none->root()).empty());
    // Clears the search again; the trees below count on starting from all 31 items.
    setApplicationPreference("kPreferencesSearchString", Value());

    // The caller's collection tab and letter: the alphabet bar sees the items before its letter applies.
    CBFolderTreeSource source = CBFolderTreeSource::forDocument(document(), delegate_);
    source.alphabetPredicate = CBFolderFilters::alphabetBarPredicate('H');
    size_t shownToTheBar = 0;
    source.setAlphabetBarCollectibles = [&](const CBFolder::Items& items) { shownToTheBar = items.size(); };
    CBFolderTree lettered(source, std::nullopt, true, false);
    EXPECT_EQ(shownToTheBar, 31u);
    // "The Long Harbour" is missing because the article is skipped and its letter is L.
    EXPECT_EQ(itemTitles(lettered.root().rootItems()), (Titles{"Harbour Lights", "Harbour's End", "Hidden Star"}));
    // allRootItems() keeps the items from before the letter, while rootItems() holds the three
    // that passed it.
    EXPECT_EQ(lettered.root().allRootItems().size(), 31u);

    // The sign takes whatever does not begin with a plain letter once an article is skipped:
    // digits, punctuation and accented letters. The "Title First Letter" level differs here, as it
    // gives É and Å folders of their own.
    source.alphabetPredicate = CBFolderFilters::alphabetBarPredicate('#');
    CBFolderTree signs(source, std::nullopt, true, false);
    EXPECT_EQ(itemTitles(signs.root().rootItems()), (Titles{".hack Sign", "12 Angry Jurors", "2001 Space Story",
                                                            "The 39 Steps Home", "Ångström Days", "Élan Vital"}));

    platform::ManagedObjectPtr other = CBItem::newObjectWithEntityName("Collection", &context());
    // Puts one movie into a second collection, so that this collection's tab has exactly one item
    // to show.
    movie("Echoes")->setValueForKey(Value(other), "collection");
    source.alphabetPredicate.reset();
    source.collectionPredicate = CBFolderFilters::collectionPredicate(other);
    CBFolderTree tab(source, std::nullopt, true, false);
    EXPECT_EQ(itemTitles(tab.root().rootItems()), (Titles{"Echoes"}));

    // Saved, the store tells the tab's and the letter's items: the others are not read for it.
    ASSERT_TRUE(document().saveDocument());
    // A new context over the same store starts without the objects that context() has already
    // read, so its faults tell what building a tree had to load.
    platform::ManagedObjectContext fresh(context().coordinator());
    CBFolderTreeSource unread = source;
    unread.context = &fresh;
    unread.itemBatchSize = 5;
    unread.setAlphabetBarCollectibles = nullptr;
    for (char32_t letter : {U'E', U'H'}) {
        SCOPED_TRACE(static_cast<char>(letter));
        unread.alphabetPredicate = CBFolderFilters::alphabetBarPredicate(letter);
        // The collection is looked up again by its id, so that the predicate holds the fresh
        // context's own object and not the one that belongs to context().
        unread.collectionPredicate = CBFolderFilters::collectionPredicate(fresh.objectWithID(other->objectID()));
        CBFolderTree freshTab(unread, std::nullopt, true, false);
        // A fault is an object not read yet. If the predicates were tested on each movie in
        // memory, nearly all 31 would have been read; with batches of 5, at least 25 faults must
        // remain. The count has to be taken before itemTitles(), which reads the titles.
        EXPECT_GE(fresh.faultCount(), 25u);
        // The tab holds only "Echoes", so the letter E keeps it and H leaves nothing: both
        // predicates must apply together.
        EXPECT_EQ(itemTitles(freshTab.root().rootItems()), letter == U'E' ? Titles{"Echoes"} : Titles{});
    }
    unread.alphabetPredicate = CBFolderFilters::alphabetBarPredicate('H');
    // Without the tab, the letter alone must also be settled by the store and give the same three
    // titles as the tree filed in memory above.
    unread.collectionPredicate.reset();
    CBFolderTree freshLettered(unread, std::nullopt, true, false);
    EXPECT_GE(fresh.faultCount(), 25u);
    EXPECT_EQ(itemTitles(freshLettered.root().rootItems()), (Titles{"Harbour Lights", "Harbour's End", "Hidden Star"}));
}

TEST_F(FolderTreeTest, GenresWithNoneFirstAscendingAndLastDescending) {
    auto genres = tree(Structure{"Genre"});
    const Titles ascending = {"[None]", "Action", "Comedy", "Documentary", "Drama", "Mystery", "Sci-Fi"};
    EXPECT_EQ(folderTitles(genres->root()), ascending);
    // "Echoes" is the only movie without a genre, which is why "[None]" disappears further down as
    // soon as it gets one.
    EXPECT_EQ(itemTitles(child(genres->root(), "[None]").rootItems()), (Titles{"Echoes"}));
    // A movie with two genres sits in both.
    for (const char* genre : {"Drama", "Mystery"}) {
        Titles items = itemTitles(child(genres->root(), genre).rootItems());
        EXPECT_TRUE(std::count(items.begin(), items.end(), "The Long Harbour")) << genre;
    }
    EXPECT_EQ(child(genres->root(), "Drama").folderCount(), 13);

    // A second pick-list value showing the same text files into the same folder.
    platform::ManagedObjectPtr twin = CBItem::newObjectWithEntityName("Genre", &context());
    twin->setValueForKey(Value("Drama"), "DisplayName");
    movie("Echoes")->addRelatedObject(twin.get(), "Genres");
    auto twins = tree(Structure{"Genre"});
    // There is one "Drama" folder and not two, since folders are told apart here by the text
    // shown. "[None]" is gone because its only movie now has a genre.
    EXPECT_EQ(folderTitles(twins->root()), (Titles{"Action", "Comedy", "Documentary", "Drama", "Mystery", "Sci-Fi"}));
    // The 13 movies from before plus "Echoes", which reached the folder through the second value.
    EXPECT_EQ(child(twins->root(), "Drama").folderCount(), 14);
    // Takes the genre away again, as the descending lists below expect "[None]" to be back.
    movie("Echoes")->removeRelatedObject(twin.get(), "Genres");

    setDefault("kPreferencesFoldersAsc", Value(0));
    // Changing the preference does not reorder a tree that is already built; resort() does. The
    // tree built afterwards must come out in the same order.
    genres->resort(genres->root());
    // A full reversal, so "[None]" moves from the first place to the last.
    Titles descending(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(folderTitles(genres->root()), descending);
    EXPECT_EQ(folderTitles(tree(Structure{"Genre"})->root()), descending);

    // The graphs' tree shows no "[None]": the movie without genre is in no folder.
    auto statistics = tree(Structure{"Genre"}, false, true);
    Titles titles = folderTitles(statistics->root());
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "[None]"), 0);
    EXPECT_EQ(titles.size(), 6u);
}

TEST_F(FolderTreeTest, DirectorsAreFiledByRole) {
    // Persons sort by their last names.
    for (const platform::ManagedObjectPtr& person : context().objectsOfEntity("CreditPerson"))
        dynamic_cast<CBPerson&>(*person).generateFieldsFromDisplayName();
    auto directors = tree(Structure{"Director"});
    // The order goes by last name: Berg, Boom, Eck, Kub, Lumen, Mashi, Vale, Var. "[None]" stays
    // in front of the names.
    EXPECT_EQ(folderTitles(directors->root()), (Titles{"[None]", "Lars Berg", "Max Boom", "Di Eck", "Stan Kub",
                                                       "Sid Lumen", "Koi Mashi", "Ann Vale", "Agnès Var"}));
    // Writers make no folder; the movies without a director are in "[None]".
    EXPECT_EQ(itemTitles(child(directors->root(), "[None]").rootItems()),
              (Titles{"A Quiet Field", "Echoes", "Hidden Star", "Lost Tapes", "Silent Hours"}));
    EXPECT_EQ(itemTitles(child(directors->root(), "Di Eck").rootItems()),
              (Titles{"Harbour Lights", "Harbour's End", "Paper Kings", "The Long Harbour"}));
    // "Harbour's End" is also listed under "Di Eck" above: a movie with two directors is filed
    // under both.
    EXPECT_EQ(itemTitles(child(directors->root(), "Ann Vale").rootItems()),
              (Titles{"Blue Summer", "Dark River", "Harbour's End", "Midnight Storm"}));

    // Person folders can sort by display name; genre folders keep their order.
    setDefault("kPreferencesSortOnPersonDisplayName", Value(true));
    // The same tree is sorted again by the whole displayed name, so "Agnès Var" moves from the
    // last place to the first after "[None]".
    directors->resort(directors->root());
    EXPECT_EQ(folderTitles(directors->root()), (Titles{"[None]", "Agnès Var", "Ann Vale", "Di Eck", "Koi Mashi",
                                                       "Lars Berg", "Max Boom", "Sid Lumen", "Stan Kub"}));
    EXPECT_EQ(folderTitles(tree(Structure{"Genre"})->root()).back(), "Sci-Fi");
}

TEST_F(FolderTreeTest, FirstLettersGroupDigitsSignsAndAccents) {
    // A movie without a title goes to "[None]".
    movie("Echoes")->setValueForKey(Value(), "Title");
    auto letters = tree(Structure{"Title First Letter"});
    Titles titles = folderTitles(letters->root());
    EXPECT_EQ(titles.front(), "[None]");
    // The front folder is "[None]", and its single item is the movie whose title was just removed.
    EXPECT_EQ(letters->root().childFolders()->front()->folderCount(), 1);
    // Skipping the article leaves "39 Steps Home", so that movie belongs with the digits and not
    // under T.
    EXPECT_EQ(itemTitles(child(letters->root(), "0-9").rootItems()),
              (Titles{"12 Angry Jurors", "2001 Space Story", "The 39 Steps Home"}));
    EXPECT_EQ(itemTitles(child(letters->root(), "-..-").rootItems()), (Titles{".hack Sign"}));
    EXPECT_EQ(itemTitles(child(letters->root(), "É").rootItems()), (Titles{"Élan Vital"}));
    EXPECT_EQ(itemTitles(child(letters->root(), "Å").rootItems()), (Titles{"Ångström Days"}));
    // Articles do not count: "The Long Harbour" is filed under L.
    Titles l = itemTitles(child(letters->root(), "L").rootItems());
    EXPECT_TRUE(std::count(l.begin(), l.end(), "The Long Harbour"));
    // The collecting folders "0-9" and "-..-" count as first letters too; only "[None]" does not.
    for (const CBFolder::Ptr& folder : *letters->root().childFolders())
        EXPECT_EQ(folder->isFirstLetter(), folder->folderDisplayName() != "[None]");
}

TEST_F(FolderTreeTest, UserDefinedPickListsFileByTheirFirstValue) {
    auto moods = tree(Structure{"Moods"});
    EXPECT_EQ(folderTitles(moods->root()), (Titles{"[None]", "Calm", "Dark", "Tense"}));
    // "12 Angry Jurors" lists Tense then Calm: only the first chosen value files it.
    EXPECT_EQ(itemTitles(child(moods->root(), "Tense").rootItems()), (Titles{"12 Angry Jurors", "Lost Tapes"}));
    EXPECT_EQ(itemTitles(child(moods->root(), "Calm").rootItems()),
              (Titles{"Blue Summer", "Silent Hours", "The Long Harbour", "Élan Vital"}));
    // With 2 movies under "Tense", 4 under "Calm" and 22 here, at most 3 of the 31 are left for
    // "Dark", because a movie is filed once at most.
    EXPECT_EQ(child(moods->root(), "[None]").folderCount(), 22);

    auto shelves = tree(Structure{"Shelf"});
    EXPECT_EQ(folderTitles(shelves->root()), (Titles{"[None]", "Bottom", "Middle", "Top"}));
    EXPECT_EQ(itemTitles(child(shelves->root(), "Top").rootItems()),
              (Titles{"2001 Space Story", "Dark River", "Harbour Lights", "Paper Kings", "The Long Harbour"}));
    EXPECT_EQ(child(shelves->root(), "[None]").folderCount(), 18);

    // An item whose value holds no id goes nowhere, not even to "[None]".
    CBMovie* harbour = movie("Harbour Lights");
    auto field = delegate_.findUserDefinedFieldByFieldName("Shelf");
    ASSERT_TRUE(field);
    // The value object stays on the movie but no longer names a choice. That differs from having
    // no value at all, which is what "[None]" collects.
    harbour->getUserDefinedValueForField(*field)->setStrValue("");
    auto emptied = tree(Structure{"Shelf"});
    // "Top" drops from 5 to 4 while "[None]" stays at 18, so the movie is in neither folder.
    EXPECT_EQ(child(emptied->root(), "Top").folderCount(), 4);
    EXPECT_EQ(child(emptied->root(), "[None]").folderCount(), 18);
}

// Each movie's stored values are read by a quick reader, or by the full XML parser where it declines them: a pick-list
// level must file alike either way, and every movie come out with the same values and pick-list links.
TEST_F(FolderTreeTest, APickListLevelFilesAlikeWhicheverReaderReadsTheStoredValues) {
    auto moods = delegate_.findUserDefinedFieldByFieldName("Moods");
    auto shelf = delegate_.findUserDefinedFieldByFieldName("Shelf");
    ASSERT_TRUE(moods && shelf);
    // Names the stored form escapes, names beyond ASCII, several choices, an emptied value.
    struct Change {
        const char* title;
        const char* moods;
        const char* shelf;
    };
    // A semicolon separates the choices, and the first one files the movie. "Harbour Lights" goes
    // to the name with the ampersand and angle brackets although "Calm" follows it.
    for (const Change& change : std::vector<Change>{
             {"Harbour Lights", "Tom & Jerry's <Noir>;Calm", "Top \"A\""},
             {"Paper Kings", "Ünheimlich;Tom & Jerry's <Noir>", "Über ✓"},
             {"Blue Summer", "", "Top \"A\""},
             {"Dark River", "Calm;Dark;Tense", ""},
         }) {
        movie(change.title)->setValueForKey(Value(change.moods), moods->bindingKey());
        movie(change.title)->setValueForKey(Value(change.shelf), shelf->bindingKey());
    }
    // A stored form the quick reader declines (it holds a comment) is read by the full parser.
    CBMovie* declined = movie("The Long Harbour");
    std::optional<std::string> text = CBString::unzippedString(declined->userDefinedValuesXML());
    ASSERT_TRUE(text && text->find("<userdefinedvalues>") != std::string::npos);
    // The number 19 is the length of "<userdefinedvalues>", so the comment lands directly behind
    // the opening tag and the XML stays well formed.
    text->insert(text->find("<userdefinedvalues>") + 19, "<!-- kept -->");
    declined->setUserDefinedValuesXML(CBString::zippedString(*text).value_or(""));
    platform::StoreError error;
    // The fresh contexts below read from the store, so edits that were not saved would not reach
    // them.
    ASSERT_TRUE(context().save(&error)) << error.message;

    // The folders of both levels with their movies, and every movie's values, read in a context of their own.
    auto filed = [&](bool fullParserOnly) {
        // The switch is static and so outlives this test. It is set before anything is read and
        // put back before the lambda returns; otherwise later tests in the same run would use the
        // full parser as well.
        CBCollectible::setStoredStateReadByFullParserForTesting(fullParserOnly);
        // Each run gets its own context. With a shared one, the second run would find the values
        // the first had read and would compare a reader with itself.
        platform::ManagedObjectContext fresh(context().coordinator());
        CBFolderTreeSource source = CBFolderTreeSource::forDocument(document(), delegate_);
        source.context = &fresh;
        std::vector<std::string> lines;
        for (const char* level : {"Moods", "Shelf"}) {
            CBFolderTree levelTree(source, Structure{level}, true, false);
            for (const CBFolder::Ptr& folder : *levelTree.root().childFolders()) {
                std::string line = std::string(level) + " / " + folder->folderDisplayName() + ":";
                for (const std::string& title : itemTitles(folder->rootItems())) line += " " + title;
                lines.push_back(line);
            }
        }
        for (const platform::ManagedObjectPtr& object : fresh.objectsOfEntity("Movie")) {
            auto& item = dynamic_cast<CBMovie&>(*object);
            // Adds the movie's values, written out as XML again, to its line, so that a difference
            // in a value shows even where the folders agree.
            std::string line = item.title() + ": " + item.saveUserDefinedValuesToXML();
            std::vector<std::string> linked;
            for (platform::ManagedObject* value : item.relatedObjects("UserDefinedLookupItem"))
                linked.push_back(value->valueForKey("Delegate.DisplayName").stringValue());
            // The links have no order the test may count on, so their names are sorted before they
            // are joined to the line.
            std::sort(linked.begin(), linked.end());
            for (const std::string& name : linked) line += " [" + name + "]";
            lines.push_back(line);
        }
        // The same holds for the movies; sorting the lines lets the two runs be compared as whole
        // lists.
        std::sort(lines.begin(), lines.end());
        // Reading links nothing again and rewrites no stored form.
        for (const platform::ManagedObjectPtr& changed : fresh.updatedObjects())
            for (const auto& [key, value] : changed->changedValues())
                if (key == "userDefinedValuesXML" || key == "Items" || key == "UserDefinedLookupItem")
                    ADD_FAILURE() << key << " changed on reading, full parser only: " << fullParserOnly;
        CBCollectible::setStoredStateReadByFullParserForTesting(false);
        return lines;
    };
    std::vector<std::string> quick = filed(false);
    // Equal lists alone would not show that the odd names were read correctly, since both readers
    // could go wrong alike. The lines below are therefore checked literally.
    EXPECT_EQ(quick, filed(true));
    for (const char* line : {"Moods / Tom & Jerry's <Noir>: Harbour Lights", "Moods / Ünheimlich: Paper Kings",
                             "Shelf / Top \"A\": Blue Summer Harbour Lights", "Shelf / Über ✓: Paper Kings"})
        EXPECT_NE(std::find(quick.begin(), quick.end(), line), quick.end()) << line;
    // rfind() with position 0 can match only at the start, which makes it a test for the prefix.
    auto harbour = std::find_if(quick.begin(), quick.end(),
                                [](const std::string& line) { return line.rfind("The Long Harbour: ", 0) == 0; });
    ASSERT_NE(harbour, quick.end());
    // The movie whose form holds a comment must come out with real values; both runs could also
    // agree on having lost them.
    EXPECT_NE(harbour->find("<userdefinedvalue>"), std::string::npos) << *harbour;
}

// A pick-list level reads each movie's choice from its stored form alone where it can, and loads the values of the
// movies it cannot answer for: every state of the stored values files the movies as a walk of their values does.
using MovieNamed = std::function<CBMovie&(const std::string&)>;
// One state of the stored values for PickListLevelTest: how to bring it about, where to file it,
// and which movies may be loaded for it.
struct StoredValuesCase {
    // Becomes part of the generated test's name, so it must be unique among the cases and hold
    // only letters, digits or underscores, as GoogleTest requires.
    const char* name;
    // Changes the movies of a context; the levels are filed in that context unless it is saved first.
    std::function<void(const MovieNamed& movie)> change;
    // When true, a fresh context reads the saved changes and no movie starts out loaded. When
    // false, the levels are filed where the changes were made, so a movie may already be loaded by
    // the change itself.
    bool saved;
    // By level, the movies whose values its filing loads (it answers for the others from their stored forms).
    std::map<std::string, std::set<std::string>> loaded;
};

// GoogleTest finds this function through the type's namespace and uses it to show a parameter in
// messages; without it the parameter would appear as raw bytes.
void PrintTo(const StoredValuesCase& param, std::ostream* out) { *out << param.name; }

// Joins the fixture's helpers and its SetUp with GetParam(), so that a TEST_P body can use both.
class PickListLevelTest : public FolderTreeTest, public ::testing::WithParamInterface<StoredValuesCase> {};

// The field is looked up in the item's own context, because the cases change movies in a context
// other than the fixture's.
std::shared_ptr<CBUserDefinedField> fieldNamed(const std::string& name, CBItem& item) {
    return CBModelEnvironment::userDefinedFields()->findUserDefinedFieldByFieldName(name, item.managedObjectContext());
}

// Replaces the whole choice by the given names, separated by semicolons; an empty string empties
// it. The value changes through the movie's binding key, unlike in editStoredForm(), which
// rewrites the stored text.
void choose(CBMovie& item, const std::string& level, const std::string& names) {
    item.setValueForKey(Value(names), fieldNamed(level, item)->bindingKey());
}

// Edits a movie's stored form as text.
void editStoredForm(CBMovie& item, const std::function<void(std::string&)>& edit) {
    std::optional<std::string> text = CBString::unzippedString(item.userDefinedValuesXML());
    // ASSERT_TRUE can be used only in a function that returns void, and it leaves just this
    // helper: the test goes on after a failure here. The tag is checked because the edits insert
    // text relative to it.
    ASSERT_TRUE(text && text->find("<userdefinedvalues>") != std::string::npos);
    edit(*text);
    // The form is kept compressed, so the edited text is packed again before it is set.
    item.setUserDefinedValuesXML(CBString::zippedString(*text).value_or(""));
}

// The stored form's element for the field of that label.
std::string storedElement(const std::string& text, const std::string& label) {
    // The label sits inside the element, so the search goes back from it to the opening tag and
    // forward to the closing one. The closing bracket in "<userdefinedvalue>" matters: it keeps
    // the outer "<userdefinedvalues>" from matching.
    size_t at = text.find("<label>" + label + "</label>");
    // A form without that field gives an empty string, not an error.
    if (at == std::string::npos) return "";
    size_t begin = text.rfind("<userdefinedvalue>", at), end = text.find("</userdefinedvalue>", at);
    // The closing tag is 19 characters long and belongs to the element. With begin at 100 and end
    // at 180, the length is 180 + 19 - 100 = 99.
    return text.substr(begin, end + std::string("</userdefinedvalue>").size() - begin);
}

// Applies the case's change, files both levels and notes which movies were loaded for each, then
// files the movies once more by asking each for its value. The folders must match that walk, and
// the loaded movies must match the case's list.
TEST_P(PickListLevelTest, FilesAsAWalkOfEachMoviesValues) {
    const StoredValuesCase& param = GetParam();
    platform::ManagedObjectContext changed(context().coordinator());
    param.change([&changed](const std::string& title) -> CBMovie& {
        for (const platform::ManagedObjectPtr& object : changed.objectsOfEntity("Movie"))
            if (auto* found = dynamic_cast<CBMovie*>(object.get()); found && found->title() == title) return *found;
        // The lambda returns a reference and so cannot use an ASSERT macro; an exception ends the
        // test and is reported as a failure.
        throw std::runtime_error("no movie " + title);
    });
    platform::StoreError error;
    if (param.saved) {
        ASSERT_TRUE(changed.save(&error)) << error.message;
    }
    platform::ManagedObjectContext fresh(context().coordinator());
    // Saved changes are filed from the store by a context that has read nothing yet; unsaved ones
    // exist only in the context that made them.
    platform::ManagedObjectContext& filedIn = param.saved ? fresh : changed;
    auto readTitles = [&] {
        std::set<std::string> titles;
        for (const platform::ManagedObjectPtr& object : filedIn.objectsOfEntity("Movie"))
            if (dynamic_cast<CBItem&>(*object).userDefinedValuesRead())
                titles.insert(object->valueForKey("Title").stringValue());
        return titles;
    };

    using Filed = std::map<std::string, Titles>;
    // The order matters for the loaded movies: those loaded for "Moods" are already read when
    // "Shelf" is filed and no longer count there.
    const std::vector<std::string> levels = {"Moods", "Shelf"};
    CBFolderTreeSource source = CBFolderTreeSource::forDocument(document(), delegate_);
    source.context = &filedIn;
    std::map<std::string, Filed> filed;
    for (const std::string& level : levels) {
        // Taken before the tree is built, so that only movies loaded by this very level are
        // counted.
        const std::set<std::string> readBefore = readTitles();
        CBFolderTree levelTree(source, Structure{level}, true, false);
        for (const CBFolder::Ptr& folder : *levelTree.root().childFolders())
            filed[level][folder->folderDisplayName()] = itemTitles(folder->rootItems());
        std::set<std::string> loaded, expected;
        for (const std::string& title : readTitles())
            if (!readBefore.count(title)) loaded.insert(title);
        auto listed = param.loaded.find(level);
        // A level the case does not list expects no movie to be loaded. Movies read earlier are
        // dropped from the expected set just as from the loaded one, so a case may name them for
        // either level.
        if (listed != param.loaded.end())
            for (const std::string& title : listed->second)
                if (!readBefore.count(title)) expected.insert(title);
        // Compares both ways: loading one movie too many fails as well as leaving out one that
        // needed it.
        EXPECT_EQ(loaded, expected) << level;
    }
    // Reading the choices rewrote no stored form.
    if (param.saved) {
        // The unsaved case is left out, as its own change replaces a stored form on purpose.
        for (const platform::ManagedObjectPtr& object : filedIn.updatedObjects())
            EXPECT_FALSE(object->changedValues().count("userDefinedValuesXML"));
    }

    // The walk comes after both levels are filed. It asks the movies for their values, and loading
    // them earlier would spoil the record of what the filing had to load.
    for (const std::string& level : levels) {
        auto field = delegate_.findUserDefinedFieldByFieldName(level);
        ASSERT_TRUE(field);
        Filed walked;
        for (const platform::ManagedObjectPtr& object : filedIn.objectsOfEntity("Movie")) {
            auto& item = dynamic_cast<CBMovie&>(*object);
            // Three outcomes are kept apart: no value files under "[None]", a value with a choice
            // files under its name, and a value without a choice files nowhere.
            CBUserDefinedValue* value = item.getUserDefinedValueForField(*field);
            if (!value)
                walked["[None]"].push_back(item.title());
            else if (auto chosen = value->getUserDefinedLookupItem())
                walked[chosen->displayName()].push_back(item.title());
        }
        // The walk follows the context's order of movies, so the titles are sorted before the
        // comparison.
        for (auto& [title, movies] : walked) std::sort(movies.begin(), movies.end());
        EXPECT_EQ(filed[level], walked) << level;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StoredValues, PickListLevelTest,
    ::testing::Values(
        StoredValuesCase{"AsImported", [](const MovieNamed&) {}, true, {}},
        // Names the stored form escapes, names beyond ASCII, several choices, emptied values.
        StoredValuesCase{"NewNamesSeveralChoicesAndEmptiedValues",
                         [](const MovieNamed& movie) {
                             struct Change {
                                 const char *title, *moods, *shelf;
                             };
                             // The first name decides: "12 Angry Jurors" now files under "Dark"
                             // and "Dark River" under "Calm". The case lists no movies to load, so
                             // these names must be read from the stored forms alone.
                             for (const Change& change : std::vector<Change>{
                                      {"Harbour Lights", "Tom & Jerry's <Noir>;Calm", "Top \"A\""},
                                      {"Paper Kings", "Ünheimlich;Tom & Jerry's <Noir>", "Über ✓"},
                                      {"Blue Summer", "", "Top \"A\""},
                                      {"Dark River", "Calm;Dark;Tense", ""},
                                      {"12 Angry Jurors", "Dark;Tense", "Middle"},
                                  }) {
                                 choose(movie(change.title), "Moods", change.moods);
                                 choose(movie(change.title), "Shelf", change.shelf);
                             }
                         },
                         true,
                         {}},
        // A value renamed behind its movies' stored forms: loading finds or makes the value of the stored name.
        StoredValuesCase{
            "AValueRenamedBehindTheStoredForms",
            [](const MovieNamed& movie) {
                CBMovie& river = movie("Dark River");
                // The shelf's value is reached through a movie that has it; the check below makes
                // sure there is exactly one to rename.
                Value top = river.userLookupItemsForMetaKey(fieldNamed("Shelf", river)->metaKey());
                ASSERT_TRUE(top.isArray() && top.array().size() == 1);
                // The movies' stored forms still say "Top" while the value is now called
                // "Topmost". The form and the value no longer agree, so the five movies on that
                // shelf must be loaded to settle it, and "Moods" is not affected.
                top.array().front().object()->setValueForKeyPath(Value("Topmost"), "Delegate.DisplayName");
            },
            true,
            {{"Shelf", {"2001 Space Story", "Dark River", "Harbour Lights", "Paper Kings", "The Long Harbour"}}}},
        // A stored id the field lacks, a form only the full parser reads, a field named twice.
        StoredValuesCase{"FormsOnlyLoadingSettles",
                         [](const MovieNamed& movie) {
                             editStoredForm(movie("Dark River"), [](std::string& text) {
                                 // The search starts at the beginning of the "Shelf" element, so
                                 // it finds that field's id and not one from an element before it.
                                 size_t id = text.find("id=\"", text.find(storedElement(text, "Shelf")));
                                 // The opening id=" takes 4 characters, so the closing quote is
                                 // searched from id + 4. For id="12" it stands at id + 6, and 6 +
                                 // 1 = 7 characters are replaced.
                                 text.replace(id, text.find('"', id + 4) + 1 - id, "id=\"99999\"");
                             });
                             editStoredForm(movie("The Long Harbour"), [](std::string& text) {
                                 // Placed right behind the opening tag, which is 19 characters
                                 // long. The comment makes the quick reader decline the whole
                                 // form, whichever field is asked for; "Moods" comes first and
                                 // loads the movie, so the list for "Shelf" need not name it.
                                 text.insert(text.find("<userdefinedvalues>") + 19, "<!-- kept -->");
                             });
                             editStoredForm(movie("12 Angry Jurors"), [](std::string& text) {
                                 // Puts a second copy of the "Moods" element before the closing
                                 // tag, so the field occurs twice while "Shelf" still occurs once.
                                 text.insert(text.find("</userdefinedvalues>"), storedElement(text, "Moods"));
                             });
                         },
                         true,
                         {{"Moods", {"The Long Harbour", "12 Angry Jurors"}}, {"Shelf", {"Dark River"}}}},
        // Unsaved changes in the context filed: a value changed in memory, a stored form replaced.
        StoredValuesCase{"UnsavedChanges",
                         [](const MovieNamed& movie) {
                             // This change is held by the movie's values in memory, while the next
                             // one touches only the stored text; filing has to respect both.
                             choose(movie("12 Angry Jurors"), "Moods", "Calm");
                             editStoredForm(movie("Dark River"), [](std::string& text) {
                                 const std::string shelf = storedElement(text, "Shelf");
                                 // Cuts out the whole element, so the movie has no shelf value
                                 // left and belongs in "[None]" and not among those that file
                                 // nowhere.
                                 text.erase(text.find(shelf), shelf.size());
                             });
                         },
                         false,
                         {}}),
    [](const ::testing::TestParamInfo<StoredValuesCase>& info) { return std::string(info.param.name); });

// A level filed again reads what the stored forms hold now, not what the first filing read of them.
TEST_F(FolderTreeTest, APickListLevelFiledAgainReadsTheStoredFormsAsTheyAreNow) {
    platform::ManagedObjectContext fresh(context().coordinator());
    CBFolderTreeSource source = CBFolderTreeSource::forDocument(document(), delegate_);
    source.context = &fresh;
    // Builds a new tree on each call but over the same context, so anything kept from an earlier
    // filing could show up. An empty result means that the movie is in no folder, which is
    // different from "[None]".
    auto shelfOf = [&](const std::string& title) {
        CBFolderTree shelves(source, Structure{"Shelf"}, true, false);
        for (const CBFolder::Ptr& folder : *shelves.root().childFolders()) {
            Titles titles = itemTitles(folder->rootItems());
            if (std::count(titles.begin(), titles.end(), title)) return folder->folderDisplayName();
        }
        return std::string();
    };
    // The first filing must have read the old form, or the second one would have nothing outdated
    // to fall back on.
    ASSERT_EQ(shelfOf("Dark River"), "Top");
    CBMovie* river = nullptr;
    // The movie is taken from the fresh context, as an edit to the fixture's own object would not
    // reach the trees filed here without a save.
    for (const platform::ManagedObjectPtr& object : fresh.objectsOfEntity("Movie"))
        if (auto* found = dynamic_cast<CBMovie*>(object.get()); found && found->title() == "Dark River") river = found;
    ASSERT_TRUE(river);
    editStoredForm(*river, [](std::string& text) {
        const std::string shelf = storedElement(text, "Shelf");
        text.erase(text.find(shelf), shelf.size());
    });
    // The edit must not have loaded the values, so the next filing has to answer from the changed
    // form.
    EXPECT_FALSE(river->userDefinedValuesRead());
    EXPECT_EQ(shelfOf("Dark River"), "[None]");
}

TEST_F(FolderTreeTest, NestedLevelsAndAnUnknownKey) {
    auto nested = tree(Structure{"Genre", "Director"});
    CBFolder& drama = child(nested->root(), "Drama");
    // The first level looks one level ahead; a folder builds its children when it expands.
    EXPECT_TRUE(drama.childFolders());
    // Builds the folder's children as expanding it in the list would.
    nested->buildSubFoldersIfNeeded(drama);
    EXPECT_EQ(folderTitles(drama).front(), "[None]");
    EXPECT_EQ(itemTitles(child(drama, "Di Eck").rootItems()),
              (Titles{"Harbour Lights", "Harbour's End", "Paper Kings", "The Long Harbour"}));
    // "Paper Kings" is also under "Drama" and "Di Eck", as the list above shows. The folder
    // returned is the one under "Comedy", which comes first in folder order, and it is the
    // innermost folder, not the genre.
    EXPECT_EQ(nested->folderWithCollectible(movie("Paper Kings")), &child(child(nested->root(), "Comedy"), "Di Eck"));

    // A key no registry row has: the genre folders get no children and keep their items as rows.
    auto unknown = tree(Structure{"Genre", "No Such Grouping"});
    CBFolder& action = child(unknown->root(), "Action");
    // Asking for the children of an unknown grouping must leave the folder without any, so that it
    // acts as a leaf and shows its six items.
    unknown->buildSubFoldersIfNeeded(action);
    EXPECT_FALSE(action.childFolders());
    EXPECT_EQ(unknown->children(action).items.size(), 6u);
    EXPECT_EQ(unknown->childrenCount(action), 6);
}

TEST_F(FolderTreeTest, IdentifiersAreDistinctAndSurviveARebuild) {
    for (const char* key : {"Genre", "Director", "Title First Letter", "Moods", "Movie Release Year", "Rating"}) {
        auto first = tree(Structure{key});
        std::set<std::string> seen;
        for (const CBFolder::Ptr& folder : *first->root().childFolders()) {
            // insert() reports false in second when the identifier was there already, so a
            // duplicate fails here.
            EXPECT_TRUE(seen.insert(folder->identifier()).second) << key << " " << folder->identifier();
            // "0_0" is kept for "[None]": no other folder may have it, and "[None]" may have no
            // other.
            EXPECT_EQ(folder->folderDisplayName() == "[None]", folder->identifier() == "0_0");
            EXPECT_EQ(first->root().folderWithIdentifier(folder->identifier()), folder.get());
        }
        // The second tree shares no folders with the first, so an identifier must lead to a folder
        // of the same title in a different tree.
        auto again = tree(Structure{key});
        for (const CBFolder::Ptr& folder : *first->root().childFolders()) {
            CBFolder* found = again->root().folderWithIdentifier(folder->identifier());
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(found->folderDisplayName(), folder->folderDisplayName()) << key;
        }
    }
    auto genres = tree(Structure{"Genre", "Director"});
    EXPECT_EQ(genres->root().folderWithIdentifier("0"), &genres->root());
    // An identifier that fits no folder gives a null pointer, not the root.
    EXPECT_EQ(genres->root().folderWithIdentifier("0_99"), nullptr);
    CBFolder& drama = child(genres->root(), "Drama");
    CBFolder& eck = child(drama, "Di Eck");
    // The lookup starts at the root and must reach down to the second level.
    EXPECT_EQ(genres->root().folderWithIdentifier(eck.identifier()), &eck);
    // The path joins the identifiers from the root downwards with slashes, beginning with the
    // root's "0".
    EXPECT_EQ(eck.path(), "0/" + drama.identifier() + "/" + eck.identifier());
    std::vector<CBFolder::PathCell> cells = eck.pathCells();
    // One cell each for the root, "Drama" and "Di Eck". The root's cell shows an icon and has no
    // title.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], (CBFolder::PathCell{"icon_home.png", "0", ""}));
    EXPECT_EQ(cells[2].title, "Di Eck");
    EXPECT_EQ(cells[2].url, eck.path());
}

TEST_F(FolderTreeTest, GraphDataGroupsTheRestAsOthers) {
    auto genres = tree(Structure{"Genre"}, false, true);
    std::optional<Value::Dictionary> top = genres->root().statisticsForMaxItem(3, "folderCount", false, true);
    ASSERT_TRUE(top);
    // Drama 13, then Action, Comedy and Mystery 6 each (in their order), Sci-Fi 5, Documentary 4: the first two,
    // the rest as Others.
    EXPECT_EQ(top->at("textsOnly"), Value::array({Value("Drama"), Value("Action"), Value("Others")}));
    // The limit of 3 includes the entry for the rest. Others adds up 6 + 6 + 5 + 4 = 21. The
    // values total 40, more than the 31 movies, because a movie with two genres counts in both.
    EXPECT_EQ(top->at("values"), Value::array({Value(13), Value(6), Value(21)}));
    EXPECT_EQ(top->at("texts").array().back(), Value("Others (21)"));
    std::optional<Value::Dictionary> all = genres->root().statisticsForMaxItem(150, "folderDisplayName", true, false);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->at("textsOnly").count(), 6u);
    // Sorted by name and ascending this time; six folders are well below the limit of 150, so
    // there is no entry for the rest.
    EXPECT_EQ(all->at("texts").array().front(), Value("Action (6)"));
    // A tree without a structure has no folders to count, so there is no result at all rather than
    // an empty one.
    EXPECT_FALSE(tree(std::nullopt)->root().statisticsForMaxItem(15, "folderCount", true, true));
}

TEST_F(FolderTreeTest, TagsFoldersSortByName) {
    auto tags = tree(Structure{"Tags"});
    EXPECT_EQ(folderTitles(tags->root()), (Titles{"[None]", "Favourite", "Watch again"}));
    for (const CBFolder::Ptr& folder : *tags->root().childFolders())
        EXPECT_EQ(folder->folderSortName(), folder->folderDisplayName());
}

TEST_F(FolderTreeTest, RowsBelowAMovieAreItsDiscsInRankOrder) {
    auto all = tree(std::nullopt);
    CBMovie* shift = movie("Night Shift");
    std::vector<CBDisc*> discs = shift->discsByRank();
    ASSERT_EQ(discs.size(), 2u);
    // Ranks reversed: the rows follow the ranks, not the order the discs were stored in.
    discs[0]->setRank(2);
    // "Season 1" had the first rank and now has the second, so the rows must come out the other
    // way round.
    discs[1]->setRank(1);
    Value rows = shift->valueForKey("children");
    ASSERT_EQ(rows.count(), 2u);
    EXPECT_EQ(rows.array()[0].objectAs<CBDisc>()->title(), "Season 2");
    EXPECT_EQ(rows.array()[1].objectAs<CBDisc>()->title(), "Season 1");
    EXPECT_EQ(shift->valueForKey("childrenCount").integerValue(), 2);
    EXPECT_FALSE(shift->valueForKey("isLeafNode").boolValue());
    // A disc answers the same key with rows of its own, so the outline goes one level deeper.
    EXPECT_EQ(rows.array()[1].objectAs<CBDisc>()->valueForKey("children").count(), 2u);
    // A movie is a leaf exactly when it has no discs; the comparison holds whichever is the case
    // for this movie.
    EXPECT_TRUE(movie("Echoes")->valueForKey("isLeafNode").boolValue() == movie("Echoes")->discs().empty());
}

TEST_F(FolderTreeTest, FolderRowsAnswerTheListsKeys) {
    auto genres = tree(Structure{"Genre"});
    auto row = std::make_shared<CBFolderRow>(genres->root().childFolders()->back());
    EXPECT_EQ(row->valueForKey("Title"), Value("Sci-Fi"));
    EXPECT_EQ(row->valueForKey("folderDisplayName"), Value("Sci-Fi"));
    EXPECT_EQ(row->valueForKey("folderCount"), Value(5));
    // A key with this suffix returns the row itself, so that a column can draw from the whole
    // object and not from one value.
    EXPECT_EQ(row->valueForKey("Title_columnKey").object().get(), row.get());
    // A movie's key that means nothing for a folder gives null, so lists that mix folders and
    // movies can ask both the same way.
    EXPECT_TRUE(row->valueForKey("ReleaseYear").isNull());
    // The status is the text "-1", not a number, and matches none of the statuses 0 to 4 of the
    // items.
    EXPECT_EQ(row->valueForKey("CollectionStatus"), Value("-1"));
    Value content = row->valueForKey("mainContent");
    ASSERT_EQ(content.count(), 3u);
    EXPECT_EQ(content.array()[1], Value("Sci-Fi"));
    EXPECT_EQ(content.array()[2], Value("transp"));
    setDefault("kPreferencesCounterInTreeFolders", Value(1));
    // The same row gives a different title now, so the preference is read at each request and not
    // kept from when the row was made.
    EXPECT_EQ(row->valueForKey("mainContent").array()[1], Value("Sci-Fi (5)"));
}

// The root's level filed from the saved keys (a context that has just read the store) holds the folders and
// items a plain walk of each movie's relationships gives, with and without "[None]", and with the items fetched
// in batches (as the statistics count them); crew levels make no credit objects to get there, and batched items
// filed by keys stay unread.
TEST_F(FolderTreeTest, TheRootLevelFiledFromSavedKeysMatchesAWalkOfEachMovie) {
    using Filed = std::map<std::string, Titles>;
    // Reads the title through the key path of the level's own record, so one walk serves genres,
    // persons and the other groupings.
    auto titleOf = [](platform::ManagedObject& object, const CBFolderMetadata& record) {
        return object.valueForKeyPath(record.folderTitleKeyPath.value_or("")).stringValue();
    };
    // Each movie of the fixture under the titles of what it is filed by, "[None]" by the level's predicate.
    auto walk = [&](const std::string& key, bool showEmpty) {
        const CBFolderMetadata record = registries().folderMetadataForKey(key);
        std::optional<int64_t> role;
        // Only a level with a filter and a metadata key files by crew role. For the rest, role
        // stays empty and the walk follows the key path to the lookup items.
        if (record.preFilter && record.metadataKey) role = delegate_.roleIDForRole(*record.metadataKey);
        // A level without a predicate for "[None]" gets one that is false for each movie, so the
        // walk makes no such folder.
        auto none = platform::Predicate::parse(record.unfolderedPredicate.value_or("FALSEPREDICATE"));
        Filed filed;
        for (const platform::ManagedObjectPtr& item : context().objectsOfEntity("Movie")) {
            // A set, so that a movie credited twice to one person, or linked to two values with
            // the same text, is listed once in that folder.
            std::set<std::string> titles;
            if (role) {
                for (platform::ManagedObject* credit : item->relatedObjects("Crew"))
                    if (credit->valueForKey("RoleID").integerValue() == *role)
                        if (platform::ManagedObject* person = credit->relatedObject("CreditPerson"))
                            titles.insert(titleOf(*person, record));
            } else {
                Value value = item->valueForKeyPath(*record.lookupItemsKeyPath);
                // A to-many path gives an array and a to-one path a single value, which is wrapped
                // so that both run through one loop. A null value is not an object and is passed
                // over.
                for (const Value& member : value.isArray() ? value.array() : Value::Array{value})
                    if (member.isObject())
                        titles.insert(titleOf(dynamic_cast<platform::ManagedObject&>(*member.object()), record));
            }
            if (showEmpty && none && none->evaluate(Value(item->self()))) titles.insert("[None]");
            const std::string movieTitle = item->valueForKey("Title").stringValue();
            // A value with an empty title makes no folder.
            for (const std::string& title : titles)
                if (!title.empty()) filed[title].push_back(movieTitle);
        }
        for (auto& [title, movies] : filed) std::sort(movies.begin(), movies.end());
        return filed;
    };
    const platform::EntityDescription& crew = *context().model().entity("Crew");
    for (const char* key : {"Genre", "Director", "Producer", "Writer", "Actor", "Studio", "Tags", "Format", "Subtitles",
                            "Audio Tracks", "Location"})
        for (bool showEmpty : {true, false})
            for (size_t batch : {0, 5}) {
                SCOPED_TRACE(std::string(key) + (showEmpty ? " with [None]" : "") + " batch " + std::to_string(batch));
                // A new context for each combination, as objects read for one level would distort
                // the counts of the next.
                platform::ManagedObjectContext fresh(context().coordinator());
                CBFolderTreeSource source = CBFolderTreeSource::forDocument(document(), delegate_);
                source.context = &fresh;
                source.itemBatchSize = batch;
                CBFolderTree filed(source, Structure{key}, showEmpty, false);
                // "Actor" and "Location" are still compared with the walk, but the checks on
                // unread items and credit objects are not made for them.
                const bool byKeys = std::string(key) != "Actor" && std::string(key) != "Location";
                if (batch && byKeys) {
                    // Only the first batch may have been read: with 31 items and batches of 5, at
                    // least 26 must still be faults. This has to stand before itemTitles(), which
                    // reads the items.
                    EXPECT_GE(fresh.faultCount(), filed.root().rootItems().size() - batch);
                }
                Filed folders;
                // A level that made no folders may have no list at all, which then counts as an
                // empty one.
                for (const CBFolder::Ptr& folder : filed.root().childFolders().value_or(std::vector<CBFolder::Ptr>{}))
                    folders[folder->folderDisplayName()] = itemTitles(folder->rootItems());
                // The walk runs in the fixture's context, so the credits it reads do not show up
                // in the fresh context's count below.
                EXPECT_EQ(folders, walk(key, showEmpty));
                // (A batched fetch reads its first batch's relationships with it.)
                if (byKeys && !batch) {
                    // Filing a crew level by keys takes the persons from saved keys, so no credit
                    // object may exist in this context afterwards.
                    EXPECT_EQ(fresh.heldObjectCount(crew), 0u);
                }
            }
}

}  // namespace
}  // namespace trovex::browsetest
