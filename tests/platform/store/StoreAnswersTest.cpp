#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "StoreTestModel.h"
#include "platform/UndoManager.h"
#include "platform/store/FetchRequest.h"

// Questions about many objects answered by the store, and a member leaving a long list, with the same answers
// and the same changes as when the objects are read.

namespace trovex::platform {
namespace {

class StoreAnswersTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    std::string path = storetest::freshStorePath("answers");
    std::shared_ptr<SQLiteStore> store;

    void SetUp() override { seed(); }

    // A new store: two series, five movies of the first and a box set, each with an identifier row.
    void seed() {
        path = storetest::freshStorePath("answers");
        StoreError error;
        store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
        ASSERT_NE(store, nullptr) << error.message;
        ManagedObjectContext ctx(model, store);
        auto series = ctx.insertNewObject("Series");
        series->setValueForKey(Value("S"), "Name");
        auto other = ctx.insertNewObject("Series");
        other->setValueForKey(Value("T"), "Name");
        // Identifiers with a gap and a movie without one; credits (items of another family) count higher.
        const std::vector<std::optional<int64_t>> ids{4, 9, 2, std::nullopt, 7, 3};
        for (size_t i = 0; i < ids.size(); ++i) {
            auto m = ctx.insertNewObject(i == 5 ? "Boxset" : "Movie");
            m->setValueForKey(Value("M" + std::to_string(i)), "Title");
            auto delegate = ctx.insertNewObject("ItemDelegate");
            if (ids[i]) delegate->setValueForKey(Value(*ids[i]), "UniqueID");
            m->setRelatedObject(delegate.get(), "ItemDelegate");
            if (i < 5) m->setRelatedObject(series.get(), "Series");
        }
        for (int i = 0; i < 2; ++i) {
            auto cast = ctx.insertNewObject("Cast");
            auto delegate = ctx.insertNewObject("ItemDelegate");
            delegate->setValueForKey(Value(100 + i), "UniqueID");
            cast->setRelatedObject(delegate.get(), "ItemDelegate");
        }
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }

    std::unique_ptr<ManagedObjectContext> reopen() { return std::make_unique<ManagedObjectContext>(model, store); }

