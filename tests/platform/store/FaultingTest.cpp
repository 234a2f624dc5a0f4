#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "StoreTestModel.h"
#include "platform/KeyValueCoding.h"
#include "platform/Notification.h"
#include "platform/NotificationCenter.h"
#include "platform/store/FetchRequest.h"

// Faults filled a batch at a time, relationships prefetched for a fetch's results, and objects no one uses let go:
// the same answers as reading everything, with fewer reads.

namespace trovex::platform {
namespace {

constexpr int kMovies = 20;

std::string titleOf(int i) { return (i < 10 ? "M0" : "M") + std::to_string(i); }

class FaultingTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    std::string path = storetest::freshStorePath("faulting");
    std::shared_ptr<SQLiteStore> store;
    std::vector<std::string> movieURIs;  // by title order

    void SetUp() override {
        StoreError error;
        store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
        ASSERT_NE(store, nullptr) << error.message;
        ManagedObjectContext ctx(model, store);
        std::vector<ManagedObjectPtr> genres, actors, series;
        genres = storetest::insertNamed(ctx, "Genre", "G", 4);
        actors = storetest::insertNamed(ctx, "Actor", "A", 3);
        series = storetest::insertNamed(ctx, "Series", "S", 2);
        std::vector<ManagedObjectPtr> movies;
        // Written out of title order, so key order and title order differ.
        for (int n = 0; n < kMovies; ++n) {
            int i = (n * 7) % kMovies;
            auto m = ctx.insertNewObject("Movie");
            m->setValueForKey(Value(titleOf(i)), "Title");
            m->setValueForKey(Value(80 + i), "RunningTime");
            for (int c = 0; c < 3; ++c) {
                auto cast = ctx.insertNewObject("Cast");
                cast->setValueForKey(Value(i * 10 + c), "Rank");
                cast->setRelatedObject(actors[static_cast<size_t>((i + c) % 3)].get(), "Actor");
                m->addRelatedObject(cast.get(), "Casts");
            }
            m->addRelatedObject(genres[static_cast<size_t>(i % 4)].get(), "Genres");
            if (i % 2) m->addRelatedObject(genres[static_cast<size_t>((i + 1) % 4)].get(), "Genres");
            if (i % 3) m->setRelatedObject(series[static_cast<size_t>(i % 2)].get(), "Series");
            movies.push_back(m);
        }
        ASSERT_TRUE(ctx.save(&error)) << error.message;
        movieURIs.resize(kMovies);
        for (auto& m : movies)
            movieURIs[static_cast<size_t>(std::stoi(m->stringForKey("Title").substr(1)))] = m->URIRepresentation();
    }

    std::unique_ptr<ManagedObjectContext> reopen() { return std::make_unique<ManagedObjectContext>(model, store); }

    // One item added: a box set, or a movie with its casts (ranked from 0) and, where given, its running time.
    struct AddedItem {
        bool boxset = false;
        int casts = 0;
        std::optional<int> runningTime;
    };
    // Adds and saves `count` items titled `prefix` and their number, each movie's casts' rows right after its own.
    void addItems(const std::string& prefix, int count, const std::function<AddedItem(int)>& itemAt) {
        ManagedObjectContext adding(model, store);
        for (int i = 0; i < count; ++i) {
            const AddedItem item = itemAt(i);
            auto m = adding.insertNewObject(item.boxset ? "Boxset" : "Movie");
            m->setValueForKey(Value(prefix + std::to_string(i)), "Title");
            if (item.runningTime) m->setValueForKey(Value(*item.runningTime), "RunningTime");
            for (int c = 0; c < item.casts; ++c) {
                auto cast = adding.insertNewObject("Cast");
                cast->setValueForKey(Value(c), "Rank");
                m->addRelatedObject(cast.get(), "Casts");
            }
        }
        StoreError error;
        ASSERT_TRUE(adding.save(&error)) << error.message;
    }

    static FetchRequest byTitle(size_t batch) {
        FetchRequest request("Movie", std::nullopt, {SortDescriptor("Title")});
        request.setFetchBatchSize(batch);
        return request;
    }

    // Everything a movie answers, through key-value coding.
    static std::string describe(const ManagedObjectPtr& m) {
        std::string out = m->URIRepresentation();
        for (const char* key :
             {"Title", "RunningTime", "Series.Name", "Casts.Rank", "Casts.Actor.Name", "Genres.Name"}) {
            out += " | " + m->self()->valueForKeyPath(key).description();
        }
        return out;
    }
};

TEST_F(FaultingTest, ABatchedFetchReadsOneBatchAndEachFaultFillsItsOwnBatch) {
    auto ctx = reopen();
    auto movies = ctx->executeFetchRequest(byTitle(5));
    ASSERT_EQ(movies.size(), static_cast<size_t>(kMovies));
    EXPECT_EQ(ctx->registeredObjectCount(), static_cast<size_t>(kMovies));
    EXPECT_EQ(ctx->faultCount(), static_cast<size_t>(kMovies - 5));
    for (int i = 0; i < kMovies; ++i) {
        EXPECT_EQ(movies[static_cast<size_t>(i)]->URIRepresentation(), movieURIs[static_cast<size_t>(i)]);
        EXPECT_EQ(movies[static_cast<size_t>(i)]->isFault(), i >= 5) << i;
    }
    auto* twelve = dynamic_cast<storetest::TestMovie*>(movies[12].get());
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->fetches, 0);  // awakeFromFetch waits for the values
    EXPECT_EQ(twelve->stringForKey("Title"), "M12");
    EXPECT_EQ(twelve->fetches, 1);
    // The batch of results 10 to 14 was read, nothing else.
    EXPECT_EQ(ctx->faultCount(), static_cast<size_t>(kMovies - 10));
    for (int i = 5; i < kMovies; ++i) EXPECT_EQ(movies[static_cast<size_t>(i)]->isFault(), i < 10 || i >= 15) << i;
    EXPECT_EQ(ctx->registeredObjectCount(), static_cast<size_t>(kMovies));
    EXPECT_FALSE(ctx->hasChanges());

    // Every answer matches a context that read everything without batches.
    auto plain = reopen();
    auto expected = plain->executeFetchRequest(byTitle(0));
    for (size_t i = 0; i < movies.size(); ++i) EXPECT_EQ(describe(movies[i]), describe(expected[i]));
    EXPECT_EQ(ctx->faultCount(), 0u);
}

// A fault holds no link slots until a link of it is used; objects whose slots were made late answer as ones read
// at once.
TEST_F(FaultingTest, LinkSlotsAreMadeOnlyWhenALinkIsUsed) {
    auto ctx = reopen();
    auto movies = ctx->executeFetchRequest(byTitle(5));
    ASSERT_EQ(movies.size(), static_cast<size_t>(kMovies));
    EXPECT_LE(ctx->linkSlotHolderCount(), 5u);  // at most the first batch, read with its to-one keys
    // Asking whether a list was read makes none either.
    const size_t holders = ctx->linkSlotHolderCount();
    EXPECT_FALSE(ctx->hasListInMemory(*movies[15], *movies[15]->entity().relationship("Casts")));
    EXPECT_EQ(ctx->linkSlotHolderCount(), holders);

    // Linking a fault makes its slots (and reads its row); the movies' faults stay without slots.
    FetchRequest byName("Actor", std::nullopt, {SortDescriptor("Name")});
    byName.setFetchBatchSize(1);
    auto actors = ctx->executeFetchRequest(byName);
    ASSERT_EQ(actors.size(), 3u);
    ManagedObject& a2 = *actors[2];
    ASSERT_TRUE(a2.isFault());
    auto cast = ctx->insertNewObject("Cast");
    cast->setValueForKey(Value(999), "Rank");
    cast->setRelatedObject(&a2, "Actor");
    EXPECT_LE(ctx->linkSlotHolderCount(), 5u + 1u + 2u);  // the actor read first, and the two linked
    EXPECT_EQ(a2.stringForKey("Name"), "A2");
    EXPECT_EQ(a2.relatedObjects("Casts").size(), static_cast<size_t>(kMovies) + 1);
    ctx->rollback();
    EXPECT_EQ(a2.relatedObjects("Casts").size(), static_cast<size_t>(kMovies));

    // Once read, every movie answers as one read without batches.
    auto plain = reopen();
    auto expected = plain->executeFetchRequest(byTitle(0));
    for (size_t i = 0; i < movies.size(); ++i) EXPECT_EQ(describe(movies[i]), describe(expected[i]));
}

