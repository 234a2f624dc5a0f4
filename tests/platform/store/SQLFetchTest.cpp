#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StoreTestModel.h"
#include "platform/store/FetchRequest.h"

// Fetches whose predicate SQL narrows answer exactly what the same fetch evaluated in memory answers, unsaved
// changes of the context included, and read only the rows that can match.

namespace trovex::platform {
namespace {

struct Case {
    const char* format;
    std::vector<Value> arguments;
};

// Stored attributes, options, nil, mismatched kinds, to-one key paths, computed keys, to-many paths and the
// connectives, each alone and mixed with what SQL cannot decide.
const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"Title == %@", {Value("Amélie")}},
        {"Title = %@", {Value("amelie")}},
        {"Title != %@", {Value("Amélie")}},
        {"Title == nil", {}},
        {"Title != nil", {}},
        {"Title contains[cd] %@", {Value("AME")}},
        {"Title CONTAINS %@", {Value("a")}},
        {"Title CONTAINS[c] %@", {Value("É")}},
        {"Title BEGINSWITH[c] %@", {Value("the")}},
        {"Title ENDSWITH[d] %@", {Value("e")}},
        {"Title LIKE[c] %@", {Value("*e?")}},
        {"Title MATCHES[cd] %@", {Value(".*\\bame.*")}},
        {"Title IN %@", {Value::array({"Amélie", "Zorro", "changed"})}},
        // The two forms of one text are one text: composed (NFC) and decomposed (e + U+0301).
        {"Title == %@", {Value("Ame\u0301lie")}},
        {"Title != %@", {Value("Ame\u0301lie")}},
        {"Title IN %@", {Value::array({"Ame\u0301lie", "Zorro"})}},
        {"Title BEGINSWITH %@", {Value("Ame\u0301")}},
        {"Title IN[c] %@", {Value::array({"AMÉLIE", "zorro"})}},
        {"Title > %@", {Value("M")}},
        {"Title = %@ OR (Title <> \"\" AND RunningTime = %@)", {Value("Zorro"), Value(90)}},
        // Title and RunningTime keep value indexes: equality through AND and OR, negated, against nil and "".
        {"Title == %@ OR RunningTime == %@", {Value("Zorro"), Value(120)}},
        {"RunningTime == 90 AND Title CONTAINS[c] 'a'", {}},
        {"NOT (Title == %@ AND RunningTime == 90)", {Value("Eve")}},
        {"NOT (RunningTime == 90)", {}},
        {"Title == '' OR Title == nil", {}},
        {"RunningTime > 90", {}},
        {"RunningTime <= %@", {Value(100.0)}},
        {"RunningTime BETWEEN {80, 100}", {}},
        {"RunningTime IN {90, 120}", {}},
        {"RunningTime == %@", {Value("90")}},
        {"RunningTime == nil", {}},
        {"SeenIt == YES", {}},
        {"SeenIt = 0", {}},
        {"Rating >= 5.5", {}},
        {"Rating == nil", {}},
        {"Index == 3", {}},
        {"dateAdded < %@", {Value(Date(5000))}},
        {"FormatRank != nil", {}},
        {"ItemDelegate.UniqueID == 3", {}},
        {"ItemDelegate.UniqueID IN {1, 2, 3, 100}", {}},
        // A one-to-one destination, missing for some movies or holding no value: read first where every answer
        // needs its row; under NOT, in an OR or when a missing row passes, the movies without one still count.
        {"ItemDelegate.UniqueID > %@", {Value(4)}},
        {"ItemDelegate.UniqueID BETWEEN {2, 8} AND Title CONTAINS[c] 'a'", {}},
        {"ItemDelegate.UniqueID > 4 AND upperTitle BEGINSWITH 'A'", {}},
        {"(ItemDelegate.UniqueID < 9 AND SeenIt == NO) AND RunningTime != nil", {}},
        {"ItemDelegate.UniqueID != 3", {}},
        {"ItemDelegate.UniqueID == nil", {}},
        {"ItemDelegate == nil OR ItemDelegate.UniqueID > 7", {}},
        {"NOT (ItemDelegate.UniqueID > 4)", {}},
        {"NOT (ItemDelegate.UniqueID > 4 AND Title != nil)", {}},
        {"ItemDelegate.UniqueID > 4 OR Title == 'Zorro'", {}},
        {"Title != nil AND (ItemDelegate.UniqueID < 5 OR RunningTime > 90)", {}},
        {"Series.Name CONTAINS[c] %@", {Value("ser")}},
        {"Series.Name == nil", {}},
        {"Series == nil", {}},
        {"NOT (Title CONTAINS[c] 'a')", {}},
        {"NOT (Title == 'Zorro' OR RunningTime < 100)", {}},
        {"NOT (Series.Name == 'Series 1')", {}},
        {"Title CONTAINS[c] 'a' AND upperTitle BEGINSWITH 'A'", {}},
        {"upperTitle CONTAINS 'A' OR Title == 'Zorro'", {}},
        {"NOT (upperTitle CONTAINS 'A' AND RunningTime > 90)", {}},
        {"Casts.@count == 0", {}},
        {"ANY Casts.Rank == 2 AND Title != nil", {}},
        {"(RunningTime == nil OR Title == '') AND Title != nil", {}},
        {"TRUEPREDICATE", {}},
        {"FALSEPREDICATE OR RunningTime == 90", {}},
        // Along one to-many relationship: its inverse's key column (Casts), a link table from either side
        // (Genres, Tags), values that are nil, and what SQL cannot decide beside it.
        {"ANY Casts.Rank == 2", {}},
        {"ANY Casts.Rank > %@", {Value(0.5)}},
        {"ALL Casts.Rank > 0", {}},
        {"NONE Casts.Rank == 0", {}},
        {"NOT (ANY Casts.Rank == 2)", {}},
        {"ANY Casts.Role == nil", {}},
        {"ALL Casts.Role != nil", {}},
        {"ANY Genres.Name == 'comedy'", {}},
        {"ANY Genres.Name BEGINSWITH[c] %@", {Value("d")}},
        {"NONE Genres.Name IN {'Drama', 'Action'}", {}},
        {"ALL Genres.Name CONTAINS 'a'", {}},
        {"ANY Tags.Name == 'red' OR Title == 'Zorro'", {}},
        {"ANY Casts.Rank == 2 AND upperTitle BEGINSWITH 'A'", {}},
        {"ANY Series.Name CONTAINS 'Series'", {}},
        {"Genres.@count >= 2", {}},
        {"Genres.@count == 1 AND RunningTime > 80", {}},
        {"Casts.@count != 1", {}},
        {"Casts.@count < %@", {Value(1.5)}},
        {"Tags.@count > 0", {}},
        {"NOT (Genres.@count == 0 OR Title == nil)", {}},
    };
    return list;
}

class SQLFetchTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    std::string path = storetest::freshStorePath("sqlfetch");
    std::shared_ptr<SQLiteStore> store;
    std::vector<std::string> movieURIs;

    void SetUp() override {
        StoreError error;
        store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
        ASSERT_NE(store, nullptr) << error.message;
        ManagedObjectContext ctx(model, store);
        std::vector<ManagedObjectPtr> series;
        for (int s = 0; s < 3; ++s) {
            series.push_back(ctx.insertNewObject("Series"));
            series.back()->setValueForKey(Value("Series " + std::to_string(s)), "Name");
        }
        std::vector<ManagedObjectPtr> genres;
        for (const char* name : {"Drama", "comedy", "Action"}) {
            genres.push_back(ctx.insertNewObject("Genre"));
            genres.back()->setValueForKey(Value(name), "Name");
        }
        std::vector<ManagedObjectPtr> tags;
        for (const char* name : {"red", "blue"}) {
            tags.push_back(ctx.insertNewObject("Tag"));
            tags.back()->setValueForKey(Value(name), "Name");
        }
        const char* titles[] = {"Amélie", "amelie", "The Game", "Zorro", "ÉTÉ", "", "Mañana", "Eve", "zebra", "Ame"};
        std::vector<ManagedObjectPtr> movies;
        for (int i = 0; i < 12; ++i) {
            auto m = ctx.insertNewObject("Movie");
            if (i < 10) m->setValueForKey(Value(titles[i]), "Title");  // two without a title
            if (i % 4 != 3) m->setValueForKey(Value(80 + 10 * (i % 5)), "RunningTime");
            m->setValueForKey(Value(i % 3 == 0), "SeenIt");
            if (i % 2) m->setValueForKey(Value(3.5 + i), "Rating");
            m->setValueForKey(Value(i), "Index");
            m->setValueForKey(Value(Date(1000.0 * i)), "dateAdded");
            if (i % 5 == 0) m->setValueForKey(Value(Bytes{1, 2}), "FormatRank");
            if (i % 3) m->setRelatedObject(series[static_cast<size_t>(i % 3)].get(), "Series");
            m->relatedObject("ItemDelegate")->setValueForKey(Value(i), "UniqueID");
            if (i % 2 == 0) {
                auto cast = ctx.insertNewObject("Cast");
                cast->setValueForKey(Value(i % 4), "Rank");
                if (i % 3) cast->setValueForKey(Value("Role " + std::to_string(i)), "Role");
                m->addRelatedObject(cast.get(), "Casts");
            }
            if (i == 6) m->addRelatedObject(ctx.insertNewObject("Cast").get(), "Casts");  // no rank, no role
            if (i % 4 != 1) m->addRelatedObject(genres[static_cast<size_t>(i % 3)].get(), "Genres");
            if (i % 4 == 0) m->addRelatedObject(genres[static_cast<size_t>((i + 1) % 3)].get(), "Genres");
            if (i % 5 == 1) m->addRelatedObject(tags[static_cast<size_t>(i % 2)].get(), "Tags");
            movies.push_back(m);
        }
        // Ratings no order places (NaN) or places beside 0 (-0.0).
        movies[3]->setValueForKey(Value(std::nan("")), "Rating");
        movies[7]->setValueForKey(Value(-0.0), "Rating");
        movies[9]->setValueForKey(Value(0.0), "Rating");
        // A movie whose one-to-one row is gone, and one whose row holds no value.
        ctx.deleteObject(*movies[11]->relatedObject("ItemDelegate"));
        movies[10]->relatedObject("ItemDelegate")->setValueForKey(Value(), "UniqueID");
        auto box = ctx.insertNewObject("Boxset");
        box->setValueForKey(Value("Amélie box"), "Title");
        box->addRelatedObject(tags[0].get(), "Tags");
        // Texts the text orders place differently: digits by value, "[None]" first, a tie without case.
        for (const char* title : {"Disc 10", "disc 9", "[None]", "AMELIE", "Ame\u0301lie"}) {
            ctx.insertNewObject("Boxset")->setValueForKey(Value(title), "Title");
        }
        ASSERT_TRUE(ctx.save(&error)) << error.message;
        for (auto& m : movies) movieURIs.push_back(m->URIRepresentation());
    }

    enum class Changes {
        None,
        Here,       // to the fetched entities (Movie, Collectible)
        Elsewhere,  // only to objects of other entities: fetches may still be sorted by SQL
        Updates,    // only to saved objects of the fetched entities, some made from the other side of a link
    };

    // The same unsaved changes in any context. Here: an insertion, changed values, a deletion, a changed to-one
    // destination, changed to-many lists and a changed destination value. Elsewhere: destinations' values only.
    void change(ManagedObjectContext& ctx, Changes changes) {
        if (changes == Changes::None) return;
        if (changes == Changes::Elsewhere) {
            auto m2 = ctx.objectWithURI(movieURIs[2]);
            m2->relatedObject("Series")->setValueForKey(Value("A series renamed"), "Name");
            for (const auto& genre : m2->relatedObjects("Genres")) genre->setValueForKey(Value("Western"), "Name");
            for (const auto& cast : m2->relatedObjects("Casts")) cast->setValueForKey(Value(7), "Rank");
            return;
        }
        if (changes == Changes::Updates) {
            // Moved to either end of a title order, out of and into the running-time filters.
            auto m1 = ctx.objectWithURI(movieURIs[1]);
            m1->setValueForKey(Value("zzz last"), "Title");
            m1->setValueForKey(Value(200), "RunningTime");
            auto m3 = ctx.objectWithURI(movieURIs[3]);
            m3->setValueForKey(Value("Aaa first"), "Title");
            m3->setValueForKey(Value(95), "RunningTime");
            // Another series and no genres, set from the movie.
            auto m4 = ctx.objectWithURI(movieURIs[4]);
            m4->setRelatedObject(ctx.objectWithURI(movieURIs[2])->relatedObject("Series"), "Series");
            std::vector<ManagedObject*> genres = m4->relatedObjects("Genres");
            for (ManagedObject* genre : genres) m4->removeRelatedObject(genre, "Genres");
            // A genre and a series joined from their side: the movies themselves are not read here.
            for (ManagedObject* genre : ctx.objectWithURI(movieURIs[0])->relatedObjects("Genres"))
                if (genre->valueForKey("Name").stringValue() == "Drama")
                    genre->addRelatedObject(ctx.objectWithURI(movieURIs[7]).get(), "Movies");
            ctx.objectWithURI(movieURIs[8])
                ->relatedObject("Series")
                ->addRelatedObject(ctx.objectWithURI(movieURIs[9]).get(), "Movies");
            // A title changed and set back: changed, with its saved values.
            auto m6 = ctx.objectWithURI(movieURIs[6]);
            m6->setValueForKey(Value("Aardvark"), "Title");
            m6->setValueForKey(Value("Mañana"), "Title");
            return;
        }
        auto added = ctx.insertNewObject("Movie");
        added->setValueForKey(Value("Âme nouvelle"), "Title");
        added->setValueForKey(Value(95), "RunningTime");
        added->relatedObject("ItemDelegate")->setValueForKey(Value(100), "UniqueID");
        auto cast = ctx.insertNewObject("Cast");
        cast->setValueForKey(Value(2), "Rank");
        added->addRelatedObject(cast.get(), "Casts");
        auto m1 = ctx.objectWithURI(movieURIs[1]);
        m1->setValueForKey(Value("changed"), "Title");
        m1->setValueForKey(Value(200), "RunningTime");
        ctx.deleteObject(*ctx.objectWithURI(movieURIs[0]));
        auto m4 = ctx.objectWithURI(movieURIs[4]);
        m4->relatedObject("ItemDelegate")->setValueForKey(Value(3), "UniqueID");
        m4->setRelatedObject(ctx.objectWithURI(movieURIs[2])->relatedObject("Series"), "Series");
        std::vector<ManagedObject*> genres = m4->relatedObjects("Genres");
        for (ManagedObject* genre : genres) m4->removeRelatedObject(genre, "Genres");
        auto m5 = ctx.objectWithURI(movieURIs[5]);
        m5->relatedObject("Series")->setValueForKey(Value("SER renamed"), "Name");
        auto m8 = ctx.objectWithURI(movieURIs[8]);
        for (const auto& c : m8->relatedObjects("Casts")) c->setValueForKey(Value(2), "Rank");
    }

    static std::vector<std::string> uris(const std::vector<ManagedObjectPtr>& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects) out.push_back(o->URIRepresentation());
        return out;
    }

    // The request in a fresh context (SQL narrowing, sorting and limiting where it can) against the same request
    // in a context that has read every object first (all in memory), with the same changes; and the count.
    void expectSameAsInMemory(const FetchRequest& request, Changes changes) {
        ManagedObjectContext narrowed(model, store);
        change(narrowed, changes);
        auto got = narrowed.executeFetchRequest(request);

        ManagedObjectContext inMemory(model, store);
        ASSERT_FALSE(inMemory.objectsOfEntity("Item").empty());
        change(inMemory, changes);
        auto expected = inMemory.executeFetchRequest(request);
        EXPECT_EQ(uris(got), uris(expected));
        // The predicate applied by hand to every object agrees too.
        size_t byHand = 0;
        for (const auto& o : inMemory.executeFetchRequest(FetchRequest(request.entityName()))) {
            if (!request.predicate() || request.predicate()->evaluate(Value(o->self()))) ++byHand;
        }
        if (request.fetchLimit() > 0) byHand = std::min(byHand, request.fetchLimit());
        EXPECT_EQ(expected.size(), byHand);

        ManagedObjectContext counting(model, store);
        change(counting, changes);
        EXPECT_EQ(counting.countForFetchRequest(request), expected.size());
    }

    void compareAll(Changes changes) {
        for (const char* entity : {"Movie", "Collectible"}) {
            for (const Case& c : cases()) {
                std::string error;
                auto predicate = Predicate::parse(c.format, c.arguments, &error);
                ASSERT_TRUE(predicate) << c.format << ": " << error;
                for (bool sorted : {false, true}) {
                    std::vector<SortDescriptor> sort;
                    if (sorted) sort = {SortDescriptor("Title", false), SortDescriptor("Index")};
                    SCOPED_TRACE(std::string(entity) + " " + c.format + (sorted ? " sorted" : ""));
                    expectSameAsInMemory(FetchRequest(entity, predicate, sort), changes);
                }
            }
        }
    }

    // What a fetch answered: each object's identity and values, read through key-value coding (faults fill).
    static std::vector<std::string> contents(const std::vector<ManagedObjectPtr>& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects) {
            std::string line = o->URIRepresentation();
            for (const char* key : {"Title", "RunningTime", "Rating", "SeenIt", "Series.Name", "Casts.Rank"}) {
                line += " | " + o->self()->valueForKeyPath(key).description();
            }
            out.push_back(std::move(line));
        }
        return out;
    }

    // The request with a batch size against the same request without, each in a fresh context with the same
    // changes: the same objects, order and values.
    void expectBatchedSameAsUnbatched(const FetchRequest& request, Changes changes) {
        ManagedObjectContext plain(model, store);
        change(plain, changes);
        auto expected = contents(plain.executeFetchRequest(request));
        for (size_t batch : {1, 2, 5}) {
            SCOPED_TRACE("batch " + std::to_string(batch));
            FetchRequest batched = request;
            batched.setFetchBatchSize(batch);
            ManagedObjectContext ctx(model, store);
            change(ctx, changes);
            auto got = ctx.executeFetchRequest(batched);
            EXPECT_EQ(contents(got), expected);
            EXPECT_EQ(ctx.faultCount(), 0u);  // every result was read by now
        }
    }
};

