#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "BrowseTestSupport.h"
#include "core/browse/CBFolderRow.h"
#include "core/browse/CBSortDescriptor.h"
#include "core/browse/CBTableColumn.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/browse/CBTreeSearch.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/model/CBFolder.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBStoredDays.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/CalendarDay.h"
#include "platform/KeyValueCoding.h"
#include "platform/UndoManager.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/LocaleScope.h"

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
    std::vector<std::string> titlesOf(const std::vector<platform::ObjectPtr>& rows) {
        std::vector<std::string> out;
        for (const platform::ObjectPtr& row : rows)
            out.push_back(platform::valueForKey(Value(row), "Title").stringValue());
        return out;
    }
    // A preset's field, as the sort-fields editor makes its descriptor.
    CBSortDescriptor descriptor(const std::string& columnKey, bool ascending) {
        CBTableColumnMetadata record = registries().tableColumnMetadataForKey(columnKey);
        EXPECT_TRUE(record.columnSortKeyPath) << columnKey;
        return CBSortDescriptor(SortDescriptor(record.columnSortKeyPath.value_or(""), ascending,
                                               record.columnSortSelector.value_or("compare:")));
    }
    // A click on a column's header, as the list makes its descriptor (a user-defined field's column sorts the rows
    // themselves).
    CBSortDescriptor header(const std::string& columnKey, bool ascending) {
        CBTableColumnMetadata record = registries().tableColumnMetadataForKey(columnKey);
        const std::string binding = record.columnBindingKeyPath.value_or(columnKey);
        return CBListSort::headerClicked(
            document(), delegate_, columnKey,
            binding.find("UDFxUDFx") != std::string::npos ? "self" : binding + "_columnKey", !ascending);
    }
    // A field of every other kind than a pick list's, by its type: text, whole number, decimal, checkbox, date.
    void addFieldOfEveryOtherKind(std::map<int32_t, std::shared_ptr<CBUserDefinedField>>& own) {
        for (const auto& [type, name] : std::vector<std::pair<int32_t, std::string>>{
                 {0, "Remark"}, {2, "Copies"}, {3, "Weight"}, {4, "Boxed"}, {5, "Shown On"}}) {
            ASSERT_TRUE(movie("Dark River")->addUserDefinedValue(Value("1"), name, type, "1")) << name;
            own[type] = delegate_.findUserDefinedFieldByFieldName(name);
            ASSERT_TRUE(own[type]) << name;
        }
    }
    // Every movie of the store, fetched into `unread` one row a batch, so that none of them is read.
    static std::vector<platform::ObjectPtr> unreadMovies(platform::ManagedObjectContext& unread) {
        platform::FetchRequest request("Movie");
        request.setFetchBatchSize(1);
        std::vector<platform::ObjectPtr> rows;
        for (const platform::ManagedObjectPtr& movie : unread.executeFetchRequest(request)) rows.push_back(movie);
        return rows;
    }
    // The movie's stored user-defined values are given a line break before their end: a form that only the full
    // parser reads, so a sort has to load that movie's values for its key.
    static void giveAFormOnlyTheFullParserReads(platform::ManagedObject& movie) {
        std::optional<std::string> form =
            CBString::unzippedString(movie.valueForKey("userDefinedValuesXML").stringValue());
        ASSERT_TRUE(form && form->find("</userdefinedvalues>") != std::string::npos);
        form->insert(form->find("</userdefinedvalues>"), "\r\n");
        std::optional<std::string> zipped = CBString::zippedString(*form);
        ASSERT_TRUE(zipped);
        movie.setValueForKey(Value(*zipped), "userDefinedValuesXML");
    }
    // Movies whose rows or lists the context has read, unread ones whose link slots were made included.
    static size_t moviesHeld(const platform::ManagedObjectContext& context) {
        const auto read = context.readSavedObjects();
        return static_cast<size_t>(std::count_if(read.begin(), read.end(), [](const platform::ManagedObject* object) {
            return object->entity().name() == "Movie";
        }));
    }
    static std::vector<int64_t> keysOf(const std::vector<platform::ObjectPtr>& rows) {
        std::vector<int64_t> keys;
        for (const platform::ObjectPtr& row : rows)
            keys.push_back(std::static_pointer_cast<platform::ManagedObject>(row)->savedKey());
        return keys;
    }
    static std::vector<platform::ObjectPtr> sortedBy(std::vector<platform::ObjectPtr> rows,
                                                     const std::vector<CBSortDescriptor>& descriptors,
                                                     CBSortDescriptor::ReadItems readItems) {
        CBSortDescriptor::sortObjects(rows, descriptors, readItems);
        return rows;
    }
    // `rows` in the order the movies read give: each descriptor in turn, until one tells two rows apart.
    static std::vector<platform::ObjectPtr> inMemoryOrder(std::vector<platform::ObjectPtr> rows,
                                                          const std::vector<CBSortDescriptor>& descriptors) {
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            for (const CBSortDescriptor& d : descriptors)
                if (int order = d.compareObjects(Value(a), Value(b)); order != 0) return order < 0;
            return false;
        });
        return rows;
    }
    // A sort preset of these fields (each key with whether it sorts ascending) stored in the document and made the
    // current one.
    void chooseSortPreset(const std::vector<std::pair<std::string, bool>>& fields) {
        CBTableColumnSet set = CBTableColumnSet::newColumnSet();
        set.setColumnSetType(1);
        for (const auto& [key, ascending] : fields)
            set.columns().push_back(CBTableColumn::tableColumnWithKey(key, true, ascending));
        set.saveSetInDocument(document(), CBApplicationDelegate::preferencesSortFieldSet());
        document().setApplicationPreference(Value(set.UUID()), CBApplicationDelegate::preferencesCurrentSortFieldSet());
    }
    // All the movies, fetched unread and sorted (their sort values given back), come in the order the same movies
    // read give.
    // The same with every third movie read (its values not taken apart yet), as the rows a list shows are.
    void expectUnreadSortMatchesInMemory(const std::string& label, const std::vector<CBSortDescriptor>& descriptors) {
        for (bool someRead : {false, true}) {
            platform::ManagedObjectContext unread(context().coordinator());
            const std::vector<platform::ObjectPtr> rows = unreadMovies(unread);
            if (someRead)
                for (size_t i = 0; i < rows.size(); i += 3) (void)platform::valueForKey(Value(rows[i]), "Title");
            // Sorted first, while no movie's values are read: the order they give when read is taken after.
            const std::vector<platform::ObjectPtr> sorted =
                sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::GivenBack);
            EXPECT_EQ(sorted, inMemoryOrder(rows, descriptors)) << label << (someRead ? ", some read" : "");
        }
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