// Every way of reading or writing a fault fills it first, with the stored values.
TEST_F(FaultingTest, EveryReadAndWritePathFillsTheFault) {
    struct Path {
        const char* name;
        std::function<void(ManagedObjectContext&, ManagedObject&)> use;
    };
    const std::vector<Path> paths = {
        {"valueForKey", [](auto&, ManagedObject& m) { EXPECT_EQ(m.valueForKey("Title"), Value("M12")); }},
        {"integerForKey", [](auto&, ManagedObject& m) { EXPECT_EQ(m.integerForKey("RunningTime"), 92); }},
        {"attributeValue",
         [](auto&, ManagedObject& m) {
             EXPECT_EQ(m.attributeValue(m.entity().attribute("Title")->index), Value("M12"));
         }},
        {"primitiveValueForKey",
         [](auto&, ManagedObject& m) { EXPECT_EQ(m.primitiveValueForKey("Title"), Value("M12")); }},
        {"committedValueForKey",
         [](auto&, ManagedObject& m) { EXPECT_EQ(m.committedValueForKey("RunningTime"), Value(92)); }},
        {"computed key", [](auto&, ManagedObject& m) { EXPECT_EQ(m.valueForKey("upperTitle"), Value("M12")); }},
        {"to-many",
         [](auto&, ManagedObject& m) {
             EXPECT_EQ(valueForKeyPath(Value(m.self()), "Casts.Rank"), Value::array({120, 121, 122}));
         }},
        {"to-one", [](auto&, ManagedObject& m) { EXPECT_EQ(m.relatedObject("Series"), nullptr); }},
        {"many-to-many",
         [](auto&, ManagedObject& m) {
             EXPECT_EQ(valueForKeyPath(Value(m.self()), "Genres.Name"), Value::array({"G0"}));
         }},
        {"predicate",
         [](auto&, ManagedObject& m) {
             EXPECT_TRUE(Predicate::parse("Title == 'M12' AND RunningTime == 92")->evaluate(Value(m.self())));
         }},
        {"write and save",
         [](ManagedObjectContext& ctx, ManagedObject& m) {
             m.setValueForKey(Value(93), "RunningTime");
             EXPECT_EQ(m.changedValues().size(), 1u);
             EXPECT_EQ(m.committedValueForKey("RunningTime"), Value(92));
             ASSERT_TRUE(ctx.save());
         }},
        {"relationship write",
         [](ManagedObjectContext& ctx, ManagedObject& m) {
             m.setRelatedObject(nullptr, "Series");
             auto cast = ctx.insertNewObject("Cast");
             m.addRelatedObject(cast.get(), "Casts");
             EXPECT_EQ(m.relatedObjects("Casts").size(), 4u);
             ctx.rollback();
             EXPECT_EQ(m.relatedObjects("Casts").size(), 3u);
             EXPECT_EQ(m.stringForKey("Title"), "M12");
         }},
        {"delete and undo",
         [](ManagedObjectContext& ctx, ManagedObject& m) {
             ctx.deleteObject(m);
             EXPECT_TRUE(m.isDeleted());
             ctx.rollback();
             EXPECT_EQ(m.relatedObjects("Casts").size(), 3u);
         }},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.name);
        auto ctx = reopen();
        auto movies = ctx->executeFetchRequest(byTitle(4));
        ASSERT_EQ(movies.size(), static_cast<size_t>(kMovies));
        ASSERT_TRUE(movies[12]->isFault());
        p.use(*ctx, *movies[12]);
        EXPECT_FALSE(movies[12]->isFault());
        EXPECT_EQ(movies[12]->stringForKey("Title"), "M12");
    }
    // The saved write reached the store.
    auto check = reopen();
    EXPECT_EQ(check->objectWithURI(movieURIs[12])->integerForKey("RunningTime"), 93);
}

// A fault whose row was deleted by another context (not merged here) answers defaults and links nothing, and the
// failure is reported; the other faults of its batch fill as usual.
TEST_F(FaultingTest, AFaultWhoseRowIsGoneAnswersDefaults) {
    auto ctx = reopen();
    auto movies = ctx->executeFetchRequest(byTitle(5));
    ASSERT_TRUE(movies[12]->isFault());
    {
        auto other = reopen();
        other->deleteObject(*other->objectWithURI(movieURIs[12]));
        ASSERT_TRUE(other->save());
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(movies[12]->valueForKey("Title").isNull());
    std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("gone"), std::string::npos) << reported;
    EXPECT_FALSE(movies[12]->isFault());
    EXPECT_TRUE(movies[12]->relatedObjects("Casts").empty());
    EXPECT_EQ(movies[12]->relatedObject("Series"), nullptr);
    EXPECT_EQ(movies[13]->stringForKey("Title"), "M13");
    EXPECT_FALSE(ctx->hasChanges());
}

// A fault held outside its context when the context goes answers defaults; the faults nobody else holds go with it.
TEST_F(FaultingTest, AFaultHeldBeyondItsContextAnswersDefaults) {
    auto ctx = reopen();
    auto movies = ctx->executeFetchRequest(byTitle(5));
    ManagedObjectPtr held = movies[12];
    std::weak_ptr<ManagedObject> let = movies[13];
    ASSERT_TRUE(held->isFault());
    movies.clear();
    ctx.reset();
    EXPECT_TRUE(let.expired());
    EXPECT_FALSE(held->isFault());
    EXPECT_EQ(held->managedObjectContext(), nullptr);
    EXPECT_TRUE(held->valueForKey("Title").isNull());
    EXPECT_EQ(held->valueForKey("Index").integerValue(), 0);
}

// Another context's save merged in: faults read the new rows, filled objects are refreshed.
TEST_F(FaultingTest, AMergeReachesFaultsAndFilledObjects) {
    auto ctx = reopen();
    auto movies = ctx->executeFetchRequest(byTitle(5));
    ASSERT_TRUE(movies[12]->isFault());
    auto other = reopen();
    other->objectWithURI(movieURIs[12])->setValueForKey(Value("renamed 12"), "Title");
    other->objectWithURI(movieURIs[3])->setValueForKey(Value("renamed 3"), "Title");
    auto cast = other->insertNewObject("Cast");
    cast->setValueForKey(Value(999), "Rank");
    other->objectWithURI(movieURIs[12])->addRelatedObject(cast.get(), "Casts");
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        kManagedObjectContextDidSaveNotification, other->notificationObject(),
        [&](const Notification& n) { ctx->mergeChangesFromContextDidSaveNotification(n); });
    ASSERT_TRUE(other->save());
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(movies[3]->stringForKey("Title"), "renamed 3");
    EXPECT_EQ(movies[12]->stringForKey("Title"), "renamed 12");
    EXPECT_EQ(valueForKeyPath(Value(movies[12]->self()), "Casts.Rank"), Value::array({120, 121, 122, 999}));
    EXPECT_FALSE(ctx->hasChanges());
}

// Prefetched relationships answer the lists lazy reading answers, and reading them asks the store nothing more;
// the fetch asks it once per relationship, however many results.
TEST_F(FaultingTest, PrefetchingReadsEachRelationshipOnceForAllResults) {
    const std::vector<std::string> keyPaths = {"Casts", "Genres", "Series", "Casts.Actor"};
    const std::vector<const char*> keys = {"Casts.Rank", "Casts.Actor.Name", "Genres.Name", "Series.Name"};
    std::vector<std::vector<Value>> expected;  // per movie, per key: what lazy reading answers
    std::vector<std::string> expectedDescriptions;
    {
        auto lazy = reopen();
        for (const auto& m : lazy->executeFetchRequest(byTitle(0))) {
            expected.emplace_back();
            for (const char* key : keys) expected.back().push_back(valueForKeyPath(Value(m->self()), key));
            expectedDescriptions.push_back(describe(m));
        }
    }
    for (size_t batch : {0, 5}) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        auto ctx = reopen();
        FetchRequest request = byTitle(batch);
        request.setRelationshipKeyPathsForPrefetching(keyPaths);
        uint64_t before = store->statementCount();
        auto movies = ctx->executeFetchRequest(request);
        uint64_t fetched = store->statementCount();
        // The movies (and the first batch's rows), then one read per relationship (a link table and its
        // destinations' rows: two).
        EXPECT_LE(fetched - before, 7u);
        ASSERT_EQ(movies.size(), expected.size());
        size_t prefetched = batch ? batch : movies.size();
        for (size_t i = 0; i < prefetched; ++i) {
            for (size_t k = 0; k < keys.size(); ++k) {
                EXPECT_EQ(valueForKeyPath(Value(movies[i]->self()), keys[k]), expected[i][k]) << i << " " << keys[k];
            }
        }
        EXPECT_EQ(store->statementCount(), fetched);
        if (batch) {
            // A later batch prefetches for its own objects when it is read.
            ASSERT_TRUE(movies[batch + 2]->isFault());
            EXPECT_EQ(movies[batch + 2]->stringForKey("Title"), titleOf(static_cast<int>(batch + 2)));
            uint64_t filled = store->statementCount();
            EXPECT_LE(filled - fetched, 7u);
            for (size_t i = batch; i < 2 * batch; ++i) {
                for (size_t k = 0; k < keys.size(); ++k) {
                    EXPECT_EQ(valueForKeyPath(Value(movies[i]->self()), keys[k]), expected[i][k])
                        << i << " " << keys[k];
                }
            }
            EXPECT_EQ(store->statementCount(), filled);
        }
        for (size_t i = 0; i < movies.size(); ++i) EXPECT_EQ(describe(movies[i]), expectedDescriptions[i]);
    }
    // Without prefetching, the same lists cost a read per movie.
    auto ctx = reopen();
    auto movies = ctx->executeFetchRequest(byTitle(0));
    uint64_t fetched = store->statementCount();
    for (const auto& m : movies) (void)m->relatedObjects("Casts");
    EXPECT_GE(store->statementCount() - fetched, static_cast<uint64_t>(kMovies));
}

// Prefetching for many objects asks the store first whether a link table or key column holds anything at all:
// an empty one answers empty lists without a look-up per key, and one that a later save filled is read again.
TEST_F(FaultingTest, ManyObjectsPrefetchEmptyAndFilledListsAsLazyReadingDoes) {
    {
        ManagedObjectContext ctx(model, store);
        auto genre = storetest::insertNamed(ctx, "Genre", "Many", 1).front();
        for (int i = 0; i < 80; ++i) {
            auto m = ctx.insertNewObject("Movie");
            m->setValueForKey(Value("Z" + std::to_string(i)), "Title");
            if (i % 5 == 0) m->addRelatedObject(genre.get(), "Genres");
        }
        StoreError error;
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }
    const std::vector<const char*> keys = {"Tags.Name", "Stills.Rank", "Genres.Name"};
    auto answers = [&](bool prefetched) {
        auto ctx = reopen();
        auto movies = ctx->executeFetchRequest(byTitle(0));
        if (prefetched) {
            std::vector<ManagedObject*> raw;
            for (const auto& m : movies) raw.push_back(m.get());
            ctx->prefetchRelationshipKeyPaths(raw, {"Tags", "Stills", "Genres"});
        }
        std::vector<std::string> out;
        for (const auto& m : movies) {
            std::string line = m->stringForKey("Title");
            for (const char* key : keys) line += " | " + valueForKeyPath(Value(m->self()), key).description();
            out.push_back(line);
        }
        return out;
    };
    // Tags and stills empty in the whole store, genres set on some movies; then a still and a tag saved for the
    // last movie by title.
    for (bool filled : {false, true}) {
        SCOPED_TRACE(filled ? "filled by a later save" : "empty tables");
        const std::vector<std::string> lazy = answers(false);
        ASSERT_EQ(lazy.size(), static_cast<size_t>(kMovies + 80));
        EXPECT_EQ(answers(true), lazy);
        if (filled) {
            EXPECT_NE(lazy.back().find("| (7)"), std::string::npos) << lazy.back();
            break;
        }
        ManagedObjectContext ctx(model, store);
        auto movie = ctx.executeFetchRequest(byTitle(0)).back();
        auto still = ctx.insertNewObject("Still");
        still->setValueForKey(Value(7), "Rank");
        movie->addRelatedObject(still.get(), "Stills");
        movie->addRelatedObject(storetest::insertNamed(ctx, "Tag", "T", 1).front().get(), "Tags");
        StoreError error;
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }
}