TEST_F(SQLFetchTest, NarrowedFetchesMatchInMemoryFetches) { compareAll(Changes::None); }

TEST_F(SQLFetchTest, NarrowedFetchesMatchInMemoryFetchesWithUnsavedChanges) { compareAll(Changes::Here); }

TEST_F(SQLFetchTest, NarrowedFetchesMatchInMemoryFetchesWithUnsavedChangesElsewhere) { compareAll(Changes::Elsewhere); }

TEST_F(SQLFetchTest, NarrowedFetchesMatchInMemoryFetchesWithUnsavedUpdatesOnly) { compareAll(Changes::Updates); }

// Sorts SQL can take (every attribute type, each text order, to-one paths, descending, ties broken by the
// stable order) and those it cannot (data, computed keys, comparator functions, NaN among the values), with and
// without a predicate and a limit: always the order and the cut of the in-memory sort.
TEST_F(SQLFetchTest, SortedFetchesMatchInMemoryFetches) {
    using Kind = std::vector<SortDescriptor>;
    const std::vector<std::pair<const char*, Kind>> sorts = {
        {"Title", {SortDescriptor("Title")}},
        {"Title desc", {SortDescriptor("Title", false)}},
        {"Title case-insensitive desc", {SortDescriptor("Title", false, "caseInsensitiveCompare:")}},
        {"Title localized", {SortDescriptor("Title", true, "localizedCaseInsensitiveCompare:")}},
        {"Title alphanumeric", {SortDescriptor("Title", true, "alphaNumericCompare:")}},
        {"Title alphanumeric desc", {SortDescriptor("Title", false, "alphaNumericCompare:")}},
        {"Title by a named selector", {SortDescriptor("Title", true, "someCompare:")}},
        {"RunningTime (ties, nil)", {SortDescriptor("RunningTime")}},
        {"RunningTime desc, Title", {SortDescriptor("RunningTime", false), SortDescriptor("Title")}},
        {"SeenIt, Index desc", {SortDescriptor("SeenIt"), SortDescriptor("Index", false)}},
        {"Rating (NaN, -0.0, nil)", {SortDescriptor("Rating")}},
        {"dateAdded desc", {SortDescriptor("dateAdded", false)}},
        {"Series.Name, Index desc", {SortDescriptor("Series.Name"), SortDescriptor("Index", false)}},
        {"ItemDelegate.UniqueID desc", {SortDescriptor("ItemDelegate.UniqueID", false)}},
        {"FormatRank", {SortDescriptor("FormatRank"), SortDescriptor("Index")}},
        {"upperTitle", {SortDescriptor("upperTitle")}},
        {"Index by a function",
         {SortDescriptor("Index", false, [](const Value& a, const Value& b) { return compareDefault(a, b); })}},
    };
    const std::vector<const char*> predicates = {nullptr, "RunningTime >= 90 OR RunningTime == nil",
                                                 "Title CONTAINS[c] 'e' AND upperTitle CONTAINS 'E'",
                                                 "ANY Genres.Name == 'Drama'"};
    for (Changes changes : {Changes::None, Changes::Here, Changes::Elsewhere}) {
        for (const char* entity : {"Movie", "Collectible"}) {
            for (const auto& [name, sort] : sorts) {
                for (const char* format : predicates) {
                    std::optional<Predicate> predicate;
                    if (format) predicate = Predicate::parse(format);
                    for (size_t limit : {0, 1, 3, 100}) {
                        SCOPED_TRACE(std::string(entity) + " by " + name + " where " + (format ? format : "-") +
                                     " limit " + std::to_string(limit) + " changes " +
                                     std::to_string(static_cast<int>(changes)));
                        expectSameAsInMemory(FetchRequest(entity, predicate, sort, limit), changes);
                    }
                }
            }
        }
    }
}