// A preset's sort of unread movies reads only their keys where the store holds them (the sort titles, a stored
// attribute) and lets go again of every movie it had to read; whichever way, the rows come in the order the
// comparators give in memory: ties in their first order, empty values last ascending and first descending.
TEST_F(ListSortTest, PresetSortsOfUnreadMoviesGiveTheInMemoryOrderAndLeaveThemUnread) {
    auto shelf = delegate_.findUserDefinedFieldByFieldName("Shelf");
    auto moods = delegate_.findUserDefinedFieldByFieldName("Moods");
    ASSERT_TRUE(shelf && moods);
    std::map<int32_t, std::shared_ptr<CBUserDefinedField>> own;
    ASSERT_NO_FATAL_FAILURE(addFieldOfEveryOtherKind(own));
    {
        // Ties and empty values in every kind of key.
        std::vector<platform::ManagedObjectPtr> movies = context().objectsOfEntity("Movie");
        ASSERT_GT(movies.size(), 12u);
        const char* years[] = {"1999", "", "2001", "1999", "1987"};
        // Pick-list values whose sort names differ from their names ("The Basement" sorts as "Basement, The"), or
        // only in case or in Unicode form.
        std::vector<platform::ManagedObjectPtr> locations;
        for (const char* name : {"Attic", "The Basement", "basement", "Zed Shelf", "Caf\u00e9", "Cafe\u0301"})
            locations.push_back(CBItem::objectWithEntityName("Location", "DisplayName", Value(name), &context()));
        for (size_t i = 0; i < movies.size(); ++i) {
            auto* movie = dynamic_cast<CBMovie*>(movies[i].get());
            movie->setMovieReleaseYear(years[i % 5]);
            movie->setValueForKey(i % 4 == 3 ? Value() : Value(static_cast<int64_t>(80 + (i * 7) % 3 * 10)),
                                  "RunningTime");
            movie->setValueForKey(i % 6 == 1 ? Value() : Value(2.5 * static_cast<double>(i % 3)), "PurchasePrice");
            // Titles that tie, also when they differ only in case.
            if (i % 5 == 2) movie->setTitle(i % 10 == 2 ? "Same Title" : "same title");
            if (i % 7 != 1) movie->setValueForKey(Value(locations[i % 7 % 6]), "Location");
            // Dates of a year alone, a year and month, a whole day (months 2 and 10: by number, not by text).
            if (i % 4 != 0) movie->setPurchaseYear(i % 3 == 0 ? "2004" : "2010");
            if (i % 4 >= 2) movie->setPurchaseMonth(i % 8 < 4 ? "2" : "10");
            if (i % 4 == 3) movie->setPurchaseDay(std::to_string(1 + i % 5));
            if (i % 3 != 0) movie->setMovieReleaseMonth(i % 2 == 0 ? "11" : "3");
            // A day or a month without a year, a year alone, a whole day.
            const char* viewed[][3] = {{"", "", ""},     {"", "", "7"},       {"", "12", ""},
                                       {"2003", "", ""}, {"2003", "12", "9"}, {"1999", "1", "31"}};
            movie->setViewingYear(viewed[i % 6][0]);
            movie->setViewingMonth(viewed[i % 6][1]);
            movie->setViewingDay(viewed[i % 6][2]);
            movie->setReleaseYear(viewed[(i + 3) % 6][0]);
            movie->setReleaseMonth(viewed[(i + 3) % 6][1]);
            // Texts that tie, differ in case or only in Unicode form, hold numbers, or are empty.
            const char* remarks[] = {"", "b", "B", "Caf\u00e9", "Cafe\u0301", "a 10", "a 9", "b"};
            movie->addUserDefinedValue(Value(remarks[i % 8]), *own[0]);
            movie->addUserDefinedValue(i % 5 == 0 ? Value() : Value(static_cast<int64_t>(i % 3 * 7 - 4)), *own[2]);
            movie->addUserDefinedValue(i % 4 == 1 ? Value() : Value(0.5 * static_cast<double>(i % 5)), *own[3]);
            if (i % 3 != 0) movie->addUserDefinedValue(Value(static_cast<int64_t>(i % 2)), *own[4]);
            const char* shown[] = {"", "14-2-2010", "1-10-2010", "0-0-2010", "3-2-1999", "14-2-2010"};
            if (i % 6 != 0) movie->addUserDefinedValueFromString(shown[i % 6], *own[5]);
        }
        ASSERT_TRUE(context().save());
        ASSERT_TRUE(context().save());
    }
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, bool>> fields;  // column key, ascending
        bool keysFromStore;                                // no unread movie is read at all
        bool headerClick = false;                          // the one field's header clicked, not a preset
    };
    const std::vector<Case> cases{
        {"title", {{"Title", true}}, true},
        {"title down", {{"Title", false}}, true},
        // Sort titles first: the later fields are read for the rows whose titles tie.
        {"title, year", {{"Title", true}, {"MovieReleaseYear", true}}, true},
        {"title down, location", {{"Title", false}, {"Location", true}, {"RunningTime", false}}, true},
        {"title sort, running time down", {{"TitleSort", true}, {"RunningTime", false}}, true},
        {"title, remark", {{"Title", true}, {own[0]->metaKey(), true}}, true},
        {"year, title", {{"MovieReleaseYear", true}, {"Title", true}}, true},
        {"year down, title", {{"MovieReleaseYear", false}, {"Title", true}}, true},
        {"running time", {{"RunningTime", true}, {"Title", false}}, true},
        {"price down", {{"PurchasePrice", false}, {"MovieReleaseYear", true}}, true},
        {"last modified", {{"LastEditDate", false}, {"Title", true}}, true},
        {"purchase date", {{"PurchaseDate", true}, {"Title", true}}, true},
        {"release date down", {{"MovieReleaseDate", false}, {"Title", true}}, true},
        {"viewing date down", {{"ViewingDate", false}, {"Title", true}}, true},
        {"purchase date, location down", {{"PurchaseDate", true}, {"Location", false}, {"Title", false}}, true},
        {"location", {{"Location", true}, {"Title", true}}, true},
        {"location down", {{"Location", false}, {"RunningTime", true}}, true},
        {"shelf", {{shelf->metaKey(), true}, {"Title", true}}, true},
        {"moods down", {{moods->metaKey(), false}, {"MovieReleaseYear", false}}, true},
        {"remark", {{own[0]->metaKey(), true}, {"Title", true}}, true},
        {"remark down, copies", {{own[0]->metaKey(), false}, {own[2]->metaKey(), true}}, true},
        {"copies down", {{own[2]->metaKey(), false}, {"Title", true}}, true},
        {"weight, shown on down", {{own[3]->metaKey(), true}, {own[5]->metaKey(), false}}, true},
        {"boxed, shown on", {{own[4]->metaKey(), true}, {own[5]->metaKey(), true}, {"Title", false}}, true},
        {"remark header", {{own[0]->metaKey(), true}}, true, true},
        {"copies header down", {{own[2]->metaKey(), false}}, true, true},
        {"shown on header", {{own[5]->metaKey(), true}}, true, true},
        {"shelf header down", {{shelf->metaKey(), false}}, true, true},
        {"year header", {{"MovieReleaseYear", true}}, true, true},
        {"running time header down", {{"RunningTime", false}}, true, true},
        {"price header", {{"PurchasePrice", true}}, true, true},
        {"location header", {{"Location", true}}, true, true},
        {"purchase date header down", {{"PurchaseDate", false}}, true, true},
        {"purchase date header", {{"PurchaseDate", true}}, true, true},
        {"release date header", {{"MovieReleaseDate", true}}, true, true},
        {"edition release date header down", {{"EditionReleaseDate", false}}, true, true},
        {"viewing date header", {{"ViewingDate", true}}, true, true},
    };
    const auto coordinator = context().coordinator();
    for (const Case& c : cases)
        for (const char* variant :
             {"", ", some read and changed", ", a location renamed", ", a location removed and a shelf renamed"}) {
            const std::string label = std::string(c.label) + variant;
            const bool changed = variant == std::string(", some read and changed");
            const bool renamed = variant == std::string(", a location renamed");
            const bool removed = variant == std::string(", a location removed and a shelf renamed");
            const bool ownField = std::any_of(c.fields.begin(), c.fields.end(), [](const auto& field) {
                return field.first.find("UDFxUDFx") != std::string::npos;
            });
            std::vector<CBSortDescriptor> descriptors;
            for (const auto& [key, ascending] : c.fields)
                descriptors.push_back(c.headerClick ? header(key, ascending) : descriptor(key, ascending));
            platform::ManagedObjectContext unread(coordinator);
            const std::vector<platform::ObjectPtr> rows = unreadMovies(unread);
            if (changed) {
                // Read rows, one with a change not saved, keep what they hold now.
                (void)platform::valueForKey(Value(rows[1]), "Title");
                auto* movie = dynamic_cast<CBMovie*>(rows[4].get());
                movie->setMovieReleaseYear("1700");
                movie->setTitle("Aaa Changed");
                movie->setValueForKey(Value(int64_t{1}), "RunningTime");
                // Its unsaved location and dates, not the stored ones.
                for (const platform::ManagedObjectPtr& location :
                     unread.executeFetchRequest(platform::FetchRequest("Location")))
                    if (platform::valueForKey(Value(location), "DisplayName").stringValue() == "Zed Shelf")
                        movie->setValueForKey(Value(location), "Location");
                movie->setPurchaseYear("1990");
                movie->setViewingDay("30");
                // And its user-defined values.
                movie->setValueForKey(Value("0 first"), own[0]->metaKey() + "xUDFxstring");
                movie->setValueForKey(Value(int64_t{99}), own[2]->metaKey() + "xUDFxstring");
                dynamic_cast<CBMovie*>(rows[7].get())->setValueForKey(Value(), "Location");
            }
            if (renamed || removed) {
                // A pick-list value changed and not saved yet: the list follows what it is now.
                for (const platform::ManagedObjectPtr& location :
                     unread.executeFetchRequest(platform::FetchRequest("Location"))) {
                    const std::string name = platform::valueForKey(Value(location), "DisplayName").stringValue();
                    if (renamed && name == "Attic") location->setValueForKey(Value("Zoo Room"), "DisplayName");
                    if (removed && name == "basement") unread.deleteObject(*location);
                }
                // A pick-list value of a user-defined field renamed: the movies that name it read it anew.
                if (removed)
                    for (const platform::ManagedObjectPtr& value :
                         unread.executeFetchRequest(platform::FetchRequest("UserDefinedLookupItem")))
                        if (platform::valueForKey(Value(value), "DisplayName").stringValue() == "Top")
                            value->setValueForKey(Value("Zenith"), "DisplayName");
            }
            // Movies only: a pick list's values are read for their names. A user-defined field's pick-list values
            // read make their movies' link slots (the movies stay unread): those count the movies whose rows are read.
            auto moviesRead = [&unread, ownField] {
                const auto read = unread.readSavedObjects();
                return std::count_if(read.begin(), read.end(), [ownField](const platform::ManagedObject* object) {
                    return object->entity().name() == "Movie" && !(ownField && object->isFault());
                });
            };
            const size_t faults = unread.faultCount();
            const size_t heldBefore = moviesHeld(unread);
            const auto readBefore = moviesRead();
            const std::vector<platform::ObjectPtr> given =
                sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::GivenBack);
            // A movie whose stored value names a renamed pick-list value is read, and loading it links a value of
            // the old name: it holds a change and stays read.
            if (!(ownField && removed)) {
                EXPECT_EQ(unread.faultCount(), faults) << label;
            }
            // The keys of the read movies too come from their stored forms: no movie's values are loaded, so no
            // pick-list value's member list is read, which would reach every unread movie it holds.
            if (ownField && !removed) {
                EXPECT_LE(moviesHeld(unread), heldBefore) << label;
            }
            const std::vector<platform::ObjectPtr> keep =
                sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::Kept);
            // Sort titles come from the saved titles only while no movie waits to be saved.
            if (c.keysFromStore && !changed && !removed) {
                EXPECT_EQ(moviesRead(), readBefore) << label;
            }

            const std::vector<platform::ObjectPtr> expected = inMemoryOrder(rows, descriptors);
            EXPECT_EQ(keysOf(keep), keysOf(expected)) << label;
            EXPECT_EQ(keysOf(given), keysOf(expected)) << label;
        }
}

