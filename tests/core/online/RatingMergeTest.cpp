// The rating batch and the update search: their replies merged into the items.
#include <gtest/gtest.h>

#include "OnlineTestSupport.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/online/CBSearchMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace trovex::onlinetest {
namespace {

using platform::Value;

// Fixture that gives each test a movie store on disk in its own settings folder and one context
// over it. The merge tests hand a reply text to a search with setResultXML() and call
// updateCollectible() themselves, so what is checked is the merge and not the transfer.
class RatingMerge : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        // movie() casts what the context creates to CBMovie, so the classes are registered before
        // the model is built and before an object is made.
        CBMovieModel::registerClasses();
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModel::makeModel());
        platform::StoreError error;
        // A store that cannot be added is a fatal failure here: the test body is then skipped
        // instead of running with a null context.
        ASSERT_TRUE(coordinator->addStore(settings.file("movies.sqlite"), platform::StoreCreation::IfMissing, &error))
            << error.message;
        context = std::make_shared<platform::ManagedObjectContext>(coordinator);
    }

    // Makes a movie in the fixture's context. A null rating leaves ImdbRating unset, which lets a
    // test show that a later value came from the reply; the vote count is written in every case,
    // also when it is 0.
    std::shared_ptr<CBMovie> movie(const std::string& kwoID, const char* rating, int64_t votes) {
        auto object = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", context.get()));
        EXPECT_TRUE(object);
        object->setValueForKey(Value(kwoID), "KWOID");
        if (rating) object->setValueForKey(Value(rating), "ImdbRating");
        object->setValueForKey(Value(votes), "imdbVotes");
        return object;
    }

    // Puts the given movie rows into the envelope of a batch reply, so that a test spells out just
    // the rows it is about.
    static std::string reply(const std::string& movies) {
        return "<vantoria><data><movielist>" + movies + "</movielist></data></vantoria>";
    }

    std::shared_ptr<platform::ManagedObjectContext> context;
};

// Two items share the id 1001, so one row has to reach both. One item has no row, and one has a
// row that equals what it already holds.
TEST_F(RatingMerge, WritesRatingsAndVotesByIdAndCountsChanges) {
    auto a = movie("1001", "5.0", 10);
    auto twin = movie("1001", "5.0", 10);
    auto b = movie("1002", "7.1", 1274);
    auto untouched = movie("9999", "3.3", 3);
    // The dates are cleared after movie() has written its values, so a date found later can come
    // from the merge alone.
    for (const auto& item : {a, twin, b, untouched}) item->setValueForKey(Value(), "LastEditDate");
    auto search = std::make_shared<CBIMDbRatingSearch>();
    search->setCollectibles({a, twin, b, untouched});
    const std::string first =
        "<movie><movieid>1001</movieid><imdb><rating>8.2</rating><votes>4000</votes></imdb></movie>";
    const std::string second =
        "<movie><movieid>1002</movieid><imdb><rating>7.1</rating><votes>1274</votes></imdb></movie>";
    // This row names no item. Were its 1.0 written anywhere, the rating count would rise above 2
    // or an untouched item would show it.
    const std::string withoutID = "<movie><imdb><rating>1.0</rating></imdb></movie>";
    // The first movie twice: the second pass changes and counts nothing.
    search->setResultXML(reply(first + second + first + withoutID));
    search->updateCollectible();
    // Counts are per changed item, not per row: 5.0 to 8.2 and 10 to 4000 on both a and twin make
    // 2 and 2. The row for b repeats its 7.1 and 1274 and adds nothing.
    EXPECT_EQ(search->didUpdateRatingCount(), 2);
    EXPECT_EQ(search->didUpdateVotesCount(), 2);
    EXPECT_TRUE(search->hasBeenUpdated());
    for (const auto& item : {a, twin}) {
        EXPECT_EQ(item->valueForKey("ImdbRating").stringValue(), "8.2");
        EXPECT_EQ(item->valueForKey("imdbVotes").integerValue(), 4000);
        EXPECT_FALSE(item->valueForKey("LastEditDate").isNull());  // edited now, and so dirty
        EXPECT_TRUE(item->getDirty());
    }
    EXPECT_EQ(untouched->valueForKey("ImdbRating").stringValue(), "3.3");
    // b did have a row, but with equal values, so it must not look edited.
    EXPECT_TRUE(b->valueForKey("LastEditDate").isNull());
    EXPECT_TRUE(untouched->valueForKey("LastEditDate").isNull());
}