// Fetches with a batch size answer what the same fetches without one answer: predicates SQL decides or not, sorts
// it takes or not, limits, with and without unsaved changes of the fetched entities and of others.
TEST_F(SQLFetchTest, BatchedFetchesMatchUnbatchedFetches) {
    const std::vector<std::vector<SortDescriptor>> sorts = {
        {},
        {SortDescriptor("Title")},
        {SortDescriptor("RunningTime", false), SortDescriptor("Title")},
        {SortDescriptor("Series.Name"), SortDescriptor("Index", false)},
        {SortDescriptor("Rating")},
        {SortDescriptor("upperTitle")},
        // The text orders by sort keys (the keys of a whole read sorted outside SQL): ties without case or accent,
        // digits by value, "[None]", empty and nil titles, both directions.
        {SortDescriptor("Title", false, "caseInsensitiveCompare:")},
        {SortDescriptor("Title", true, "localizedCaseInsensitiveCompare:")},
        {SortDescriptor("Title", true, "alphaNumericCompare:")},
        {SortDescriptor("Title", false, "alphaNumericCompare:")},
    };
    const std::vector<const char*> predicates = {nullptr,
                                                 "RunningTime >= 90 OR RunningTime == nil",
                                                 "Title CONTAINS[c] 'e'",
                                                 "Title CONTAINS[c] 'e' AND upperTitle CONTAINS 'E'",
                                                 "ANY Genres.Name == 'Drama'",
                                                 "Series.Name CONTAINS[c] 'ser'",
                                                 "Casts.@count == 0"};
    // A whole read in a text order reads runs of three rows here, so that most reads span several runs whose keys
    // are made on other threads and merged.
    SQLiteStore::setTextOrderRunRowsForTesting(3);
    struct UsualRuns {
        ~UsualRuns() { SQLiteStore::setTextOrderRunRowsForTesting(0); }
    } usualRuns;
    for (Changes changes : {Changes::None, Changes::Here, Changes::Elsewhere, Changes::Updates}) {
        for (const char* entity : {"Movie", "Collectible"}) {
            for (const auto& sort : sorts) {
                for (const char* format : predicates) {
                    std::optional<Predicate> predicate;
                    if (format) predicate = Predicate::parse(format);
                    for (size_t limit : {0, 3}) {
                        SCOPED_TRACE(std::string(entity) + " by " + (sort.empty() ? "-" : sort.front().key()) +
                                     " where " + (format ? format : "-") + " limit " + std::to_string(limit) +
                                     " changes " + std::to_string(static_cast<int>(changes)));
                        expectBatchedSameAsUnbatched(FetchRequest(entity, predicate, sort, limit), changes);
                    }
                }
            }
        }
    }
}