// Lists whose rows share one key column (casts and stills, both under "Movie") are prefetched in one read and
// answer what lazy reading answers, with a list read before or an unsaved addition in the way.
TEST_F(FaultingTest, PrefetchedListsSharingAKeyColumnAreReadTogether) {
    {
        ManagedObjectContext ctx(model, store);
        auto movies = ctx.executeFetchRequest(byTitle(0));
        for (size_t i = 0; i < movies.size(); i += 3) {
            for (int k = 0; k < 2; ++k) {
                auto still = ctx.insertNewObject("Still");
                still->setValueForKey(Value(static_cast<int64_t>(i * 10 + k)), "Rank");
                movies[i]->addRelatedObject(still.get(), "Stills");
            }
        }
        StoreError error;
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }
    using Change = std::function<void(ManagedObjectContext&, const std::vector<ManagedObjectPtr>&)>;
    struct Case {
        const char* name;
        Change change;
    };
    const std::vector<Case> cases{
        {"nothing read before", [](ManagedObjectContext&, const std::vector<ManagedObjectPtr>&) {}},
        {"one movie's casts read before",
         [](ManagedObjectContext&, const std::vector<ManagedObjectPtr>& m) { (void)m[4]->relatedObjects("Casts"); }},
        {"an unsaved still",
         [](ManagedObjectContext& c, const std::vector<ManagedObjectPtr>& m) {
             auto still = c.insertNewObject("Still");
             still->setValueForKey(Value(999), "Rank");
             m[7]->addRelatedObject(still.get(), "Stills");
         }},
    };
    const std::vector<const char*> keys = {"Casts.Rank", "Stills.Rank", "Casts.Actor.Name"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lazy = reopen();
        auto lazyMovies = lazy->executeFetchRequest(byTitle(0));
        c.change(*lazy, lazyMovies);
        std::vector<std::vector<Value>> expected;
        for (const auto& m : lazyMovies) {
            expected.emplace_back();
            for (const char* key : keys) expected.back().push_back(valueForKeyPath(Value(m->self()), key));
        }
        auto ctx = reopen();
        auto movies = ctx->executeFetchRequest(byTitle(0));
        c.change(*ctx, movies);
        std::vector<ManagedObject*> raw;
        for (const auto& m : movies) raw.push_back(m.get());
        const uint64_t before = store->statementCount();
        ctx->prefetchRelationshipKeyPaths(raw, {"Casts", "Stills", "Casts.Actor"});
        const uint64_t prefetched = store->statementCount();
        // Casts and stills in one read, the actors in another; a list a movie read before is read on its own.
        EXPECT_LE(prefetched - before, c.name == std::string("nothing read before") ? 2u : 3u);
        for (size_t i = 0; i < movies.size(); ++i)
            for (size_t k = 0; k < keys.size(); ++k)
                EXPECT_EQ(valueForKeyPath(Value(movies[i]->self()), keys[k]), expected[i][k]) << i << " " << keys[k];
        EXPECT_EQ(store->statementCount(), prefetched);
    }
}

// Prefetching the movies' genres also lists each movie on its genres' side, once: on a genre whose list was read
// before, on one that holds a new unsaved movie, and on those not read at all.
TEST_F(FaultingTest, PrefetchedLinksAppearOnceOnTheOtherSide) {
    auto moviesOf = [](ManagedObjectContext& ctx) {
        std::vector<std::string> lines;
        for (const auto& genre :
             ctx.executeFetchRequest(FetchRequest("Genre", std::nullopt, {SortDescriptor("Name")}))) {
            std::vector<std::string> titles;
            for (ManagedObject* movie : genre->relatedObjects("Movies")) titles.push_back(movie->stringForKey("Title"));
            std::sort(titles.begin(), titles.end());
            std::string line = genre->stringForKey("Name") + ":";
            for (const std::string& title : titles) line += " " + title;
            lines.push_back(line);
        }
        return lines;
    };
    auto lazy = reopen();
    std::vector<std::string> expected = moviesOf(*lazy);
    ASSERT_EQ(expected.size(), 4u);
    expected[1].insert(expected[1].find(':') + 1, " Fresh");

    auto ctx = reopen();
    auto genres = ctx->executeFetchRequest(FetchRequest("Genre", std::nullopt, {SortDescriptor("Name")}));
    ASSERT_EQ(genres.size(), 4u);
    (void)genres[0]->relatedObjects("Movies");
    auto fresh = ctx->insertNewObject("Movie");
    fresh->setValueForKey(Value("Fresh"), "Title");
    fresh->addRelatedObject(genres[1].get(), "Genres");
    auto movies = ctx->executeFetchRequest(byTitle(0));
    std::vector<ManagedObject*> sources;
    for (const auto& m : movies) sources.push_back(m.get());
    ctx->prefetchRelationshipKeyPath(sources, "Genres");
    EXPECT_EQ(moviesOf(*ctx), expected);
}

// A prefetch over most of a family read in full reads the destinations' family in one go; the lists are those a
// read per object gives, for all the sources and for a smaller part of them.
TEST(LargePrefetchTest, MostOfAFamilyReadsTheDestinationsAtOnceWithTheSameLists) {
    constexpr int kMany = 4500;  // above the size where keyed reads stay cheap
    auto model = storetest::makeModel();
    StoreError error;
    auto store =
        SQLiteStore::open(storetest::freshStorePath("large-prefetch"), model, StoreCreation::IfMissing, &error);
    ASSERT_NE(store, nullptr) << error.message;
    {
        ManagedObjectContext ctx(model, store);
        for (int i = 0; i < kMany; ++i) {
            auto m = ctx.insertNewObject("Movie");
            m->setValueForKey(Value("M" + std::to_string(i)), "Title");
            for (int c = 0; c < i % 3; ++c) {  // none, one or two casts
                auto cast = ctx.insertNewObject("Cast");
                cast->setValueForKey(Value(i * 10 + c), "Rank");
                m->addRelatedObject(cast.get(), "Casts");
            }
        }
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }
    auto moviesOf = [](ManagedObjectContext& ctx, size_t count) {
        std::vector<ManagedObjectPtr> movies =
            ctx.executeFetchRequest(FetchRequest("Movie", std::nullopt, {SortDescriptor("Title")}));
        movies.resize(std::min(count, movies.size()));
        return movies;
    };
    auto describe = [](const std::vector<ManagedObjectPtr>& movies) {
        std::vector<std::string> out;
        for (const auto& m : movies)
            out.push_back(m->stringForKey("Title") + ":" + m->self()->valueForKeyPath("Casts.Rank").description());
        return out;
    };
    for (size_t count : {static_cast<size_t>(kMany), static_cast<size_t>(kMany) / 3}) {
        SCOPED_TRACE(count);
        ManagedObjectContext lazy(model, store);
        const std::vector<std::string> expected = describe(moviesOf(lazy, count));
        ManagedObjectContext ctx(model, store);
        std::vector<ManagedObjectPtr> movies = moviesOf(ctx, count);
        std::vector<ManagedObject*> sources;
        for (const auto& m : movies) sources.push_back(m.get());
        uint64_t before = store->statementCount();
        ctx.prefetchRelationshipKeyPath(sources, "Casts");
        uint64_t prefetched = store->statementCount();
        if (count == static_cast<size_t>(kMany)) {
            EXPECT_LE(prefetched - before, 2u);
        }
        EXPECT_EQ(describe(movies), expected);
        EXPECT_EQ(store->statementCount(), prefetched);  // every list was complete
    }
}