// An element that is absent from a row means no news, not zero or empty. The two halves show it
// once for the rating and once for the votes.
TEST_F(RatingMerge, AMissingRatingOrVoteCountLeavesTheValue) {
    auto a = movie("1001", "6.5", 300);
    auto search = std::make_shared<CBIMDbRatingSearch>();
    search->setCollectibles({a});
    search->setResultXML(reply("<movie><movieid>1001</movieid><imdb><votes>301</votes></imdb></movie>"));
    search->updateCollectible();
    EXPECT_EQ(a->valueForKey("ImdbRating").stringValue(), "6.5");
    EXPECT_EQ(a->valueForKey("imdbVotes").integerValue(), 301);
    // Ratings and votes are counted apart: 300 to 301 counts one vote change, while the missing
    // rating counts none.
    EXPECT_EQ(search->didUpdateRatingCount(), 0);
    EXPECT_EQ(search->didUpdateVotesCount(), 1);

    search->setResultXML(reply("<movie><movieid>1001</movieid><imdb><rating>6.6</rating></imdb></movie>"));
    search->updateCollectible();
    EXPECT_EQ(a->valueForKey("imdbVotes").integerValue(), 301);
    EXPECT_EQ(a->valueForKey("ImdbRating").stringValue(), "6.6");

    // The same search has just merged 6.6, so hasBeenUpdated() must not carry over from that run
    // when the next reply is unreadable or holds no movies.
    for (const char* text : {"no xml", "<vantoria/>"}) {
        search->setResultXML(std::string(text));
        search->updateCollectible();
        EXPECT_FALSE(search->hasBeenUpdated()) << text;
    }
}

// The ids say what is asked for and the collectibles say what is written to, so both are set.
// run() ends with the decoded reply held by the search; merging it is a separate call.
TEST_F(RatingMerge, ABatchThroughTheStandinUpdatesItsItems) {
    auto a = movie("1001", nullptr, 0);
    auto search = std::make_shared<CBIMDbRatingSearch>();
    search->setMovieIDs({"1001"});
    search->setCollectibles({a});
    ASSERT_EQ(run(search), kSearchDecoded);
    search->updateCollectible();
    EXPECT_EQ(a->valueForKey("ImdbRating").stringValue(), "5.0");
    EXPECT_EQ(a->valueForKey("imdbVotes").integerValue(), 1000);
}

TEST_F(RatingMerge, UpdateSearchesMergeOnlyASingleResult) {
    auto a = movie("1001", "5.0", 10);
    auto search = CBSearchMovie::newSearchWithType(CBQueryType::Update, {{"kwoMovieID", Value("1001")}});
    search->setCollectible(a);
    // Two results leave it open which one is the movie, so updateCollectible() merges neither,
    // although a reply is present.
    search->setSearchResults({std::make_shared<CBSearchResult>(), std::make_shared<CBSearchResult>()});
    search->setResultXML(std::string("<movieinfo/>"));
    search->updateCollectible();
    EXPECT_FALSE(search->hasBeenUpdated());

    // A details reply is one row holding the whole reply.
    auto rows = search->searchResultsFromXML("<movieinfo><boxset><script>details</script></boxset></movieinfo>",
                                             CBQueryType::Update, search);
    // One row is what the merge asks for, so a details reply passes the single-result condition
    // tested above.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]->collectibleHandlesResultXML());
    EXPECT_TRUE(rows[0]->isLoaded());
    EXPECT_EQ(rows[0]->queryType(), CBQueryType::Update);
}

}  // namespace
}  // namespace trovex::onlinetest

namespace trovex::onlinetest {
namespace {

// An update search for a linked movie, run the way the cloud sync runs it, merged into the movie.
class UpdateFromStandin : public RatingMerge {
protected:
    void SetUp() override {
        RatingMerge::SetUp();
        registerValueTransformers();
        // The registries are filled before they are handed to the model environment, so nothing
        // can look up a half-built table there.
        registries.initXMLParsingMetadata();
        CBModelEnvironment::setRegistries(&registries);
    }
    void TearDown() override {
        // The environment was given the address of a member of this fixture, so it is cleared
        // before the member is destroyed.
        CBModelEnvironment::setRegistries(nullptr);
        RatingMerge::TearDown();
    }
    CBRegistries registries{std::make_shared<CBMovieRegistryRows>()};
};

// The movie starts without a rating or a UPC, so the 5.0 and the barcode checked at the end can
// have come from the reply alone. The synchronous run has no delegate; its code is in the outcome
// it returns.
TEST_F(UpdateFromStandin, ADetailsReplyUpdatesTheLinkedMovie) {
    auto item = movie("1001", nullptr, 0);
    item->setValueForKey(Value("10011"), "KwoMediaID");
    item->setValueForKey(Value("Night Harbor"), "Title");
    auto search = CBSearchMovie::newSearchWithType(CBQueryType::Update,
                                                   {{"kwoMovieID", Value("1001")}, {"kwoMediaID", Value("10011")}});
    search->setCollectible(item);
    ASSERT_EQ(search->startSearchingSynchronously().returnCode, kSearchDecoded);
    search->updateCollectible();
    ASSERT_EQ(search->searchResults().size(), 1u);
    EXPECT_TRUE(search->hasBeenUpdated());
    EXPECT_EQ(item->valueForKey("ImdbRating").stringValue(), "5.0");
    EXPECT_EQ(item->valueForKey("UPC").stringValue(), "400000010010");
}

}  // namespace
}  // namespace trovex::onlinetest