// The same batched fetch asked again (a list rebuilt for a letter, All, a cleared search) answers what the store
// holds at that moment: the same while nothing is saved, what a save changed (a title, a running time, a new movie,
// a removed one) after it, read whole or only where the save wrote; a constant of the question (the running time)
// tells two questions apart.
TEST_F(SQLFetchTest, ABatchedFetchAskedAgainAnswersWhatTheStoreHoldsNow) {
    std::vector<FetchRequest> requests;
    for (const auto& sort : {std::vector<SortDescriptor>{SortDescriptor("Title")},
                             std::vector<SortDescriptor>{SortDescriptor("Title", false, "localizedStandardCompare:")},
                             std::vector<SortDescriptor>{SortDescriptor("Title", true, "alphaNumericCompare:")},
                             std::vector<SortDescriptor>{}}) {
        requests.emplace_back("Movie", std::nullopt, sort);
        for (int minutes : {90, 100}) {
            requests.emplace_back("Movie", Predicate::parse("RunningTime == %@", {Value(minutes)}), sort);
            requests.emplace_back("Collectible", Predicate::parse("Title != %@", {Value("Zorro")}), sort);
        }
    }
    auto expectSameAsUnbatched = [&](const FetchRequest& request) {
        ManagedObjectContext plainContext(model, store);
        auto expected = uris(plainContext.executeFetchRequest(request));
        FetchRequest batched = request;
        batched.setFetchBatchSize(2);
        ManagedObjectContext batchedContext(model, store);
        EXPECT_EQ(uris(batchedContext.executeFetchRequest(batched)), expected);
        // The rows counted by the store, asked again as a rebuilt list does.
        if (!request.predicate()) {
            for (int again = 0; again < 2; ++again)
                EXPECT_EQ(ManagedObjectContext(model, store).countForFetchRequest(request), expected.size());
        }
    };
    for (size_t r = 0; r < requests.size(); ++r) {
        SCOPED_TRACE(std::to_string(r));
        expectSameAsUnbatched(requests[r]);
        expectSameAsUnbatched(requests[r]);
        {
            ManagedObjectContext writer(model, store);
            writer.objectWithURI(movieURIs[r % 6])->setValueForKey(Value("Aa " + std::to_string(r)), "Title");
            writer.objectWithURI(movieURIs[(r + 1) % 6])->setValueForKey(Value(r % 2 ? 90 : 100), "RunningTime");
            auto added = writer.insertNewObject("Movie");
            // Titles that tie with an earlier one (ordered by key) and no title at all.
            added->setValueForKey(Value("Bambi " + std::to_string(r / 2)), "Title");
            auto twin = writer.insertNewObject("Movie");
            twin->setValueForKey(added->valueForKey("Title"), "Title");
            twin->setValueForKey(Value(r % 2 ? 100 : 90), "RunningTime");
            if (r % 3 == 0) writer.objectWithURI(movieURIs[(r + 2) % 6])->setValueForKey(Value(), "Title");
            added->setValueForKey(Value(r % 2 ? 100 : 90), "RunningTime");
            if (r < 6) writer.deleteObject(*writer.objectWithURI(movieURIs[11 - r]));
            ASSERT_TRUE(writer.save());
        }
        expectSameAsUnbatched(requests[r]);
    }
}

