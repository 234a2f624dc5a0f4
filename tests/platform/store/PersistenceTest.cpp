/*
 * Writes object graphs through a ManagedObjectContext into a SQLite file, then reads them back
 * through another context or a raw SQLite connection. The fixture holds the path and the model;
 * most tests call writeSample, which saves and closes the store, and then reopen the file so that
 * values must come from disk. Raw connections check what is committed, plant a trigger or build a
 * foreign file. Two tests at the end build their own models, for column names that differ only in
 * case and for values that are hard to store exactly.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "StoreTestModel.h"
#include "platform/KeyValueCoding.h"
#include "platform/store/FetchRequest.h"

namespace trovex::platform {
namespace {

using storetest::TestMovie;

// GoogleTest constructs the fixture anew for each test, so the path is requested again every time
// and a test's contexts share only this one model.
class PersistenceTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    std::string path = storetest::freshStorePath("store");

    // A default argument cannot name a member, so null stands for the fixture's model. A failed
    // open is reported but still returns null, because EXPECT does not stop the caller.
    std::shared_ptr<SQLiteStore> openStore(std::shared_ptr<const ManagedObjectModel> m = nullptr) {
        StoreError error;
        auto store = SQLiteStore::open(path, m ? m : model, StoreCreation::IfMissing, &error);
        EXPECT_NE(store, nullptr) << error.message;
        return store;
    }
    // The fixture keeps no reference to the store. Tests that reopen the file therefore end the
    // first context's scope before calling this again.
    std::unique_ptr<ManagedObjectContext> openContext() {
        return std::make_unique<ManagedObjectContext>(model, openStore());
    }
    // Another context over the store an open context reads (a file has one store object at a time).
    std::unique_ptr<ManagedObjectContext> anotherContext(const ManagedObjectContext& ctx) {
        return std::make_unique<ManagedObjectContext>(model, ctx.store());
    }
    // Without sort descriptors the result has the store's own order, which several tests rely on.
    // An error is recorded as a failure, yet the result is still returned, so callers assert the
    // size before indexing where it matters.
    static std::vector<ManagedObjectPtr> fetch(ManagedObjectContext& ctx, const char* entity,
                                               std::vector<SortDescriptor> sorts = {}) {
        StoreError error;
        auto r = ctx.executeFetchRequest(FetchRequest(entity, std::nullopt, std::move(sorts)), &error);
        EXPECT_EQ(error.code, StoreError::None) << error.message;
        return r;
    }
    // For to-many values whose order a test does not want to pin. Duplicates stay, so a name read
    // twice still shows.
    static std::vector<std::string> sortedNames(const Value& list) {
        std::vector<std::string> names;
        for (const Value& v : list.array()) names.push_back(v.stringValue());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Reads through its own connection, so it sees only what has been committed, even while a
    // context is open with pending changes. It returns -1 when the SQL does not compile or gives
    // no row, which keeps a missing table apart from a count of 0.
    int64_t countRows(const std::string& sql) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* s = nullptr;
        int64_t n = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            n = sqlite3_column_int64(s, 0);
        }
        // Finalizing a null statement does nothing, so the path where prepare failed needs no
        // branch.
        sqlite3_finalize(s);
        sqlite3_close(db);
        return n;
    }
    // Must return void because ASSERT_EQ returns from the function it stands in. It ends only this
    // helper, not the test that called it.
    void execRaw(const std::string& sql) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_close(db);
    }

    // Two movies sharing a genre and a series, with credits, a tag and a box set.
    void writeSample() {
        auto ctx = openContext();
        auto drama = ctx->insertNewObject("Genre");
        drama->setValueForKey(Value("Drama"), "Name");
        auto crime = ctx->insertNewObject("Genre");
        crime->setValueForKey(Value("Crime"), "Name");
        auto series = ctx->insertNewObject("Series");
        series->setValueForKey(Value("Saga"), "Name");
        auto actor = ctx->insertNewObject("Actor");
        actor->setValueForKey(Value("Lead"), "Name");
        auto tag = ctx->insertNewObject("Tag");
        tag->setValueForKey(Value("t1"), "Rank");  // the text column of "Rank"
        int uid = 1;
        // "Second" is inserted before "First", so store order and title order are opposite and a
        // test can tell a sorted fetch from an unsorted one. It also gives "Second" the UniqueID 1
        // and "First" 2.
        for (const char* title : {"Second", "First"}) {
            auto m = ctx->insertNewObject("Movie");
            m->setValueForKey(Value(title), "Title");
            m->setValueForKey(Value(120), "RunningTime");
            m->setValueForKey(Value(true), "SeenIt");
            m->setValueForKey(Value(7.5), "Rating");
            m->setValueForKey(Value(Date(1000.25)), "dateAdded");
            // Starts with a zero byte, so handling the data as a C string would lose all of it.
            m->setValueForKey(Value(Bytes{0, 1, 2, 255}), "FormatRank");
            m->setValueForKey(Value("not stored"), "Scratch");
            // The delegate is used without being inserted here: a new Movie already has one.
            m->relatedObject("ItemDelegate")->setValueForKey(Value(uid++), "UniqueID");
            m->setRelatedObject(series.get(), "Series");
            m->addRelatedObject(crime.get(), "Genres");
            m->addRelatedObject(drama.get(), "Genres");
            m->addRelatedObject(tag.get(), "Tags");
            m->setRelatedObject(drama.get(), "Favourite");
            // Ranks are added as 3, 2, 1, so reading them back in that order shows that the order
            // of adding is kept rather than an order by rank.
            for (int rank = 3; rank >= 1; --rank) {
                auto c = ctx->insertNewObject("Cast");
                c->setValueForKey(Value(rank), "Rank");
                c->setRelatedObject(actor.get(), "Actor");
                m->addRelatedObject(c.get(), "Casts");
            }
        }
        auto box = ctx->insertNewObject("Boxset");
        box->setValueForKey(Value("Box"), "Title");
        box->addRelatedObject(tag.get(), "Tags");
        auto field = ctx->insertNewObject("UserDefinedField");
        field->setValueForKey(Value("dfUDFxUDFx1"), "MetaKey");
        StoreError error;
        ASSERT_TRUE(ctx->save(&error)) << error.message;
    }
};

TEST_F(PersistenceTest, SavedGraphReadsBackAfterReopening) {
    writeSample();
    auto ctx = openContext();
    auto movies = fetch(*ctx, "Movie", {SortDescriptor("Title")});
    ASSERT_EQ(movies.size(), 2u);
    auto& first = *movies[0];
    EXPECT_EQ(first.stringForKey("Title"), "First");
    EXPECT_EQ(first.valueForKey("RunningTime"), Value(120));
    // The type is checked apart from the value because SQLite has no boolean type: the column
    // holds a number, and the model has to turn it back into a Bool.
    EXPECT_EQ(first.valueForKey("SeenIt").type(), Value::Type::Bool);
    EXPECT_TRUE(first.boolForKey("SeenIt"));
    EXPECT_DOUBLE_EQ(first.doubleForKey("Rating"), 7.5);
    EXPECT_EQ(first.dateForKey("dateAdded"), Date(1000.25));
    EXPECT_EQ(first.dataForKey("FormatRank"), (Bytes{0, 1, 2, 255}));
    // Scratch is transient, so the "not stored" text set by writeSample must not return. "cached"
    // is what the test class may write when it is fetched.
    EXPECT_TRUE(first.valueForKey("Scratch").isNull() || first.stringForKey("Scratch") == "cached");
    // The cast is valid only because the model names TestMovie as the class of Movie.
    EXPECT_EQ(static_cast<TestMovie&>(first).fetches, 1);
    EXPECT_FALSE(first.hasChanges());  // awakeFromFetch's cache write does not dirty it
    EXPECT_FALSE(ctx->hasChanges());

    Value m(movies[0]);
    EXPECT_EQ(valueForKeyPath(m, "ItemDelegate.UniqueID"), Value(2));
    EXPECT_EQ(valueForKeyPath(m, "Series.Name"), Value("Saga"));
    EXPECT_EQ(sortedNames(valueForKeyPath(m, "Genres.Name")), (std::vector<std::string>{"Crime", "Drama"}));
    // Compared in order, unlike the genres above, which are sorted first.
    EXPECT_EQ(valueForKeyPath(m, "Casts.Rank"), Value::array({3, 2, 1}));
    // A key path gives one value per credit and does not merge equal ones: three credits with the
    // same actor give the name three times.
    EXPECT_EQ(valueForKeyPath(m, "Casts.Actor.Name"), Value::array({"Lead", "Lead", "Lead"}));
    EXPECT_EQ(valueForKeyPath(m, "Favourite.Name"), Value("Drama"));
    EXPECT_EQ(valueForKeyPath(m, "Tags.Rank"), Value::array({"t1"}));

    auto genres = fetch(*ctx, "Genre", {SortDescriptor("Name")});
    ASSERT_EQ(genres.size(), 2u);
    EXPECT_EQ(genres[0]->relatedObjects("Movies").size(), 2u);
    auto tags = fetch(*ctx, "Tag");
    ASSERT_EQ(tags.size(), 1u);
    // The inverse of Tags is declared for Collectible, so it gathers movies and the box set alike,
    // in the order they were saved.
    EXPECT_EQ(valueForKeyPath(Value(tags[0]), "Collectibles.Title"), Value::array({"Second", "First", "Box"}));
    // 2 movies with 3 credits each, all by the one actor.
    EXPECT_EQ(fetch(*ctx, "Actor")[0]->relatedObjects("Casts").size(), 6u);
    // Fetching a parent entity includes its sub-entities: 2 movies and 1 box set.
    EXPECT_EQ(fetch(*ctx, "Collectible").size(), 3u);
    EXPECT_EQ(fetch(*ctx, "UserDefinedField")[0]->stringForKey("MetaKey"), "dfUDFxUDFx1");

    // Identifiers are permanent and found again by URI in another context.
    std::string uri = first.URIRepresentation();
    auto other = anotherContext(*ctx);
    auto again = other->objectWithURI(uri);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->stringForKey("Title"), "First");
}

TEST_F(PersistenceTest, EntitiesAreReadWhenFirstNeeded) {
    writeSample();
    auto ctx = openContext();
    // The number of registered objects is how this test measures reading: opening a context must
    // read none.
    EXPECT_EQ(ctx->registeredObjectCount(), 0u);
    auto movies = fetch(*ctx, "Movie");
    EXPECT_EQ(ctx->registeredObjectCount(), 2u);  // movies only
    // Following a to-many relationship reads that object's destinations only.
    EXPECT_EQ(movies[0]->relatedObjects("Casts").size(), 3u);
    // The 2 movies plus the 3 credits of the first; the other movie's credits stay unread.
    EXPECT_EQ(ctx->registeredObjectCount(), 5u);

    // The other way round: credits first, their movies later; both sides end up complete.
    auto ctx2 = anotherContext(*ctx);
    // A new context starts with no objects of its own, so here the relationship is met from the
    // to-one side.
    auto casts = fetch(*ctx2, "Cast");
    ASSERT_EQ(casts.size(), 6u);
    ManagedObject* movie = casts[0]->relatedObject("Movie");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->relatedObjects("Casts").size(), 3u);
    // Compares addresses: the credit fetched earlier must itself appear in the movie's list, not a
    // second object for the same row.
    EXPECT_EQ(movie->relatedObjects("Casts")[0], casts[0].get());
}

TEST_F(PersistenceTest, ChangesBeforeAnEntityIsReadJoinTheReadObjects) {
    writeSample();
    {
        auto ctx = openContext();
        // Inserted before the movies are read: fetched after the saved ones.
        auto fresh = ctx->insertNewObject("Movie");
        fresh->setValueForKey(Value("Fresh"), "Title");
        auto movies = fetch(*ctx, "Movie");
        // The 2 saved movies and the unsaved one.
        ASSERT_EQ(movies.size(), 3u);
        EXPECT_EQ(movies[2], fresh);
        // A credit added to a movie whose credits were not read yet joins them instead of replacing them.
        auto credit = ctx->insertNewObject("Cast");
        credit->setValueForKey(Value(4), "Rank");
        movies[0]->addRelatedObject(credit.get(), "Casts");
        // 3 saved credits, read when the list is first needed, and the new one.
        EXPECT_EQ(movies[0]->relatedObjects("Casts").size(), 4u);
        ASSERT_TRUE(ctx->save());
    }
    // The block above has ended, so this opens the file again and sees only what was saved.
    auto ctx = openContext();
    auto movies = fetch(*ctx, "Movie");
    ASSERT_EQ(movies.size(), 3u);
    // Rank 4 comes last: the added credit keeps its place behind the saved ones after a reopen
    // too.
    EXPECT_EQ(valueForKeyPath(Value(movies[0]), "Casts.Rank"), Value::array({3, 2, 1, 4}));
}

// Makes each kind of change in one save and checks the result after a reopen. In title order
// movies[0] is "First", which is edited, and movies[1] is "Second", which is deleted.
TEST_F(PersistenceTest, UpdatesDeletionsAndLinkChangesPersist) {
    writeSample();
    {
        auto ctx = openContext();
        auto movies = fetch(*ctx, "Movie", {SortDescriptor("Title")});
        auto genres = fetch(*ctx, "Genre", {SortDescriptor("Name")});  // Crime, Drama
        movies[0]->setValueForKey(Value("First (edited)"), "Title");
        // A null Value clears the attribute, and it must read back as nil rather than 0.
        movies[0]->setValueForKey(Value(), "Rating");
        // Change the many-to-many from the side that does not own the link table.
        genres[1]->removeRelatedObject(movies[0].get(), "Movies");
        ctx->deleteObject(*movies[1]);  // cascades to its credits and delegate row
        auto newGenre = ctx->insertNewObject("Genre");
        newGenre->setValueForKey(Value("New"), "Name");
        movies[0]->addRelatedObject(newGenre.get(), "Genres");
        StoreError error;
        ASSERT_TRUE(ctx->save(&error)) << error.message;
    }
    auto ctx = openContext();
    auto movies = fetch(*ctx, "Movie");
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_EQ(movies[0]->stringForKey("Title"), "First (edited)");
    EXPECT_TRUE(movies[0]->valueForKey("Rating").isNull());
    EXPECT_EQ(sortedNames(valueForKeyPath(Value(movies[0]), "Genres.Name")),
              (std::vector<std::string>{"Crime", "New"}));
    // 6 credits less the 3 that went with the deleted movie.
    EXPECT_EQ(fetch(*ctx, "Cast").size(), 3u);
    EXPECT_EQ(fetch(*ctx, "ItemDelegate").size(), 1u);
    // The actor survives the cascade and keeps only the credits that still exist.
    EXPECT_EQ(fetch(*ctx, "Actor")[0]->relatedObjects("Casts").size(), 3u);
    // The sample has 4 pairs, 2 movies with 2 genres each. Removing Drama from "First" takes 1,
    // deleting "Second" takes 2 and adding the new genre gives 1 back: 4 - 1 - 2 + 1 = 2.
    EXPECT_EQ(countRows("SELECT count(*) FROM \"_link_Genre_Movies\""), 2);
}

TEST_F(PersistenceTest, FailedSaveLeavesTheStoreUnchangedAndTheChangesPending) {
    writeSample();
    // A trigger makes one row fail in the middle of the transaction.
    execRaw(
        "CREATE TRIGGER refuse BEFORE INSERT ON \"Item\" WHEN NEW.\"Name\" = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    // The trigger is part of the file's schema, so it also fires for the store's connection.
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the other
    // changes disappear only if the store rolls them back.
    auto ctx = openContext();
    auto movies = fetch(*ctx, "Movie", {SortDescriptor("Title")});
    movies[0]->setValueForKey(Value("Changed"), "Title");
    ctx->deleteObject(*movies[1]);
    // A valid row beside the refused one. It must not reach the file either, whichever of the two
    // is written first.
    auto good = ctx->insertNewObject("Genre");
    good->setValueForKey(Value("fine"), "Name");
    auto bad = ctx->insertNewObject("Genre");
    bad->setValueForKey(Value("boom"), "Name");

    StoreError error;
    EXPECT_FALSE(ctx->save(&error));
    EXPECT_EQ(error.code, StoreError::SQLite);
    EXPECT_NE(error.message.find("refused by test"), std::string::npos) << error.message;
    // After the failure the context must look as it did before save: the insertion still has its
    // temporary ID and the deletion is still pending. Otherwise the second save below would skip
    // them.
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_TRUE(good->isInserted());
    EXPECT_TRUE(good->objectID().isTemporaryID());
    EXPECT_TRUE(movies[1]->isDeleted());
    // Counted while the context is still open, through a separate connection, so its pending title
    // does not show.
    EXPECT_EQ(countRows("SELECT count(*) FROM \"Item\" WHERE \"Title\" = 'Changed'"), 0);
    EXPECT_EQ(countRows("SELECT count(*) FROM \"Item\" WHERE \"Name\" = 'fine'"), 0);
    EXPECT_EQ(countRows("SELECT count(*) FROM \"Item\" WHERE \"Title\" = 'Second'"), 1);

    // Mended, the same changes save.
    bad->setValueForKey(Value("ok now"), "Name");
    // The trigger is still in place; the save succeeds because no name equals 'boom' any more.
    ASSERT_TRUE(ctx->save(&error)) << error.message;
    EXPECT_EQ(countRows("SELECT count(*) FROM \"Item\" WHERE \"Title\" = 'Changed'"), 1);
    EXPECT_EQ(countRows("SELECT count(*) FROM \"Item\" WHERE \"Title\" = 'Second'"), 0);
    EXPECT_EQ(countRows("SELECT count(*) FROM \"Item\" WHERE \"Name\" IN ('fine', 'ok now')"), 2);
}

TEST_F(PersistenceTest, StoreRecordsItsModelVersion) {
    writeSample();
    StoreError error;
    // The version can be read from the file without a model to open it with.
    EXPECT_EQ(SQLiteStore::modelVersionOfStoreAt(path, &error), std::optional<int64_t>(1));
    auto newer = storetest::makeModel(2);
    // A model of another version is refused, not migrated, and the error carries the version found
    // in the file so that a caller can act on it.
    EXPECT_EQ(SQLiteStore::open(path, newer, &error), nullptr);
    EXPECT_EQ(error.code, StoreError::ModelVersionMismatch);
    EXPECT_EQ(error.storeVersion, 1);
    EXPECT_NE(error.message.find("model version 1"), std::string::npos);
    // The file was not touched: the old model still opens it.
    auto ctx = openContext();
    EXPECT_EQ(fetch(*ctx, "Movie").size(), 2u);

    std::string junk = storetest::freshStorePath("junk");
    {
        FILE* f = std::fopen(junk.c_str(), "w");
        std::fputs("not a database at all, just some text that is long enough", f);
        std::fclose(f);
    }
    EXPECT_EQ(SQLiteStore::open(junk, model, &error), nullptr);
    EXPECT_NE(error.code, StoreError::None);
}

TEST_F(PersistenceTest, AForeignDatabaseWithNullBookkeepingIsRefusedNotACrash) {
    // Another program's database may well have tables of these names, with NULLs where ours never has one.
    sqlite3* db = nullptr;
    // Written with plain SQLite, since opening the path through the store would create its own
    // bookkeeping tables first.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE _metadata (key TEXT, value);"
                           "INSERT INTO _metadata VALUES (NULL, 'x'), ('identifier', NULL), ('version', 1);"
                           "CREATE TABLE _entities (number INTEGER PRIMARY KEY, name TEXT);"
                           "INSERT INTO _entities VALUES (1, NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    StoreError error;
    // sqlite3_column_text gives a null pointer for NULL, and building a std::string from that is
    // undefined. The version row holds 1, the same as the model, so the refusal cannot come from a
    // version mismatch.
    EXPECT_EQ(SQLiteStore::open(path, model, &error), nullptr);
    EXPECT_EQ(error.code, StoreError::NotAStore);
}

TEST_F(PersistenceTest, SchemaUsesTypedColumnsIndexesAndWal) {
    // Only creates the file and its schema. The result is dropped at once, and everything below
    // looks at the file through plain connections.
    openStore();
    // Item's sub-entities share one table, and they declare Rank with different types: a number in
    // Cast, text in Tag. Each type gets a column of its own, named with the type as suffix.
    EXPECT_EQ(
        countRows("SELECT count(*) FROM pragma_table_info('Item') WHERE name = 'Rank_integer' AND type = 'INTEGER'"),
        1);
    EXPECT_EQ(countRows("SELECT count(*) FROM pragma_table_info('Item') WHERE name = 'Rank_string' AND type = 'TEXT'"),
              1);
    EXPECT_EQ(countRows("SELECT count(*) FROM pragma_table_info('Item') WHERE name = 'dateAdded' AND type = 'REAL'"),
              1);
    EXPECT_EQ(countRows("SELECT count(*) FROM pragma_table_info('Item') WHERE name = 'Scratch'"), 0);  // transient
    EXPECT_EQ(countRows("SELECT count(*) FROM pragma_table_info('Item') WHERE name = '_to_Movie'"), 1);
    // One key index and one with the kind for the column Cast and Still share.
    EXPECT_EQ(countRows("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Item' "
                        "AND sql LIKE '%_to_Movie%'"),
              2);
    EXPECT_EQ(countRows("SELECT count(*) FROM sqlite_master WHERE name IN ('Item_to_Movie', 'Item_kind_to_Movie')"), 2);
    EXPECT_EQ(countRows("SELECT count(*) FROM sqlite_master WHERE name = '_link_Collectible_Tags'"), 1);
    // An entity without a parent is its own root and gets its own table.
    EXPECT_EQ(countRows("SELECT count(*) FROM sqlite_master WHERE name = 'UserDefinedField'"), 1);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    // WAL mode is recorded in the database file, so a new connection reports it without setting
    // it.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // The text belongs to the statement and has to be compared before sqlite3_finalize frees it.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(PersistenceTest, ValuesWithQuotesAndSqlTextAreStoredVerbatim) {
    // The quote and bracket would end a string literal if the title were pasted into the SQL text,
    // and the rest would then run as a statement.
    const std::string nasty = "Robert'); DROP TABLE \"Item\"; --";
    {
        auto ctx = openContext();
        auto m = ctx->insertNewObject("Movie");
        m->setValueForKey(Value(nasty), "Title");
        ASSERT_TRUE(ctx->save());
    }
    auto ctx = openContext();
    auto movies = fetch(*ctx, "Movie");
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_EQ(movies[0]->stringForKey("Title"), nasty);
}

TEST_F(PersistenceTest, RollbackAndResetAfterReading) {
    writeSample();
    auto ctx = openContext();
    auto movies = fetch(*ctx, "Movie", {SortDescriptor("Title")});
    auto casts = movies[0]->relatedObjects("Casts");
    ctx->deleteObject(*movies[0]);
    // The cascade marks the credits when the movie is deleted, before any save.
    EXPECT_TRUE(casts[0]->isDeleted());
    ctx->rollback();
    EXPECT_FALSE(casts[0]->isDeleted());
    // Rollback restores the same objects in the same order, and the line below checks the other
    // direction of the relationship.
    EXPECT_EQ(movies[0]->relatedObjects("Casts"), casts);
    EXPECT_EQ(casts[0]->relatedObject("Movie"), movies[0].get());

    ctx->reset();
    EXPECT_EQ(ctx->registeredObjectCount(), 0u);
    // The vector still owns the movie, so it can be asked after the reset; it just belongs to no
    // context.
    EXPECT_EQ(movies[0]->managedObjectContext(), nullptr);
    // The context can be used again after a reset. Both movies are there because the deletion was
    // never saved.
    EXPECT_EQ(fetch(*ctx, "Movie").size(), 2u);
}

}  // namespace
}  // namespace trovex::platform

namespace trovex::platform {
namespace {

// SQLite folds the case of column names: names that differ only in case share a column across
// sub-entities, but two such names on one entity keep their own values.
TEST(PersistenceColumns, NamesDifferingOnlyInCaseKeepTheirValues) {
    auto model = std::make_shared<ManagedObjectModel>(1);
    model->addEntity("Thing", "", "", true);
    // Title and title would be one column to SQLite. If they shared it, one of "Upper" and "lower"
    // would overwrite the other.
    model->addEntity("Book", "", "Thing")
        .addAttribute("Title", AttributeType::String)
        .addAttribute("title", AttributeType::String);
    model->addEntity("Film", "", "Thing").addAttribute("TITLE", AttributeType::String);
    std::string modelError;
    ASSERT_TRUE(model->finalize(&modelError)) << modelError;
    const std::string path = storetest::freshStorePath("casefold");
    {
        StoreError error;
        auto store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
        ASSERT_NE(store, nullptr) << error.message;
        ManagedObjectContext ctx(model, store);
        auto book = ctx.insertNewObject("Book");
        book->setValueForKey(Value("Upper"), "Title");
        book->setValueForKey(Value("lower"), "title");
        ctx.insertNewObject("Film")->setValueForKey(Value("Shout"), "TITLE");
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }
    StoreError error;
    auto store = SQLiteStore::open(path, model, &error);
    ASSERT_NE(store, nullptr) << error.message;
    ManagedObjectContext ctx(model, store);
    // Book and Film are siblings, so a column they share holds each object's value in its own row
    // and neither can replace the other's.
    auto books = ctx.executeFetchRequest(FetchRequest("Book"), &error);
    auto films = ctx.executeFetchRequest(FetchRequest("Film"), &error);
    ASSERT_EQ(books.size(), 1u);
    ASSERT_EQ(films.size(), 1u);
    EXPECT_EQ(books[0]->stringForKey("Title"), "Upper");
    EXPECT_EQ(books[0]->stringForKey("title"), "lower");
    EXPECT_EQ(films[0]->stringForKey("TITLE"), "Shout");
}

}  // namespace
}  // namespace trovex::platform

namespace trovex::platform {
namespace {

// Saves one object per case, reopens the file and compares type and value, with floating-point
// numbers compared bit by bit.
TEST(PersistenceValues, EveryValueReadsBackExactly) {
    auto model = std::make_shared<ManagedObjectModel>(1);
    model->addEntity("Sample")
        .addAttribute("number", AttributeType::Double)
        .addAttribute("date", AttributeType::Date)
        .addAttribute("data", AttributeType::Data)
        .addAttribute("text", AttributeType::String)
        .addAttribute("integer", AttributeType::Integer)
        .addAttribute("order", AttributeType::Integer);
    std::string modelError;
    ASSERT_TRUE(model->finalize(&modelError)) << modelError;

    struct Case {
        const char* key;
        Value value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Each entry can change on its way through SQLite: a NaN bound as a double becomes NULL, -0.0
    // can lose its sign, and empty data or text can be confused with nil. The text with a zero
    // byte is given its length 3, since without it the string would end after "a".
    const std::vector<Case> cases = {
        {"number", Value(-0.0)},
        {"number", Value(0.0)},
        {"number", Value(std::numeric_limits<double>::quiet_NaN())},
        {"number", Value(inf)},
        {"number", Value(-inf)},
        {"number", Value(std::numeric_limits<double>::denorm_min())},
        {"number", Value(-1e300)},
        {"number", Value(9007199254740993.0)},
        {"number", Value(12.0)},
        {"date", Value(Date(-0.0))},
        {"date", Value(Date(1234.5))},
        {"data", Value(Bytes{})},
        {"data", Value(Bytes{0})},
        {"text", Value(std::string())},
        {"text", Value(std::string("a\0b", 3))},
        {"integer", Value(std::numeric_limits<int64_t>::min())},
        {"integer", Value(std::numeric_limits<int64_t>::max())},
    };
    const std::string path = storetest::freshStorePath("values");
    {
        StoreError error;
        auto store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
        ASSERT_NE(store, nullptr) << error.message;
        ManagedObjectContext ctx(model, store);
        for (size_t i = 0; i < cases.size(); ++i) {
            auto o = ctx.insertNewObject("Sample");
            // The position in the list is saved as order and sorted on when reading, so read[i]
            // belongs to cases[i]. The other attributes of the object stay nil.
            o->setValueForKey(Value(static_cast<int64_t>(i)), "order");
            o->setValueForKey(cases[i].value, cases[i].key);
        }
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }
    StoreError error;
    auto store = SQLiteStore::open(path, model, &error);
    ASSERT_NE(store, nullptr) << error.message;
    ManagedObjectContext ctx(model, store);
    auto read = ctx.executeFetchRequest(FetchRequest("Sample", std::nullopt, {SortDescriptor("order")}), &error);
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(read.size(), cases.size()) << error.message;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Value& wrote = cases[i].value;
        Value got = read[i]->valueForKey(cases[i].key);
        SCOPED_TRACE(std::string(cases[i].key) + " " + wrote.description());
        // The type is settled first, so that the accessors below are called only on values of
        // their own type. ADD_FAILURE does not return, so the remaining cases still run.
        if (got.type() != wrote.type()) {
            ADD_FAILURE() << "read back as " << (got.isNull() ? "nil" : got.description());
        } else if (wrote.isDouble()) {
            // With == a lost sign would pass, as -0.0 equals 0.0, and a correct NaN would fail, as
            // NaN equals nothing. Comparing the bits settles both, and the dates below need it for
            // the same reason.
            EXPECT_EQ(bitsOf(got.doubleValue()), bitsOf(wrote.doubleValue()));
        } else if (wrote.isDate()) {
            EXPECT_EQ(bitsOf(got.date().timeIntervalSince1970()), bitsOf(wrote.date().timeIntervalSince1970()));
        } else {
            EXPECT_TRUE(got.isEqual(wrote)) << got.description();
        }
    }
}

}  // namespace
}  // namespace trovex::platform
