#include <gtest/gtest.h>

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
        {"Title IN[c] %@", {Value::array({"AMÉLIE", "zorro"})}},
        {"Title > %@", {Value("M")}},
        {"Title = %@ OR (Title <> \"\" AND RunningTime = %@)", {Value("Zorro"), Value(90)}},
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
                m->addRelatedObject(cast.get(), "Casts");
            }
            movies.push_back(m);
        }
        auto box = ctx.insertNewObject("Boxset");
        box->setValueForKey(Value("Amélie box"), "Title");
        ASSERT_TRUE(ctx.save(&error)) << error.message;
        for (auto& m : movies) movieURIs.push_back(m->URIRepresentation());
    }

    // The same unsaved changes in any context: an insertion, changed values, a deletion, a changed to-one
    // destination and a changed destination value.
    void change(ManagedObjectContext& ctx) {
        auto added = ctx.insertNewObject("Movie");
        added->setValueForKey(Value("Âme nouvelle"), "Title");
        added->setValueForKey(Value(95), "RunningTime");
        added->relatedObject("ItemDelegate")->setValueForKey(Value(100), "UniqueID");
        auto m1 = ctx.objectWithURI(movieURIs[1]);
        m1->setValueForKey(Value("changed"), "Title");
        m1->setValueForKey(Value(200), "RunningTime");
        ctx.deleteObject(*ctx.objectWithURI(movieURIs[0]));
        auto m4 = ctx.objectWithURI(movieURIs[4]);
        m4->relatedObject("ItemDelegate")->setValueForKey(Value(3), "UniqueID");
        m4->setRelatedObject(ctx.objectWithURI(movieURIs[2])->relatedObject("Series"), "Series");
        auto m5 = ctx.objectWithURI(movieURIs[5]);
        m5->relatedObject("Series")->setValueForKey(Value("SER renamed"), "Name");
    }

    static std::vector<std::string> uris(const std::vector<ManagedObjectPtr>& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects) out.push_back(o->URIRepresentation());
        return out;
    }

    void compareAll(bool withChanges) {
        for (const char* entity : {"Movie", "Collectible"}) {
            for (const Case& c : cases()) {
                std::string error;
                auto predicate = Predicate::parse(c.format, c.arguments, &error);
                ASSERT_TRUE(predicate) << c.format << ": " << error;
                for (bool sorted : {false, true}) {
                    std::vector<SortDescriptor> sort;
                    if (sorted) sort = {SortDescriptor("Title", false), SortDescriptor("Index")};
                    FetchRequest request(entity, predicate, sort);
                    SCOPED_TRACE(std::string(entity) + " " + c.format + (sorted ? " sorted" : ""));

                    ManagedObjectContext narrowed(model, store);
                    if (withChanges) change(narrowed);
                    auto got = narrowed.executeFetchRequest(request);

                    // In memory: the whole hierarchy read first, so nothing is narrowed.
                    ManagedObjectContext inMemory(model, store);
                    ASSERT_FALSE(inMemory.objectsOfEntity("Item").empty());
                    if (withChanges) change(inMemory);
                    auto expected = inMemory.executeFetchRequest(request);
                    EXPECT_EQ(uris(got), uris(expected));
                    // The predicate applied by hand to every object agrees too.
                    size_t byHand = 0;
                    for (const auto& o : inMemory.executeFetchRequest(FetchRequest(entity))) {
                        if (predicate->evaluate(Value(o->self()))) ++byHand;
                    }
                    EXPECT_EQ(expected.size(), byHand);

                    ManagedObjectContext counting(model, store);
                    if (withChanges) change(counting);
                    EXPECT_EQ(counting.countForFetchRequest(request), expected.size());
                }
            }
        }
    }
};

TEST_F(SQLFetchTest, NarrowedFetchesMatchInMemoryFetches) { compareAll(false); }

TEST_F(SQLFetchTest, NarrowedFetchesMatchInMemoryFetchesWithUnsavedChanges) { compareAll(true); }

TEST_F(SQLFetchTest, AFetchNarrowedBySQLReadsOnlyTheRowsThatCanMatch) {
    ManagedObjectContext ctx(model, store);
    auto found =
        ctx.executeFetchRequest(FetchRequest("Movie", Predicate::parse("Title contains[cd] %@", {Value("ame")})));
    EXPECT_EQ(found.size(), 4u);  // Amélie, amelie, Mañana, Ame
    EXPECT_EQ(ctx.registeredObjectCount(), 4u);
    // Through a to-one relationship: the movie and its delegate row (read again in memory), not every movie.
    ManagedObjectContext other(model, store);
    auto one = other.executeFetchRequest(FetchRequest("Movie", Predicate::parse("ItemDelegate.UniqueID == 7")));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.front()->stringForKey("Title"), "Eve");
    EXPECT_EQ(other.registeredObjectCount(), 2u);
    // What SQL cannot decide reads the whole entity as before.
    ManagedObjectContext third(model, store);
    EXPECT_EQ(third.executeFetchRequest(FetchRequest("Movie", Predicate::parse("upperTitle == 'EVE'"))).size(), 1u);
    EXPECT_GE(third.registeredObjectCount(), 12u);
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