// The kept order of the saved sort titles follows every write: sorted by a preset's titles again and again while
// other contexts save titles (tying, differing only in case, form or digits, with articles, empty, "[None]"), add
// and delete movies, and while the sorting context holds changes of its own, the unread movies come in the order the
// read ones give, first field or with later fields deciding the ties.
TEST_F(ListSortTest, PresetTitleSortsFollowEverySaveAndUnsavedChange) {
    setDefault("kPreferencesTitleSort", Value(std::vector<Value>{Value("The"), Value("A")}));
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, bool>>>> presets{
        {"title", {{"Title", true}}},
        {"title down", {{"Title", false}}},
        {"title sort", {{"TitleSort", true}}},
        {"title, year down", {{"Title", true}, {"MovieReleaseYear", false}}},
        {"title sort down, running time, year",
         {{"TitleSort", false}, {"RunningTime", true}, {"MovieReleaseYear", true}}},
    };
    // Each step's writes, in the document's context (saved) or in the sorting context (not saved).
    using Step = std::function<void(platform::ManagedObjectContext & sorting, std::vector<platform::ObjectPtr> & rows)>;
    auto movieAt = [](std::vector<platform::ObjectPtr>& rows, size_t i) {
        return dynamic_cast<CBMovie*>(rows[i].get());
    };
    std::vector<platform::ManagedObjectPtr> saved = context().objectsOfEntity("Movie");
    ASSERT_GT(saved.size(), 20u);
    auto savedMovie = [&saved](size_t i) { return dynamic_cast<CBMovie*>(saved[i].get()); };
    const std::vector<std::pair<std::string, Step>> steps{
        {"as imported", [](auto&, auto&) {}},
        {"titles saved that tie or nearly",
         [&](auto&, auto&) {
             const char* titles[] = {"a 10",     "a 9",       "A 9",        "The Zoo", "Zoo",      "[None]",
                                     "",         "Caf\u00e9", "Cafe\u0301", "cafe",    "The",      "A",
                                     "  Padded", "Zoo",       "\xff",       "a\xc3",   "\xc3\x28z"};
             for (size_t i = 0; i < std::size(titles); ++i) {
                 savedMovie(i)->setTitle(titles[i]);
                 savedMovie(i)->setValueForKey(Value(static_cast<int64_t>(90 + i % 3)), "RunningTime");
             }
             savedMovie(3)->setTitleSort("Zoo, The");
             savedMovie(14)->setTitleSort("  a 9 ");
             ASSERT_TRUE(context().save());
         }},
        {"a few saved again, one back to its old title, one added, one deleted",
         [&](auto&, auto&) {
             savedMovie(1)->setTitle("Cafe");
             savedMovie(7)->setTitle("a 10");
             savedMovie(3)->setTitleSort("");
             savedMovie(14)->setTitleSort("");
             auto added = context().insertNewObject("Movie");
             dynamic_cast<CBMovie*>(added.get())->setTitle("a 9");
             context().deleteObject(*saved[20]);
             ASSERT_TRUE(context().save());
             saved = context().objectsOfEntity("Movie");
         }},
        {"articles changed",
         [&](auto&, auto&) { setDefault("kPreferencesTitleSort", Value(std::vector<Value>{Value("Cafe")})); }},
        {"titles alone sorted",
         [&](auto&, auto&) {
             setDefault("kPreferencesShowSortTitlesForCollectibles", Value(false));
             setDefault("kPreferencesDoNotSortOnSortTitle", Value(true));
         }},
        {"sort titles again", [&](auto&, auto&) { setDefault("kPreferencesDoNotSortOnSortTitle", Value(false)); }},
        {"saved again and again",
         [&](auto&, auto& rows) {
             // Ranks emptied, gaps filled and titles moved among them, save after save, each followed by a sort.
             const char* titles[] = {"a 10",      "a 9",        "A 9", "Zoo", "zoo",  "",
                                     "Caf\u00e9", "Cafe\u0301", "b",   "B 2", "b 10", "The B"};
             uint32_t seed = 7;
             auto next = [&seed](uint32_t below) {
                 seed = seed * 1103515245u + 12345u;
                 return (seed >> 8) % below;
             };
             for (int round = 0; round < 12; ++round) {
                 for (int change = 0; change < 3; ++change) {
                     CBMovie* movie = savedMovie(next(static_cast<uint32_t>(saved.size())));
                     movie->setTitle(titles[next(std::size(titles))]);
                     movie->setTitleSort(next(4) == 0 ? titles[next(std::size(titles))] : "");
                 }
                 if (round % 4 == 1) {
                     auto added = context().insertNewObject("Movie");
                     dynamic_cast<CBMovie*>(added.get())->setTitle(titles[next(std::size(titles))]);
                 }
                 ASSERT_TRUE(context().save());
                 platform::ManagedObjectContext between(context().coordinator());
                 std::vector<platform::ObjectPtr> unread = unreadMovies(between);
                 const std::vector<CBSortDescriptor> byTitle{descriptor("Title", round % 2 == 0)};
                 EXPECT_EQ(titlesOf(sortedBy(unread, byTitle, CBSortDescriptor::ReadItems::GivenBack)),
                           titlesOf(inMemoryOrder(unread, byTitle)))
                     << "round " << round;
             }
             saved = context().objectsOfEntity("Movie");
             (void)rows;
         }},
        {"changed here and not saved",
         [&](auto& sorting, auto& rows) {
             // Changed and changed back, changed to tie with an unread one, to fall between two saved titles.
             const std::string was = movieAt(rows, 2)->title();
             movieAt(rows, 2)->setTitle("Zzz");
             movieAt(rows, 2)->setTitle(was);
             movieAt(rows, 5)->setTitle("A 10");
             movieAt(rows, 6)->setTitle("b");
             movieAt(rows, 8)->setTitle("B");
             movieAt(rows, 9)->setTitleSort("a 95");
             auto added = sorting.insertNewObject("Movie");
             dynamic_cast<CBMovie*>(added.get())->setTitle("cafe");
             rows.push_back(added);
         }},
    };
    for (const auto& [stepLabel, step] : steps) {
        bool stepTaken = false;
        for (const auto& [label, fields] : presets) {
            // Each sort in a context of its own, as the reads of the in-memory order below wake every movie.
            platform::ManagedObjectContext sorting(context().coordinator());
            std::vector<platform::ObjectPtr> rows = unreadMovies(sorting);
            if (!stepTaken || stepLabel == "changed here and not saved") step(sorting, rows);
            stepTaken = true;
            // Some rows read, as the rows a list shows are.
            for (size_t i = 0; i < rows.size(); i += 4) (void)platform::valueForKey(Value(rows[i]), "Title");
            std::vector<CBSortDescriptor> descriptors;
            for (const auto& [key, ascending] : fields) descriptors.push_back(descriptor(key, ascending));
            const std::vector<platform::ObjectPtr> sorted =
                sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::GivenBack);
            EXPECT_EQ(titlesOf(sorted), titlesOf(inMemoryOrder(rows, descriptors))) << stepLabel << ": " << label;
        }
    }
}

// The document's own context, as the main list sorts it: movies let go of (faults again) among movies changed and
// not saved, saved and undone, or changed and changed back; sorted by the title presets they come in the order the
// read movies give.
TEST_F(ListSortTest, PresetTitleSortsOfTheDocumentsOwnMoviesFollowItsUnsavedChangesAndUndo) {
    ASSERT_TRUE(context().undoManager());
    platform::UndoManager& undo = *context().undoManager();
    std::vector<platform::ManagedObjectPtr> movies = context().objectsOfEntity("Movie");
    ASSERT_GT(movies.size(), 8u);
    auto movieAt = [&movies](size_t i) { return dynamic_cast<CBMovie*>(movies[i].get()); };
    const std::vector<std::pair<std::string, std::function<void()>>> changes{
        {"changed, not saved", [&] { movieAt(1)->setTitle("Aaa First"); }},
        {"saved and undone",
         [&] {
             undo.beginUndoGrouping();
             movieAt(2)->setTitle("Zzz Last");
             movieAt(3)->setTitleSort("a 9");
             undo.endUndoGrouping();
             ASSERT_TRUE(context().save());
             ASSERT_TRUE(undo.undo());
         }},
        {"changed and changed back", [&] {
             const std::string was = movieAt(4)->title();
             movieAt(4)->setTitle("Mmm");
             movieAt(4)->setTitle(was);
         }}};
    for (const auto& [label, change] : changes) {
        change();
        std::vector<platform::ManagedObject*> others;
        for (const platform::ManagedObjectPtr& movie : movies) others.push_back(movie.get());
        context().turnIntoFaults(others, 4);
        std::vector<platform::ObjectPtr> rows(movies.begin(), movies.end());
        for (const char* key : {"Title", "TitleSort"})
            for (bool ascending : {true, false}) {
                const std::vector<CBSortDescriptor> descriptors{descriptor(key, ascending),
                                                                descriptor("MovieReleaseYear", true)};
                const std::vector<platform::ObjectPtr> sorted =
                    sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::GivenBack);
                EXPECT_EQ(titlesOf(sorted), titlesOf(inMemoryOrder(rows, descriptors)))
                    << label << ": " << key << (ascending ? "" : " down");
                context().turnIntoFaults(others, 4);
            }
    }
}