// The saved keys stand for what the objects' lists and values hold: the links of a link-table relationship and of
// one kept in the destination's key column, each source's in its list's order; the stored columns of every row;
// the objects with given keys, made without their neighbours. With a change waiting to be saved nothing is read.
TEST_F(FaultingTest, SavedKeysAnswerWhatTheObjectsHold) {
    auto lists = reopen();
    const auto movies = lists->executeFetchRequest(FetchRequest("Movie"));
    ASSERT_EQ(movies.size(), static_cast<size_t>(kMovies));
    // Stills share the casts' key column: a movie's casts must not take them in, nor its stills the casts.
    for (size_t i : {size_t{1}, size_t{1}, size_t{4}}) {
        auto still = lists->insertNewObject("Still");
        still->setValueForKey(Value(static_cast<int64_t>(i)), "Rank");
        movies[i]->addRelatedObject(still.get(), "Stills");
    }
    ASSERT_TRUE(lists->save());
    const EntityDescription& movie = *model->entity("Movie");
    const EntityDescription& cast = *model->entity("Cast");
    const EntityDescription& series = *model->entity("Series");
    const auto allSeries = lists->executeFetchRequest(FetchRequest("Series"));
    ASSERT_FALSE(allSeries.empty());
    // A link table; kept in a key column indexed with the kind (casts, stills); kept in a key column without.
    struct Case {
        const EntityDescription& source;
        const char* relationship;
        const std::vector<ManagedObjectPtr>& objects;
    };
    for (const Case& c : {Case{movie, "Genres", movies}, Case{movie, "Casts", movies}, Case{movie, "Stills", movies},
                          Case{series, "Movies", allSeries}}) {
        SCOPED_TRACE(c.relationship);
        std::map<int64_t, std::vector<int64_t>> expected, saved;
        for (const auto& o : c.objects)
            for (ManagedObject* d : o->relatedObjects(c.relationship)) expected[o->savedKey()].push_back(d->savedKey());
        ASSERT_FALSE(expected.empty());
        auto ctx = reopen();
        size_t pairs = 0;
        EXPECT_TRUE(
            ctx->readSavedLinks(*c.source.relationship(c.relationship), [&](int64_t source, int64_t destination) {
                saved[source].push_back(destination);
                ++pairs;
            }));
        EXPECT_EQ(saved, expected);
        // Counted from the same indexes without reading the pairs.
        EXPECT_EQ(ctx->countSavedLinks(*c.source.relationship(c.relationship)), std::optional<size_t>(pairs));
        EXPECT_EQ(ctx->registeredObjectCount(), 0u);
    }

    std::vector<std::string> expectedCasts, savedCasts;
    for (const auto& c : lists->executeFetchRequest(FetchRequest("Cast", std::nullopt, {SortDescriptor("Rank")})))
        expectedCasts.push_back(c->valueForKey("Rank").description() + " " +
                                std::to_string(c->relatedObject("Movie")->savedKey()) + " " +
                                std::to_string(c->relatedObject("Actor")->savedKey()));
    auto ctx = reopen();
    EXPECT_TRUE(ctx->readSavedColumns(
        cast, {cast.attribute("Rank")}, {cast.relationship("Movie"), cast.relationship("Actor")},
        [&](const SQLiteStore::Columns& row) {
            savedCasts.push_back(row.values[0].description() + " " + std::to_string(row.toOneKeys[0]) + " " +
                                 std::to_string(row.toOneKeys[1]));
        }));
    std::sort(savedCasts.begin(), savedCasts.end(),
              [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(savedCasts, expectedCasts);

    // Read in runs of a few rows, each after the last key of the one before: the same rows, each once, in order.
    std::vector<int64_t> wholeKeys, runKeys;
    ASSERT_TRUE(ctx->readSavedColumns(cast, {}, {},
                                      [&](const SQLiteStore::Columns& row) { wholeKeys.push_back(row.primaryKey); }));
    for (size_t limit : {size_t{1}, size_t{3}, wholeKeys.size() + 1}) {
        SCOPED_TRACE(limit);
        runKeys.clear();
        SQLiteStore::KeyRange range{.afterKey = 0, .limit = limit};
        for (size_t runs = 0; runs <= wholeKeys.size(); ++runs) {
            size_t rows = 0;
            ASSERT_TRUE(ctx->readSavedColumns(
                cast, {cast.attribute("Rank")}, {},
                [&](const SQLiteStore::Columns& row) {
                    runKeys.push_back(row.primaryKey);
                    range.afterKey = row.primaryKey;
                    ++rows;
                },
                range));
            EXPECT_LE(rows, limit);
            if (rows < limit) break;
        }
        EXPECT_EQ(runKeys, wholeKeys);
    }

    // Two of the movies by key (one already held), an unknown key left out; nothing else is made.
    auto held = ctx->executeFetchRequest(FetchRequest("Movie", Predicate::parse("Title == 'M03'")));
    ASSERT_EQ(held.size(), 1u);
    const int64_t other =
        movies.front()->savedKey() == held.front()->savedKey() ? movies.back()->savedKey() : movies.front()->savedKey();
    std::vector<ManagedObject*> found = ctx->objectsWithSavedKeys(movie, {held.front()->savedKey(), 999999, other});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], held.front().get());
    EXPECT_EQ(found[1]->savedKey(), other);
    EXPECT_FALSE(found[1]->isFault());
    EXPECT_EQ(ctx->registeredObjectCount(), 2u);

    // A change waiting to be saved: the store no longer stands for the objects.
    found[1]->setValueForKey(Value("Changed"), "Title");
    bool called = false;
    EXPECT_FALSE(ctx->readSavedLinks(*movie.relationship("Genres"), [&](int64_t, int64_t) { called = true; }));
    EXPECT_EQ(ctx->countSavedLinks(*movie.relationship("Casts")), std::nullopt);
    EXPECT_FALSE(ctx->readSavedColumns(cast, {}, {cast.relationship("Movie")},
                                       [&](const SQLiteStore::Columns&) { called = true; }));
    EXPECT_FALSE(called);
}

// A whole read of the columns the listing index holds (the series and title) is answered from that index, whose order
// is not the keys': the same rows and values, in key order, as the rows themselves give, from the first key or after
// one, and as runs read from the rows themselves.
TEST_F(FaultingTest, ColumnsOfTheListingIndexAreReadAsTheRowsHoldThem) {
    auto lists = reopen();
    const EntityDescription& movie = *model->entity("Movie");
    std::vector<std::string> expected;
    for (const auto& m : lists->executeFetchRequest(FetchRequest("Movie"))) {
        ManagedObject* series = m->relatedObject("Series");
        expected.push_back(std::to_string(m->savedKey()) + " " + m->valueForKey("Title").description() + " " +
                           std::to_string(series ? series->savedKey() : 0));
    }
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
    ASSERT_EQ(expected.size(), static_cast<size_t>(kMovies));
    auto read = [&](SQLiteStore::KeyRange range) {
        std::vector<std::string> rows;
        auto ctx = reopen();
        EXPECT_TRUE(ctx->readSavedColumns(
            movie, {movie.attribute("Title")}, {movie.relationship("Series")},
            [&](const SQLiteStore::Columns& row) {
                rows.push_back(std::to_string(row.primaryKey) + " " + row.values[0].description() + " " +
                               std::to_string(row.toOneKeys[0]));
            },
            range));
        return rows;
    };
    EXPECT_EQ(read({}), expected);
    const int64_t middle = std::stoll(expected[kMovies / 2]);
    EXPECT_EQ(read({.afterKey = middle, .limit = 0}),
              std::vector<std::string>(expected.begin() + kMovies / 2 + 1, expected.end()));
    EXPECT_EQ(read({.afterKey = 0, .limit = 5}), std::vector<std::string>(expected.begin(), expected.begin() + 5));
}

// A read of to-one keys alone, from a table of several kinds whose key columns keep an index of the set keys, is
// answered from those indexes: the same rows of the family, each with the same keys (0 where none is set), as the
// rows themselves give with a value beside them, whole, after a key and through a key. Rows of another kind sharing
// the key column (stills) stay out.
TEST_F(FaultingTest, ToOneKeysAloneAreReadAsTheRowsHoldThem) {
    auto lists = reopen();
    const auto movies = lists->executeFetchRequest(FetchRequest("Movie"));
    ASSERT_GE(movies.size(), 3u);
    // A cast of no actor, one of no movie, and stills of two movies.
    auto noActor = lists->insertNewObject("Cast");
    movies[2]->addRelatedObject(noActor.get(), "Casts");
    auto noMovie = lists->insertNewObject("Cast");
    noMovie->setValueForKey(Value(int64_t{5}), "Rank");
    for (size_t i : {size_t{0}, size_t{1}})
        movies[i]->addRelatedObject(lists->insertNewObject("Still").get(), "Stills");
    ASSERT_TRUE(lists->save());
    const EntityDescription& cast = *model->entity("Cast");
    const EntityDescription& movie = *model->entity("Movie");
    struct Case {
        const EntityDescription& entity;
        const char* beside;  // an attribute read with the keys, so that the rows themselves are read
        std::vector<const char*> toOnes;
    };
    for (const Case& c :
         {Case{cast, "Rank", {"Movie", "Actor"}}, Case{cast, "Rank", {"Actor"}}, Case{movie, "RunningTime", {"Series"}},
          // A key column without such an index: read from the rows.
          Case{movie, "RunningTime", {"Series", "Favourite"}}}) {
        std::vector<const RelationshipDescription*> toOnes;
        for (const char* name : c.toOnes) toOnes.push_back(c.entity.relationship(name));
        auto read = [&](bool beside, SQLiteStore::KeyRange range) {
            std::vector<std::string> rows;
            auto ctx = reopen();
            std::vector<const AttributeDescription*> attributes;
            if (beside) attributes.push_back(c.entity.attribute(c.beside));
            EXPECT_TRUE(ctx->readSavedColumns(
                c.entity, attributes, toOnes,
                [&](const SQLiteStore::Columns& row) {
                    std::string text = std::to_string(row.primaryKey);
                    for (int64_t key : row.toOneKeys) text += " " + std::to_string(key);
                    rows.push_back(text);
                },
                range));
            return rows;
        };
        const std::vector<std::string> whole = read(true, {});
        SCOPED_TRACE(std::string(c.entity.name()) + " " + c.toOnes.back());
        ASSERT_GE(whole.size(), 3u);
        EXPECT_EQ(read(false, {}), whole);
        EXPECT_NE(std::find_if(whole.begin(), whole.end(), [](const std::string& row) { return row.ends_with(" 0"); }),
                  whole.end());
        const int64_t first = std::stoll(whole[0]);
        const int64_t last = std::stoll(whole[whole.size() - 2]);
        EXPECT_EQ(read(false, {.afterKey = first, .limit = 0, .throughKey = last}),
                  read(true, {.afterKey = first, .limit = 0, .throughKey = last}));
        EXPECT_EQ(read(false, {.afterKey = first, .limit = 0, .throughKey = last}).size(), whole.size() - 2);
    }
}

// A key column that other kinds set far more often than the family asked for (a few stills among many casts of the
// same movies): the family's keys are the same as its rows give, whole and in a range, when read again (once the
// store knows how many keys the column holds) and once a save has changed them; the kind setting it most reads the
// same too, after the small family's reads.
TEST_F(FaultingTest, ToOneKeysAloneOfAFamilyFewAmongTheColumnsKeysAreReadAsTheRowsHoldThem) {
    {
        auto ctx = reopen();
        const auto movies = ctx->executeFetchRequest(FetchRequest("Movie"));
        ASSERT_GE(movies.size(), 3u);
        for (int i = 0; i < 400; ++i) {
            auto cast = ctx->insertNewObject("Cast");
            cast->setValueForKey(Value(int64_t{1000 + i}), "Rank");
            movies[static_cast<size_t>(i) % movies.size()]->addRelatedObject(cast.get(), "Casts");
        }
        for (size_t i : {size_t{0}, size_t{2}})
            movies[i]->addRelatedObject(ctx->insertNewObject("Still").get(), "Stills");
        // A still of no movie.
        ctx->insertNewObject("Still")->setValueForKey(Value(int64_t{7}), "Rank");
        ASSERT_TRUE(ctx->save());
    }
    auto read = [&](const char* entityName, bool beside, SQLiteStore::KeyRange range) {
        const EntityDescription& entity = *model->entity(entityName);
        std::vector<std::string> rows;
        auto ctx = reopen();
        std::vector<const AttributeDescription*> attributes;
        if (beside) attributes.push_back(entity.attribute("Rank"));
        EXPECT_TRUE(ctx->readSavedColumns(
            entity, attributes, {entity.relationship("Movie")},
            [&](const SQLiteStore::Columns& row) {
                rows.push_back(std::to_string(row.primaryKey) + " " + std::to_string(row.toOneKeys[0]));
            },
            range));
        return rows;
    };
    auto expectAsTheRows = [&](const char* entityName, size_t atLeast) {
        SCOPED_TRACE(entityName);
        const std::vector<std::string> whole = read(entityName, true, {});
        ASSERT_GE(whole.size(), atLeast);
        EXPECT_EQ(read(entityName, false, {}), whole);
        EXPECT_EQ(read(entityName, false, {}), whole);
        const SQLiteStore::KeyRange inner{
            .afterKey = std::stoll(whole[0]), .limit = 0, .throughKey = std::stoll(whole[whole.size() - 2])};
        EXPECT_EQ(read(entityName, false, inner), read(entityName, true, inner));
    };
    expectAsTheRows("Still", 3);
    expectAsTheRows("Cast", 400);
    expectAsTheRows("Still", 3);
    {
        auto ctx = reopen();
        const auto movies = ctx->executeFetchRequest(FetchRequest("Movie"));
        movies[1]->addRelatedObject(ctx->insertNewObject("Still").get(), "Stills");
        ASSERT_TRUE(ctx->save());
    }
    expectAsTheRows("Still", 4);
}