// A whole batched read in a text order hands the texts of exactly the rows it answers, as they are saved ("" for
// none, nullopt for a number), over several runs; a kept answer asked again, another order, a limited read or a
// transient attribute hands none, which the caller sees by comparing with the results.
TEST_F(SQLFetchTest, AWholeTextOrderedReadHandsTheSavedTextsOfTheRowsItAnswers) {
    SQLiteStore::setTextOrderRunRowsForTesting(3);
    struct UsualRuns {
        ~UsualRuns() { SQLiteStore::setTextOrderRunRowsForTesting(0); }
    } usualRuns;
    struct HandingCase {
        const char* entity;
        const char* predicate;
        std::vector<SortDescriptor> sort;
        std::vector<std::string> attributes;
        size_t limit;
        bool hands;
    };
    const std::vector<HandingCase> cases = {
        {"Movie", nullptr, {SortDescriptor("Title", true, "alphaNumericCompare:")}, {"Title", "Index"}, 0, true},
        {"Collectible",
         nullptr,
         {SortDescriptor("Title", false, "localizedCaseInsensitiveCompare:")},
         {"Title"},
         0,
         true},
        {"Collectible",
         "Title CONTAINS[c] 'e'",
         {SortDescriptor("Title", true, "caseInsensitiveCompare:")},
         {"Title"},
         0,
         true},
        {"Movie", nullptr, {SortDescriptor("RunningTime")}, {"Title"}, 0, false},
        {"Movie", nullptr, {SortDescriptor("Title", false, "alphaNumericCompare:")}, {"Title"}, 3, false},
        {"Movie", "RunningTime > 80", {SortDescriptor("Title", true, "alphaNumericCompare:")}, {"Scratch"}, 0, false},
    };
    for (const HandingCase& c : cases) {
        SCOPED_TRACE(std::string(c.entity) + " where " + (c.predicate ? c.predicate : "-") + " by " +
                     c.sort.front().key() + " limit " + std::to_string(c.limit));
        for (bool again : {false, true}) {
            std::map<int64_t, std::vector<std::optional<std::string>>> handed;
            size_t handings = 0;
            FetchRequest request(c.entity, c.predicate ? Predicate::parse(c.predicate) : std::nullopt, c.sort, c.limit);
            request.setFetchBatchSize(2);
            request.setSavedTextsSink(c.attributes, [&](int64_t key, const auto& texts) {
                ++handings;
                auto& row = handed[key];
                for (const auto& text : texts) row.push_back(text ? std::optional<std::string>(*text) : std::nullopt);
            });
            ManagedObjectContext ctx(model, store);
            const auto results = ctx.executeFetchRequest(request);
            // Asked again, a whole read's kept answer (no tested term) reads no row and hands none.
            if (!c.hands || (again && !c.predicate)) {
                EXPECT_EQ(handings, 0u) << (again ? "asked again" : "");
                continue;
            }
            EXPECT_EQ(handings, results.size());
            ASSERT_EQ(handed.size(), results.size());
            for (const auto& o : results) {
                ASSERT_TRUE(handed.contains(o->savedKey()));
                const auto& texts = handed[o->savedKey()];
                ASSERT_EQ(texts.size(), c.attributes.size());
                EXPECT_EQ(texts[0], o->valueForKey("Title").isNull() ? "" : o->valueForKey("Title").stringValue());
                if (texts.size() > 1) {
                    EXPECT_EQ(texts[1], std::nullopt);
                }
            }
        }
    }
}

// Objects held from before another context's save, not merged: a batched fetch places them by their values here,
// as the fetch without batches does.
TEST_F(SQLFetchTest, BatchedFetchesPlaceHeldObjectsByTheirValuesHere) {
    std::vector<FetchRequest> requests;
    for (const auto& sort : {std::vector<SortDescriptor>{SortDescriptor("RunningTime")},
                             std::vector<SortDescriptor>{SortDescriptor("Title")}, std::vector<SortDescriptor>{}}) {
        for (const char* format : {static_cast<const char*>(nullptr), "RunningTime > 85", "ItemDelegate.UniqueID > 4",
                                   "ANY Genres.Name == 'Drama' OR ItemDelegate.UniqueID == nil"}) {
            std::optional<Predicate> predicate;
            if (format) predicate = Predicate::parse(format);
            for (size_t limit : {0, 2}) requests.emplace_back("Movie", predicate, sort, limit);
        }
    }
    // Held with and without their related rows read.
    auto hold = [&](ManagedObjectContext& ctx) {
        for (size_t i : {2, 5, 7}) ASSERT_NE(ctx.objectWithURI(movieURIs[i]), nullptr);
        ASSERT_NE(ctx.objectWithURI(movieURIs[5])->relatedObject("ItemDelegate"), nullptr);
    };
    std::vector<std::unique_ptr<ManagedObjectContext>> plain, batched;
    for (size_t r = 0; r < requests.size(); ++r) {
        plain.push_back(std::make_unique<ManagedObjectContext>(model, store));
        hold(*plain.back());
        batched.push_back(std::make_unique<ManagedObjectContext>(model, store));
        hold(*batched.back());
    }
    {
        ManagedObjectContext writer(model, store);
        writer.objectWithURI(movieURIs[2])->setValueForKey(Value(10), "RunningTime");
        writer.objectWithURI(movieURIs[5])->setValueForKey(Value("Aardvark"), "Title");
        writer.objectWithURI(movieURIs[7])->setValueForKey(Value(500), "RunningTime");
        ASSERT_TRUE(writer.save());
    }
    for (size_t r = 0; r < requests.size(); ++r) {
        FetchRequest request = requests[r];
        SCOPED_TRACE(std::to_string(r));
        auto expected = uris(plain[r]->executeFetchRequest(request));
        request.setFetchBatchSize(2);
        EXPECT_EQ(uris(batched[r]->executeFetchRequest(request)), expected);
    }
}