// Movies added with their cast: each movie's row is followed in the store by its credits' rows, so the movies' keys
// spread over many more keys than there are movies. Sorted unread by a pick list of their own fields, a location
// or a date, they still take their keys from the stored columns in one read: no movie is read, and the order is
// the one the read movies give.
TEST_F(ListSortTest, UnreadMoviesAddedWithTheirCreditsSortWithoutBeingRead) {
    auto shelf = delegate_.findUserDefinedFieldByFieldName("Shelf");
    ASSERT_TRUE(shelf);
    platform::ManagedObjectPtr actor =
        CBItem::objectWithEntityName("Actor", "DisplayName", Value("Crowd Player"), &context());
    std::vector<platform::ManagedObjectPtr> locations;
    for (const char* name : {"Attic", "Cellar", "Den"})
        locations.push_back(CBItem::objectWithEntityName("Location", "DisplayName", Value(name), &context()));
    std::vector<platform::ManagedObjectPtr> added;
    for (int i = 0; i < 30; ++i) {
        platform::ManagedObjectPtr object = CBItem::newObjectWithEntityName("Movie", &context());
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        movie->setTitle("Added " + std::to_string(i % 7));
        movie->setMovieReleaseYear(std::to_string(1990 + i % 4));
        if (i % 3) movie->setMovieReleaseMonth(std::to_string(1 + i % 12));
        const char* shelves[] = {"Top", "Bottom", "", "Middle"};
        movie->addUserDefinedValueFromString(shelves[i % 4], *shelf);
        if (i % 5) movie->setValueForKey(Value(locations[static_cast<size_t>(i % 3)]), "Location");
        for (int c = 0; c < 12; ++c) movie->addCast(dynamic_cast<CBActor*>(actor.get()), "Part " + std::to_string(c));
        added.push_back(object);
    }
    ASSERT_TRUE(context().save());
    std::vector<int64_t> addedKeys;
    for (const auto& movie : added) addedKeys.push_back(movie->savedKey());
    std::sort(addedKeys.begin(), addedKeys.end());
    ASSERT_GT(addedKeys.back() - addedKeys.front(), 8 * static_cast<int64_t>(addedKeys.size()));
    added.clear();

    for (const auto& [label, descriptors] : std::vector<std::pair<std::string, std::vector<CBSortDescriptor>>>{
             {"shelf", {descriptor(shelf->metaKey(), true), descriptor("Title", true)}},
             {"shelf header down", {header(shelf->metaKey(), false)}},
             {"location", {descriptor("Location", true), descriptor("Title", false)}},
             {"release date header", {header("MovieReleaseDate", true)}},
             {"release date down", {descriptor("MovieReleaseDate", false), descriptor("Title", true)}}}) {
        const bool ownField = label.rfind("shelf", 0) == 0;
        platform::ManagedObjectContext unread(context().coordinator());
        platform::FetchRequest request("Movie");
        request.setFetchBatchSize(1);
        std::vector<platform::ObjectPtr> rows;
        for (const platform::ManagedObjectPtr& movie : unread.executeFetchRequest(request))
            if (std::binary_search(addedKeys.begin(), addedKeys.end(), movie->savedKey())) rows.push_back(movie);
        ASSERT_EQ(rows.size(), addedKeys.size()) << label;
        // A shelf's values read make their movies' link slots (the movies stay unread).
        auto moviesRead = [&unread, ownField] {
            const auto read = unread.readSavedObjects();
            return std::count_if(read.begin(), read.end(), [ownField](const platform::ManagedObject* object) {
                return object->entity().name() == "Movie" && !(ownField && object->isFault());
            });
        };
        const auto readBefore = moviesRead();
        const std::vector<platform::ObjectPtr> sorted = sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::Kept);
        EXPECT_EQ(moviesRead(), readBefore) << label;
        EXPECT_EQ(sorted, inMemoryOrder(rows, descriptors)) << label;
    }
}

// A movie's stored values may be unreadable (a text that does not unzip) or only for the full parser (a carriage
// return between the values): such a movie is read for its key, and the unread movies sort as the read ones do.
// Loading its values reads its shelf's member list, which reaches the unread movies on that shelf: given back, they
// let go of it, also where that movie was read already and no movie is woken.
TEST_F(ListSortTest, UnreadMoviesWhoseStoredValuesAreNotForAQuickReadSortAsTheReadMoviesDo) {
    std::vector<platform::ManagedObjectPtr> movies = context().objectsOfEntity("Movie");
    ASSERT_GT(movies.size(), 6u);
    ASSERT_TRUE(movie("Dark River")->addUserDefinedValue(Value("m"), "Remark", 0, "1"));
    auto remark = delegate_.findUserDefinedFieldByFieldName("Remark");
    auto shelf = delegate_.findUserDefinedFieldByFieldName("Shelf");
    ASSERT_TRUE(remark && shelf);
    for (size_t i = 0; i < movies.size(); ++i) {
        auto* movie = dynamic_cast<CBMovie*>(movies[i].get());
        movie->addUserDefinedValue(Value(std::string(1, char('a' + i % 5))), *remark);
        movie->addUserDefinedValueFromString(i % 2 ? "Top" : "Middle", *shelf);
    }
    ASSERT_TRUE(context().save());
    movies[0]->setValueForKey(Value("not a stored form"), "userDefinedValuesXML");
    ASSERT_NO_FATAL_FAILURE(giveAFormOnlyTheFullParserReads(*movies[1]));
    ASSERT_TRUE(context().save());
    for (const auto& [label, descriptors] : std::vector<std::pair<std::string, std::vector<CBSortDescriptor>>>{
             {"remark", {descriptor(remark->metaKey(), true), descriptor("Title", true)}},
             {"remark down", {descriptor(remark->metaKey(), false), descriptor("Title", true)}},
             {"remark header", {header(remark->metaKey(), true)}}}) {
        expectUnreadSortMatchesInMemory(label, descriptors);
        platform::ManagedObjectContext unread(context().coordinator());
        const std::vector<platform::ObjectPtr> rows = unreadMovies(unread);
        const size_t held = moviesHeld(unread);
        (void)sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::GivenBack);
        EXPECT_LE(moviesHeld(unread), held) << label;
        // The same where those movies are read already (rows the list shows) and every other's key comes from the
        // store: none is woken, yet loading theirs reads their shelves' members.
        platform::ManagedObjectContext shown(context().coordinator());
        const std::vector<platform::ObjectPtr> shownRows = unreadMovies(shown);
        for (const platform::ObjectPtr& row : shownRows)
            if (const int64_t key = keysOf({row}).front(); key == movies[0]->savedKey() || key == movies[1]->savedKey())
                (void)platform::valueForKey(Value(row), "Title");
        const size_t shownHeld = moviesHeld(shown);
        const std::vector<platform::ObjectPtr> shownSorted =
            sortedBy(shownRows, descriptors, CBSortDescriptor::ReadItems::GivenBack);
        EXPECT_LE(moviesHeld(shown), shownHeld) << label << ", shown";
        EXPECT_EQ(keysOf(shownSorted), keysOf(inMemoryOrder(shownRows, descriptors))) << label << ", shown";
        // A folder's rows: the movies the loading reaches outside them let go of it too.
        platform::ManagedObjectContext inFolder(context().coordinator());
        std::vector<platform::ObjectPtr> folderRows;
        const std::vector<platform::ObjectPtr> all = unreadMovies(inFolder);
        for (size_t i = 0; i < all.size(); i += 4) folderRows.push_back(all[i]);
        for (const platform::ObjectPtr& row : all)
            if (keysOf({row}).front() == movies[1]->savedKey() &&
                std::find(folderRows.begin(), folderRows.end(), row) == folderRows.end())
                folderRows.push_back(row);
        const size_t folderHeld = moviesHeld(inFolder);
        (void)sortedBy(folderRows, descriptors, CBSortDescriptor::ReadItems::GivenBack);
        EXPECT_LE(moviesHeld(inFolder), folderHeld) << label << ", a folder";
    }
}

// Stored values as other writers left them (a file of an earlier version without a field's type, text a person
// typed in a file, dates as shown, a field given twice, choices whose names no longer match their ids): the unread
// movies sort as the read ones do.
TEST_F(ListSortTest, UnreadMoviesWithStoredValuesOfOtherWritersSortAsTheReadMoviesDo) {
    auto shelf = delegate_.findUserDefinedFieldByFieldName("Shelf");
    auto moods = delegate_.findUserDefinedFieldByFieldName("Moods");
    ASSERT_TRUE(shelf && moods);
    std::map<int32_t, std::shared_ptr<CBUserDefinedField>> own;
    ASSERT_NO_FATAL_FAILURE(addFieldOfEveryOtherKind(own));
    own[1] = shelf;
    own[6] = moods;
    ASSERT_TRUE(context().save());
    auto idOf = [&](const std::string& name) {
        for (const platform::ManagedObjectPtr& value :
             context().executeFetchRequest(platform::FetchRequest("UserDefinedLookupItem")))
            if (platform::valueForKey(Value(value), "DisplayName").stringValue() == name)
                return std::to_string(platform::valueForKeyPath(Value(value), "ItemDelegate.UniqueID").integerValue());
        ADD_FAILURE() << name;
        return std::string();
    };
    // One field's element: its definition as the writer makes it (or without its type, as an earlier one did),
    // then the value part.
    auto element = [&](int32_t type, const std::string& value, bool typed = true) {
        std::string definition;
        own[type]->exportXMLToString(definition);
        if (!typed) {
            const size_t from = definition.find("<type>");
            definition.erase(from, definition.find("</type>") + 7 - from);
        }
        return "<userdefinedvalue>" + definition + value + "</userdefinedvalue>";
    };
    const std::string top = idOf("Top"), middle = idOf("Middle"), calm = idOf("Calm"), dark = idOf("Dark");
    const std::vector<std::string> forms = {
        element(0, "<value> b</value>") + element(2, "<value>-9223372036854775808</value>") +
            element(3, "<value>1,5</value>") + element(5, "<value>2010</value>"),
        element(0, "<value>a</value>") + element(0, "<value>c</value>") + element(2, "<value>12abc</value>") +
            element(3, "<value> 2.50 </value>") + element(5, "<value year=\"2010\" day=\"0\">2010</value>"),
        element(0, "<value>z</value>") + element(0, "") + element(2, "<value>99999999999999999999</value>") +
            element(3, "<value>-1e3</value>") + element(4, "<value>Yes</value>") +
            element(5, "<value>14-2-2010</value>"),
        element(0, "<value>B</value>", false) + element(2, "<value>+7</value>", false) +
            element(3, "<value>.5</value>") + element(4, "<value boolvalue=\"yes\">Yes</value>") +
            element(5, "<value month=\"2\" year=\"2010\">February 2010</value>"),
        element(1, "<value id=\"" + top + "\">Top</value>") +
            element(6,
                    "<values><value id=\"" + dark + "\">Dark</value><value id=\"" + calm + "\">Calm</value></values>") +
            element(4, "<value boolvalue=\"1\">No</value>"),
        element(1, "<value id=\"" + middle + "\">middle</value>") +
            element(6, "<values><value id=\"" + calm + "\">Calm</value><value id=\"999\">Dark</value></values>"),
        element(1, "<value>Top</value>") + element(6, "<values><value>Calm</value></values>") +
            element(0, "<value>\xC3\xA9t\xC3\xA9</value>") + element(5, "<value>2-2010</value>"),
        element(1, "<value id=\"" + middle + "\">Middle</value>") + element(6, "<values></values>") +
            element(3, "<value>1.5</value>") + element(2, "<value> 3</value>") + element(5, "<value></value>"),
        "",
    };
    std::vector<platform::ManagedObjectPtr> movies = context().objectsOfEntity("Movie");
    ASSERT_GT(movies.size(), forms.size());
    for (size_t i = 0; i < movies.size(); ++i) {
        const std::string& form = forms[i % forms.size()];
        std::optional<std::string> zipped =
            CBString::zippedString(form.empty() ? form : "<userdefinedvalues>" + form + "</userdefinedvalues>");
        ASSERT_TRUE(zipped);
        movies[i]->setValueForKey(form.empty() ? Value() : Value(*zipped), "userDefinedValuesXML");
        if (!form.empty()) continue;
        // Values this program writes while the person's locale writes numbers with a comma.
        const testsupport::LocaleScope comma("de_DE");
        auto* movie = dynamic_cast<CBMovie*>(movies[i].get());
        movie->addUserDefinedValue(Value(-1.25 * static_cast<double>(i % 3)), *own[3]);
        movie->addUserDefinedValue(Value(static_cast<int64_t>(i % 2 ? -2 : 1234567)), *own[2]);
        movie->addUserDefinedValueFromString(i % 2 ? "3-2-1999" : "0-0-2010", *own[5]);
    }
    ASSERT_TRUE(context().save());
    for (const auto& [type, name] : std::vector<std::pair<int32_t, std::string>>{{0, "text"},
                                                                                 {1, "pick list"},
                                                                                 {2, "whole number"},
                                                                                 {3, "decimal"},
                                                                                 {4, "checkbox"},
                                                                                 {5, "date"},
                                                                                 {6, "checkbox list"}})
        // The stored form follows no locale; the person's may write numbers with a comma and other digits.
        for (const char* locale : {"en_US", "de_DE", "ar_EG"})
            for (const auto& [order, descriptors] : std::vector<std::pair<std::string, std::vector<CBSortDescriptor>>>{
                     {"", {descriptor(own[type]->metaKey(), true), descriptor("Title", true)}},
                     {" down", {descriptor(own[type]->metaKey(), false), descriptor("Title", false)}},
                     {" header", {header(own[type]->metaKey(), true)}},
                     {" header down", {header(own[type]->metaKey(), false)}}}) {
                const testsupport::LocaleScope scope(locale);
                expectUnreadSortMatchesInMemory(name + order + " in " + locale, descriptors);
            }
}