// The indexes a read goes through by name may go while the store is open (another program, or an earlier version
// opening the same file, drops the indexes it does not keep): each such read then answers from the rows, as it does
// without the index, and tells no failure. A table that goes is still a failure the read tells.
TEST_F(FaultingTest, ReadsThroughANamedIndexAnswerFromTheRowsWhenTheIndexGoesWhileOpen) {
    {
        // Identifiers for the highest one read through the movies' delegates.
        auto numbering = reopen();
        int64_t id = 0;
        for (const auto& m : numbering->executeFetchRequest(FetchRequest("Movie")))
            m->relatedObject("ItemDelegate")->setValueForKey(Value(id += 3), "UniqueID");
        ASSERT_TRUE(numbering->save());
    }
    const EntityDescription& cast = *model->entity("Cast");
    const EntityDescription& movie = *model->entity("Movie");
    // The rows of a read of columns, each with its key, its first `shown` values and its to-one keys; "failed" when
    // the read fails.
    auto columns = [](ManagedObjectContext& ctx, const EntityDescription& entity,
                      const std::vector<const AttributeDescription*>& attributes, size_t shown,
                      const std::vector<const RelationshipDescription*>& toOnes) {
        std::string text;
        size_t rows = 0;
        if (!ctx.readSavedColumns(entity, attributes, toOnes, [&](const SQLiteStore::Columns& row) {
                text += std::to_string(row.primaryKey);
                for (size_t i = 0; i < shown; ++i) text += " " + row.values[i].description();
                for (int64_t key : row.toOneKeys) text += " " + std::to_string(key);
                text += "\n";
                ++rows;
            }))
            return std::string("failed");
        EXPECT_GE(rows, static_cast<size_t>(kMovies));
        return text;
    };
    struct Case {
        const char* read;
        std::vector<const char*> indexes;  // what the names or statements of the indexes it goes through hold
        const char* table;                 // a table it reads
        // Its answer: `alone` reads through the indexes, otherwise a column beside (or another way) reads the rows.
        std::function<std::string(ManagedObjectContext&, bool alone)> answer;
    };
    const std::vector<Case> cases{
        {"to-one keys alone",
         {"IS NOT NULL", "_entity"},
         "Item",
         [&](ManagedObjectContext& ctx, bool alone) {
             std::vector<const AttributeDescription*> beside;
             if (!alone) beside.push_back(cast.attribute("Rank"));
             return columns(ctx, cast, beside, 0, {cast.relationship("Movie"), cast.relationship("Actor")});
         }},
        {"the columns of a listing index",
         {"_listing_"},
         "Item",
         [&](ManagedObjectContext& ctx, bool alone) {
             std::vector<const AttributeDescription*> attributes{movie.attribute("Title")};
             if (!alone) attributes.push_back(movie.attribute("RunningTime"));
             return columns(ctx, movie, attributes, 1, {movie.relationship("Series")});
         }},
        {"the highest value through a to-one",
         {"_value_UniqueID"},
         "ItemDelegate",
         [&](ManagedObjectContext& ctx, bool alone) {
             const RelationshipDescription& toDelegate = *movie.relationship("ItemDelegate");
             const AttributeDescription& id = *toDelegate.destination->attribute("UniqueID");
             if (!alone) {
                 auto top = ctx.executeFetchRequest(
                     FetchRequest("Movie", std::nullopt, {SortDescriptor("ItemDelegate.UniqueID", false)}, 1));
                 return top.empty() ? std::string("failed")
                                    : top[0]->valueForKeyPath("ItemDelegate.UniqueID").description();
             }
             std::optional<int64_t> highest;
             StoreError error;
             if (!ctx.highestIntegerThrough(movie, toDelegate, id, highest, &error)) return std::string("failed");
             EXPECT_EQ(error.code, StoreError::None) << error.message;
             return highest ? std::to_string(*highest) : std::string("none");
         }},
    };
    // Statements to the file from another connection, as another program makes them.
    auto onTheFile = [&](const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    // The statements that make the indexes whose name or statement holds one of `what`.
    auto indexesHolding = [&](const std::vector<const char*>& what) {
        std::vector<std::pair<std::string, std::string>> found;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* find = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL",
                                     -1, &find, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(find) == SQLITE_ROW) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
            const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(find, 1));
            for (const char* part : what) {
                if (sql.find(part) != std::string::npos || name.find(part) != std::string::npos) {
                    found.emplace_back(name, sql);
                    break;
                }
            }
        }
        sqlite3_finalize(find);
        sqlite3_close(db);
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        const std::string expected = c.answer(*reopen(), false);
        ASSERT_NE(expected, "failed");
        // Read once through the indexes, so that the store keeps its statements.
        EXPECT_EQ(c.answer(*reopen(), true), expected);
        for (const char* part : c.indexes) {
            SCOPED_TRACE(part);
            const auto dropped = indexesHolding({part});
            ASSERT_FALSE(dropped.empty());
            for (const auto& [name, sql] : dropped) onTheFile("DROP INDEX \"" + name + "\"");
            EXPECT_EQ(c.answer(*reopen(), true), expected);
            // An index of the name that this read cannot use (on another table) is passed over as well.
            for (const auto& [name, sql] : dropped)
                onTheFile("CREATE INDEX \"" + name + "\" ON \"_metadata\" (\"key\")");
            EXPECT_EQ(c.answer(*reopen(), true), expected);
            for (const auto& [name, sql] : dropped) onTheFile("DROP INDEX \"" + name + "\"");
            // The table gone: the read fails, as the rows' own read does.
            onTheFile(std::string("ALTER TABLE \"") + c.table + "\" RENAME TO \"gone\"");
            EXPECT_EQ(c.answer(*reopen(), true), "failed");
            onTheFile(std::string("ALTER TABLE \"gone\" RENAME TO \"") + c.table + "\"");
            for (const auto& [name, sql] : dropped) onTheFile(sql);
            EXPECT_EQ(c.answer(*reopen(), true), expected);
        }
    }
}

// New objects join the lists of much-linked saved ones (a link table's owning side, a to-one's inverse) without
// those lists being read; the save adds the links to the stored ones, and a later read lists both.
TEST_F(FaultingTest, NewObjectsJoinUnreadListsWithoutReadingThem) {
    auto ctx = reopen();
    auto g0 = ctx->executeFetchRequest(FetchRequest("Genre", Predicate::parse("Name == 'G0'")));
    auto a1 = ctx->executeFetchRequest(FetchRequest("Actor", Predicate::parse("Name == 'A1'")));
    ASSERT_EQ(g0.size(), 1u);
    ASSERT_EQ(a1.size(), 1u);
    auto movie = ctx->insertNewObject("Movie");
    movie->setValueForKey(Value("New"), "Title");
    auto cast = ctx->insertNewObject("Cast");
    size_t held = ctx->registeredObjectCount();
    cast->setRelatedObject(a1[0].get(), "Actor");
    movie->addRelatedObject(cast.get(), "Casts");
    movie->addRelatedObject(g0[0].get(), "Genres");
    EXPECT_EQ(ctx->registeredObjectCount(), held);  // no stored movie or cast read
    StoreError error;
    ASSERT_TRUE(ctx->save(&error)) << error.message;

    auto stored = reopen();
    auto names = [](ManagedObjectContext& c, const char* entity, const char* name, const char* path) {
        auto found = c.executeFetchRequest(FetchRequest(entity, Predicate::parse("Name == %@", {Value(name)})));
        return found.size() == 1 ? found[0]->self()->valueForKeyPath(path).description() : std::string("none");
    };
    const std::string genreMovies = names(*stored, "Genre", "G0", "Movies.Title");
    EXPECT_NE(genreMovies.find("New"), std::string::npos) << genreMovies;
    EXPECT_NE(genreMovies.find("M00"), std::string::npos) << genreMovies;  // the stored links stay
    EXPECT_EQ(names(*ctx, "Genre", "G0", "Movies.Title"), genreMovies);
    EXPECT_EQ(stored->executeFetchRequest(FetchRequest("Actor", Predicate::parse("Name == 'A1'")))[0]
                  ->relatedObjects("Casts")
                  .size(),
              a1[0]->relatedObjects("Casts").size());
    EXPECT_EQ(a1[0]->relatedObjects("Casts").size(), static_cast<size_t>(kMovies) + 1);
}

// A to-one against nil is decided by the store: only the matching rows are read.
TEST_F(FaultingTest, ANilToOneIsDecidedByTheStore) {
    auto ctx = reopen();
    auto without = ctx->executeFetchRequest(FetchRequest("Movie", Predicate::parse("Series == nil")));
    EXPECT_EQ(without.size(), 7u);  // every third movie
    EXPECT_EQ(ctx->registeredObjectCount(), 7u);
    for (const auto& m : without) EXPECT_EQ(m->relatedObject("Series"), nullptr);
    EXPECT_EQ(ctx->executeFetchRequest(FetchRequest("Movie", Predicate::parse("Series != nil"))).size(), 13u);
}