    static ManagedObjectPtr titled(ManagedObjectContext& ctx, const std::string& title) {
        auto found =
            ctx.executeFetchRequest(FetchRequest("Collectible", Predicate::parse("Title == %@", {Value(title)}), {}));
        return found.empty() ? nullptr : found.front();
    }
    static std::vector<std::string> titles(const std::vector<ManagedObject*>& list) {
        std::vector<std::string> out;
        for (ManagedObject* o : list) out.push_back(o->stringForKey("Title"));
        return out;
    }
};

// What was kept of a read is brought up to date by reading again the rows written since: those must be every row a
// commit inserted, changed or deleted, and the store must say when it cannot tell.
TEST_F(StoreAnswersTest, RowsWrittenSinceACountAreThoseTheCommitsInsertedChangedOrDeleted) {
    const EntityDescription& movie = *model->entity("Movie");
    const EntityDescription& fields = *model->entity("UserDefinedField");
    // Every row of the movies' table as SQLite holds it, by key.
    auto tableRows = [&] {
        std::map<int64_t, std::string> rows;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM \"Item\"", -1, &s, nullptr), SQLITE_OK);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 1; c < sqlite3_column_count(s); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                row += (text ? text : "NULL") + std::string("|");
            }
            rows[sqlite3_column_int64(s, 0)] = row;
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return rows;
    };
    auto differing = [](const std::map<int64_t, std::string>& a, const std::map<int64_t, std::string>& b) {
        std::vector<int64_t> keys;
        for (const auto& [key, row] : a)
            if (!b.count(key) || b.at(key) != row) keys.push_back(key);
        for (const auto& [key, row] : b)
            if (!a.count(key)) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    auto ctx = reopen();
    const uint64_t start = store->commitCount();
    EXPECT_EQ(store->rowsWrittenSince(start, movie), std::vector<int64_t>{});
    EXPECT_EQ(store->rowsWrittenSince(start + 1, movie), std::nullopt) << "a count not reached yet";

    const auto before = tableRows();
    ManagedObjectPtr renamed = titled(*ctx, "M1");
    ManagedObjectPtr removed = titled(*ctx, "M2");
    renamed->setValueForKey(Value("Renamed"), "Title");
    ctx->deleteObject(*removed);
    ManagedObjectPtr added = ctx->insertNewObject("Movie");
    added->setValueForKey(Value("Added"), "Title");
    ASSERT_TRUE(ctx->save());
    const uint64_t first = store->commitCount();
    const auto afterFirst = tableRows();
    std::vector<int64_t> expected{renamed->savedKey(), removed->savedKey(), added->savedKey()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(differing(before, afterFirst), expected);
    EXPECT_EQ(store->rowsWrittenSince(start, movie), expected);
    EXPECT_EQ(store->rowsWrittenSince(start, fields), std::vector<int64_t>{}) << "another table";

    // A transaction rolled back counts nothing; a second commit adds its rows to what the first wrote.
    ASSERT_TRUE(store->beginTransaction());
    ASSERT_TRUE(store->deleteRow(movie, renamed->savedKey()));
    store->rollbackTransaction();
    EXPECT_EQ(store->commitCount(), first);
    added->setValueForKey(Value("Added again"), "Title");
    titled(*ctx, "M4")->setValueForKey(Value("M4 renamed"), "Title");
    ASSERT_TRUE(ctx->save());
    std::vector<int64_t> second = differing(afterFirst, tableRows());
    EXPECT_EQ(store->rowsWrittenSince(first, movie), second);
    std::vector<int64_t> both = expected;
    both.insert(both.end(), second.begin(), second.end());
    std::sort(both.begin(), both.end());
    both.erase(std::unique(both.begin(), both.end()), both.end());
    EXPECT_EQ(store->rowsWrittenSince(start, movie), both);

    // Too many rows in one commit, or a count from before the commits noted: the store cannot tell.
    const uint64_t beforeMany = store->commitCount();
    for (int i = 0; i < 2100; ++i) ctx->insertNewObject("Movie")->setValueForKey(Value("Many"), "Title");
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(store->rowsWrittenSince(beforeMany, movie), std::nullopt);
    EXPECT_EQ(store->rowsWrittenSince(beforeMany, fields), std::vector<int64_t>{});
    for (int i = 0; i < 20; ++i) {
        added->setValueForKey(Value("Added " + std::to_string(i)), "Title");
        ASSERT_TRUE(ctx->save());
    }
    EXPECT_EQ(store->rowsWrittenSince(start, movie), std::nullopt);
    EXPECT_EQ(store->rowsWrittenSince(store->commitCount() - 1, movie), std::vector<int64_t>{added->savedKey()});
}

// The highest index number of a family is the store's MAX over the saved rows and what the context inserted or
// changed, without an item being made for it.
TEST_F(StoreAnswersTest, HighestIntegerIsAnsweredByTheStoreWithoutReadingTheItems) {
    {
        auto ctx = reopen();
        const std::vector<int64_t> indexes{4, 9, 2, 0, 7, 30};  // the box set ("M5") holds the highest
        for (size_t i = 0; i < indexes.size(); ++i)
            titled(*ctx, "M" + std::to_string(i))->setValueForKey(Value(indexes[i]), "Index");
        StoreError error;
        ASSERT_TRUE(ctx->save(&error)) << error.message;
    }
    struct Case {
        const char* name;
        const char* entity;
        const char* attribute;
        std::function<void(ManagedObjectContext&)> change;
        std::optional<int64_t> expected;
    };
    const std::vector<Case> cases{
        {"the whole family", "Collectible", "Index", [](ManagedObjectContext&) {}, 30},
        {"a sub-entity only", "Movie", "Index", [](ManagedObjectContext&) {}, 9},
        {"an unsaved insert above", "Movie", "Index",
         [](ManagedObjectContext& c) { c.insertNewObject("Movie")->setValueForKey(Value(12), "Index"); }, 12},
        {"an unsaved insert below", "Collectible", "Index",
         [](ManagedObjectContext& c) { c.insertNewObject("Movie")->setValueForKey(Value(5), "Index"); }, 30},
        {"no row holds one", "Movie", "RunningTime", [](ManagedObjectContext&) {}, std::nullopt},
        {"from the index of the kind", "ItemDelegate", "UniqueID", [](ManagedObjectContext&) {}, 101},
        {"from the index, an unsaved insert above", "ItemDelegate", "UniqueID",
         [](ManagedObjectContext& c) { c.insertNewObject("ItemDelegate")->setValueForKey(Value(150), "UniqueID"); },
         150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = reopen();
        c.change(*ctx);
        const size_t held = ctx->registeredObjectCount();
        const EntityDescription* entity = model->entity(c.entity);
        std::optional<int64_t> highest;
        StoreError error;
        ASSERT_TRUE(ctx->highestInteger(*entity, *entity->attribute(c.attribute), highest, &error)) << error.message;
        EXPECT_EQ(highest, c.expected);
        EXPECT_EQ(ctx->registeredObjectCount(), held);
    }

    // Values an integer column may hold in a file another program wrote: a text that starts with digits (read as
    // 500) sorts above every number in the index, a fraction (read as 8) among them.
    store->close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "UPDATE \"ItemDelegate\" SET \"UniqueID\" = '500abc' WHERE \"UniqueID\" = 4;"
                           "UPDATE \"Item\" SET \"Index\" = '40abc' WHERE \"Index\" = 4;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    StoreError error;
    store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
    ASSERT_NE(store, nullptr) << error.message;
    for (const auto& [entity, attribute, expected] : std::vector<std::tuple<const char*, const char*, int64_t>>{
             {"ItemDelegate", "UniqueID", 500}, {"Collectible", "Index", 40}}) {
        SCOPED_TRACE(entity);
        std::optional<int64_t> highest;
        const EntityDescription* described = model->entity(entity);
        ASSERT_TRUE(reopen()->highestInteger(*described, *described->attribute(attribute), highest, &error));
        EXPECT_EQ(highest, expected);
    }
}

TEST_F(StoreAnswersTest, HighestIdentifierIsTheSortedFetchsFirstWithoutReadingTheItems) {
    using Change = std::function<void(ManagedObjectContext&)>;
    auto delegateOf = [](ManagedObjectContext& ctx, const char* title) {
        return titled(ctx, title)->relatedObject("ItemDelegate");
    };
    struct Case {
        const char* name;
        const char* entity;
        Change change;
    };
    const std::vector<Case> cases{
        {"nothing changed", "Collectible", [](ManagedObjectContext&) {}},
        {"a sub-entity only", "Movie", [](ManagedObjectContext&) {}},
        {"the highest deleted", "Collectible", [](ManagedObjectContext& c) { c.deleteObject(*titled(c, "M1")); }},
        {"the highest lowered", "Movie",
         [&](ManagedObjectContext& c) { delegateOf(c, "M1")->setValueForKey(Value(1), "UniqueID"); }},
        {"another raised", "Collectible",
         [&](ManagedObjectContext& c) { delegateOf(c, "M5")->setValueForKey(Value(40), "UniqueID"); }},
        {"the highest's row unlinked", "Collectible",
         [](ManagedObjectContext& c) { titled(c, "M1")->setRelatedObject(nullptr, "ItemDelegate"); }},
        {"rows swapped", "Collectible",
         [&](ManagedObjectContext& c) {
             ManagedObject* high = delegateOf(c, "M1");
             titled(c, "M1")->setRelatedObject(nullptr, "ItemDelegate");
             titled(c, "M3")->setRelatedObject(high, "ItemDelegate");
             c.deleteObject(*titled(c, "M3"));
         }},
        {"an unsaved insert above", "Collectible",
         [](ManagedObjectContext& c) {
             auto m = c.insertNewObject("Movie");
             auto d = c.insertNewObject("ItemDelegate");
             d->setValueForKey(Value(30), "UniqueID");
             m->setRelatedObject(d.get(), "ItemDelegate");
             c.insertNewObject("Movie");  // none yet
         }},
    };
    auto expectTheFetchsFirst = [&](const std::string& store) {
        for (const Case& c : cases) {
            SCOPED_TRACE(store + ", " + c.name);
            auto answered = reopen();
            auto fetched = reopen();
            c.change(*answered);
            c.change(*fetched);
            const size_t held = answered->registeredObjectCount();
            const EntityDescription* entity = model->entity(c.entity);
            const RelationshipDescription* toDelegate = entity->relationship("ItemDelegate");
            std::optional<int64_t> highest;
            StoreError error;
            ASSERT_TRUE(answered->highestIntegerThrough(
                *entity, *toDelegate, *toDelegate->destination->attribute("UniqueID"), highest, &error))
                << error.message;
            EXPECT_EQ(answered->registeredObjectCount(), held);

            auto first = fetched->executeFetchRequest(
                FetchRequest(c.entity, std::nullopt, {SortDescriptor("ItemDelegate.UniqueID", false)}, 1));
            ASSERT_EQ(first.size(), 1u);
            Value expected = first.front()->valueForKeyPath("ItemDelegate.UniqueID");
            EXPECT_EQ(highest.value_or(0), expected.integerValue());
        }
    };
    auto rewriteFile = [&](const std::string& sql) {
        store->close();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };

    // Answered from the top of the identifiers' index.
    expectTheFetchsFirst("the identifier index walked");

    // Values an integer column may hold in a file another program wrote: a text that starts with digits (read
    // as 12, above 9) and a fraction (read as 8); they sort apart from the numbers in the index.
    rewriteFile(
        "UPDATE \"ItemDelegate\" SET \"UniqueID\" = '12abc' WHERE \"UniqueID\" = 9;"
        "UPDATE \"ItemDelegate\" SET \"UniqueID\" = 8.9 WHERE \"UniqueID\" = 7;");
    StoreError error;
    store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
    ASSERT_NE(store, nullptr) << error.message;
    expectTheFetchsFirst("a text and a fraction in the column");

    // The movies' identifiers under more identity rows of another family than a walk passes: the family's
    // own rows are sorted instead.
    {
        ManagedObjectContext ctx(model, store);
        for (int i = 0; i < 4100; ++i) {
            auto cast = ctx.insertNewObject("Cast");
            auto delegate = ctx.insertNewObject("ItemDelegate");
            delegate->setValueForKey(Value(int64_t{1000} + i), "UniqueID");
            cast->setRelatedObject(delegate.get(), "ItemDelegate");
        }
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }
    expectTheFetchsFirst("many higher identifiers of casts");

    // A store without the index (opened read-only as an older version left it).
    rewriteFile("DROP INDEX \"ItemDelegate_value_UniqueID\"");
    store = SQLiteStore::openReadOnly(path, model, &error);
    ASSERT_NE(store, nullptr) << error.message;
    expectTheFetchsFirst("no identifier index");
}

TEST_F(StoreAnswersTest, LeavingAListNotReadChangesWhatLeavingItReadWould) {
    using Change = std::function<void(ManagedObjectContext&)>;
    struct Case {
        const char* name;
        Change change;
    };
    const std::vector<Case> cases{
        {"deleted", [](ManagedObjectContext& c) { c.deleteObject(*titled(c, "M2")); }},
        {"series cleared", [](ManagedObjectContext& c) { titled(c, "M2")->setRelatedObject(nullptr, "Series"); }},
        {"moved to another series",
         [](ManagedObjectContext& c) {
             auto other = c.executeFetchRequest(FetchRequest("Series", Predicate::parse("Name == 'T'", {}), {}));
             titled(c, "M2")->setRelatedObject(other.front().get(), "Series");
         }},
    };
    auto seriesNamed = [](ManagedObjectContext& c, const char* name) {
        return c.executeFetchRequest(FetchRequest("Series", Predicate::parse("Name == %@", {Value(name)}), {})).front();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front()) seed();  // each case starts from the saved state
        UndoManager lazyUndo, readUndo;
        lazyUndo.setGroupsByEvent(false);
        readUndo.setGroupsByEvent(false);
        auto lazy = reopen();
        auto read = reopen();
        lazy->setUndoManager(&lazyUndo);
        read->setUndoManager(&readUndo);
        ManagedObjectPtr lazySeries = seriesNamed(*lazy, "S");
        ManagedObjectPtr readSeries = seriesNamed(*read, "S");
        ASSERT_EQ(readSeries->relatedObjects("Movies").size(), 5u);  // read before the change
        const size_t held = lazy->registeredObjectCount();

        lazyUndo.beginUndoGrouping();
        c.change(*lazy);
        lazyUndo.endUndoGrouping();
        readUndo.beginUndoGrouping();
        c.change(*read);
        readUndo.endUndoGrouping();
        // Only the leaving movie (and what its change reaches) was read, not the series' other movies.
        EXPECT_LE(lazy->registeredObjectCount(), held + 3);
        EXPECT_EQ(lazySeries->isUpdated(), readSeries->isUpdated());
        EXPECT_EQ(titles(lazySeries->relatedObjects("Movies")), titles(readSeries->relatedObjects("Movies")));

        // Undone, the movie is back where a read list keeps it.
        lazyUndo.undo();
        readUndo.undo();
        EXPECT_EQ(titles(lazySeries->relatedObjects("Movies")), titles(readSeries->relatedObjects("Movies")));
        EXPECT_EQ(titles(lazySeries->relatedObjects("Movies")),
                  (std::vector<std::string>{"M0", "M1", "M2", "M3", "M4"}));
        lazyUndo.redo();
        EXPECT_EQ(titles(lazySeries->relatedObjects("Movies")), (std::vector<std::string>{"M0", "M1", "M3", "M4"}));

        // Saved, the store holds what it holds after the read list's change.
        StoreError error;
        ASSERT_TRUE(lazy->save(&error)) << error.message;
        auto again = reopen();
        EXPECT_EQ(titles(seriesNamed(*again, "S")->relatedObjects("Movies")),
                  (std::vector<std::string>{"M0", "M1", "M3", "M4"}));
        lazy->setUndoManager(nullptr);
        read->setUndoManager(nullptr);
    }
}

// The saved keys pointing to an object through a to-one relationship are those of the fetch's saved objects, in
// key order, read without making an object; with a change among the entity's objects, or a destination not saved,
// the store does not answer.
TEST_F(StoreAnswersTest, SavedKeysPointingToAnObjectAreTheFetchsWithoutMakingTheObjects) {
    auto seriesNamed = [](ManagedObjectContext& c, const char* name) {
        return c.executeFetchRequest(FetchRequest("Series", Predicate::parse("Name == %@", {Value(name)}), {})).front();
    };
    struct Case {
        const char* name;
        std::function<ManagedObjectPtr(ManagedObjectContext&)> series;
        std::function<void(ManagedObjectContext&)> change;
        bool answered;
    };
    const std::vector<Case> cases{
        {"a series", [&](ManagedObjectContext& c) { return seriesNamed(c, "S"); }, {}, true},
        {"an empty series", [&](ManagedObjectContext& c) { return seriesNamed(c, "T"); }, {}, true},
        {"a movie changed", [&](ManagedObjectContext& c) { return seriesNamed(c, "S"); },
         [](ManagedObjectContext& c) { titled(c, "M2")->setValueForKey(Value(), "Series"); }, false},
        {"a series not saved", [](ManagedObjectContext& c) { return c.insertNewObject("Series"); }, {}, false},
    };
    for (const Case& c : cases) {
        auto answering = reopen();
        ManagedObjectPtr series = c.series(*answering);
        if (c.change) c.change(*answering);
        const size_t held = answering->registeredObjectCount();
        std::vector<int64_t> keys{-1};
        ASSERT_EQ(answering->savedKeysPointingTo("Movie", "Series", *series, keys), c.answered) << c.name;
        EXPECT_EQ(answering->registeredObjectCount(), held) << c.name;
        if (!c.answered) continue;
        std::vector<int64_t> expected;
        for (const ManagedObjectPtr& o :
             answering->executeFetchRequest(FetchRequest("Movie", Predicate::parse("Series = %@", {Value(series)}))))
            expected.push_back(o->objectID().primaryKey());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected) << c.name;
        EXPECT_EQ(keys.size(), std::string(c.name) == "a series" ? 5u : 0u) << c.name;
    }
}

