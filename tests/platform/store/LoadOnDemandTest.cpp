/*
 * Writes a store of movies, credits, actors and genres before each test, then opens new contexts
 * on the same SQLiteStore and checks both the answers and how many objects had to be registered to
 * give them. The count from registeredObjectCount is what shows that a list or a to-one was read
 * on its own. Later tests set unsaved edits, counts without a predicate and another context's save
 * against lists that are loaded or still unread. Where two contexts meet, the second one saves,
 * its notification yields a SavedChanges, and the first merges that before its lists are compared
 * again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StoreTestModel.h"
#include "platform/KeyValueCoding.h"
#include "platform/Notification.h"
#include "platform/NotificationCenter.h"
#include "platform/store/FetchRequest.h"

// Objects and relationships read from the store only as far as they are used, with the same answers as when
// everything is read at once.

namespace trovex::platform {
namespace {

class LoadOnDemandTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    std::string path = storetest::freshStorePath("ondemand");
    std::shared_ptr<SQLiteStore> store;
    std::vector<std::string> movieURIs;  // in the order written

    // Saves 37 objects: 4 genres, 3 actors, 6 movies and 4 credits for each movie. The counts and
    // names expected in the tests follow from the modulo steps below, so a change here has to be
    // carried through to them. The writing context ends with this method; the store and the URI
    // strings live on.
    void SetUp() override {
        StoreError error;
        store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
        ASSERT_NE(store, nullptr) << error.message;
        ManagedObjectContext ctx(model, store);
        std::vector<ManagedObjectPtr> genres, actors;
        genres = storetest::insertNamed(ctx, "Genre", "G", 4);
        actors = storetest::insertNamed(ctx, "Actor", "A", 3);
        std::vector<ManagedObjectPtr> movies;
        for (int i = 0; i < 6; ++i) {
            auto m = ctx.insertNewObject("Movie");
            m->setValueForKey(Value("M" + std::to_string(i)), "Title");
            for (int c = 0; c < 4; ++c) {
                auto cast = ctx.insertNewObject("Cast");
                cast->setValueForKey(Value(i * 10 + c), "Rank");
                // Four credits over three actors give a movie's first actor a second credit: movie
                // 2 gets A2, A0, A1, A2. Over the six movies each actor comes to 8 credits.
                cast->setRelatedObject(actors[static_cast<size_t>((i + c) % 3)].get(), "Actor");
                m->addRelatedObject(cast.get(), "Casts");
            }
            // Genres overlap from movie to movie and wrap round: M0 has G0 and G1, M2 has G2 and
            // G3, M3 has G3 and G0. G0 therefore belongs to M0, M3 and M4.
            m->addRelatedObject(genres[static_cast<size_t>(i % 4)].get(), "Genres");
            m->addRelatedObject(genres[static_cast<size_t>((i + 1) % 4)].get(), "Genres");
            movies.push_back(m);
        }
        ASSERT_TRUE(ctx.save(&error)) << error.message;
        // Contexts opened later find the movies by these strings. Index i is the movie titled M
        // followed by i, whose ranks run from i * 10 to i * 10 + 3.
        for (auto& m : movies) movieURIs.push_back(m->URIRepresentation());
    }

    // The new context shares the store with the one that wrote it but none of its objects, so its
    // registered count shows what a test has read so far.
    std::unique_ptr<ManagedObjectContext> reopen() { return std::make_unique<ManagedObjectContext>(model, store); }

    // Keeps the list's own order, so a comparison also checks where a moved or new credit lands.
    // Calling it loads the movie's credits if they are still unread, which the count and merge
    // tests rely on.
    static std::vector<int64_t> ranks(const ManagedObject& movie) {
        std::vector<int64_t> out;
        for (ManagedObject* c : movie.relatedObjects("Casts")) out.push_back(c->integerForKey("Rank"));
        return out;
    }
    static std::vector<std::string> names(const std::vector<ManagedObject*>& list, const char* key) {
        std::vector<std::string> out;
        for (ManagedObject* o : list) out.push_back(o->stringForKey(key));
        return out;
    }
};

TEST_F(LoadOnDemandTest, OneMoviesCreditsReadOnlyThoseCredits) {
    auto ctx = reopen();
    auto movie = ctx->objectWithURI(movieURIs[2]);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(ctx->registeredObjectCount(), 1u);
    EXPECT_EQ(ranks(*movie), (std::vector<int64_t>{20, 21, 22, 23}));
    EXPECT_EQ(ctx->registeredObjectCount(), 5u);  // the movie and its four credits, no other credit
    // Following the credits' actors reads those actors alone.
    EXPECT_EQ(valueForKeyPath(Value(movie), "Casts.Actor.Name"), Value::array({"A2", "A0", "A1", "A2"}));
    // Five objects plus three actors: A2 belongs to two of the four credits but is registered
    // once.
    EXPECT_EQ(ctx->registeredObjectCount(), 8u);
    // The static_cast is unchecked, so the model must make its movies as TestMovie. Reading the
    // lists must leave fetches at 1.
    EXPECT_EQ(static_cast<storetest::TestMovie&>(*movie).fetches, 1);
}

TEST_F(LoadOnDemandTest, WhetherAToOneIsSetIsAnsweredWithoutReadingIt) {
    auto ctx = reopen();
    auto movie = ctx->objectWithURI(movieURIs[1]);
    ASSERT_NE(movie, nullptr);
    ManagedObject* cast = movie->relatedObjects("Casts").front();
    // Taken after the credits were loaded, so a rise from here on can only come from asking about
    // the actor.
    const size_t read = ctx->registeredObjectCount();
    EXPECT_TRUE(cast->hasRelatedObject("Actor"));
    EXPECT_EQ(ctx->registeredObjectCount(), read);   // the actor was not read
    EXPECT_FALSE(cast->hasRelatedObject("Casts"));   // not a to-one of a credit
    EXPECT_FALSE(movie->hasRelatedObject("Casts"));  // a to-many
    // The cleared to-one is not saved, and the answer must follow it rather than the stored row.
    cast->setRelatedObject(nullptr, "Actor");
    EXPECT_FALSE(cast->hasRelatedObject("Actor"));
}

// Two contexts on one store reach the same lists by different ways: lazy goes object by object,
// eager first reads the credits and genres as whole entities. Sorting eager's movies by Title
// lines them up with movieURIs, M0 to M5.
TEST_F(LoadOnDemandTest, ListsReadPerObjectMatchListsReadWithTheWholeEntity) {
    auto lazy = reopen();
    auto eager = std::make_unique<ManagedObjectContext>(model, store);
    ASSERT_EQ(eager->objectsOfEntity("Cast").size(), 24u);
    ASSERT_EQ(eager->objectsOfEntity("Genre").size(), 4u);
    auto eagerMovies = eager->executeFetchRequest(FetchRequest("Movie", std::nullopt, {SortDescriptor("Title")}));
    for (size_t i = 0; i < movieURIs.size(); ++i) {
        auto m = lazy->objectWithURI(movieURIs[i]);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(ranks(*m), ranks(*eagerMovies[i])) << i;
        EXPECT_EQ(names(m->relatedObjects("Genres"), "Name"), names(eagerMovies[i]->relatedObjects("Genres"), "Name"));
    }
    // The other side of a many-to-many list read from one object is complete too.
    auto genre = lazy->objectWithURI(movieURIs[0])->relatedObjects("Genres").front();
    EXPECT_EQ(names(genre->relatedObjects("Movies"), "Title"), (std::vector<std::string>{"M0", "M3", "M4"}));
    // Every actor's credits, reached through one credit.
    auto actor = lazy->objectWithURI(movieURIs[0])->relatedObjects("Casts").front()->relatedObject("Actor");
    EXPECT_EQ(actor->relatedObjects("Casts").size(), 8u);
}

TEST_F(LoadOnDemandTest, UnsavedChangesWinOverWhatTheStoreSays) {
    auto ctx = reopen();
    auto m0 = ctx->objectWithURI(movieURIs[0]);
    auto m1 = ctx->objectWithURI(movieURIs[1]);
    // A credit of m0 moves to m1 before m1's credits were read; a new credit joins m0.
    ManagedObject* moved = m0->relatedObjects("Casts")[1];
    moved->setRelatedObject(m1.get(), "Movie");
    auto fresh = ctx->insertNewObject("Cast");
    fresh->setValueForKey(Value(99), "Rank");
    fresh->setRelatedObject(m0.get(), "Movie");
    EXPECT_EQ(ranks(*m0), (std::vector<int64_t>{0, 2, 3, 99}));
    // m1's credits are read from the store only now. The moved credit, which the store still gives
    // to m0, has to be added behind them.
    EXPECT_EQ(ranks(*m1), (std::vector<int64_t>{10, 11, 12, 13, 1}));
    // A genre removed from m2 before the genre's movies were read stays removed there.
    auto m2 = ctx->objectWithURI(movieURIs[2]);
    ManagedObject* g2 = m2->relatedObjects("Genres").front();
    m2->removeRelatedObject(g2, "Genres");
    EXPECT_EQ(names(g2->relatedObjects("Movies"), "Title"), (std::vector<std::string>{"M1", "M5"}));
    // A deleted credit is in no list.
    ManagedObject* gone = m1->relatedObjects("Casts").front();
    ctx->deleteObject(*gone);
    EXPECT_EQ(ranks(*m1), (std::vector<int64_t>{11, 12, 13, 1}));

    StoreError error;
    ASSERT_TRUE(ctx->save(&error)) << error.message;
    auto again = reopen();
    EXPECT_EQ(ranks(*again->objectWithURI(movieURIs[0])), (std::vector<int64_t>{0, 2, 3, 99}));
    // In a new context the order is the store's: the moved credit was first written before m1's
    // own, so it now comes first instead of last.
    EXPECT_EQ(ranks(*again->objectWithURI(movieURIs[1])), (std::vector<int64_t>{1, 11, 12, 13}));
    EXPECT_EQ(names(again->objectWithURI(movieURIs[2])->relatedObjects("Genres"), "Name"),
              (std::vector<std::string>{"G3"}));
}

TEST_F(LoadOnDemandTest, ListsReadPerObjectFollowAnotherContextsSave) {
    auto ctx = reopen();
    auto m0 = ctx->objectWithURI(movieURIs[0]);
    // Reading both lists here matters: the merge then has to alter lists that are already loaded,
    // not leave them to a later read.
    ASSERT_EQ(ranks(*m0).size(), 4u);
    ASSERT_EQ(names(m0->relatedObjects("Genres"), "Name"), (std::vector<std::string>{"G0", "G1"}));

    std::shared_ptr<const SavedChanges> changes;
    {
        ManagedObjectContext other(model, store);
        auto m = other.objectWithURI(movieURIs[0]);
        auto c = other.insertNewObject("Cast");
        c->setValueForKey(Value(7), "Rank");
        m->addRelatedObject(c.get(), "Casts");
        m->removeRelatedObject(m->relatedObjects("Genres").front(), "Genres");
        // The changes are taken out of the notification while the save runs, and the shared
        // pointer keeps them after the other context has gone. The observer holds a reference to a
        // local variable, so it is removed before the test goes on.
        auto token = NotificationCenter::defaultCenter().addObserverForName(
            kManagedObjectContextDidSaveNotification, other.notificationObject(),
            [&](const Notification& n) { changes = ManagedObjectContext::savedChangesIn(n); });
        StoreError error;
        EXPECT_TRUE(other.save(&error)) << error.message;
        NotificationCenter::defaultCenter().removeObserver(token);
    }
    ASSERT_NE(changes, nullptr);
    ctx->mergeChanges(*changes);
    EXPECT_EQ(ranks(*m0), (std::vector<int64_t>{0, 1, 2, 3, 7}));
    EXPECT_EQ(names(m0->relatedObjects("Genres"), "Name"), (std::vector<std::string>{"G1"}));
}

// Here the object is made and saved in the merging context itself. Its Casts list is already known
// while Genres was never asked for, and the merge must bring both up to date: rank 6 joins 5, and
// G0, the first genre of M0, appears.
TEST_F(LoadOnDemandTest, ListsOfAnObjectSavedHereFollowAnotherContextsSave) {
    auto ctx = reopen();
    auto movie = ctx->insertNewObject("Movie");
    auto cast = ctx->insertNewObject("Cast");
    cast->setValueForKey(Value(5), "Rank");
    movie->addRelatedObject(cast.get(), "Casts");
    StoreError error;
    ASSERT_TRUE(ctx->save(&error)) << error.message;
    EXPECT_EQ(ranks(*movie), (std::vector<int64_t>{5}));  // known without a read: nothing else can point at it yet

    std::shared_ptr<const SavedChanges> changes;
    {
        ManagedObjectContext other(model, store);
        auto m = other.objectWithURI(movie->URIRepresentation());
        ASSERT_NE(m, nullptr);
        auto c = other.insertNewObject("Cast");
        c->setValueForKey(Value(6), "Rank");
        m->addRelatedObject(c.get(), "Casts");
        m->addRelatedObject(other.objectWithURI(movieURIs[0])->relatedObjects("Genres").front(), "Genres");
        auto token = NotificationCenter::defaultCenter().addObserverForName(
            kManagedObjectContextDidSaveNotification, other.notificationObject(),
            [&](const Notification& n) { changes = ManagedObjectContext::savedChangesIn(n); });
        EXPECT_TRUE(other.save(&error)) << error.message;
        NotificationCenter::defaultCenter().removeObserver(token);
    }
    ASSERT_NE(changes, nullptr);
    ctx->mergeChanges(*changes);
    EXPECT_EQ(ranks(*movie), (std::vector<int64_t>{5, 6}));
    EXPECT_EQ(names(movie->relatedObjects("Genres"), "Name"), (std::vector<std::string>{"G0"}));
}

TEST_F(LoadOnDemandTest, CountingWithoutAPredicateReadsNoRowsAndCountsUnsavedChanges) {
    auto ctx = reopen();
    auto m0 = ctx->objectWithURI(movieURIs[0]);
    ctx->deleteObject(*m0);  // cascades to its four credits
    ctx->insertNewObject("Movie")->setValueForKey(Value("New"), "Title");
    ctx->insertNewObject("Boxset")->setValueForKey(Value("Box"), "Title");
    size_t held = ctx->registeredObjectCount();
    struct Case {
        const char* entity;
        bool subentities;
        size_t limit;
        size_t expected;
    };
    // Of the 37 stored objects five go and two come, which makes 34 for Item. Movie stays at 6,
    // five stored and one new, and Collectible adds the box set to reach 7, or 0 without its
    // subentities. A limit of 0 means no limit, while 4 cuts the six movies to 4.
    for (const Case& c : {Case{"Movie", true, 0, 6}, Case{"Collectible", true, 0, 7}, Case{"Collectible", false, 0, 0},
                          Case{"Cast", true, 0, 20}, Case{"Item", true, 0, 34}, Case{"Movie", true, 4, 4}}) {
        FetchRequest request(c.entity);
        request.setIncludesSubentities(c.subentities);
        request.setFetchLimit(c.limit);
        StoreError error;
        EXPECT_EQ(ctx->countForFetchRequest(request, &error), c.expected) << c.entity;
        EXPECT_EQ(error.code, StoreError::None);
    }
    // held was taken after the deletes and inserts, so an equal number shows that the counting
    // itself registered nothing.
    EXPECT_EQ(ctx->registeredObjectCount(), held);
    // The same answers once the objects are read.
    EXPECT_EQ(ctx->objectsOfEntity("Item").size(), 34u);
    EXPECT_EQ(ctx->countForFetchRequest(FetchRequest("Item")), 34u);
    EXPECT_EQ(ctx->countForFetchRequest(FetchRequest("Cast")), 20u);
}

}  // namespace
}  // namespace trovex::platform