// Dates set only in part or set oddly (a year of 0, a month of 13, 31 February, a day without its month), sorted
// by a click on their column's header or on the first column's (which sorts the rows themselves): the unread movies
// sort as the read ones do.
TEST_F(ListSortTest, HeaderClicksOnPartlySetDatesOfUnreadMoviesGiveTheInMemoryOrder) {
    const std::vector<std::array<const char*, 3>> dates = {
        {"", "", ""},         {"2010", "", ""},    {"2010", "2", ""}, {"2010", "2", "31"}, {"2010", "13", "1"},
        {"0", "2", "3"},      {"", "", "7"},       {"", "12", ""},    {"1999", "", "5"},   {"2010", "2", "3"},
        {"02010", "02", "3"}, {"2010", "10", "3"}, {"-1", "1", "1"},
    };
    std::vector<platform::ManagedObjectPtr> movies = context().objectsOfEntity("Movie");
    ASSERT_GT(movies.size(), dates.size());
    for (size_t i = 0; i < movies.size(); ++i) {
        auto* movie = dynamic_cast<CBMovie*>(movies[i].get());
        for (const auto& [prefix, shift] : std::vector<std::pair<std::string, size_t>>{
                 {"Purchase", 0}, {"Viewing", 3}, {"Release", 5}, {"MovieRelease", 8}}) {
            const auto& date = dates[(i + shift) % dates.size()];
            movie->setValueForKey(Value(date[0]), prefix + "Year");
            movie->setValueForKey(Value(date[1]), prefix + "Month");
            movie->setValueForKey(Value(date[2]), prefix + "Day");
        }
    }
    ASSERT_TRUE(context().save());
    for (const char* column :
         {"PurchaseDate", "ViewingDate", "EditionReleaseDate", "MovieReleaseDate", "MovieReleaseYear", "RunningTime"})
        for (bool first : {false, true})
            for (bool ascending : {true, false}) {
                const std::string label =
                    std::string(column) + (first ? " as the first column" : "") + (ascending ? "" : " down");
                const CBTableColumnMetadata record = registries().tableColumnMetadataForKey(column);
                const std::vector<CBSortDescriptor> descriptors = {CBListSort::headerClicked(
                    document(), delegate_, column,
                    first ? std::string("self") : record.columnBindingKeyPath.value_or(column) + "_columnKey",
                    !ascending)};
                platform::ManagedObjectContext unread(context().coordinator());
                const std::vector<platform::ObjectPtr> rows = unreadMovies(unread);
                const std::vector<platform::ObjectPtr> sorted =
                    sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::GivenBack);
                EXPECT_EQ(titlesOf(sorted), titlesOf(inMemoryOrder(rows, descriptors))) << label;
            }
}

// A field changed in the list's own context and not yet saved (renamed, deleted, or given a twin of the same name,
// type and lists, which the stored values' definitions then name as well): the unread movies sort as the read ones
// do.
TEST_F(ListSortTest, UnreadMoviesSortAsTheReadOnesWhileTheirFieldHoldsUnsavedChanges) {
    ASSERT_TRUE(movie("Dark River")->addUserDefinedValue(Value("m"), "Remark", 0, "1"));
    auto remark = delegate_.findUserDefinedFieldByFieldName("Remark");
    ASSERT_TRUE(remark);
    std::vector<platform::ManagedObjectPtr> movies = context().objectsOfEntity("Movie");
    for (size_t i = 0; i < movies.size(); ++i)
        dynamic_cast<CBMovie*>(movies[i].get())->addUserDefinedValue(Value(std::string(1, char('e' - i % 5))), *remark);
    ASSERT_TRUE(context().save());
    CBUserDefinedFields* fields = CBModelEnvironment::userDefinedFields();
    ASSERT_TRUE(fields);
    for (const char* change : {"renamed", "deleted", "twin", "twin sorted"}) {
        platform::ManagedObjectContext unread(context().coordinator());
        const std::vector<platform::ObjectPtr> rows = unreadMovies(unread);
        std::shared_ptr<CBUserDefinedField> field = fields->findUserDefinedFieldByMetaKey(remark->metaKey(), &unread);
        ASSERT_TRUE(field) << change;
        std::string metaKey = remark->metaKey();
        std::shared_ptr<CBUserDefinedField> twin;
        if (change == std::string("renamed")) field->setValueForKey(Value("Note"), "FieldName");
        if (change == std::string("deleted")) unread.deleteObject(*field);
        if (std::string(change).starts_with("twin")) {
            std::optional<std::string> twinKey = CBUserDefinedField::generateMetaKey(unread);
            ASSERT_TRUE(twinKey);
            std::vector<std::string> lists = field->getTableViewTypesArray();
            twin = fields->addUserDefinedField(*twinKey, "Remark", 0, CBString::componentsJoinedByString(lists, ";"),
                                               fields->nextFieldIndex(unread), unread);
            ASSERT_TRUE(twin);
            if (change == std::string("twin sorted")) metaKey = *twinKey;
        }
        const std::string key = metaKey + std::string(CBUserDefinedField::kSortMarker);
        for (bool ascending : {true, false}) {
            const std::vector<CBSortDescriptor> descriptors = {
                CBSortDescriptor(SortDescriptor(key, ascending, "compare:")), descriptor("Title", true)};
            const std::vector<platform::ObjectPtr> sorted =
                sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::GivenBack);
            EXPECT_EQ(titlesOf(sorted), titlesOf(inMemoryOrder(rows, descriptors)))
                << change << (ascending ? "" : " down");
        }
        // The list of fields outlives this context.
        if (twin) fields->removeFromList(*twin);
    }
}

// A movie's stored link may name a pick-list value whose row is gone (a file another program edited): the sort of
// unread movies through that link gives the order the movies read give.
TEST_F(ListSortTest, UnreadMoviesWhoseLocationRowIsGoneSortAsTheReadMoviesDo) {
    std::vector<platform::ManagedObjectPtr> movies = context().objectsOfEntity("Movie");
    ASSERT_GT(movies.size(), 6u);
    std::vector<platform::ManagedObjectPtr> locations;
    for (const char* name : {"Attic", "Cellar"})
        locations.push_back(CBItem::objectWithEntityName("Location", "DisplayName", Value(name), &context()));
    for (size_t i = 0; i < movies.size(); ++i)
        if (i % 3 != 2) movies[i]->setValueForKey(Value(locations[i % 2]), "Location");
    ASSERT_TRUE(context().save());
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(context().store()->path().c_str(), &db), SQLITE_OK);
        std::string table;
        sqlite3_stmt* find = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND sql LIKE '%_to_Location%'",
                               -1, &find, nullptr),
            SQLITE_OK);
        if (sqlite3_step(find) == SQLITE_ROW) table = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
        sqlite3_finalize(find);
        ASSERT_FALSE(table.empty());
        // Two movies name a row no table holds.
        const std::string sql = "UPDATE \"" + table + "\" SET \"_to_Location\" = 987654 WHERE \"_pk\" IN (" +
                                std::to_string(movies[0]->savedKey()) + "," + std::to_string(movies[3]->savedKey()) +
                                ")";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    for (const auto& [label, descriptors] : std::vector<std::pair<std::string, std::vector<CBSortDescriptor>>>{
             {"location", {descriptor("Location", true), descriptor("Title", true)}},
             {"location down", {descriptor("Location", false), descriptor("Title", true)}},
             {"location header", {header("Location", true)}}}) {
        expectUnreadSortMatchesInMemory(label, descriptors);
    }
}