// The held objects a batched fetch tests in memory have the related rows its predicate reads through read together:
// holding eight movies costs no more statements than holding two.
TEST_F(SQLFetchTest, ABatchedFetchReadsTheRelatedRowsOfItsHeldObjectsTogether) {
    for (const char* format : {"ItemDelegate.UniqueID > 4", "ANY Genres.Name == 'Drama'"}) {
        SCOPED_TRACE(format);
        FetchRequest request("Movie", Predicate::parse(format), {SortDescriptor("Title")});
        request.setFetchBatchSize(2);
        auto statementsHolding = [&](size_t count) {
            ManagedObjectContext ctx(model, store);
            for (size_t i = 0; i < count && i < movieURIs.size(); ++i)
                if (auto m = ctx.objectWithURI(movieURIs[i])) (void)m->valueForKey("Title");
            auto expected =
                uris(ManagedObjectContext(model, store)
                         .executeFetchRequest(FetchRequest("Movie", request.predicate(), request.sortDescriptors())));
            const uint64_t between = store->statementCount();
            EXPECT_EQ(uris(ctx.executeFetchRequest(request)), expected);
            return store->statementCount() - between;
        };
        EXPECT_LE(statementsHolding(8), statementsHolding(2));
    }
}

// A sorted fetch with a limit reads only that many rows when SQL decides the whole predicate and the order.
TEST_F(SQLFetchTest, ALimitedSortedFetchReadsOnlyTheRowsItAnswers) {
    ManagedObjectContext ctx(model, store);
    auto first = ctx.executeFetchRequest(FetchRequest("Movie", std::nullopt, {SortDescriptor("Title", false)}, 2));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->stringForKey("Title"), "ÉTÉ");  // code points: É after every ASCII letter
    EXPECT_EQ(first[1]->stringForKey("Title"), "zebra");
    EXPECT_EQ(ctx.registeredObjectCount(), 2u);
    // Through a to-many relationship: the one movie, and the genres its evaluation in memory reads.
    ManagedObjectContext other(model, store);
    auto shortest = other.executeFetchRequest(
        FetchRequest("Movie", Predicate::parse("ANY Genres.Name == 'Drama'"), {SortDescriptor("RunningTime")}, 1));
    ASSERT_EQ(shortest.size(), 1u);
    EXPECT_EQ(shortest.front()->integerForKey("Index"), 3);  // no running time: first
    EXPECT_LE(other.registeredObjectCount(), 3u);
}

// Objects held from before another context's save keep their values here until merged; a sorted, limited fetch
// places them by those values, as the in-memory fetch does, not by their new rows.
TEST_F(SQLFetchTest, SortedFetchesPlaceHeldObjectsByTheirValuesHere) {
    std::vector<FetchRequest> requests;
    for (const auto& sort : {std::vector<SortDescriptor>{SortDescriptor("RunningTime")},
                             std::vector<SortDescriptor>{SortDescriptor("RunningTime", false)},
                             std::vector<SortDescriptor>{SortDescriptor("Title")}}) {
        for (const char* format : {static_cast<const char*>(nullptr), "RunningTime > 85", "Title != nil"}) {
            std::optional<Predicate> predicate;
            if (format) predicate = Predicate::parse(format);
            for (size_t limit : {0, 1, 2, 4}) requests.emplace_back("Movie", predicate, sort, limit);
        }
    }
    // One context per request (a fetch may read the whole entity), each holding three movies from before.
    auto hold = [&](ManagedObjectContext& ctx) {
        for (size_t i : {2, 5, 7}) ASSERT_NE(ctx.objectWithURI(movieURIs[i]), nullptr);
    };
    std::vector<std::unique_ptr<ManagedObjectContext>> stale;
    for (size_t r = 0; r < requests.size(); ++r) {
        stale.push_back(std::make_unique<ManagedObjectContext>(model, store));
        hold(*stale.back());
    }
    ManagedObjectContext reference(model, store);
    hold(reference);
    {
        ManagedObjectContext writer(model, store);
        writer.objectWithURI(movieURIs[2])->setValueForKey(Value(10), "RunningTime");
        writer.objectWithURI(movieURIs[5])->setValueForKey(Value("Aardvark"), "Title");
        writer.objectWithURI(movieURIs[7])->setValueForKey(Value(500), "RunningTime");
        ASSERT_TRUE(writer.save());
    }
    ASSERT_FALSE(reference.objectsOfEntity("Item").empty());
    for (size_t r = 0; r < requests.size(); ++r) {
        const FetchRequest& request = requests[r];
        SCOPED_TRACE(request.sortDescriptors().front().key() + " " +
                     (request.predicate() ? request.predicate()->predicateFormat() : "-") + " " +
                     std::to_string(request.fetchLimit()));
        EXPECT_EQ(uris(stale[r]->executeFetchRequest(request)), uris(reference.executeFetchRequest(request)));
    }
}

TEST_F(SQLFetchTest, AFetchNarrowedBySQLReadsOnlyTheRowsThatCanMatch) {
    ManagedObjectContext ctx(model, store);
    auto found =
        ctx.executeFetchRequest(FetchRequest("Movie", Predicate::parse("Title contains[cd] %@", {Value("ame")})));
    EXPECT_EQ(found.size(), 4u);  // Amélie, amelie, Mañana, Ame
    EXPECT_EQ(ctx.registeredObjectCount(), 4u);
    // Through a to-one relationship: the movie alone, not every movie; SQL decided the whole predicate on unchanged
    // rows, so the delegate is not read to check it again.
    ManagedObjectContext other(model, store);
    auto one = other.executeFetchRequest(FetchRequest("Movie", Predicate::parse("ItemDelegate.UniqueID == 7")));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.front()->stringForKey("Title"), "Eve");
    EXPECT_EQ(other.registeredObjectCount(), 1u);
    // A change held here is checked in memory: the delegate changed here no longer matches.
    auto delegate = one.front()->valueForKey("ItemDelegate").objectAs<ManagedObject>();
    ASSERT_TRUE(delegate);
    delegate->setValueForKey(Value(8), "UniqueID");
    EXPECT_TRUE(
        other.executeFetchRequest(FetchRequest("Movie", Predicate::parse("ItemDelegate.UniqueID == 7"))).empty());
    // What SQL cannot decide reads the whole entity as before.
    ManagedObjectContext third(model, store);
    EXPECT_EQ(third.executeFetchRequest(FetchRequest("Movie", Predicate::parse("upperTitle == 'EVE'"))).size(), 1u);
    EXPECT_GE(third.registeredObjectCount(), 12u);
}