// An object watched only by itself goes (its watch with it); one watched from outside stays, still watched.
TEST_F(FaultingTest, OnlyOutsideObserversKeepAnObjectFromBeingLetGo) {
    auto ctx = reopen();
    int ownCalls = 0, outsideCalls = 0;
    {
        auto movies = ctx->executeFetchRequest(byTitle(0));
        ASSERT_EQ(movies[0]->URIRepresentation(), movieURIs[0]);
        movies[0]->addObserverForKey(
            "Title", [&](ManagedObject&, std::string_view, const Value&, const Value&) { ++ownCalls; }, true);
        movies[1]->addObserverForKey(
            "Title", [&](ManagedObject&, std::string_view, const Value&, const Value&) { ++outsideCalls; });
    }
    ASSERT_GT(ctx->releaseUnusedObjects(), 0u);
    ctx->objectWithURI(movieURIs[0])->setValueForKey(Value("new 0"), "Title");
    ctx->objectWithURI(movieURIs[1])->setValueForKey(Value("new 1"), "Title");
    EXPECT_EQ(ownCalls, 0);
    EXPECT_EQ(outsideCalls, 1);
}

// A fetch hook that follows a relationship (each cast naming its actor) finds what the other key paths read: the
// prefetched objects wake only once every path is read, the furthest along a path first.
TEST_F(FaultingTest, PrefetchedObjectsWakeAfterEveryPathIsRead) {
    {
        auto ctx = reopen();
        for (const auto& cast : ctx->objectsOfEntity("Cast"))
            cast->setValueForKey(Value(storetest::TestCast::kReadsActorRole), "Role");
        StoreError error;
        ASSERT_TRUE(ctx->save(&error)) << error.message;
    }
    // The bare relationship first: its objects must not wake before the path that goes on from it is read.
    const std::vector<std::string> keyPaths = {"Casts", "Genres", "Casts.Actor"};
    struct Case {
        const char* how;
        std::function<std::vector<ManagedObjectPtr>(ManagedObjectContext&)> read;
    };
    const std::vector<Case> cases = {
        {"a fetch's prefetching",
         [&](ManagedObjectContext& ctx) {
             FetchRequest request = byTitle(0);
             request.setRelationshipKeyPathsForPrefetching(keyPaths);
             return ctx.executeFetchRequest(request);
         }},
        {"prefetching held objects",
         [&](ManagedObjectContext& ctx) {
             auto movies = ctx.executeFetchRequest(byTitle(0));
             std::vector<ManagedObject*> raw;
             for (const auto& m : movies) raw.push_back(m.get());
             ctx.prefetchRelationshipKeyPaths(raw, keyPaths);
             return movies;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto ctx = reopen();
        uint64_t before = store->statementCount();
        auto movies = c.read(*ctx);
        // One read each for the movies, their casts and the casts' actors, two for the genres (a link table and
        // its destinations' rows); none per actor.
        EXPECT_LE(store->statementCount() - before, 5u);
        ASSERT_EQ(movies.size(), static_cast<size_t>(kMovies));
        uint64_t read = store->statementCount();
        for (const auto& m : movies) {
            ASSERT_EQ(m->relatedObjects("Casts").size(), 3u);
            for (ManagedObject* cast : m->relatedObjects("Casts")) {
                auto* credit = dynamic_cast<storetest::TestCast*>(cast);
                ASSERT_NE(credit, nullptr);
                EXPECT_EQ(credit->actorNameWhenFetched, cast->relatedObject("Actor")->stringForKey("Name"));
                EXPECT_FALSE(credit->actorNameWhenFetched.empty());
            }
        }
        EXPECT_EQ(store->statementCount(), read);
        EXPECT_FALSE(ctx->hasChanges());
    }
}

// Letting go keeps what is held and what changed, drops the rest, and reads it again as it was.
TEST_F(FaultingTest, ReleasingKeepsHeldAndChangedObjectsAndRereadsTheRest) {
    auto ctx = reopen();
    ManagedObject* movie2 = nullptr;
    std::string movie2Description;
    {
        auto movies = ctx->executeFetchRequest(byTitle(0));
        for (const auto& m : movies) (void)describe(m);  // every list read
        movie2 = movies[2].get();
        movie2Description = describe(movies[2]);
        movies[5]->setValueForKey(Value("changed 5"), "Title");
    }
    auto held = ctx->objectWithURI(movieURIs[2]);
    ASSERT_EQ(held.get(), movie2);
    ManagedObjectPtr heldCast = movie2->relatedObjects("Casts").front()->as<ManagedObject>();
    size_t before = ctx->registeredObjectCount();
    size_t dropped = ctx->releaseUnusedObjects();
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(ctx->registeredObjectCount(), before - dropped);
    EXPECT_LT(ctx->registeredObjectCount(), static_cast<size_t>(kMovies));

    // Held objects keep their identity; the changed one keeps its change.
    EXPECT_EQ(ctx->objectWithURI(movieURIs[2]).get(), movie2);
    EXPECT_EQ(heldCast->relatedObject("Movie"), movie2);
    EXPECT_EQ(describe(held), movie2Description);
    EXPECT_EQ(movie2->relatedObjects("Casts").front(), heldCast.get());
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_EQ(ctx->objectWithURI(movieURIs[5])->stringForKey("Title"), "changed 5");

    // The rest is read again as it was: fetches, lists from either side, many-to-many.
    auto again = ctx->executeFetchRequest(byTitle(0));
    auto plain = reopen();
    plain->objectWithURI(movieURIs[5])->setValueForKey(Value("changed 5"), "Title");
    auto expected = plain->executeFetchRequest(byTitle(0));
    ASSERT_EQ(again.size(), expected.size());
    for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(describe(again[i]), describe(expected[i]));
    for (const char* genre : {"G0", "G1", "G2", "G3"}) {
        auto request = FetchRequest("Genre", Predicate::parse("Name == %@", {Value(genre)}));
        auto mine = ctx->executeFetchRequest(request);
        auto theirs = plain->executeFetchRequest(request);
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(valueForKeyPath(Value(mine[0]->self()), "Movies.Title"),
                  valueForKeyPath(Value(theirs[0]->self()), "Movies.Title"));
    }
    auto actor = ctx->executeFetchRequest(FetchRequest("Actor", Predicate::parse("Name == 'A1'")));
    ASSERT_EQ(actor.size(), 1u);
    EXPECT_EQ(actor[0]->relatedObjects("Casts").size(), static_cast<size_t>(kMovies));

    // Saving after the release writes the change kept through it.
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(reopen()->objectWithURI(movieURIs[5])->stringForKey("Title"), "changed 5");
}

TEST_F(FaultingTest, ObjectsLinkedWithChangedOnesAndObservedOnesStay) {
    auto ctx = reopen();
    auto movies = ctx->executeFetchRequest(byTitle(0));
    ManagedObject* genre = movies[4]->relatedObjects("Genres").front();
    ManagedObject* removedCast = movies[4]->relatedObjects("Casts").front();
    movies[4]->removeRelatedObject(genre, "Genres");  // both sides changed
    movies[4]->removeRelatedObject(removedCast, "Casts");
    uint64_t token = movies[6]->addObserverForKey("Title", [](auto&, auto, auto&, auto&) {});
    std::string observedURI = movies[6]->URIRepresentation();
    ManagedObject* observed = movies[6].get();
    ManagedObject* cast = movies[4]->relatedObjects("Casts").front();
    movies.clear();
    ctx->releaseUnusedObjects();
    auto movie4 = ctx->objectWithURI(movieURIs[4]);
    EXPECT_EQ(movie4->relatedObjects("Casts").front(), cast);  // linked with a changed object: stays
    EXPECT_EQ(movie4->relatedObjects("Casts").size(), 2u);
    EXPECT_TRUE(movie4->relatedObjects("Genres").empty());
    EXPECT_EQ(ctx->objectWithURI(observedURI).get(), observed);
    observed->removeObserverForKey(token);
    // The genre lost the movie here, unsaved, and keeps that through a release.
    for (const auto& g : ctx->executeFetchRequest(FetchRequest("Genre"))) {
        for (ManagedObject* m : g->relatedObjects("Movies")) EXPECT_NE(m, movie4.get());
    }
    ASSERT_TRUE(ctx->save());
    auto checking = reopen();
    auto check = checking->objectWithURI(movieURIs[4]);
    EXPECT_TRUE(check->relatedObjects("Genres").empty());
    EXPECT_EQ(check->relatedObjects("Casts").size(), 2u);
}

// Movies added with their casts: each movie's row is followed by many rows of another kind in the same table. The
// stored values of many faults among them come in one read, which counts the movies' own rows between the first
// and the last fault rather than the keys, and hand each fault its own row; a few faults far apart among many
// movies are left to be read one by one. A run bounded by a last key and the count of a family's rows (movies
// and box sets) skip the other kinds' rows too.
TEST_F(FaultingTest, StoredValuesOfFaultsAmongRowsOfOtherKindsComeInOneRead) {
    constexpr int kAdded = 30;
    constexpr int kCastsEach = 12;
    ASSERT_NO_FATAL_FAILURE(addItems("I", kAdded, [](int i) {
        return i % 5 == 4 ? AddedItem{.boxset = true} : AddedItem{.casts = kCastsEach, .runningTime = 200 + i};
    }));
    // Every movie by key, the ones added last after the fixture's.
    auto ctx = reopen();
    std::vector<ManagedObjectPtr> movies = ctx->executeFetchRequest(FetchRequest("Movie"));
    std::sort(movies.begin(), movies.end(), [](const auto& a, const auto& b) { return a->savedKey() < b->savedKey(); });
    std::map<int64_t, std::string> stored;
    for (const auto& m : movies)
        stored[m->savedKey()] = m->stringForKey("Title") + " " + m->valueForKey("RunningTime").description();
    std::vector<ManagedObject*> all;
    for (const auto& m : movies) all.push_back(m.get());
    ASSERT_EQ(ctx->turnIntoFaults(all, 4), all.size());
    const std::vector<ManagedObject*> added(all.begin() + kMovies, all.end());
    ASSERT_EQ(added.size(), 24u);
    // Their keys spread over many more keys than eight a movie.
    ASSERT_GT(added.back()->savedKey() - added.front()->savedKey(), 8 * static_cast<int64_t>(added.size()));

    struct Case {
        const char* label;
        std::vector<ManagedObject*> faults;
        bool together;
    };
    std::vector<ManagedObject*> everyOther;
    for (size_t i = 0; i < added.size(); i += 2) everyOther.push_back(added[i]);
    const std::vector<Case> cases{
        {"the movies added with their casts", added, true},
        {"every other one of them", everyOther, true},
        {"all the movies", all, true},
        {"three far apart among 44 movies", {all.front(), all[all.size() / 2], all.back()}, false},
        {"two far apart", {all[1], all.back()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::map<int64_t, std::string> read;
        const bool together = ctx->readStoredValuesOfFaults(
            c.faults, {"Title", "RunningTime"}, [&](ManagedObject& fault, const std::vector<Value>& values) {
                EXPECT_TRUE(fault.isFault());
                read[fault.savedKey()] = values[0].stringValue() + " " + values[1].description();
            });
        EXPECT_EQ(together, c.together);
        std::map<int64_t, std::string> expected;
        if (c.together)
            for (ManagedObject* fault : c.faults) expected[fault->savedKey()] = stored[fault->savedKey()];
        EXPECT_EQ(read, expected);
        EXPECT_EQ(ctx->faultCount(), all.size());
    }

    // The movies and box sets from one added movie's key through another's: counted up to a bound, and read in key
    // order, as the whole family's rows give them.
    const EntityDescription& collectible = *model->entity("Collectible");
    std::vector<int64_t> family;
    ASSERT_TRUE(ctx->readSavedColumns(collectible, {}, {},
                                      [&](const SQLiteStore::Columns& row) { family.push_back(row.primaryKey); }));
    const int64_t first = added[2]->savedKey();
    const int64_t last = added[20]->savedKey();
    std::vector<int64_t> between;
    std::copy_if(family.begin(), family.end(), std::back_inserter(between),
                 [&](int64_t key) { return key >= first && key <= last; });
    ASSERT_EQ(between.size(), 24u);  // 19 movies, 5 box sets
    for (const auto& [atMost, count] : std::vector<std::pair<size_t, size_t>>{{100, 24}, {24, 24}, {23, 24}, {5, 6}}) {
        std::lock_guard<std::recursive_mutex> lock(store->mutex());
        EXPECT_EQ(store->countRowsInKeyRange(collectible, first, last, atMost), count) << atMost;
    }
    std::vector<int64_t> run;
    ASSERT_TRUE(ctx->readSavedColumns(
        collectible, {}, {}, [&](const SQLiteStore::Columns& row) { run.push_back(row.primaryKey); },
        SQLiteStore::KeyRange{.afterKey = first - 1, .throughKey = last}));
    EXPECT_EQ(run, between);
}

// Faults of two kinds of one family (movies and box sets) whose keys interleave with each other and with other
// kinds' rows, one of them deleted and saved by another context: in one read each fault is handed its own row once,
// each kind in key order, at the edges of the range too (the lowest key, the highest, neighbours); the deleted one
// is handed nothing.
TEST_F(FaultingTest, StoredValuesOfInterleavedFaultsOfAFamilyReachEachFaultOnce) {
    ASSERT_NO_FATAL_FAILURE(addItems(
        "F", 24, [](int i) { return i % 3 == 1 ? AddedItem{.boxset = true} : AddedItem{.casts = 1 + i % 4}; }));
    auto ctx = reopen();
    std::vector<ManagedObjectPtr> items = ctx->executeFetchRequest(FetchRequest("Collectible"));
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->savedKey() < b->savedKey(); });
    std::map<int64_t, std::string> stored;
    std::vector<ManagedObject*> all;
    for (const auto& item : items) {
        stored[item->savedKey()] = item->stringForKey("Title");
        all.push_back(item.get());
    }
    ASSERT_GT(all.size(), 40u);
    ASSERT_EQ(ctx->turnIntoFaults(all, 4), all.size());
    // A movie in the middle of the added ones goes in another context.
    ManagedObject* gone = nullptr;
    for (size_t i = all.size() - 12; !gone; ++i)
        if (all[i]->entity().name() == "Movie") gone = all[i];
    {
        auto other = reopen();
        other->deleteObject(*other->objectWithURI(gone->URIRepresentation()));
        StoreError error;
        ASSERT_TRUE(other->save(&error)) << error.message;
    }
    ASSERT_TRUE(gone->isFault());
    const size_t n = all.size();
    const size_t at = static_cast<size_t>(std::find(all.begin(), all.end(), gone) - all.begin());
    std::vector<ManagedObject*> added(all.end() - 24, all.end());
    struct Case {
        const char* label;
        std::vector<ManagedObject*> faults;
    };
    const std::vector<Case> cases{
        {"every item", all},
        {"the added movies and box sets", added},
        {"the lowest key alone", {all.front()}},
        {"the highest key alone", {all.back()}},
        {"neighbours", {all[n - 3], all[n - 2], all[n - 1]}},
        {"the deleted one and its neighbours", {all[at - 1], gone, all[at + 1]}},
        {"the deleted one alone", {gone}},
        {"the deleted one at the top of the range", {added.front(), added[5], gone}},
        {"the same fault twice, in reverse", {all.back(), all[n - 2], all.back(), all[n - 4]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::map<int64_t, std::string> read;
        std::map<std::string, int64_t> lastOfKind;
        const bool together = ctx->readStoredValuesOfFaults(
            c.faults, {"Title"}, [&](ManagedObject& fault, const std::vector<Value>& values) {
                EXPECT_NE(&fault, gone);
                EXPECT_TRUE(read.emplace(fault.savedKey(), values.at(0).stringValue()).second) << fault.savedKey();
                int64_t& last = lastOfKind[fault.entity().name()];
                EXPECT_LT(last, fault.savedKey());
                last = fault.savedKey();
            });
        ASSERT_TRUE(together);
        std::map<int64_t, std::string> expected;
        for (ManagedObject* fault : c.faults)
            if (fault != gone) expected[fault->savedKey()] = stored[fault->savedKey()];
        EXPECT_EQ(read, expected);
    }
}

// In a table of one kind (no index of kinds), two faults far apart among many rows are read one by one, and nothing
// is handed; once most rows between them are deleted elsewhere, the faults left come in one read, the first key too.
TEST_F(FaultingTest, StoredValuesOfFaultsInATableOfOneKindCountItsRowsLeft) {
    constexpr int kFields = 60;
    {
        ManagedObjectContext adding(model, store);
        for (int i = 0; i < kFields; ++i)
            adding.insertNewObject("UserDefinedField")->setValueForKey(Value("K" + std::to_string(i)), "MetaKey");
        StoreError error;
        ASSERT_TRUE(adding.save(&error)) << error.message;
    }
    auto ctx = reopen();
    std::vector<ManagedObjectPtr> fields = ctx->executeFetchRequest(FetchRequest("UserDefinedField"));
    ASSERT_EQ(fields.size(), static_cast<size_t>(kFields));
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a->savedKey() < b->savedKey(); });
    std::vector<ManagedObject*> all;
    for (const auto& field : fields) all.push_back(field.get());
    ASSERT_EQ(ctx->turnIntoFaults(all, 4), all.size());
    bool handed = false;
    EXPECT_FALSE(ctx->readStoredValuesOfFaults({all.front(), all.back()}, {"MetaKey"},
                                               [&](ManagedObject&, const std::vector<Value>&) { handed = true; }));
    EXPECT_FALSE(handed);
    const std::vector<size_t> kept{0, 11, 12, 30, 47, 59};
    {
        auto other = reopen();
        for (size_t i = 0; i < all.size(); ++i)
            if (std::find(kept.begin(), kept.end(), i) == kept.end())
                other->deleteObject(*other->objectWithURI(all[i]->URIRepresentation()));
        StoreError error;
        ASSERT_TRUE(other->save(&error)) << error.message;
    }
    struct Case {
        const char* label;
        std::vector<size_t> faults;
    };
    for (const Case& c : std::vector<Case>{{"the rows left", kept},
                                           {"the rows left and deleted ones", {0, 5, 11, 12, 30, 40, 59}},
                                           {"the first and the last", {0, 59}}}) {
        SCOPED_TRACE(c.label);
        std::vector<ManagedObject*> faults;
        std::map<int64_t, std::string> expected;
        for (size_t i : c.faults) {
            faults.push_back(all[i]);
            if (std::find(kept.begin(), kept.end(), i) != kept.end())
                expected[all[i]->savedKey()] = "K" + std::to_string(i);
        }
        std::map<int64_t, std::string> read;
        EXPECT_TRUE(ctx->readStoredValuesOfFaults(faults, {"MetaKey"},
                                                  [&](ManagedObject& fault, const std::vector<Value>& values) {
                                                      read[fault.savedKey()] = values.at(0).stringValue();
                                                  }));
        EXPECT_EQ(read, expected);
    }
}

// Saved, unchanged objects turned back into faults keep their identity and read back their rows a batch at a time:
// values, to-one and to-many lists from either side, many-to-many, fetches; they answer as a fresh context does.
TEST_F(FaultingTest, TurnedFaultsKeepTheirIdentityAndReadTheirRowsBack) {
    auto ctx = reopen();
    auto movies = ctx->executeFetchRequest(byTitle(0));
    std::vector<std::string> before;
    for (const auto& m : movies) before.push_back(describe(m));  // every list read
    ManagedObjectPtr heldCast = movies[3]->relatedObjects("Casts").front()->as<ManagedObject>();
    std::vector<ManagedObject*> raw;
    for (const auto& m : movies) raw.push_back(m.get());

    EXPECT_EQ(ctx->turnIntoFaults(raw, 4), static_cast<size_t>(kMovies));
    EXPECT_EQ(ctx->faultCount(), static_cast<size_t>(kMovies));
    EXPECT_EQ(ctx->turnIntoFaults(raw, 4), 0u);  // faults already
    // The values stored, read without filling them.
    std::map<std::string, std::string> storedTitles;
    ASSERT_TRUE(ctx->readStoredValuesOfFaults(
        raw, {"Title", "RunningTime"}, [&](ManagedObject& fault, const std::vector<Value>& values) {
            storedTitles[fault.URIRepresentation()] = values[0].stringValue();
            EXPECT_EQ(values[1].integerValue(), 80 + std::stoi(values[0].stringValue().substr(1)));
        }));
    EXPECT_EQ(storedTitles.size(), static_cast<size_t>(kMovies));
    EXPECT_EQ(storedTitles[movieURIs[7]], "M07");
    EXPECT_FALSE(ctx->readStoredValuesOfFaults(raw, {"Casts"}, [](ManagedObject&, const std::vector<Value>&) {}));
    EXPECT_EQ(ctx->faultCount(), static_cast<size_t>(kMovies));

    // The first use reads its batch only.
    EXPECT_EQ(movies[9]->stringForKey("Title"), "M09");
    EXPECT_EQ(ctx->faultCount(), static_cast<size_t>(kMovies - 4));
    EXPECT_EQ(ctx->objectWithURI(movieURIs[3]).get(), movies[3].get());
    EXPECT_EQ(heldCast->relatedObject("Movie"), movies[3].get());
    for (size_t i = 0; i < movies.size(); ++i) EXPECT_EQ(describe(movies[i]), before[i]) << i;
    auto plain = reopen();
    for (const char* genre : {"G0", "G1", "G2", "G3"}) {
        auto request = FetchRequest("Genre", Predicate::parse("Name == %@", {Value(genre)}));
        EXPECT_EQ(valueForKeyPath(Value(ctx->executeFetchRequest(request)[0]->self()), "Movies.Title"),
                  valueForKeyPath(Value(plain->executeFetchRequest(request)[0]->self()), "Movies.Title"));
    }
    // Faults listed by a many-to-many list read from its other side let go of their side of it and stay faults.
    auto other = reopen();
    std::vector<ManagedObjectPtr> otherMovies = other->executeFetchRequest(byTitle(0));
    std::vector<ManagedObject*> otherRaw;
    for (const auto& m : otherMovies) otherRaw.push_back(m.get());
    (void)other->turnIntoFaults(otherRaw, 4);
    const size_t faults = other->faultCount();
    const size_t listsBefore = other->linkSlotHolderCount();
    for (const auto& g : other->executeFetchRequest(FetchRequest("Genre"))) (void)g->relatedObjects("Movies");
    ASSERT_EQ(other->faultCount(), faults);
    const size_t listsRead = other->linkSlotHolderCount();
    ASSERT_GT(listsRead, listsBefore);
    EXPECT_GT(other->turnIntoFaults(otherRaw, 4), 0u);
    EXPECT_EQ(other->faultCount(), faults);
    EXPECT_LT(other->linkSlotHolderCount(), listsRead);
    for (size_t i = 0; i < otherMovies.size(); ++i) EXPECT_EQ(describe(otherMovies[i]), before[i]) << i;
    (void)ctx->turnIntoFaults(raw, 4);
    auto again = ctx->executeFetchRequest(byTitle(0));
    ASSERT_EQ(again.size(), movies.size());
    for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].get(), movies[i].get()) << i;
    EXPECT_FALSE(ctx->hasChanges());
}