// A store whose days are still kept in their older form is read as converted: a movie woken from it holds the whole
// day its stored instant stands for. A sort of unread movies by such a day orders them by those days, as the
// movies read show them (two instants of one day are the same day, the next field deciding), not by the stored
// instants.
TEST_F(ListSortTest, DaysOfAStoreReadAsConvertedSortUnreadMoviesByTheDaysTheyShow) {
    const platform::CalendarDay day{2011, 3, 14};
    // One day in both older forms: its local midnight, and 12:00:00 UTC.
    const platform::Date midnight = platform::startOfLocalDay(day);
    const platform::Date noon = platform::Date(platform::wholeDayDate(day).timeIntervalSince1970() -
                                               std::fmod(platform::wholeDayDate(day).timeIntervalSince1970(), 3600));
    ASSERT_TRUE(platform::dayKeptAtNoonUTC(noon));
    const CBStoredDays::Evidence evidence;
    const CBStoredDays::Decision fromMidnight = CBStoredDays::decide(midnight, evidence);
    const CBStoredDays::Decision fromNoon = CBStoredDays::decide(noon, evidence);
    if (midnight == noon || fromMidnight.kind != CBStoredDays::Decision::Kind::WholeDay ||
        fromNoon.kind != CBStoredDays::Decision::Kind::WholeDay || !(fromMidnight.day == fromNoon.day))
        GTEST_SKIP() << "the two older forms of one day do not meet as one day in this time zone";
    {
        // The later instant on the movie listed first, the earlier one on the next: both the same day.
        std::vector<platform::ManagedObjectPtr> movies = context().objectsOfEntity("Movie");
        ASSERT_GE(movies.size(), 4u);
        const bool midnightFirst = midnight < noon;
        movies[0]->setValueForKey(Value(midnightFirst ? noon : midnight), "LastSubmissionDate");
        movies[1]->setValueForKey(Value(midnightFirst ? midnight : noon), "LastSubmissionDate");
        dynamic_cast<CBMovie*>(movies[0].get())->setTitle("Aaa Listed First");
        dynamic_cast<CBMovie*>(movies[1].get())->setTitle("Zzz Listed Next");
        movies[2]->setValueForKey(Value(platform::wholeDayDate({2011, 3, 13})), "LastSubmissionDate");
        ASSERT_TRUE(context().save());
    }
    CBStoredDays::readAsConverted(context().store(), evidence);
    struct StopReading {
        const platform::SQLiteStore* store;
        ~StopReading() { CBStoredDays::stopReadingAsConverted(store); }
    } stopReading{context().store().get()};

    struct Case {
        const char* label;
        std::function<std::vector<CBSortDescriptor>()> descriptors;
    };
    const std::vector<Case> cases{
        {"day, title",
         [&] {
             return std::vector{descriptor("LastSubmissionDate", true), descriptor("Title", true)};
         }},
        {"day down, title",
         [&] {
             return std::vector{descriptor("LastSubmissionDate", false), descriptor("Title", true)};
         }},
        {"day header", [&] { return std::vector{header("LastSubmissionDate", true)}; }},
        {"day header down", [&] { return std::vector{header("LastSubmissionDate", false)}; }},
    };
    const auto coordinator = context().coordinator();
    for (const Case& c : cases)
        for (auto readItems : {CBSortDescriptor::ReadItems::GivenBack, CBSortDescriptor::ReadItems::Kept}) {
            const std::vector<CBSortDescriptor> descriptors = c.descriptors();
            platform::ManagedObjectContext unread(coordinator);
            const std::vector<platform::ObjectPtr> rows = unreadMovies(unread);
            const std::vector<platform::ObjectPtr> sorted = sortedBy(rows, descriptors, readItems);
            // The movies read, as the list shows them.
            EXPECT_EQ(keysOf(sorted), keysOf(inMemoryOrder(rows, descriptors)))
                << c.label << (readItems == CBSortDescriptor::ReadItems::Kept ? ", kept" : ", given back");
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

// Before any sort is chosen (a first start) the current sort preset is the list's sort, as once it is chosen; a
// header click leaves it. Rows the preset's fields leave equal follow their titles, unless the preset sorts on the
// title itself.
TEST_F(ListSortTest, TheCurrentPresetSortsBeforeAnySortIsChosenAndTitlesOrderWhatItsFieldsLeaveEqual) {
    auto described = [](const std::optional<std::vector<SortDescriptor>>& descriptors) {
        std::vector<std::string> out;
        if (!descriptors) return std::vector<std::string>{"none"};
        for (const SortDescriptor& d : *descriptors) out.push_back(d.key() + (d.ascending() ? " up" : " down"));
        return out;
    };
    using Keys = std::vector<std::string>;
    struct Case {
        const char* name;
        Value stored;
        std::vector<std::pair<std::string, bool>> fields;
        Keys list;
        Keys folders;
    } cases[] = {
        {"none chosen, the default fields",
         Value(),
         {{"Title", true}, {"MovieReleaseYear", true}},
         {"titleForSorting up", "MovieReleaseYear up"},
         {"theCollectible.titleForSorting up", "theCollectible.MovieReleaseYear up"}},
        {"none chosen (empty), the year alone",
         Value(""),
         {{"MovieReleaseYear", false}},
         {"MovieReleaseYear down", "titleForSorting up"},
         {"theCollectible.MovieReleaseYear down", "theCollectible.titleForSorting up"}},
        {"chosen, the year alone",
         Value("custom"),
         {{"MovieReleaseYear", false}},
         {"MovieReleaseYear down", "titleForSorting up"},
         {"theCollectible.MovieReleaseYear down", "theCollectible.titleForSorting up"}},
        {"chosen, titles down after the year",
         Value("custom"),
         {{"MovieReleaseYear", true}, {"Title", false}},
         {"MovieReleaseYear up", "titleForSorting down"},
         {"theCollectible.MovieReleaseYear up", "theCollectible.titleForSorting down"}},
        {"a header sort", Value("Title_columnKey"), {{"MovieReleaseYear", false}}, {"none"}, {"none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chooseSortPreset(c.fields);
        document().setApplicationPreference(c.stored, "kPreferencesListTableSort");
        EXPECT_EQ(CBListSort::inPresetMode(document()), c.list != Keys{"none"});
        EXPECT_EQ(described(CBListSort::currentSortDescriptors(0, document(), delegate_, {})), c.list);
        EXPECT_EQ(described(CBListSort::currentSortDescriptorsFolders(document(), delegate_)), c.folders);
    }
}

// Sort states an earlier version left in a collection's preferences: no sort chosen with or without a preset current,
// the preset chosen with none current, a current preset since deleted. A preset that is gone is replaced once by
// the default one, which becomes current; without one the list keeps its own sort (by title).
TEST_F(ListSortTest, SortStatesOfAnEarlierVersionSortByTheCurrentPresetOrKeepTheTitleSort) {
    const std::string currentKey = CBApplicationDelegate::preferencesCurrentSortFieldSet();
    const std::string setsKey = CBApplicationDelegate::preferencesSortFieldSet();
    using Keys = std::vector<std::string>;
    struct Case {
        const char* label;
        Value key;
        Value uuid;
        Keys list;  // empty: none
        bool defaultMade;
    } cases[] = {
        {"none chosen, none current", Value(), Value(), {}, false},
        {"none chosen, a header click's mark", Value(), Value(""), {}, false},
        {"the preset chosen, none current", Value("custom"), Value(), {}, false},
        {"none chosen, the current one deleted",
         Value(),
         Value("0F0F0F0F-DEAD-4000-8000-000000000000"),
         {"titleForSorting", "MovieReleaseYear"},
         true},
        {"the preset chosen, the current one deleted",
         Value("custom"),
         Value("0F0F0F0F-DEAD-4000-8000-000000000001"),
         {"titleForSorting", "MovieReleaseYear"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        document().setApplicationPreference(Value(Value::Dictionary{}), setsKey);
        document().setApplicationPreference(c.key, "kPreferencesListTableSort");
        document().setApplicationPreference(c.uuid, currentKey);
        for (int call = 0; call < 2; ++call) {
            Keys keys;
            if (auto descriptors = CBListSort::currentSortDescriptors(0, document(), delegate_, {}))
                for (const SortDescriptor& d : *descriptors) keys.push_back(d.key());
            EXPECT_EQ(keys, c.list) << "call " << call;
        }
        const Value sets = document().applicationPreferenceForKey(setsKey);
        EXPECT_EQ(sets.isDictionary() ? sets.dictionary().size() : 0u, c.defaultMade ? 1u : 0u);
        if (c.defaultMade) {
            EXPECT_TRUE(sets.dictionary().contains(document().applicationPreferenceForKey(currentKey).stringValue()));
        } else {
            EXPECT_EQ(document().applicationPreferenceForKey(currentKey), c.uuid);
        }
        EXPECT_EQ(CBListSort::inPresetMode(document()), c.defaultMade);
    }
}

// A preset whose fields leave many movies equal, as the list sorts by it (the title after them): for every kind of
// first field, the unread movies, some read, one read with a title changed and not saved, come in the order the read
// movies give, among titles that tie, differ only in their article or Unicode form, or hold a sort title; and the
// order does not hang on the order the rows came in but where whole titles tie.
TEST_F(ListSortTest, APresetsFieldsThenTheTitleGiveTheInMemoryOrderHoweverTheRowsCame) {
    auto shelf = delegate_.findUserDefinedFieldByFieldName("Shelf");
    ASSERT_TRUE(shelf);
    std::map<int32_t, std::shared_ptr<CBUserDefinedField>> own;
    ASSERT_NO_FATAL_FAILURE(addFieldOfEveryOtherKind(own));
    {
        std::vector<platform::ManagedObjectPtr> movies = context().objectsOfEntity("Movie");
        ASSERT_GT(movies.size(), 12u);
        std::vector<platform::ManagedObjectPtr> locations;
        for (const char* name : {"The Attic", "Attic"})
            locations.push_back(CBItem::objectWithEntityName("Location", "DisplayName", Value(name), &context()));
        const char* titles[] = {"The Reel", "Reel, The", "Reel", "Caf\u00e9", "Cafe\u0301", "a 10",
                                "a 9",      "Twin",      "Twin", "twin",      "The Twin",   "Zed"};
        for (size_t i = 0; i < movies.size(); ++i) {
            auto* movie = dynamic_cast<CBMovie*>(movies[i].get());
            movie->setTitle(titles[i % std::size(titles)]);
            movie->setTitleSort(i % 5 == 4 ? "Aardvark" : "");
            // Two values of each field, or none: most rows tie on the first field.
            movie->setMovieReleaseYear(i % 7 == 0 ? "" : (i % 2 == 0 ? "1999" : "2001"));
            movie->setValueForKey(i % 6 == 0 ? Value() : Value(static_cast<int64_t>(90 + i % 2 * 10)), "RunningTime");
            movie->setPurchaseYear(i % 5 == 0 ? "" : "2004");
            movie->setValueForKey(i % 4 == 0 ? Value() : Value(locations[i % 2]), "Location");
            movie->addUserDefinedValue(Value(i % 3 == 0 ? "" : "same"), *own[0]);
        }
        ASSERT_TRUE(context().save());
    }
    auto presetOf = [&](const std::vector<std::pair<std::string, bool>>& fields) {
        chooseSortPreset(fields);
        document().setApplicationPreference(Value("custom"), "kPreferencesListTableSort");
        std::vector<CBSortDescriptor> descriptors;
        for (const SortDescriptor& d :
             CBListSort::currentSortDescriptors(0, document(), delegate_, {}).value_or(std::vector<SortDescriptor>{}))
            descriptors.emplace_back(d);
        return descriptors;
    };
    const std::vector<std::pair<const char*, std::vector<std::pair<std::string, bool>>>> presets{
        {"year", {{"MovieReleaseYear", true}}},
        {"year down", {{"MovieReleaseYear", false}}},
        {"running time", {{"RunningTime", true}}},
        {"purchase date down", {{"PurchaseDate", false}}},
        {"location", {{"Location", true}}},
        {"shelf", {{shelf->metaKey(), true}}},
        {"remark down", {{own[0]->metaKey(), false}}},
        {"sort title", {{"TitleSort", true}}},
        {"sort title down", {{"TitleSort", false}}},
    };
    const auto coordinator = context().coordinator();
    // Also where lists sort on the title itself ("Ignore the Title Sort field"), a sort title and the title then
    // ordering differently.
    for (bool titleItself : {false, true})
        for (const auto& [name, fields] : presets) {
            setDefault("kPreferencesDoNotSortOnSortTitle", Value(titleItself));
            const std::vector<CBSortDescriptor> descriptors = presetOf(fields);
            ASSERT_EQ(descriptors.size(), 2u) << name;
            for (const char* variant : {"unread", "some read", "one changed, not saved"}) {
                const std::string label =
                    std::string(name) + ", " + variant + (titleItself ? ", on the title itself" : "");
                platform::ManagedObjectContext unread(coordinator);
                std::vector<platform::ObjectPtr> rows = unreadMovies(unread);
                if (variant != std::string("unread"))
                    for (size_t i = 0; i < rows.size(); i += 3) (void)platform::valueForKey(Value(rows[i]), "Title");
                if (variant == std::string("one changed, not saved"))
                    dynamic_cast<CBMovie*>(rows[3].get())->setTitle("The Aaa");
                for (bool reversed : {false, true}) {
                    if (reversed) std::reverse(rows.begin(), rows.end());
                    const std::vector<platform::ObjectPtr> expected = inMemoryOrder(rows, descriptors);
                    EXPECT_EQ(keysOf(sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::GivenBack)),
                              keysOf(expected))
                        << label << (reversed ? ", reversed" : "");
                    EXPECT_EQ(keysOf(sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::Kept)), keysOf(expected))
                        << label << (reversed ? ", reversed" : "");
                }
                // Rows in either order: they differ only at places where the fields and the sort titles tie (the same
                // title in another case, form or with its article).
                const std::vector<platform::ObjectPtr> forwards = inMemoryOrder(rows, descriptors);
                const std::vector<platform::ObjectPtr> backwards =
                    inMemoryOrder(std::vector<platform::ObjectPtr>(rows.rbegin(), rows.rend()), descriptors);
                for (size_t i = 0; i < forwards.size(); ++i)
                    for (const CBSortDescriptor& d : descriptors)
                        EXPECT_EQ(d.compareObjects(Value(forwards[i]), Value(backwards[i])), 0)
                            << label << ": " << titlesOf({forwards[i]}).front() << " / "
                            << titlesOf({backwards[i]}).front();
            }
        }
}

// The main list as the selection's search reads it: the shown folder's child folders as folder rows (each made
// once per list, knowing the row it is shown below), or its items; the rows below a folder row made when first read.
class ListRows {
public:
    ListRows(CBFolderTree& tree, CBFolder& shown) : tree_(tree) { top_ = rowsOf(shown, nullptr); }

    CBTreeSearch::Rows rows() {
        CBTreeSearch::Rows rows;
        rows.rowsBelow = [this](const CBTreeSearch::IndexPath& path) {
            ++reads;
            std::vector<const platform::Object*> out;
            for (const platform::ObjectPtr& row : *level(path)) out.push_back(row.get());
            return out;
        };
        return rows;
    }
    platform::ObjectPtr at(const CBTreeSearch::IndexPath& path) {
        const std::vector<platform::ObjectPtr>* rows = level({path.begin(), path.end() - 1});
        return path.back() < rows->size() ? (*rows)[path.back()] : nullptr;
    }
    // The row titled so below the path.
    CBTreeSearch::IndexPath pathOf(const std::vector<std::string>& titles) {
        CBTreeSearch::IndexPath path;
        for (const std::string& title : titles) {
            const std::vector<platform::ObjectPtr>* rows = level(path);
            size_t row = 0;
            while (row < rows->size() && platform::valueForKey(Value((*rows)[row]), "Title").stringValue() != title)
                ++row;
            path.push_back(row);
        }
        return path;
    }
    int reads = 0;

private:
    std::vector<platform::ObjectPtr> rowsOf(CBFolder& folder, const std::shared_ptr<const CBFolderRow>& parent) {
        tree_.buildSubFoldersIfNeeded(folder);
        CBFolderTree::Children children = tree_.children(folder);
        std::vector<platform::ObjectPtr> rows;
        for (const CBFolder::Ptr& child : children.folders)
            rows.push_back(std::make_shared<CBFolderRow>(child, parent));
        if (children.folders.empty()) rows.assign(children.items.begin(), children.items.end());
        return rows;
    }
    const std::vector<platform::ObjectPtr>* level(const CBTreeSearch::IndexPath& path) {
        const std::vector<platform::ObjectPtr>* rows = &top_;
        for (size_t i = 0; i < path.size(); ++i) {
            const CBTreeSearch::IndexPath upTo(path.begin(), path.begin() + static_cast<long>(i) + 1);
            auto made = below_.find(upTo);
            if (made == below_.end()) {
                auto folderRow = std::dynamic_pointer_cast<const CBFolderRow>((*rows)[path[i]]);
                made = below_
                           .emplace(upTo, folderRow ? rowsOf(*folderRow->folder(), folderRow)
                                                    : std::vector<platform::ObjectPtr>{})
                           .first;
            }
            rows = &made->second;
        }
        return rows;
    }
    CBFolderTree& tree_;
    std::vector<platform::ObjectPtr> top_;
    std::map<CBTreeSearch::IndexPath, std::vector<platform::ObjectPtr>> below_;
};

// A selection finds its rows by identity; by title it finds again, in a rebuilt list, a folder row of the old one
// with the same titles down to it (the same director below another genre is another folder), and never takes a
// movie for another of the same title.
TEST_F(ListSortTest, RowsAreFoundByIdentityAndFolderRowsOfARebuiltListByTheirTitles) {
    using CBTreeSearch::Match;
    const std::vector<std::string> genreDirector{"Genre", "Director"};
    auto oldTree = tree(genreDirector, true, true);
    ListRows oldList(*oldTree, oldTree->root());
    const CBTreeSearch::IndexPath mysteryDiEck = oldList.pathOf({"Mystery", "Di Eck"});
    const platform::ObjectPtr oldFolder = oldList.at(mysteryDiEck);
    ASSERT_TRUE(oldFolder);
    const platform::ObjectPtr oldTopFolder = oldList.at(oldList.pathOf({"Mystery"}));
    // Di Eck directed dramas too, and Drama comes first.
    ASSERT_LT(oldList.pathOf({"Drama", "Di Eck"}), mysteryDiEck);
    ASSERT_TRUE(oldList.at(oldList.pathOf({"Drama", "Di Eck"})));

    auto newTree = tree(genreDirector, true, true);
    ListRows newList(*newTree, newTree->root());
    const platform::Object* darkRiver = movie("Dark River");
    const auto sameFolderRow = std::make_shared<CBFolderRow>(
        std::dynamic_pointer_cast<CBFolderRow>(newList.at(newList.pathOf({"Comedy"})))->folder());
    struct Case {
        const char* name;
        const platform::Object* object;
        Match match;
        std::optional<CBTreeSearch::IndexPath> expected;
    } cases[] = {
        {"a movie below two folder rows", darkRiver, Match::Identity,
         newList.pathOf({"Mystery", "Ann Vale", "Dark River"})},
        {"a movie by title", darkRiver, Match::FolderTitle, newList.pathOf({"Mystery", "Ann Vale", "Dark River"})},
        {"another row of a folder shown", sameFolderRow.get(), Match::Identity, newList.pathOf({"Comedy"})},
        {"an old folder row by identity", oldFolder.get(), Match::Identity, std::nullopt},
        {"an old folder row by title", oldFolder.get(), Match::FolderTitle, mysteryDiEck},
        {"an old top-level folder row by title", oldTopFolder.get(), Match::FolderTitle, newList.pathOf({"Mystery"})},
        {"nothing", nullptr, Match::FolderTitle, std::nullopt},
    };
    for (const Case& c : cases) {
        auto found = CBTreeSearch::indexPathsOfObjects({c.object}, newList.rows(), c.match);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0], c.expected) << c.name;
    }

    // Two movies of one title: the one not in the list is not found, not even by title.
    CBMovie* twin = movie("Echoes");
    CBMovie* other = movie("Night Shift");
    other->setTitle("Echoes");
    CBTreeSearch::Rows one;
    one.rowsBelow = [&](const CBTreeSearch::IndexPath& path) {
        return path.empty() ? std::vector<const platform::Object*>{twin} : std::vector<const platform::Object*>{};
    };
    EXPECT_EQ(CBTreeSearch::indexPathsOfObjects({other, twin}, one, Match::FolderTitle),
              (std::vector<std::optional<CBTreeSearch::IndexPath>>{std::nullopt, CBTreeSearch::IndexPath{0}}));
}

// Objects the list's index of top-level rows answers are not looked for further: an import selects each new item
// as it comes, in a list of 100,000 rows.
TEST_F(ListSortTest, ObjectsAtTheTopLevelAreTakenFromTheListsIndexWithoutReadingItsRows) {
    auto folders = tree(std::vector<std::string>{"Genre"}, true, true);
    ListRows list(*folders, folders->root());
    CBTreeSearch::Rows rows = list.rows();
    const platform::Object* first = list.at({0}).get();
    rows.topLevelRowOf = [&](const platform::Object* object) -> std::optional<size_t> {
        return object == first ? std::optional<size_t>(0) : std::nullopt;
    };
    EXPECT_EQ(CBTreeSearch::indexPathsOfObjects({first}, rows, CBTreeSearch::Match::FolderTitle).front(),
              CBTreeSearch::IndexPath{0});
    EXPECT_EQ(list.reads, 0);
    // A movie below the folders is looked for in them.
    EXPECT_TRUE(CBTreeSearch::indexPathsOfObjects({movie("Echoes")}, rows, CBTreeSearch::Match::Identity).front());
    EXPECT_GT(list.reads, 0);
}

// The rows a list sorts live in the context a person changes: read movies whose values are not taken apart yet, and
// unread ones whose lists a woken movie's loading reached, beside pick-list values and stored forms changed and not
// saved. Sorted with the movies given back, they come in the order the read movies give, and saving then writes
// every movie's value and its links to the pick-list values it names.
TEST_F(ListSortTest, GivenBackSortsAmongUnsavedChangesKeepTheOrderAndEveryValue) {
    std::vector<platform::ManagedObjectPtr> movies = context().objectsOfEntity("Movie");
    ASSERT_GT(movies.size(), 9u);
    auto shelf = delegate_.findUserDefinedFieldByFieldName("Shelf");
    ASSERT_TRUE(shelf);
    const char* shelves[] = {"Top", "Middle", "Bottom"};
    for (size_t i = 0; i < movies.size(); ++i)
        dynamic_cast<CBMovie*>(movies[i].get())->addUserDefinedValueFromString(shelves[i % 3], *shelf);
    ASSERT_TRUE(context().save());
    // A form only the full parser reads: that movie is woken for its key, and loading it reads its shelf's members.
    ASSERT_NO_FATAL_FAILURE(giveAFormOnlyTheFullParserReads(*movies[1]));
    ASSERT_TRUE(context().save());

    // What a movie names on the shelf, and the pick-list values it is linked to, by its key.
    struct Held {
        std::string shelf;
        std::vector<std::string> links;
        bool operator==(const Held&) const = default;
    };
    auto heldOf = [&](const platform::ObjectPtr& row) {
        Held held;
        held.shelf =
            platform::valueForKey(Value(row), shelf->metaKey() + std::string(CBUserDefinedField::kItemMarker)).isNull()
                ? std::string()
                : platform::valueForKeyPath(
                      Value(row), std::string(CBUserDefinedField::kItemMarker) + shelf->metaKey() + ".DisplayName")
                      .stringValue();
        const Value links = platform::valueForKey(Value(row), "UserDefinedLookupItem");
        for (const Value& link : links.isArray() ? links.array() : Value::Array{})
            held.links.push_back(platform::valueForKey(link, "DisplayName").stringValue());
        std::sort(held.links.begin(), held.links.end());
        return held;
    };
    auto valueNamed = [](platform::ManagedObjectContext& in, const std::string& name) -> platform::ManagedObjectPtr {
        for (const platform::ManagedObjectPtr& value :
             in.executeFetchRequest(platform::FetchRequest("UserDefinedLookupItem")))
            if (platform::valueForKey(Value(value), "DisplayName").stringValue() == name) return value;
        return nullptr;
    };
    const std::vector<std::string> variants = {"a new value given to a read movie",
                                               "a new value given, undone and redone",
                                               "a value renamed",
                                               "a value removed",
                                               "a read movie's form set from another's",
                                               "a change undone"};
    // Each variant starts from the store the one before saved, sorting by a header click or by a preset in turn.
    for (size_t v = 0; v < variants.size(); ++v) {
        {
            const std::string& variant = variants[v];
            const bool headerClick = v % 2 == 1;
            const std::string label = variant + (headerClick ? ", header" : ", preset");
            platform::UndoManager undo;
            platform::ManagedObjectContext unread(context().coordinator());
            unread.setUndoManager(&undo);
            const std::vector<platform::ObjectPtr> rows = unreadMovies(unread);
            for (size_t i = 0; i < rows.size(); i += 3) (void)platform::valueForKey(Value(rows[i]), "Title");
            if (variant == "a new value given to a read movie") {
                undo.beginUndoGrouping();
                dynamic_cast<CBMovie*>(rows[3].get())->addUserDefinedValueFromString("Aardvark", *shelf);
                undo.endUndoGrouping();
            } else if (variant == "a new value given, undone and redone") {
                // Redone, the movie's form names a value not saved yet, and its values are read anew from it.
                undo.beginUndoGrouping();
                dynamic_cast<CBMovie*>(rows[12].get())->addUserDefinedValueFromString("Aardwolf", *shelf);
                undo.endUndoGrouping();
                ASSERT_TRUE(undo.undo()) << label;
                ASSERT_TRUE(undo.redo()) << label;
            } else if (variant == "a value renamed") {
                platform::ManagedObjectPtr top = valueNamed(unread, "Top");
                ASSERT_TRUE(top) << label;
                top->setValueForKey(Value("Zenith"), "DisplayName");
            } else if (variant == "a value removed") {
                platform::ManagedObjectPtr middle = valueNamed(unread, "Middle");
                ASSERT_TRUE(middle) << label;
                unread.deleteObject(*middle);
            } else if (variant == "a read movie's form set from another's") {
                rows[6]->setValueForKey(platform::valueForKey(Value(rows[3]), "userDefinedValuesXML"),
                                        "userDefinedValuesXML");
            } else {
                undo.beginUndoGrouping();
                rows[9]->setValueForKey(Value("Bottom"), shelf->bindingKey());
                undo.endUndoGrouping();
                ASSERT_TRUE(undo.undo()) << label;
            }
            const std::vector<CBSortDescriptor> descriptors =
                headerClick
                    ? std::vector<CBSortDescriptor>{header(shelf->metaKey(), true)}
                    : std::vector<CBSortDescriptor>{descriptor(shelf->metaKey(), false), descriptor("Title", true)};
            const std::vector<platform::ObjectPtr> given =
                sortedBy(rows, descriptors, CBSortDescriptor::ReadItems::GivenBack);
            // And a folder's rows, a few of the movies the shelves hold.
            std::vector<platform::ObjectPtr> folder;
            for (size_t i = 0; i < rows.size(); i += 2) folder.push_back(rows[i]);
            const std::vector<platform::ObjectPtr> folderGiven =
                sortedBy(folder, descriptors, CBSortDescriptor::ReadItems::GivenBack);
            EXPECT_EQ(keysOf(given), keysOf(inMemoryOrder(rows, descriptors))) << label;
            EXPECT_EQ(keysOf(folderGiven), keysOf(inMemoryOrder(folder, descriptors))) << label << ", a folder";
            // The new value undone after the sort: its movie is back on its shelf.
            if (variant == "a new value given to a read movie") {
                ASSERT_TRUE(undo.undo()) << label;
                EXPECT_NE(heldOf(rows[3]).shelf, "Aardvark") << label;
            }
            std::map<int64_t, Held> before;
            for (const platform::ObjectPtr& row : rows) before[keysOf({row}).front()] = heldOf(row);
            ASSERT_TRUE(unread.save()) << label;
            platform::ManagedObjectContext reread(context().coordinator());
            for (const platform::ObjectPtr& row : unreadMovies(reread))
                EXPECT_EQ(heldOf(row), before[keysOf({row}).front()])
                    << label << ": " << platform::valueForKey(Value(row), "Title").stringValue();
        }
    }
}

}  // namespace
}  // namespace trovex