// The saved identifiers a request answers are those of the fetch's saved objects, in key order, with no object
// made; with a change among the entity's objects (or a predicate the store cannot decide) the store does not answer.
TEST_F(StoreAnswersTest, SavedIdentifiersAreTheFetchsWithoutMakingTheObjects) {
    auto seriesNamed = [](ManagedObjectContext& c, const char* name) {
        return c.executeFetchRequest(FetchRequest("Series", Predicate::parse("Name == %@", {Value(name)}), {})).front();
    };
    using Request = std::function<FetchRequest(ManagedObjectContext&)>;
    struct Case {
        const char* name;
        Request request;
        std::function<void(ManagedObjectContext&)> change;
        bool answered;
    };
    const std::vector<Case> cases{
        {"every collectible", [](ManagedObjectContext&) { return FetchRequest("Collectible"); }, {}, true},
        {"movies of a series",
         [&](ManagedObjectContext& c) {
             return FetchRequest("Movie", Predicate::parse("Series = %@", {Value(seriesNamed(c, "S"))}));
         },
         {},
         true},
        {"movies of an empty series",
         [&](ManagedObjectContext& c) {
             return FetchRequest("Movie", Predicate::parse("Series = %@", {Value(seriesNamed(c, "T"))}));
         },
         {},
         true},
        {"a movie changed", [](ManagedObjectContext&) { return FetchRequest("Movie"); },
         [](ManagedObjectContext& c) { titled(c, "M2")->setValueForKey(Value("X"), "Title"); }, false},
        {"a movie inserted", [](ManagedObjectContext&) { return FetchRequest("Movie"); },
         [](ManagedObjectContext& c) { c.insertNewObject("Movie"); }, false},
        {"in a computed order",
         [](ManagedObjectContext&) { return FetchRequest("Movie", std::nullopt, {SortDescriptor("Title")}); },
         {},
         false},
    };
    for (const Case& c : cases) {
        auto answering = reopen();
        if (c.change) c.change(*answering);
        const FetchRequest request = c.request(*answering);
        const size_t held = answering->registeredObjectCount();
        std::vector<ManagedObjectID> ids;
        ASSERT_EQ(answering->savedObjectIDs(request, ids), c.answered) << c.name;
        EXPECT_EQ(answering->registeredObjectCount(), held) << c.name;
        // Counting the same rows gives the fetch's number, and makes no object where the keys answer.
        const size_t counted = answering->countForFetchRequest(request);
        if (c.answered) {
            EXPECT_EQ(answering->registeredObjectCount(), held) << c.name << ": the count made objects";
        }
        EXPECT_EQ(counted, answering->executeFetchRequest(request).size()) << c.name;
        if (!c.answered) {
            EXPECT_TRUE(ids.empty()) << c.name;
            continue;
        }
        auto fetching = reopen();
        std::vector<int64_t> expected, got;
        for (const ManagedObjectPtr& o : fetching->executeFetchRequest(c.request(*fetching)))
            expected.push_back(o->objectID().primaryKey());
        std::sort(expected.begin(), expected.end());
        for (const ManagedObjectID& id : ids) {
            got.push_back(id.primaryKey());
            // Each leads to its object in another context.
            ManagedObjectPtr object = fetching->objectWithID(id);
            ASSERT_TRUE(object) << c.name;
            EXPECT_EQ(object->objectID().primaryKey(), id.primaryKey()) << c.name;
        }
        EXPECT_EQ(got, expected) << c.name;
        EXPECT_FALSE(c.name != std::string("movies of an empty series") && got.empty()) << c.name;
    }
}

}  // namespace
}  // namespace trovex::platform