// What a save would lose, or what the store does not hold yet, stays whole: a changed, inserted or deleted object,
// one in an unsaved list, and everything while a write behind is under way.
TEST_F(FaultingTest, ChangedUnsavedAndUnwrittenObjectsAreNotTurnedIntoFaults) {
    auto ctx = reopen();
    auto movies = ctx->executeFetchRequest(byTitle(0));
    for (const auto& m : movies) (void)describe(m);
    movies[5]->setValueForKey(Value("changed 5"), "Title");
    auto inserted = ctx->insertNewObject("Movie");
    inserted->setValueForKey(Value("new"), "Title");
    auto cast = ctx->insertNewObject("Cast");
    cast->setValueForKey(Value(999), "Rank");
    movies[7]->addRelatedObject(cast.get(), "Casts");
    ctx->deleteObject(*movies[8]);  // its genre G0 lists it no more, unsaved
    std::vector<ManagedObject*> raw{inserted.get(), cast.get()};
    for (const auto& m : movies) raw.push_back(m.get());

    const size_t turned = ctx->turnIntoFaults(raw, 4);
    EXPECT_GT(turned, 0u);
    EXPECT_EQ(ctx->faultCount(), turned);
    // M04 is in G0's changed list of movies (a link table).
    for (int i : {4, 5, 7, 8}) EXPECT_FALSE(movies[static_cast<size_t>(i)]->isFault()) << i;
    EXPECT_FALSE(inserted->isFault());
    EXPECT_TRUE(movies[6]->isFault());
    EXPECT_EQ(movies[5]->stringForKey("Title"), "changed 5");
    EXPECT_EQ(movies[7]->relatedObjects("Casts").size(), 4u);
    // A turned fault takes a change as any object does.
    movies[6]->setValueForKey(Value("changed 6"), "Title");

    ASSERT_TRUE(ctx->saveWritingBehind());
    EXPECT_EQ(ctx->turnIntoFaults(raw, 4), 0u);
    ASSERT_TRUE(ctx->endWriteBehind());
    EXPECT_GT(ctx->turnIntoFaults(raw, 4), 0u);
    EXPECT_EQ(movies[7]->relatedObjects("Casts").size(), 4u);
    auto check = reopen();
    EXPECT_EQ(check->objectWithURI(movieURIs[5])->stringForKey("Title"), "changed 5");
    EXPECT_EQ(check->objectWithURI(movieURIs[6])->stringForKey("Title"), "changed 6");
    EXPECT_EQ(check->objectWithURI(movieURIs[7])->relatedObjects("Casts").size(), 4u);
    EXPECT_EQ(check->executeFetchRequest(byTitle(0)).size(), static_cast<size_t>(kMovies));  // one gone, one new
}

