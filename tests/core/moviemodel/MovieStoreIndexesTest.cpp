#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "MovieTestFixture.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/Predicate.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"

// The store keeps only the indexes its reads use. The look-ups a person relies on must still search an index and
// read no whole table, and a store made when more indexes were kept loses the others when it is opened, in one
// step that leaves the store whole when it stops midway.

namespace trovex::storeindexestest {
namespace {

using platform::FetchRequest;
using platform::ManagedObject;
using platform::ManagedObjectContext;
using platform::Predicate;
using platform::SQLiteStore;
using platform::Value;

std::string fixture(const std::string& name) {
    return testsupport::readFile(std::string(TROVEX_SOURCE_DIR) + "/tests/core/moviemodel/fixtures/" + name);
}

std::set<std::string> indexesOf(const std::string& store) {
    std::set<std::string> names;
    for (const std::string& name :
         testsupport::sqliteRows(store, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"))
        names.insert(name);
    return names;
}

// Runs sql on the store file through a connection of its own; the store must not be open.
void execute(const std::string& store, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// Gives the store every index the version before this one made: an index of the kind on each table, one on each
// key column, and the collection's key with the kind.
void addEarlierIndexes(const std::string& store) {
    std::string sql = "BEGIN;";
    for (const std::string table : {"Item", "ItemDelegate", "UserDefinedField"}) {
        sql += "CREATE INDEX IF NOT EXISTS \"" + table + "_entity\" ON \"" + table + "\" (\"_entity\");";
        for (const std::string& column : testsupport::sqliteRows(
                 store, "SELECT name FROM pragma_table_info('" + table + "') WHERE name LIKE '\\_to\\_%' ESCAPE '\\'"))
            sql += "CREATE INDEX IF NOT EXISTS \"" + table + column + "\" ON \"" + table + "\" (\"" + column +
                   "\") WHERE \"" + column + "\" IS NOT NULL;";
    }
    sql +=
        "CREATE INDEX IF NOT EXISTS \"Item_kind_to_collection\" ON \"Item\" (\"_entity\", \"_to_collection\") "
        "WHERE \"_to_collection\" IS NOT NULL;COMMIT;";
    execute(store, sql);
}

ino_t inodeOf(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 ? s.st_ino : 0;
}

// Runs the part of a look-up whose reads are planned; what it starts from is found before, unplanned.
using Planned = std::function<void(const std::function<void()>&)>;

// A look-up as the program asks it, and the indexes it must search.
struct LookUp {
    std::string name;
    std::vector<std::string> indexes;
    std::function<void(ManagedObjectContext&, const Planned&)> run;
    // The plan lines that are there by design: reads that take every row of a kind (no narrower index is kept for
    // them), or the sort of what narrow reads found.
    std::vector<std::string> byDesign = {};
};

class MovieStoreIndexesTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieStoreIndexesTest() : MovieTestFixture({.folderName = "trovex-store-indexes", .queryTypeProvider = true}) {}

    void TearDown() override {
        SQLiteStore::setIndexStepHookForTesting(nullptr);
        MovieTestFixture::TearDown();
    }

    // One imported movie with its people, pick-list values, discs and links, in a collection, tagged, lent once to
    // a loaner, linked on-line and synced; saved, and the store closed.
    void fillAndClose() {
        CBMovie* movie = newMovie();
        load(*movie, fixture("import.xml"), CBQueryType::ImportFile, true);
        movie->setValueForKey(Value("4711"), "KWOID");
        movie->setValueForKey(Value("hash-4711"), "ConnectHash");
        platform::ManagedObjectPtr collection = CBItem::newObjectWithEntityName("Collection", context.get());
        collection->setValueForKey(Value("Shelf"), "title");
        platform::ManagedObjectPtr loan = CBItem::newObjectWithEntityName("Loan", context.get());
        platform::ManagedObjectPtr loaner = CBItem::newObjectWithEntityName("Loaner", context.get());
        platform::ManagedObjectPtr tag = CBItem::newObjectWithEntityName("Tag", context.get());
        platform::ManagedObjectPtr field = CBItem::newObjectWithEntityName("UserDefinedLookupItem", context.get());
        keep.insert(keep.end(), {collection, loan, loaner, tag, field});
        movie->setRelatedObject(collection.get(), "collection");
        loan->setRelatedObject(movie, "CollectibleHistory");
        loan->setRelatedObject(loaner.get(), "Loaner");
        movie->addRelatedObject(tag.get(), "Tags");
        movie->addRelatedObject(field.get(), "UserDefinedLookupItem");
        save();
        keep.clear();
        context.reset();
    }

    platform::ManagedObjectPtr first(ManagedObjectContext& in, const char* entity, const char* format = nullptr,
                                     std::vector<Value> arguments = {}) {
        std::optional<Predicate> predicate;
        if (format) predicate = Predicate::parse(format, std::move(arguments));
        std::vector<platform::ManagedObjectPtr> found = in.executeFetchRequest(FetchRequest(entity, predicate));
        EXPECT_FALSE(found.empty()) << entity << (format ? std::string(" where ") + format : std::string());
        if (found.empty()) return nullptr;
        keep.push_back(found.front());
        return found.front();
    }

    std::vector<LookUp> lookUps();

    // The plans of the look-up's reads.
    std::vector<SQLiteStore::StatementPlan> plansOf(const LookUp& lookUp, ManagedObjectContext& in) {
        std::vector<SQLiteStore::StatementPlan> plans;
        lookUp.run(in, [&](const std::function<void()>& work) {
            for (SQLiteStore::StatementPlan& plan : in.store()->plansOf(work)) plans.push_back(std::move(plan));
        });
        keep.clear();
        return plans;
    }
};

// What keeps a look-up from being the narrow read it must be.
struct Faults {
    // Reads its plans show to be broad: of a whole table (or a whole index of one), or of every row of one kind
    // through a table's index of the kind alone; and where the look-up goes by a value (a value index is expected),
    // a read through any index whose only equality is the kind, or a sort in a temporary tree. SQLite's own schema
    // table is small.
    std::vector<std::string> broadReads;
    // Indexes the look-up needs that no read searched.
    std::vector<std::string> unsearched;
};

Faults faultsOf(const std::vector<SQLiteStore::StatementPlan>& plans, const LookUp& lookUp) {
    static const std::regex wholeKind(R"(^SEARCH \S+ USING (COVERING )?INDEX \w+_entity \(_entity=\?\))");
    static const std::regex kindOnly(R"(^SEARCH \S+ USING (COVERING )?INDEX \w+ \(_entity=\?( AND \w+[<>]=?\?)*\)$)");
    const bool byValue = std::ranges::any_of(
        lookUp.indexes, [](const std::string& index) { return index.find("_value_") != std::string::npos; });
    Faults faults;
    std::set<std::string> searched;
    for (const SQLiteStore::StatementPlan& statement : plans) {
        for (const std::string& line : statement.plan) {
            const bool byDesign = std::ranges::find(lookUp.byDesign, line) != lookUp.byDesign.end();
            const bool whole = (line.starts_with("SCAN ") && !line.starts_with("SCAN sqlite_master") &&
                                !line.starts_with("SCAN CONSTANT ROW")) ||
                               std::regex_search(line, wholeKind);
            const bool broadForAValue =
                byValue && (std::regex_search(line, kindOnly) || line.starts_with("USE TEMP B-TREE"));
            if (!byDesign && (whole || broadForAValue)) faults.broadReads.push_back(line + "\n  in " + statement.sql);
            for (const std::string& index : lookUp.indexes) {
                if (line.starts_with("SEARCH ") && line.find(" INDEX " + index + " ") != std::string::npos)
                    searched.insert(index);
            }
        }
    }
    for (const std::string& index : lookUp.indexes) {
        if (!searched.contains(index)) faults.unsearched.push_back(index);
    }
    return faults;
}

std::vector<LookUp> MovieStoreIndexesTest::lookUps() {
    // A list of the side that does not own its link table is read through the table's index of destinations.
    std::vector<std::string> destinationIndexes;
    {
        std::shared_ptr<ManagedObjectContext> any = open();
        for (const std::string& name : any->store()->keptIndexNames())
            if (name.starts_with("_link_") && name.ends_with("_destination")) destinationIndexes.push_back(name);
    }
    return {
        {"a scanned barcode",
         {"Item_value_UPC"},
         [](ManagedObjectContext& c, const Planned& planned) {
             planned([&] {
                 EXPECT_EQ(
                     c.executeFetchRequest(
                          FetchRequest("Movie", Predicate::parse("%K == %@", {Value("UPC"), Value("0123456789012")})))
                         .size(),
                     1u);
             });
         }},
        {"the same movie by title or barcode",
         {"Item_value_UPC", "Item_value_Title"},
         [](ManagedObjectContext& c, const Planned& planned) {
             planned([&] {
                 c.countForFetchRequest(
                     FetchRequest("Movie", Predicate::parse("Title == %@ OR (UPC != '' AND UPC == %@)",
                                                            {Value("The Long Harbour"), Value("0123456789012")})));
             });
         },
         // What the title's and the barcode's indexes found is put in the order of its keys.
         {"USE TEMP B-TREE FOR ORDER BY"}},
        {"Already in Collection by title",
         {"Item_value_Title"},
         [](ManagedObjectContext& c, const Planned& planned) {
             planned([&] {
                 EXPECT_EQ(c.countForFetchRequest(
                               FetchRequest("Movie", Predicate::parse("Title == %@", {Value("The Long Harbour")}))),
                           1u);
             });
         }},
        {"the on-line id",
         {"Item_value_KWOID"},
         [](ManagedObjectContext& c, const Planned& planned) {
             planned([&] {
                 c.countForFetchRequest(FetchRequest("Movie", Predicate::parse("KWOID == %@", {Value("4711")})));
             });
         }},
        {"the sync hash",
         {"Item_value_ConnectHash"},
         [](ManagedObjectContext& c, const Planned& planned) {
             planned([&] {
                 c.executeFetchRequest(
                     FetchRequest("Collectible", Predicate::parse("ConnectHash == %@", {Value("hash-4711")}), {}, 1));
             });
         }},
        {"the quick search's text",
         {"Item_to_SearchString"},
         [](ManagedObjectContext& c, const Planned& planned) {
             planned([&] {
                 c.executeFetchRequest(FetchRequest(
                     "Movie", Predicate::parse("SearchString.SearchString CONTAINS[cd] %@", {Value("harbour")})));
             });
         }},
        {"a new item's identifier: the highest in use, and the next",
         {"ItemDelegate_value_UniqueID_by_to_Movie", "Item_kind_to_ItemDelegate"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             const platform::ManagedObjectPtr stored = first(c, "Movie");
             const int64_t highest = stored ? dynamic_cast<CBItem&>(*stored).uniqueIDValue() : 0;
             EXPECT_GE(highest, 1);
             planned([&] {
                 platform::ManagedObjectPtr movie = CBItem::newObjectWithEntityName("Movie", &c);
                 keep.push_back(movie);
                 EXPECT_EQ(dynamic_cast<CBItem&>(*movie).uniqueIDValue(), highest + 1);
             });
         }},
        {"the highest index number, at every opening",
         {"Item_kind_Index"},
         [](ManagedObjectContext& c, const Planned& planned) {
             planned([&] {
                 const platform::EntityDescription& collectible = *c.model().entity("Collectible");
                 std::optional<int64_t> highest;
                 EXPECT_TRUE(c.highestInteger(collectible, *collectible.attribute("Index"), highest));
             });
         }},
        {"the main list's titles",
         {"Item_listing_Collectible"},
         [](ManagedObjectContext& c, const Planned& planned) {
             planned([&] {
                 std::vector<std::string> titles;
                 EXPECT_TRUE(CBCollectible::savedSortTitles(
                     c, *c.model().entity("Movie"), "titleForSorting",
                     [&](int64_t, const std::string& title) { titles.push_back(title); }));
                 EXPECT_EQ(titles.size(), 1u);
             });
         }},
        {"whether every item has a collection",
         {"Item_listing_Collectible"},
         [](ManagedObjectContext& c, const Planned& planned) {
             planned([&] {
                 EXPECT_EQ(c.countSavedLinks(*c.model().entity("Collection")->relationship("kollectibles")),
                           std::optional<size_t>(1));
             });
         }},
        {"the collection shown",
         {"Item_to_collection"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             platform::ManagedObjectPtr collection = first(c, "Collection", "title == %@", {Value("Shelf")});
             planned([&] {
                 std::vector<int64_t> keys;
                 ASSERT_TRUE(collection && c.savedKeysPointingTo("Movie", "collection", *collection, keys));
                 EXPECT_EQ(keys.size(), 1u);
             });
         }},
        {"a movie's cast, crew, discs and links",
         {"Item_to_Movie"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             platform::ManagedObjectPtr movie = first(c, "Movie");
             planned([&] {
                 for (const char* list : {"Casts", "Crew", "Discs", "OnlineLinks", "LocalLinks"})
                     EXPECT_FALSE(movie && movie->relatedObjects(list).empty()) << list;
             });
         }},
        {"which movies have discs",
         {"Item_kind_to_Movie"},
         [](ManagedObjectContext& c, const Planned& planned) {
             planned([&] {
                 std::set<int64_t> movies;
                 EXPECT_TRUE(c.readSavedLinks(*c.model().entity("Movie")->relationship("Discs"),
                                              [&](int64_t movie, int64_t) { movies.insert(movie); }));
                 EXPECT_EQ(movies.size(), 1u);
             });
         }},
        {"an actor's movies",
         {"Item_to_Actor"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             platform::ManagedObjectPtr actor = first(c, "Actor");
             planned([&] { EXPECT_FALSE(actor && actor->relatedObjects("Casts").empty()); });
         }},
        {"a crew member's movies",
         {"Item_to_CreditPerson"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             platform::ManagedObjectPtr person = first(c, "CreditPerson");
             planned([&] { EXPECT_FALSE(person && person->relatedObjects("Crew").empty()); });
         }},
        {"a person found by name",
         {"Item_to_Delegate"},
         [](ManagedObjectContext& c, const Planned& planned) {
             planned([&] {
                 c.executeFetchRequest(
                     FetchRequest("Actor", Predicate::parse("Delegate.DisplayName == %@", {Value("Ann Lee")})));
             });
         },
         // The names are read first (no index of them is kept), then the people through their key.
         {"SEARCH j0 USING INDEX Item_entity (_entity=?)"}},
        {"a series' movies",
         {"Item_to_Series"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             platform::ManagedObjectPtr series = first(c, "Series");
             planned([&] { EXPECT_FALSE(series && series->relatedObjects("Movies").empty()); });
         }},
        {"a genre's movies",
         {"_link_Genre_Movies_source"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             platform::ManagedObjectPtr genre = first(c, "Genre");
             planned([&] { EXPECT_FALSE(genre && genre->relatedObjects("Movies").empty()); });
         }},
        {"every list kept in a link table, from both sides", destinationIndexes,
         [this](ManagedObjectContext& c, const Planned& planned) {
             std::vector<std::pair<platform::ManagedObjectPtr, std::string>> lists;
             for (const platform::EntityDescription* entity : c.model().entities()) {
                 for (const platform::RelationshipDescription* list : entity->relationships()) {
                     if (list->entity != entity || !list->usesLinkTable()) continue;
                     if (platform::ManagedObjectPtr object = first(c, entity->name().c_str()))
                         lists.emplace_back(object, list->name);
                 }
             }
             planned([&] {
                 for (const auto& [object, list] : lists)
                     EXPECT_FALSE(object->relatedObjects(list).empty()) << object->entity().name() << "." << list;
             });
         }},
        {"a movie's loans",
         {"Item_to_CollectibleHistory"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             platform::ManagedObjectPtr movie = first(c, "Movie");
             planned([&] { EXPECT_FALSE(movie && movie->relatedObjects("LoanHistory").empty()); });
         }},
        {"a loaner's loans",
         {"Item_to_Loaner"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             platform::ManagedObjectPtr loaner = first(c, "Loaner");
             planned([&] { EXPECT_FALSE(loaner && loaner->relatedObjects("Loan").empty()); });
         }},
        {"deleting a loaner",
         {"Item_to_Loaner"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             platform::ManagedObjectPtr loaner = first(c, "Loaner");
             planned([&] {
                 if (loaner) c.deleteObject(*loaner);
                 EXPECT_TRUE(c.save());
             });
         }},
        {"deleting a person",
         {"Item_to_Actor"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             platform::ManagedObjectPtr actor = first(c, "Actor");
             planned([&] {
                 if (actor) c.deleteObject(*actor);
                 EXPECT_TRUE(c.save());
             });
         }},
        {"deleting a pick-list value",
         {"Item_to_Country"},
         [this](ManagedObjectContext& c, const Planned& planned) {
             platform::ManagedObjectPtr country = first(c, "Country");
             planned([&] {
                 if (country) c.deleteObject(*country);
                 EXPECT_TRUE(c.save());
             });
         }},
    };
}

TEST_F(MovieStoreIndexesTest, TheLookUpsPeopleRelyOnSearchAnIndexAndReadNoWholeTableOrKind) {
    fillAndClose();
    for (const LookUp& lookUp : lookUps()) {
        SCOPED_TRACE(lookUp.name);
        // A context of its own, so that nothing of another look-up's is loaded.
        std::shared_ptr<ManagedObjectContext> fresh = open();
        const Faults faults = faultsOf(plansOf(lookUp, *fresh), lookUp);
        EXPECT_EQ(faults.broadReads, std::vector<std::string>{});
        EXPECT_EQ(faults.unsearched, std::vector<std::string>{});
    }
}

// Each index a look-up needs, gone from the store it runs on (an opening whose step over the indexes stopped keeps
// the store as it was): the look-up still answers, and its plans themselves show that it no longer reads narrowly
// (that the index gone is searched by no read tells nothing: it cannot be).
TEST_F(MovieStoreIndexesTest, ALookUpWithoutAnIndexItNeedsStillAnswersAndIsCaught) {
    fillAndClose();
    for (const LookUp& lookUp : lookUps()) {
        for (const std::string& index : lookUp.indexes) {
            SCOPED_TRACE(index + " for " + lookUp.name);
            open().reset();  // makes again the index the case before dropped
            execute(path, "DROP INDEX \"" + index + "\"");
            SQLiteStore::setIndexStepHookForTesting([](const std::string&) { return false; });
            std::shared_ptr<ManagedObjectContext> without = open();
            SQLiteStore::setIndexStepHookForTesting(nullptr);
            ASSERT_FALSE(indexesOf(path).contains(index));
            EXPECT_NE(faultsOf(plansOf(lookUp, *without), lookUp).broadReads, std::vector<std::string>{});
        }
    }
}

TEST_F(MovieStoreIndexesTest, AStoreWithTheEarlierIndexesLosesThoseNoReadUsesWhenOpened) {
    fillAndClose();
    addEarlierIndexes(path);
    const std::set<std::string> before = indexesOf(path);
    const ino_t file = inodeOf(path);

    context = open();
    const std::vector<std::string> keptNames = context->store()->keptIndexNames();
    const std::set<std::string> kept(keptNames.begin(), keptNames.end());
    context.reset();
    const std::set<std::string> after = indexesOf(path);
    EXPECT_EQ(after, kept);
    // Only dropped: every kept index was there before.
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()));
    for (const char* gone : {"ItemDelegate_entity", "ItemDelegate_to_Movie", "Item_to_ItemDelegate",
                             "Item_kind_to_collection", "Item_to_Genre", "Item_to_Collectible"})
        EXPECT_TRUE(before.contains(gone) && !after.contains(gone)) << gone;
    for (const char* stays : {"Item_entity", "Item_to_Actor", "Item_to_Series", "Item_to_Movie", "Item_to_Delegate",
                              "Item_kind_to_ItemDelegate", "Item_value_Title", "ItemDelegate_value_UniqueID"})
        EXPECT_TRUE(after.contains(stays)) << stays;
    // In place, not through a copy.
    EXPECT_EQ(inodeOf(path), file);
    EXPECT_EQ(testsupport::sqliteRows(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});

    // It works as a new store does: found, read, changed and saved.
    context = open();
    platform::ManagedObjectPtr movie = first(*context, "Movie", "Title == %@", {Value("The Long Harbour")});
    ASSERT_TRUE(movie);
    EXPECT_FALSE(movie->relatedObjects("Casts").empty());
    movie->setValueForKey(Value("Changed"), "Notes");
    save();
    keep.clear();
    context.reset();
    EXPECT_EQ(testsupport::sqliteRows(path, "SELECT Notes FROM Item WHERE Title = 'The Long Harbour'"),
              std::vector<std::string>{"Changed"});
}

TEST_F(MovieStoreIndexesTest, AnOpeningStoppedMidwayLeavesTheStoreWholeAndTheNextOpeningFinishes) {
    fillAndClose();
    addEarlierIndexes(path);
    const std::set<std::string> before = indexesOf(path);
    const std::vector<std::string> rows = testsupport::sqliteRows(path, "SELECT _pk, _entity FROM Item ORDER BY _pk");

    // Stopped after some of the indexes have gone inside the step's transaction; what a crash at that moment
    // would leave on disk is copied aside.
    const std::string crashed = folder.file("crashed.sqlite");
    int steps = 0;
    SQLiteStore::setIndexStepHookForTesting([&](const std::string&) {
        if (++steps < 20) return true;
        for (const char* side : {"", "-wal"}) {
            std::error_code ignored;
            std::filesystem::copy_file(path + side, crashed + side, std::filesystem::copy_options::overwrite_existing,
                                       ignored);
        }
        return false;
    });
    context = open();  // the store opens all the same, keeping every index it had
    SQLiteStore::setIndexStepHookForTesting(nullptr);
    EXPECT_GE(steps, 20);
    EXPECT_TRUE(first(*context, "Movie", "Title == %@", {Value("The Long Harbour")}));
    keep.clear();
    context.reset();
    for (const std::string& store : {path, crashed}) {
        SCOPED_TRACE(store);
        EXPECT_EQ(indexesOf(store), before);
        EXPECT_EQ(testsupport::sqliteRows(store, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(testsupport::sqliteRows(store, "SELECT _pk, _entity FROM Item ORDER BY _pk"), rows);
    }

    context = open();
    const std::vector<std::string> keptNames = context->store()->keptIndexNames();
    context.reset();
    EXPECT_EQ(indexesOf(path), std::set<std::string>(keptNames.begin(), keptNames.end()));
}

}  // namespace
}  // namespace trovex::storeindexestest
