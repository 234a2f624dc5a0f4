#include <gtest/gtest.h>

#include <functional>

#include "BrowseTestSupport.h"
#include "core/browse/CBFolderRow.h"
#include "core/browse/CBSortDescriptor.h"
#include "core/browse/CBTreeSearch.h"
#include "core/model/CBFolder.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/KeyValueCoding.h"
#include "platform/UndoManager.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {
namespace {

using platform::SortDescriptor;
using platform::Value;

class ListSortTest : public browsetest::BrowseTest {
protected:
    ListSortTest() : BrowseTest(true) {}

    std::vector<std::string> titles(const std::vector<Value>& rows) {
        std::vector<std::string> out;
        for (const Value& row : rows) out.push_back(platform::valueForKey(row, "Title").stringValue());
        return out;
    }
    std::vector<Value> rows(const std::vector<std::string>& names) {
        std::vector<Value> out;
        for (const std::string& name : names) out.emplace_back(movie(name)->self());
        return out;
    }
};

// Rows without a value sort after the others ascending and before them descending, for a plain key and for a
// column key ("<key path>_columnKey", whose value is the row); store fetches keep null first.
TEST_F(ListSortTest, MissingValuesSortLastAscendingAndFirstDescending) {
    movie("Echoes")->setNotes("b");
    movie("Dark River")->setNotes("a");
    struct Case {
        std::string key;
        bool ascending;
        std::vector<std::string> order;
    } cases[] = {
        {"Notes", true, {"Dark River", "Echoes", "Action Town", "Fire Road"}},
        {"Notes", false, {"Action Town", "Fire Road", "Echoes", "Dark River"}},
        {"Notes_columnKey", true, {"Dark River", "Echoes", "Action Town", "Fire Road"}},
        {"Notes_columnKey", false, {"Action Town", "Fire Road", "Echoes", "Dark River"}},
    };
    for (const Case& c : cases) {
        std::vector<Value> list = rows({"Action Town", "Echoes", "Fire Road", "Dark River"});
        // A column key yields the row: compare its Notes.
        platform::SortDescriptor::Comparator comparator = [](const Value& a, const Value& b) {
            return platform::compareDefault(platform::valueForKey(a, "Notes"), platform::valueForKey(b, "Notes"));
        };
        CBSortDescriptor d = c.key.ends_with("_columnKey") ? CBSortDescriptor(c.key, c.ascending, comparator)
                                                           : CBSortDescriptor(SortDescriptor(c.key, c.ascending));
        EXPECT_EQ(d.presenceKeyPath(), "Notes");
        CBSortDescriptor::sortObjects(list, {d});
        EXPECT_EQ(titles(list), c.order) << c.key << " " << c.ascending;
    }
    // The store's own order keeps null first.
    std::vector<Value> list = rows({"Echoes", "Action Town"});
    platform::sortValues(list, {SortDescriptor("Notes")});
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Action Town", "Echoes"}));
}

// The keyed sort (each row's keys read once) gives the order of a sort that compares the rows pair by pair, for
// the title fallback and for several descriptors with missing values, either direction.
TEST_F(ListSortTest, KeyedSortKeepsThePairwiseOrder) {
    std::vector<platform::ObjectPtr> made;
    for (const platform::ManagedObjectPtr& object : context().objectsOfEntity("Movie")) made.push_back(object);
    ASSERT_GE(made.size(), 8u);
    // Titles where the program's text order matters: digits by value, case, accents, "[None]" first.
    const char* tricky[] = {"Disc 10", "disc 9", "Disc 9", "[None]", "echoes", "Échoes"};
    for (size_t i = 0; i < std::size(tricky); ++i) dynamic_cast<CBMovie*>(made[i].get())->setTitle(tricky[i]);
    dynamic_cast<CBMovie*>(made[1].get())->setNotes("b");
    dynamic_cast<CBMovie*>(made[6].get())->setNotes("a");
    dynamic_cast<CBMovie*>(made[7].get())->setNotes("b");
    auto pairwise = [](std::vector<platform::ObjectPtr> rows, const std::vector<CBSortDescriptor>& descriptors) {
        std::stable_sort(rows.begin(), rows.end(), [&](const platform::ObjectPtr& a, const platform::ObjectPtr& b) {
            for (const CBSortDescriptor& d : descriptors)
                if (int c = d.compareObjects(Value(a), Value(b))) return c < 0;
            return false;
        });
        return rows;
    };
    const CBSortDescriptor byTitle("self", true, CBListComparators::fallbackComparator());
    const std::vector<std::vector<CBSortDescriptor>> orders = {
        {byTitle},
        {CBSortDescriptor(SortDescriptor("Notes", true)), byTitle},
        {CBSortDescriptor(SortDescriptor("Notes", false)), byTitle},
        {CBSortDescriptor(SortDescriptor("Notes", false))},
    };
    for (size_t i = 0; i < orders.size(); ++i) {
        std::vector<platform::ObjectPtr> keyed = made;
        CBSortDescriptor::sortObjects(keyed, orders[i]);
        EXPECT_EQ(keyed, pairwise(made, orders[i])) << "order " << i;
    }
    // The fallback as a keyed descriptor orders as the fallback comparator.
    std::vector<platform::ObjectPtr> keyed = made;
    CBSortDescriptor::sortObjects(keyed, {CBListComparators::fallbackSortDescriptor()});
    EXPECT_EQ(keyed, pairwise(made, {byTitle}));
    // A row without a text title compares equal to every row, which collation keys cannot say.
    made[2]->setValueForKey(Value(), "Title");
    keyed = made;
    CBSortDescriptor::sortObjects(keyed, {CBListComparators::fallbackSortDescriptor()});
    EXPECT_EQ(keyed, pairwise(made, {byTitle}));
}

// A column's sort read once a row (a header click, the outline column, the stored sort) gives the order of the
// column's comparator called at every comparison.
TEST_F(ListSortTest, ColumnSortsReadOnceARowKeepTheComparatorsOrder) {
    using namespace CBListComparators;
    std::vector<platform::ObjectPtr> made;
    for (const platform::ManagedObjectPtr& object : context().objectsOfEntity("Movie")) made.push_back(object);
    ASSERT_GE(made.size(), 8u);
    const char* tricky[] = {"Disc 10", "disc 9", "The Disc 9", "[None]", "echoes", "Échoes", "A Échoes"};
    for (size_t i = 0; i < std::size(tricky); ++i) dynamic_cast<CBMovie*>(made[i].get())->setTitle(tricky[i]);
    dynamic_cast<CBMovie*>(made[1].get())->setNotes("b");
    dynamic_cast<CBMovie*>(made[4].get())->setNotes("B");
    dynamic_cast<CBMovie*>(made[6].get())->setNotes("a");
    std::vector<Value> rows;
    for (const platform::ObjectPtr& object : made) rows.emplace_back(object);
    std::vector<Value> texts;
    for (const char* text : tricky) texts.emplace_back(text);
    texts.insert(texts.begin() + 2, Value(made[0]));  // a row among texts compares through the record

    const std::vector<CBTableColumnMetadata> records{
        registries().tableColumnMetadataForKey("Title"),
        {.columnKey = "N", .columnSortKeyPath = "Notes", .columnSortSelector = "caseInsensitiveCompare:"},
        {.columnKey = "C", .columnSortKeyPath = "Country.theSortName", .columnSortSelector = "alphaNumericCompare:"},
        {.columnKey = "I", .columnSortKeyPath = "Index", .columnSortSelector = "compare:"},
        {.columnKey = "E", .columnSortKeyPath = "", .columnSortSelector = "compare:"},
        CBTableColumnMetadataNull,
    };
    struct Form {
        CBColumnSortKeys::Form form;
        const char* key;
        std::function<Comparator(const CBTableColumnMetadata&)> comparator;
    };
    const std::vector<Form> forms{{CBColumnSortKeys::Form::Header, "Title_columnKey", headerComparator},
                                  {CBColumnSortKeys::Form::Outline, "self", outlineComparator},
                                  {CBColumnSortKeys::Form::Stored, "self", storedSortComparator}};
    for (const Form& form : forms) {
        for (const CBTableColumnMetadata& record : records) {
            for (bool ascending : {true, false}) {
                CBSortDescriptor pairwise(form.key, ascending, form.comparator(record));
                CBSortDescriptor keyed = pairwise;
                keyed.setColumnSortKeys({form.form, record});
                const std::string label =
                    std::string(form.key) + " " + record.columnKey + (ascending ? " up" : " down");
                for (const std::vector<Value>& list : {rows, texts}) {
                    if (&list == &texts && form.form != CBColumnSortKeys::Form::Stored) continue;
                    std::vector<Value> expected = list, actual = list;
                    CBSortDescriptor::sortObjects(expected, {pairwise});
                    CBSortDescriptor::sortObjects(actual, {keyed});
                    EXPECT_EQ(actual, expected) << label;
                }
            }
        }
    }
}

// A click on the title (or sort title) header orders unread movies by the kept order of their saved sort titles,
// reading none of them: the order the column's comparator gives the same rows read, either direction, with read
// rows, unsaved changes, an undo, fewer rows (another collection tab) and after a save.
TEST_F(ListSortTest, SortTitlesOfUnreadMoviesGiveTheComparatorsOrder) {
    using namespace CBListComparators;
    const std::vector<std::string> titles = {"Disc 10",  "disc 9", "Disc 9", "[None]", "The Zebra", "Zebra",
                                             "A Échoes", "echoes", "été",    "",       "  spaced",  "Disc 9"};
    {
        std::vector<platform::ManagedObjectPtr> movies = context().objectsOfEntity("Movie");
        ASSERT_GT(movies.size(), titles.size() + 4);
        for (size_t i = 0; i < titles.size(); ++i) dynamic_cast<CBMovie*>(movies[i].get())->setTitle(titles[i]);
        dynamic_cast<CBMovie*>(movies[2].get())->setTitleSort("Mask");
        ASSERT_TRUE(context().save());
    }
    const auto coordinator = context().coordinator();
    auto unreadMovies = [](platform::ManagedObjectContext& unread) {
        platform::FetchRequest request("Movie");
        request.setFetchBatchSize(1);
        std::vector<platform::ObjectPtr> rows;
        for (const platform::ManagedObjectPtr& movie : unread.executeFetchRequest(request)) rows.push_back(movie);
        return rows;
    };
    auto keysOf = [](const std::vector<platform::ObjectPtr>& rows) {
        std::vector<int64_t> keys;
        for (const platform::ObjectPtr& row : rows)
            keys.push_back(std::static_pointer_cast<platform::ManagedObject>(row)->savedKey());
        return keys;
    };
    const std::vector<CBTableColumnMetadata> records{registries().tableColumnMetadataForKey("Title"),
                                                     registries().tableColumnMetadataForKey("TitleSort")};
    // Every keyed sort first (they read no row), then the comparator's, which reads them all.
    auto check = [&](platform::ManagedObjectContext& unread, const std::vector<platform::ObjectPtr>& rows,
                     const std::string& label) {
        std::vector<std::vector<platform::ObjectPtr>> keyed;
        const size_t faults = unread.faultCount();
        for (const CBTableColumnMetadata& record : records)
            for (bool ascending : {true, false}) {
                CBSortDescriptor byColumn("self", ascending, outlineComparator(record));
                byColumn.setColumnSortKeys({CBColumnSortKeys::Form::Outline, record});
                keyed.push_back(rows);
                CBSortDescriptor::sortObjects(keyed.back(), {byColumn});
            }
        EXPECT_EQ(unread.faultCount(), faults) << label;
        size_t next = 0;
        for (const CBTableColumnMetadata& record : records)
            for (bool ascending : {true, false}) {
                std::vector<platform::ObjectPtr> expected = rows;
                CBSortDescriptor::sortObjects(expected,
                                              {CBSortDescriptor("self", ascending, outlineComparator(record))});
                EXPECT_EQ(keysOf(keyed[next++]), keysOf(expected))
                    << label << ": " << record.columnKey << (ascending ? " up" : " down");
            }
    };
    auto retitle = [](const platform::ObjectPtr& row, const char* key, const char* text) {
        std::static_pointer_cast<platform::ManagedObject>(row)->setValueForKey(Value(text), key);
    };
    {
        platform::ManagedObjectContext unread(coordinator);
        check(unread, unreadMovies(unread), "unread");
    }
    {
        platform::ManagedObjectContext unread(coordinator);
        std::vector<platform::ObjectPtr> rows = unreadMovies(unread);
        for (size_t i : {1u, 3u, 6u}) (void)platform::valueForKey(Value(rows[i]), "Title");
        check(unread, rows, "some read");
    }
    {
        // Changed, not saved: before every saved title (two in the same gap), equal to saved ones, after all.
        platform::ManagedObjectContext unread(coordinator);
        std::vector<platform::ObjectPtr> rows = unreadMovies(unread);
        retitle(rows[0], "Title", "ab first");
        retitle(rows[5], "Title", "AA First");
        retitle(rows[13], "Title", "disc 9");
        retitle(rows[14], "Title", "The Disc 10");
        retitle(rows[8], "TitleSort", "zzz");
        check(unread, rows, "unsaved changes");
    }
    {
        platform::ManagedObjectContext unread(coordinator);
        platform::UndoManager undo;
        unread.setUndoManager(&undo);
        std::vector<platform::ObjectPtr> rows = unreadMovies(unread);
        undo.beginUndoGrouping();
        retitle(rows[4], "Title", "Aardvark");
        retitle(rows[10], "TitleSort", "Zz");
        undo.endUndoGrouping();
        ASSERT_TRUE(undo.undo());
        EXPECT_EQ(platform::valueForKey(Value(rows[4]), "Title").stringValue(), titles[4]);
        check(unread, rows, "undone");
        unread.setUndoManager(nullptr);
    }
    {
        platform::ManagedObjectContext unread(coordinator);
        std::vector<platform::ObjectPtr> rows = unreadMovies(unread), some;
        for (size_t i = 0; i < rows.size(); i += 2) some.push_back(rows[i]);
        check(unread, some, "every other row");
    }
    {
        platform::ManagedObjectContext writer(coordinator);
        std::vector<platform::ObjectPtr> rows = unreadMovies(writer);
        retitle(rows[3], "Title", "Aardvark");
        retitle(rows[9], "TitleSort", "Zz");
        retitle(rows[11], "Title", "zebra");
        ASSERT_TRUE(writer.save());
        platform::ManagedObjectContext unread(coordinator);
        check(unread, unreadMovies(unread), "after a save");
    }
}

TEST_F(ListSortTest, ComparatorsReadTheRecordsKeyAndLeaveFoldersAndMissingValuesEqual) {
    using namespace CBListComparators;
    Value a(movie("Action Town")->self()), b(movie("Blue Summer")->self());
    Value folder(std::make_shared<CBFolderRow>(CBFolderTree::createFolder(&context())));
    CBTableColumnMetadata title = registries().tableColumnMetadataForKey("Title");
    ASSERT_FALSE(CBTableColumnMetadataIsNull(title));
    CBTableColumnMetadata twoPart{
        .columnKey = "X", .columnSortKeyPath = "Country.Title", .columnSortSelector = "alphaNumericCompare:"};
    struct Case {
        const char* name;
        Comparator comparator;
        Value left, right;
        int expected;
    } cases[] = {
        {"header by Title", headerComparator(title), a, b, -1},
        {"header, second component read from the values", headerComparator(twoPart), a, b, -1},
        {"header with a folder first", headerComparator(title), folder, b, 0},
        {"header without a record", headerComparator(CBTableColumnMetadataNull), a, b, 0},
        {"header, a value missing", headerComparator(title), a, Value(), 0},
        {"outline through both components", outlineComparator(twoPart), a, b, 0},  // no Country: equal
        {"stored sort, texts", storedSortComparator(title), Value("Disc 10"), Value("disc 9"), 1},
        {"stored sort, unknown header falls back to Title", storedSortComparator(CBTableColumnMetadataNull), b, a, 1},
        {"fallback with a folder first", fallbackComparator(), folder, a, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.comparator(c.left, c.right) > 0   ? 1
                  : c.comparator(c.left, c.right) < 0 ? -1
                                                      : 0,
                  c.expected)
            << c.name;
}

TEST_F(ListSortTest, HeaderClickAndPresetModeStoreTheSortState) {
    CBSortDescriptor made = CBListSort::headerClicked(document(), delegate_, "Title", "Title_columnKey", true);
    EXPECT_FALSE(made.ascending());  // the list's first descriptor was descending
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesListTableSort").stringValue(), "Title_columnKey");
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesListTableSortHeader").stringValue(), "Title");
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesCurrentSortFieldSet_1").stringValue(), "");
    ASSERT_TRUE(CBListSort::storedSortDescriptor(document(), delegate_));
    // Outside preset mode type 1 answers the list's descriptors, type 0 none.
    std::vector<SortDescriptor> list{SortDescriptor("Title")};
    EXPECT_FALSE(CBListSort::currentSortDescriptors(0, document(), delegate_, list));
    EXPECT_EQ(CBListSort::currentSortDescriptors(1, document(), delegate_, list)->size(), 1u);

    CBListSort::sortFieldDidChange(document(), delegate_);
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesListTableSort").stringValue(), "custom");
    EXPECT_FALSE(CBListSort::storedSortDescriptor(document(), delegate_));
    // With no preset UUID stored, preset mode is not entered.
    EXPECT_FALSE(CBListSort::currentSortDescriptorsFolders(document(), delegate_));
}

// Rows are found by identity, or by an equal title in a rebuilt tree; a disc stands for its movie's row.
TEST_F(ListSortTest, IndexPathsFindRowsByIdentityOrTitle) {
    auto rowsOf = [](const CBFolder& folder) {
        std::vector<Value> out;
        if (folder.childFolders() && !folder.childFolders()->empty()) {
            for (const auto& child : *folder.childFolders()) out.emplace_back(std::make_shared<CBFolderRow>(child));
        } else {
            for (const auto& item : folder.rootItems()) out.emplace_back(item);
        }
        return out;
    };
    CBTreeSearch::Children children = [&](const Value& row) {
        auto folderRow = row.objectAs<CBFolderRow>();
        return folderRow ? rowsOf(*folderRow->folder()) : std::vector<Value>{};
    };
    auto first = tree(std::vector<std::string>{"Genre"}, true, true);
    std::vector<Value> top = rowsOf(first->root());
    ASSERT_GE(top.size(), 2u);
    Value echoes(movie("Echoes")->self());
    auto path = CBTreeSearch::indexPathForObject(top, echoes, children, false);
    ASSERT_TRUE(path);
    ASSERT_EQ(path->size(), 2u);
    EXPECT_EQ(children(top[(*path)[0]])[(*path)[1]].object(), echoes.object());

    // A folder of a rebuilt tree: a new object with the same title.
    auto second = tree(std::vector<std::string>{"Genre"}, true, true);
    Value oldFolder = top[1];
    EXPECT_FALSE(CBTreeSearch::indexPathForObject(rowsOf(second->root()), oldFolder, children, false));
    Value rootRow(std::make_shared<CBFolderRow>(second->rootPtr()));
    auto byTitle = CBTreeSearch::indexPathForObject({rootRow}, oldFolder, children, true);
    EXPECT_EQ(byTitle, (CBTreeSearch::IndexPath{0, 1}));

    // The main list: a disc selects its movie's top-level row.
    std::vector<Value> list = rows({"Action Town", "The Long Harbour"});
    platform::ManagedObjectPtr disc;
    for (const auto& d : context().objectsOfEntity("Disc"))
        if (platform::valueForKey(Value(d), "mainParent").object() == list[1].object()) disc = d;
    ASSERT_TRUE(disc);
    EXPECT_EQ(
        CBTreeSearch::indexPathsForObjects(list, {Value(disc), Value(movie("Echoes")->self())}, children, false, true),
        (std::vector<CBTreeSearch::IndexPath>{{1}}));
}

}  // namespace
}  // namespace trovex