// A rollback after a release restores links to objects that only the saved state of a changed object names (a
// relationship without inverse).
TEST_F(FaultingTest, ARollbackAfterAReleaseRestoresLinksOfTheSavedState) {
    auto ctx = reopen();
    {
        auto genres = ctx->executeFetchRequest(FetchRequest("Genre", std::nullopt, {SortDescriptor("Name")}));
        auto movie = ctx->objectWithURI(movieURIs[9]);
        movie->setRelatedObject(genres[1].get(), "Favourite");
        ASSERT_TRUE(ctx->save());
        movie->setRelatedObject(genres[3].get(), "Favourite");
    }
    EXPECT_GT(ctx->releaseUnusedObjects(), 0u);
    ctx->rollback();
    auto movie = ctx->objectWithURI(movieURIs[9]);
    ASSERT_NE(movie->relatedObject("Favourite"), nullptr);
    EXPECT_EQ(movie->relatedObject("Favourite")->stringForKey("Name"), "G1");
    EXPECT_FALSE(ctx->hasChanges());
}

// After a release, another context's save merges in as before: refreshed objects, new list members.
TEST_F(FaultingTest, AMergeAfterAReleaseStillWorks) {
    auto ctx = reopen();
    auto held = ctx->objectWithURI(movieURIs[7]);
    EXPECT_EQ(valueForKeyPath(Value(held->self()), "Casts.Rank"), Value::array({70, 71, 72}));
    (void)ctx->executeFetchRequest(byTitle(0));
    ctx->releaseUnusedObjects();
    auto other = reopen();
    auto theirs = other->objectWithURI(movieURIs[7]);
    theirs->setValueForKey(Value("seven"), "Title");
    auto cast = other->insertNewObject("Cast");
    cast->setValueForKey(Value(79), "Rank");
    theirs->addRelatedObject(cast.get(), "Casts");
    other->objectWithURI(movieURIs[8])->setValueForKey(Value("eight"), "Title");
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        kManagedObjectContextDidSaveNotification, other->notificationObject(),
        [&](const Notification& n) { ctx->mergeChangesFromContextDidSaveNotification(n); });
    ASSERT_TRUE(other->save());
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(held->stringForKey("Title"), "seven");
    EXPECT_EQ(valueForKeyPath(Value(held->self()), "Casts.Rank"), Value::array({70, 71, 72, 79}));
    EXPECT_EQ(ctx->objectWithURI(movieURIs[8])->stringForKey("Title"), "eight");
    auto movies = ctx->executeFetchRequest(FetchRequest(
        "Movie", Predicate::parse("RunningTime == 87 OR RunningTime == 88"), {SortDescriptor("RunningTime")}));
    ASSERT_EQ(movies.size(), 2u);
    EXPECT_EQ(movies[0].get(), held.get());
    EXPECT_EQ(movies[1]->stringForKey("Title"), "eight");
    EXPECT_FALSE(ctx->hasChanges());
}

// Thousands of faults made in a title order that runs against their keys (as an opening's list makes them): the
// context still holds them in key order, as an unsorted fetch answered from memory shows, keys of several thousand
// included.
TEST(ManyFaultsTest, FaultsMadeAgainstTheirKeysAreHeldInKeyOrder) {
    auto model = storetest::makeModel();
    StoreError error;
    auto store = SQLiteStore::open(storetest::freshStorePath("many-faults"), model, StoreCreation::IfMissing, &error);
    ASSERT_NE(store, nullptr) << error.message;
    constexpr int kCount = 2600;  // keys past 2,048 and the next power of two
    std::vector<std::string> inKeyOrder;
    {
        ManagedObjectContext writer(model, store);
        std::vector<ManagedObjectPtr> made;
        for (int n = 0; n < kCount; ++n) {
            made.push_back(writer.insertNewObject("Movie"));
            made.back()->setValueForKey(Value("T" + std::to_string(90000 - n)), "Title");
        }
        ASSERT_TRUE(writer.save(&error)) << error.message;
        for (const ManagedObjectPtr& movie : made) inKeyOrder.push_back(movie->URIRepresentation());
    }
    ManagedObjectContext context(model, store);
    FetchRequest byTitle("Movie", std::nullopt, {SortDescriptor("Title")});
    byTitle.setFetchBatchSize(50);
    std::vector<ManagedObjectPtr> listed = context.executeFetchRequest(byTitle);
    ASSERT_EQ(listed.size(), static_cast<size_t>(kCount));
    EXPECT_EQ(listed.front()->URIRepresentation(), inKeyOrder.back());
    // The second unsorted fetch answers from the context's own lists, every movie read by the first.
    for (int fetch = 0; fetch < 2; ++fetch) {
        std::vector<std::string> answered;
        for (const ManagedObjectPtr& movie : context.executeFetchRequest(FetchRequest("Movie")))
            answered.push_back(movie->URIRepresentation());
        EXPECT_EQ(answered, inKeyOrder) << fetch;
    }
}

}  // namespace
}  // namespace trovex::platform
