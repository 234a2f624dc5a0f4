#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "MovieTestFixture.h"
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

class MovieStoreIndexesTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieStoreIndexesTest() : MovieTestFixture({.folderName = "trovex-store-indexes", .queryTypeProvider = true}) {}

    void TearDown() override {
        SQLiteStore::setIndexStepHookForTesting(nullptr);
        MovieTestFixture::TearDown();
    }

    // One imported movie with its people, pick-list values, discs and links, in a collection, lent once, linked
    // on-line and synced; saved, and the store closed.
    void fillAndClose() {
        CBMovie* movie = newMovie();
        load(*movie, fixture("import.xml"), CBQueryType::ImportFile, true);
        movie->setValueForKey(Value("4711"), "KWOID");
        movie->setValueForKey(Value("hash-4711"), "ConnectHash");
        platform::ManagedObjectPtr collection = CBItem::newObjectWithEntityName("Collection", context.get());
        collection->setValueForKey(Value("Shelf"), "title");
        platform::ManagedObjectPtr loan = CBItem::newObjectWithEntityName("Loan", context.get());
        keep.insert(keep.end(), {collection, loan});
        movie->setRelatedObject(collection.get(), "collection");
        loan->setRelatedObject(movie, "CollectibleHistory");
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
};

// Each look-up as the program asks it, and the index it must search.
struct LookUp {
    const char* name;
    const char* index;
    std::function<void(ManagedObjectContext&)> run;
};

TEST_F(MovieStoreIndexesTest, TheLookUpsPeopleRelyOnSearchAnIndexAndReadNoWholeTable) {
    fillAndClose();
    // Each look-up in a context of its own, so nothing of another's is loaded.
    std::vector<LookUp> lookUps = {
        {"a scanned barcode", "Item_value_UPC",
         [](ManagedObjectContext& c) {
             c.executeFetchRequest(
                 FetchRequest("Movie", Predicate::parse("%K == %@", {Value("UPC"), Value("0123456789012")})));
         }},
        {"the same movie by title or barcode", "Item_value_UPC",
         [](ManagedObjectContext& c) {
             c.countForFetchRequest(
                 FetchRequest("Movie", Predicate::parse("Title == %@ OR (UPC != '' AND UPC == %@)",
                                                        {Value("The Long Harbour"), Value("0123456789012")})));
         }},
        {"Already in Collection by title", "Item_value_Title",
         [](ManagedObjectContext& c) {
             c.countForFetchRequest(
                 FetchRequest("Movie", Predicate::parse("Title == %@", {Value("The Long Harbour")})));
         }},
        {"the on-line id", "Item_value_KWOID",
         [](ManagedObjectContext& c) {
             c.countForFetchRequest(FetchRequest("Movie", Predicate::parse("KWOID == %@", {Value("4711")})));
         }},
        {"the sync hash", "Item_value_ConnectHash",
         [](ManagedObjectContext& c) {
             c.executeFetchRequest(
                 FetchRequest("Collectible", Predicate::parse("ConnectHash == %@", {Value("hash-4711")}), {}, 1));
         }},
        {"the quick search's text", "Item_to_SearchString",
         [](ManagedObjectContext& c) {
             c.executeFetchRequest(FetchRequest(
                 "Movie", Predicate::parse("SearchString.SearchString CONTAINS[cd] %@", {Value("harbour")})));
         }},
        {"the collection shown", "Item_to_collection",
         [this](ManagedObjectContext& c) {
             platform::ManagedObjectPtr collection = first(c, "Collection", "title == %@", {Value("Shelf")});
             std::vector<int64_t> keys;
             ASSERT_TRUE(collection && c.savedKeysPointingTo("Movie", "collection", *collection, keys));
             EXPECT_EQ(keys.size(), 1u);
         }},
        {"an actor's movies", "Item_to_Actor",
         [this](ManagedObjectContext& c) {
             if (platform::ManagedObjectPtr actor = first(c, "Actor"))
                 EXPECT_FALSE(actor->relatedObjects("Casts").empty());
         }},
        {"a crew member's movies", "Item_to_CreditPerson",
         [this](ManagedObjectContext& c) {
             if (platform::ManagedObjectPtr person = first(c, "CreditPerson"))
                 EXPECT_FALSE(person->relatedObjects("Crew").empty());
         }},
        {"a person found by name", "Item_to_Delegate",
         [](ManagedObjectContext& c) {
             c.executeFetchRequest(
                 FetchRequest("Actor", Predicate::parse("Delegate.DisplayName == %@", {Value("Ann Lee")})));
         }},
        {"a series' movies", "Item_to_Series",
         [this](ManagedObjectContext& c) {
             if (platform::ManagedObjectPtr series = first(c, "Series"))
                 EXPECT_FALSE(series->relatedObjects("Movies").empty());
         }},
        {"a genre's movies", "_link_Genre_Movies_source",
         [this](ManagedObjectContext& c) {
             if (platform::ManagedObjectPtr genre = first(c, "Genre"))
                 EXPECT_FALSE(genre->relatedObjects("Movies").empty());
         }},
        {"a movie's loans", "Item_to_CollectibleHistory",
         [this](ManagedObjectContext& c) {
             if (platform::ManagedObjectPtr movie = first(c, "Movie"))
                 EXPECT_FALSE(movie->relatedObjects("LoanHistory").empty());
         }},
        {"deleting a person", "Item_to_Actor",
         [this](ManagedObjectContext& c) {
             if (platform::ManagedObjectPtr actor = first(c, "Actor")) c.deleteObject(*actor);
             EXPECT_TRUE(c.save());
         }},
        {"deleting a pick-list value", "Item_to_Country",
         [this](ManagedObjectContext& c) {
             if (platform::ManagedObjectPtr country = first(c, "Country")) c.deleteObject(*country);
             EXPECT_TRUE(c.save());
         }},
    };
    for (const LookUp& lookUp : lookUps) {
        SCOPED_TRACE(lookUp.name);
        std::shared_ptr<ManagedObjectContext> fresh = open();
        std::vector<SQLiteStore::StatementPlan> plans = fresh->store()->plansOf([&] { lookUp.run(*fresh); });
        bool searched = false;
        for (const SQLiteStore::StatementPlan& statement : plans) {
            for (const std::string& line : statement.plan) {
                searched = searched || (line.starts_with("SEARCH ") &&
                                        line.find(" INDEX " + std::string(lookUp.index) + " ") != std::string::npos);
                // A whole table read (or a whole index of one) is a scan; SQLite's own schema table is small.
                EXPECT_FALSE(line.starts_with("SCAN ") && !line.starts_with("SCAN sqlite_master") &&
                             !line.starts_with("SCAN CONSTANT ROW"))
                    << line << "\n  in " << statement.sql;
            }
        }
        EXPECT_TRUE(searched) << "no read searched " << lookUp.index;
        keep.clear();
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