// A text equals its other form (composed or decomposed) in SQL as in memory, through the column's index: the
// stored decomposed title is found by the composed one and the other way round, and only those rows are read.
TEST_F(SQLFetchTest, EqualTextsInEitherUnicodeFormAreFoundByTheStore) {
    for (const char* asked : {"Am\u00e9lie", "Ame\u0301lie"}) {
        SCOPED_TRACE(asked);
        for (const char* op : {"==", "!="}) {
            ManagedObjectContext ctx(model, store);
            auto found = ctx.executeFetchRequest(
                FetchRequest("Collectible", Predicate::parse(std::string("Title ") + op + " %@", {Value(asked)})));
            std::vector<std::string> titles;
            for (const auto& o : found) titles.push_back(o->stringForKey("Title"));
            const size_t forms = static_cast<size_t>(std::count_if(
                titles.begin(), titles.end(), [](const auto& t) { return t == "Am\u00e9lie" || t == "Ame\u0301lie"; }));
            if (std::string(op) == "==") {
                EXPECT_EQ(forms, 2u);
                EXPECT_EQ(titles.size(), 2u);
                EXPECT_EQ(ctx.registeredObjectCount(), 2u);
            } else {
                EXPECT_EQ(forms, 0u);
            }
        }
    }
}

// A to-one relationship compared with a saved object of the same context is decided by its key column: the
// same answers as in memory, reading only the matches; an object of another context or with unsaved changes is
// compared in memory.
TEST_F(SQLFetchTest, AToOneComparedWithASavedObjectIsDecidedByItsKey) {
    auto seriesNamed = [](ManagedObjectContext& ctx, const char* name) {
        auto found = ctx.executeFetchRequest(FetchRequest("Series", Predicate::parse("Name == %@", {Value(name)})));
        return found.size() == 1 ? found.front() : nullptr;
    };
    ManagedObjectContext inMemory(model, store);
    ASSERT_FALSE(inMemory.objectsOfEntity("Item").empty());
    for (const char* format : {"Series == %@", "Series != %@", "Series == %@ OR RunningTime == 90"}) {
        for (const char* entity : {"Movie", "Collectible"}) {
            SCOPED_TRACE(std::string(entity) + " " + format);
            auto expected = inMemory.executeFetchRequest(
                FetchRequest(entity, Predicate::parse(format, {Value(seriesNamed(inMemory, "Series 1"))})));
            ASSERT_FALSE(expected.empty());
            ManagedObjectContext ctx(model, store);
            auto series = seriesNamed(ctx, "Series 1");
            ASSERT_TRUE(series);
            auto got = ctx.executeFetchRequest(FetchRequest(entity, Predicate::parse(format, {Value(series)})));
            EXPECT_EQ(uris(got), uris(expected));
            // Only movies have a series: for every collectible it is left to memory.
            const bool decided = std::string_view(entity) == "Movie";
            if (decided && std::string_view(format) == "Series == %@") {
                EXPECT_EQ(ctx.registeredObjectCount(), 1 + got.size());
            }
            // Sorted and batched in the store: only the first batch is read.
            FetchRequest batched(entity, Predicate::parse(format, {Value(series)}),
                                 {SortDescriptor("Title", true, "alphaNumericCompare:")});
            batched.setFetchBatchSize(1);
            ManagedObjectContext fresh(model, store);
            batched.setPredicate(Predicate::parse(format, {Value(seriesNamed(fresh, "Series 1"))}));
            auto inOrder = fresh.executeFetchRequest(batched);
            if (decided) {
                EXPECT_EQ(fresh.faultCount(), inOrder.size() - 1);
            }
            ManagedObjectContext sorting(model, store);
            ASSERT_FALSE(sorting.objectsOfEntity("Item").empty());
            batched.setPredicate(Predicate::parse(format, {Value(seriesNamed(sorting, "Series 1"))}));
            batched.setFetchBatchSize(0);
            EXPECT_EQ(uris(inOrder), uris(sorting.executeFetchRequest(batched)));
        }
    }
    // Another context's object is not this context's series: nothing matches, as in memory.
    ManagedObjectContext ctx(model, store);
    EXPECT_TRUE(
        ctx.executeFetchRequest(
               FetchRequest("Movie", Predicate::parse("Series == %@", {Value(seriesNamed(inMemory, "Series 1"))})))
            .empty());
    // A series changed here still matches its movies.
    auto series = seriesNamed(ctx, "Series 2");
    series->setValueForKey(Value("renamed"), "Name");
    EXPECT_EQ(uris(ctx.executeFetchRequest(FetchRequest("Movie", Predicate::parse("Series == %@", {Value(series)})))),
              uris(inMemory.executeFetchRequest(FetchRequest(
                  "Movie", Predicate::parse("Series == %@", {Value(seriesNamed(inMemory, "Series 2"))})))));
}

TEST_F(SQLFetchTest, ALaterFetchSeesObjectsAReadFetchLeftOut) {
    ManagedObjectContext ctx(model, store);
    ASSERT_EQ(ctx.executeFetchRequest(FetchRequest("Movie", Predicate::parse("Title == 'Eve'"))).size(), 1u);
    ASSERT_EQ(ctx.executeFetchRequest(FetchRequest("Movie", Predicate::parse("Title BEGINSWITH 'Z'"))).size(), 1u);
    EXPECT_EQ(ctx.objectsOfEntity("Movie").size(), 12u);
    EXPECT_EQ(ctx.executeFetchRequest(FetchRequest("Movie", Predicate::parse("Title == 'Eve'"))).size(), 1u);
}

}  // namespace
}  // namespace trovex::platform
