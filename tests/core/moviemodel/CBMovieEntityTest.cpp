/*
 * Exercises the movie entities against a store: a movie owns ranked discs and credits, a disc owns
 * ranked episodes, an episode owns credits, while genres, formats, devices and persons are shared
 * pick-list values. The tests build object graphs through the fixture's context, change them
 * through the typed methods or by key, and check the result in memory. Where persistence matters
 * they save, drop the context and count or read again through a newly opened one. After such a
 * reset the pointers from the old context must no longer be used. Defaults, registries and the
 * cover directory provider are shared state outside the context, so tests set them before the
 * calls that read them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MovieTestFixture.h"
#include "core/model/CBCollection.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBFormatRank.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBRanks.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/DateFormat.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::Value;

// The helpers hand out raw pointers into the fixture's context. They keep nothing alive
// themselves, so a pointer is good only as long as that context holds the object.
class MovieEntityTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieEntityTest()
        : MovieTestFixture({.folderName = "trovex-movie-entity",
                            .storeName = "collection.sqlite",
                            .parsing = false,
                            .captureStderr = false}) {}
    // The cover directory provider is static state that outlives a test. Clearing it here, before
    // the base class takes the fixture down, keeps one test's directory out of the next one.
    void TearDown() override {
        CBModelEnvironment::setInternalCoverDirectoryProvider(nullptr);
        MovieTestFixture::TearDown();
    }

    // Takes the context as an argument so that a reopened store can be counted after the fixture's
    // own context has been reset.
    size_t count(ManagedObjectContext& ctx, const char* entity) {
        return ctx.countForFetchRequest(platform::FetchRequest(entity));
    }
    size_t count(const char* entity) { return count(*context, entity); }

    // Goes through the normal creation path, so the result already has a title, a date and a first
    // disc of rank 1. Tests that need exact ranks delete that disc first.
    CBMovie* newMovie() { return insert<CBMovie>("Movie"); }
    template <class T>
    T* insert(const char* entity) {
        // The shared pointer ends with this function, so the returned raw pointer relies on the
        // context holding the inserted object. A wrong entity type is recorded as a failure, but
        // the test goes on with a null pointer.
        auto object = std::dynamic_pointer_cast<T>(CBItem::newObjectWithEntityName(entity, context.get()));
        EXPECT_NE(object, nullptr);
        return object.get();
    }
    template <class T>
    T* named(const char* entity, const char* name) {
        // Looks the object up by its display name, so asking twice for one name yields the same
        // object. Tests use this both to share a person between credits and to fetch that person
        // again later. A type mismatch gives null without a recorded failure.
        return dynamic_cast<T*>(CBItem::objectWithEntityName(entity, "DisplayName", Value(name), context.get()).get());
    }
    // Sets the rank by hand instead of taking the next free one as addNewDisc does, which allows
    // gaps, high first ranks and discs created out of order.
    CBDisc* discRanked(CBMovie* movie, int64_t rank) {
        CBDisc* disc = insert<CBDisc>("Disc");
        disc->setRank(rank);
        disc->setMovie(movie);
        return disc;
    }
    // Sorts before reading the ranks, so the result does not depend on the order in which the
    // store returns a relationship. A gap or a duplicate still shows up in the numbers.
    static std::vector<int64_t> ranks(const auto& objects) {
        std::vector<int64_t> out;
        for (const auto* o : CBRanks::sortedByRank(objects)) out.push_back(o->rank());
        return out;
    }

    // A movie with two discs (the second holding two episodes with credits), two actors and a director.
    CBMovie* fullMovie() {
        CBMovie* movie = newMovie();
        movie->setTitle("Alpha");
        movie->addRelatedObject(named<CBLookupItemMovie>("Genre", "Drama"), "Genres");
        movie->addRelatedObject(named<CBLookupItemMovie>("Format", "DVD"), "Formats");
        // The new movie already has its first disc, so this one gets rank 2 and is the disc that
        // discWithHighestRank finds.
        CBDisc* second = movie->addNewDisc();
        second->setTitle("Disc 2");
        for (const char* title : {"Pilot", "Second"}) {
            CBEpisode* episode = second->addNewEpisode();
            episode->setTitle(title);
            // Each episode gets its own credit for the same actor. With the two credits on the
            // movie below, that makes four Cast rows but only three Actor rows, which later counts
            // build on.
            auto* cast = insert<CBCast>("Cast");
            cast->setActor(named<CBActor>("Actor", "Guest Star"));
            cast->setEpisode(episode);
        }
        movie->addCast(named<CBActor>("Actor", "Jane Roe"), "Ann");
        movie->addCast(named<CBActor>("Actor", "John Doe"), "Bob");
        // Role 1 is the director's: the caption "Director" maps to it, and an episode's
        // directorString reads it.
        movie->addCrew(named<CBCreditPerson>("CreditPerson", "Sam Director"), 1);
        return movie;
    }
};

TEST_F(MovieEntityTest, NewMovieHasItsTitleDateAndFirstDisc) {
    double before = platform::Date::now().timeIntervalSince1970();
    CBMovie* movie = newMovie();
    EXPECT_EQ(movie->title(), "Untitled Movie");
    EXPECT_TRUE(movie->isUntitled());
    ASSERT_TRUE(movie->dateAdded());
    // One second of slack keeps a small loss of precision in the kept date from failing the
    // comparison.
    EXPECT_GE(movie->dateAdded()->timeIntervalSince1970(), before - 1);
    ASSERT_EQ(movie->discs().size(), 1u);
    EXPECT_EQ(movie->discs()[0]->title(), "Disc 1");
    EXPECT_EQ(movie->discs()[0]->rank(), 1);
    EXPECT_GE(movie->discs()[0]->uniqueIDValue(), 1);
    movie->setTitle("Heat");
    EXPECT_FALSE(movie->isUntitled());
    // An empty title counts as untitled too, not just the default text.
    movie->setTitle("");
    EXPECT_TRUE(movie->isUntitled());
    movie->clearDateAdded();
    EXPECT_FALSE(movie->dateAdded());

    // Inserted while insert hooks are off (the cloud sync's saves): none of the defaults.
    context->setSuppressesInsertHooks(true);
    // Inserts straight through the context instead of the insert helper, so the insert hooks alone
    // would have to supply the defaults, and they are off.
    auto quiet = context->insertNewObjectAs<CBMovie>("Movie");
    auto episode = context->insertNewObjectAs<CBEpisode>("Episode");
    // The hooks go on again before the checks, because the last expectation inserts one more
    // episode to show that defaults return.
    context->setSuppressesInsertHooks(false);
    EXPECT_TRUE(quiet->discs().empty());
    EXPECT_EQ(quiet->title(), "");
    EXPECT_EQ(episode->title(), "");
    EXPECT_EQ(insert<CBEpisode>("Episode")->title(), "Untitled Episode");
}

// While a context blocks insert defaults (the sync's, as it saves what arrived), no insertion step there makes a
// default or an identity row: what arrives keeps the values it came with. Another context makes its items in full
// meanwhile.
TEST_F(MovieEntityTest, BlockedInsertsGetNoDefaultsInTheirContextOnly) {
    // With a default device set, a disc made in the normal way gets a storage device. Without this
    // setting the device check below would find null in both rounds and prove nothing.
    setDefault("kFieldDefaultStorageDevice", Value("Shelf"));
    // A second context on the same store coordinator. Its movie must come out complete in both
    // rounds, which shows that the block belongs to one context and not to the store.
    ManagedObjectContext beside(context->coordinator());
    for (bool blocked : {true, false}) {
        SCOPED_TRACE(blocked ? "blocked" : "not blocked");
        context->setBlocksInsertDefaults(blocked);
        // The number of discs grows from round to round, so the check compares with this starting
        // value.
        size_t discsBefore = count("Disc");
        CBMovie* movie = newMovie();
        auto* disc = insert<CBDisc>("Disc");
        auto* episode = insert<CBEpisode>("Episode");
        auto* collection = insert<CBCollection>("Collection");
        auto besideMovie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &beside));
        context->setBlocksInsertDefaults(false);
        ASSERT_TRUE(besideMovie);
        EXPECT_EQ(besideMovie->title(), "Untitled Movie");
        EXPECT_TRUE(besideMovie->itemDelegate());
        EXPECT_FALSE(besideMovie->connectHash().empty());
        EXPECT_EQ(besideMovie->discs().size(), 1u);
        EXPECT_EQ(movie->title(), blocked ? "" : "Untitled Movie");
        EXPECT_EQ(movie->dateAdded().has_value(), !blocked);
        EXPECT_EQ(movie->discs().size(), blocked ? 0u : 1u);
        // Blocked, only the disc inserted by hand is added. Otherwise the movie brings its own
        // first disc as well, which makes two. The disc of the movie in the other context is
        // unsaved and does not count here.
        EXPECT_EQ(count("Disc"), discsBefore + (blocked ? 1u : 2u));
        EXPECT_EQ(disc->storageDevice() != nullptr, !blocked);
        EXPECT_EQ(episode->title(), blocked ? "" : "Untitled Episode");
        EXPECT_EQ(collection->connectHash().empty(), blocked);
        // Nor an identity row: the item arrives with its own.
        for (CBItem* item : std::initializer_list<CBItem*>{movie, disc, episode, collection})
            EXPECT_EQ(item->itemDelegate() != nullptr, !blocked) << item->entityName();
    }
}

// Creates the discs in the order the ranks are listed, then asks the movie for both ends. A movie
// without discs must answer null, which the cases write as 0.
TEST_F(MovieEntityTest, LowestAndHighestRankedDiscAreTheTrueExtremes) {
    struct Case {
        std::vector<int64_t> ranks;
        int64_t lowest, highest;  // 0: none
    };
    // {3, 1, 2} fails if creation order is used instead of rank, {2, 10} fails if ranks are
    // compared as text, and {5, 6} fails if the lowest rank is taken to be 1.
    const Case cases[] = {
        {{1, 2, 3}, 1, 3}, {{5, 6}, 5, 6}, {{3, 1, 2}, 1, 3}, {{2, 10}, 2, 10}, {{7}, 7, 7}, {{}, 0, 0},
    };
    for (const Case& c : cases) {
        CBMovie* movie = newMovie();
        // Removes the disc that came with the movie. Its rank 1 would otherwise be the lowest in a
        // case such as {5, 6}.
        CBRanks::deleteOwned(movie->discs()[0]);
        for (int64_t rank : c.ranks) discRanked(movie, rank);
        CBDisc* lowest = movie->discWithLowestRank();
        CBDisc* highest = movie->discWithHighestRank();
        EXPECT_EQ(lowest ? lowest->rank() : 0, c.lowest) << ::testing::PrintToString(c.ranks);
        EXPECT_EQ(highest ? highest->rank() : 0, c.highest) << ::testing::PrintToString(c.ranks);
    }
}

TEST_F(MovieEntityTest, StorageValuesAreThoseOfTheFirstDisc) {
    CBMovie* movie = newMovie();
    CBRanks::deleteOwned(movie->discs()[0]);
    // The disc of rank 6 is created before the one of rank 5, so "first" can only mean the lowest
    // rank, not the oldest object.
    discRanked(movie, 6);
    CBDisc* first = discRanked(movie, 5);
    auto* shelf = named<CBStorageDevice>("StorageDevice", "Shelf");
    auto* hd = named<CBFeature>("Feature", "HD");
    // The movie's setters pass the value on to that first disc, and its getters read it back from
    // there. That is why the checks below look at the disc as well as the movie.
    movie->setStorageDevice(shelf);
    movie->updateStorageSlot("A3");
    movie->addFeaturesObject(hd);
    EXPECT_EQ(first->storageDevice(), shelf);
    EXPECT_EQ(first->storageSlot(), "A3");
    EXPECT_EQ(first->features(), std::vector<CBFeature*>{hd});
    EXPECT_EQ(movie->storageDevice(), shelf);
    EXPECT_EQ(movie->storageSlot(), "A3");
    EXPECT_EQ(movie->valueForKey("StorageSlot").stringValue(), "A3");
    movie->removeFeaturesObject(hd);
    EXPECT_TRUE(movie->features().empty());

    CBMovie* bare = newMovie();
    CBRanks::deleteOwned(bare->discs()[0]);
    // Without a disc there is nowhere to put the values: the setters do nothing, no disc is made
    // for them, and the getters answer null or empty.
    bare->setStorageDevice(shelf);
    bare->updateStorageSlot("B1");
    bare->addFeaturesObject(hd);
    EXPECT_EQ(bare->storageDevice(), nullptr);
    EXPECT_FALSE(bare->storageSlot());
    EXPECT_TRUE(bare->features().empty());
    EXPECT_EQ(bare->allStorageDevicesString(), "");
    EXPECT_EQ(bare->allStorageSlotString(), "");
}

TEST_F(MovieEntityTest, StorageStringsOfAllDiscs) {
    CBMovie* movie = newMovie();
    CBDisc* one = movie->discs()[0];
    CBDisc* two = movie->addNewDisc();
    // The third disc gets neither slot nor device and must leave no empty entry in the joined
    // strings.
    CBDisc* three = movie->addNewDisc();
    one->setStorageSlot("1");
    two->setStorageSlot("2");
    one->setStorageDevice(named<CBStorageDevice>("StorageDevice", "Shelf"));
    two->setStorageDevice(named<CBStorageDevice>("StorageDevice", "Box"));
    (void)three;
    std::string slots = movie->allStorageSlotString();
    // Both orders pass, since the strings follow the order in which the discs are walked, not
    // their rank. Slots have a separator only between them.
    EXPECT_TRUE(slots == "1;2" || slots == "2;1") << slots;
    std::string devices = movie->allStorageDevicesString();
    // Unlike the slots, each device name is followed by a semicolon, the last one included.
    EXPECT_TRUE(devices == "Shelf;Box;" || devices == "Box;Shelf;") << devices;
}

// The main format, the ordered list and the "Format" key must follow one rule: lowest rank first,
// a format missing from the ranking counts as 0, and on a tie the later one in the movie's list
// wins.
TEST_F(MovieEntityTest, OneFormatRuleForMainFormatAndOrder) {
    CBMovie* movie = newMovie();
    std::vector<CBLookupItemMovie*> f;
    for (const char* name : {"A", "B", "C"}) f.push_back(named<CBLookupItemMovie>("Format", name));
    auto id = [&](int i) { return f[i]->uniqueIDValue(); };
    struct Case {
        const char* name;
        std::vector<int> formats;  // indexes into f, in the movie's list order
        std::optional<std::vector<std::pair<int, int64_t>>> ranking;
        std::vector<int> order;  // expected rank order
        int primary;             // -1: none
    };
    // In the tie case A has 0, B has 1 and C has no entry and so counts as 0. C is met after A and
    // wins, giving C, A, B. In the next case B has 3 and C counts as 0, so C leads.
    const Case cases[] = {
        {"ranked", {0, 1, 2}, {{{0, 0}, {1, 1}, {2, 2}}}, {0, 1, 2}, 0},
        {"reversed ranks", {0, 1, 2}, {{{0, 2}, {1, 1}, {2, 0}}}, {2, 1, 0}, 2},
        {"missing entry counts as 0, met later wins the tie", {0, 1, 2}, {{{0, 0}, {1, 1}}}, {2, 0, 1}, 2},
        {"missing entry beats a higher rank", {1, 2}, {{{1, 3}}}, {2, 1}, 2},
        {"no ranking: no main format, own order", {0, 1}, std::nullopt, {0, 1}, -1},
        {"no formats", {}, {{{0, 0}}}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the list first, so that the formats stand in the order of the current case and
        // not in that of the case before.
        movie->setRelatedObjects({}, "Formats");
        for (int i : c.formats) movie->addRelatedObject(f[i], "Formats");
        if (c.ranking) {
            CBFormatRank::Ranking ranking;
            for (auto [i, rank] : *c.ranking) ranking[id(i)] = rank;
            movie->setFormatRanking(ranking);
        } else {
            // Empty data means that there is no ranking at all. That differs from a ranking with
            // missing entries: the formats keep their own order and there is no main format.
            movie->setFormatRank({});
        }
        std::vector<CBLookupItemMovie*> expected;
        for (int i : c.order) expected.push_back(f[i]);
        // The stored list order is the store's; compare with the order as the movie walks it.
        std::vector<CBLookupItemMovie*> walked = movie->formats();
        std::vector<CBLookupItemMovie*> inList;
        for (int i : c.formats) inList.push_back(f[i]);
        // The tie rule depends on the order in which the formats are walked. If that order were
        // not the one in the case, the expected result would not apply, so the test stops here.
        ASSERT_EQ(walked, inList);
        EXPECT_EQ(movie->formatsInRankOrder(), expected);
        EXPECT_EQ(movie->primaryFormat(), c.primary < 0 ? nullptr : f[c.primary]);
        // Every reader agrees: the main format is the first of the ordered list.
        if (movie->primaryFormat()) {
            EXPECT_EQ(movie->formatsInRankOrder().front(), movie->primaryFormat());
        }
        EXPECT_EQ(movie->valueForKey("Format").objectAs<CBLookupItemMovie>().get(), movie->primaryFormat());
    }
}

// The ranking maps a format's unique id to a zero-based position, unlike the one-based ranks of
// discs and credits.
TEST_F(MovieEntityTest, FormatRankingIsAddedToRenumberedAndSurvivesBadData) {
    CBMovie* movie = newMovie();
    auto* a = named<CBLookupItemMovie>("Format", "A");
    auto* b = named<CBLookupItemMovie>("Format", "B");
    auto* c = named<CBLookupItemMovie>("Format", "C");
    for (auto* f : {a, b, c}) movie->addRelatedObject(f, "Formats");
    // Starts from no ranking, so the numbers checked below come from the two calls that follow.
    movie->setFormatRank({});
    movie->addFormatsToRanking({a, b});
    // A already has position 0 and keeps it although it is named again. Only C is new and gets the
    // next position, 2.
    movie->addFormatsToRanking({c, a});
    CBFormatRank::Ranking expected{{a->uniqueIDValue(), 0}, {b->uniqueIDValue(), 1}, {c->uniqueIDValue(), 2}};
    EXPECT_EQ(movie->formatRanking(), expected);
    EXPECT_EQ(movie->primaryFormat(), a);

    // The editor unticks A: B and C become 0 and 1; a newly ticked format appends.
    movie->updateFormatRankForEdit({c, b});
    // The order of the argument does not matter for formats already ranked: B had 1 and C had 2,
    // so they close up to 0 and 1 although C was named first.
    EXPECT_EQ(movie->formatRanking(), (CBFormatRank::Ranking{{b->uniqueIDValue(), 0}, {c->uniqueIDValue(), 1}}));
    movie->setFormatRanking({{a->uniqueIDValue(), 3}, {b->uniqueIDValue(), 7}});
    // Positions 3 and 7 become 0 and 1, and C, which had none, is appended with 2. The result
    // equals the first ranking again.
    movie->updateFormatRankForEdit({a, b, c});
    EXPECT_EQ(movie->formatRanking(), expected);

    // Data that is not a ranking counts as none: no main format, and adding starts afresh.
    for (std::string bad : {"garbage", "<plist><array/></plist>"}) {
        // The first text is not a property list at all. The second is well formed but holds an
        // array, which cannot map ids to positions.
        movie->setFormatRank(platform::Bytes(bad.begin(), bad.end()));
        EXPECT_FALSE(movie->formatRanking());
        EXPECT_EQ(movie->primaryFormat(), nullptr);
    }
    movie->addFormatsToRanking({b});
    EXPECT_EQ(movie->formatRanking(), (CBFormatRank::Ranking{{b->uniqueIDValue(), 0}}));

    // Loading the transients makes a ranking when there is none.
    movie->setFormatRank({});
    movie->loadTransients();
    ASSERT_TRUE(movie->formatRanking());
    // One entry for each of the three formats still attached to the movie.
    EXPECT_EQ(movie->formatRanking()->size(), 3u);
}

// Each owned list has its own numbering from 1: discs in a movie, episodes in a disc, and cast and
// crew separately even within one movie.
TEST_F(MovieEntityTest, RanksAreOneBasedForEveryOwnedList) {
    CBMovie* movie = newMovie();
    CBDisc* second = movie->addNewDisc();
    CBDisc* third = movie->addNewDisc();
    EXPECT_EQ(ranks(movie->discs()), (std::vector<int64_t>{1, 2, 3}));
    CBEpisode* e1 = second->addNewEpisode();
    second->addNewEpisode();
    EXPECT_EQ(ranks(second->episodes()), (std::vector<int64_t>{1, 2}));
    auto* actor = named<CBActor>("Actor", "A");
    movie->addCast(actor, "x");
    // A second credit for the same actor is a new entry with its own rank and is not merged with
    // the first.
    movie->addCast(actor, "y");
    movie->addCrew(named<CBCreditPerson>("CreditPerson", "P"), 2);
    EXPECT_EQ(ranks(movie->casts()), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(ranks(movie->crew()), (std::vector<int64_t>{1}));

    // Renumbering after a removal closes the gap from 1.
    movie->removeDisc(movie->discWithLowestRank());
    CBRanks::renumberByRank(movie->discs());
    EXPECT_EQ(ranks(movie->discs()), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(movie->discWithLowestRank(), second);
    second->removeEpisode(e1);
    CBRanks::renumberByRank(second->episodes());
    EXPECT_EQ(ranks(second->episodes()), (std::vector<int64_t>{1}));

    // Moving the last disc first.
    ASSERT_TRUE(CBRanks::move(movie->discs(), 1, 0));
    EXPECT_EQ(movie->discsByRank(), (std::vector<CBDisc*>{third, second}));
    EXPECT_EQ(ranks(movie->discs()), (std::vector<int64_t>{1, 2}));
    // With two discs the positions are 0 and 1, so 2 is out of range and the move reports false.
    EXPECT_FALSE(CBRanks::move(movie->discs(), 2, 0));
}

TEST_F(MovieEntityTest, RemovedOwnedObjectsAreDeletedNotOrphaned) {
    CBMovie* movie = fullMovie();
    save();
    ASSERT_EQ(count("Disc"), 2u);
    ASSERT_EQ(count("Episode"), 2u);
    // Two credits belong to the episodes and two to the movie.
    ASSERT_EQ(count("Cast"), 4u);
    ASSERT_EQ(count("Crew"), 1u);

    // Through the owner's operations, also reached by key.
    movie->removeCast(movie->castsByRank()[0]);
    // Calls the removal by its selector name, with the object wrapped in a Value. This route must
    // delete the credit just as the typed method does.
    movie->perform("removeCrewObject:", {Value(movie->crew()[0]->as<platform::Object>())});
    CBDisc* second = movie->discWithHighestRank();
    CBEpisode* episode = second->episodesByRank()[0];
    episode->removeCast(episode->casts()[0]);
    save();
    // One cast credit went from the movie and one from an episode, which leaves one on each side.
    // The episode's last credit then goes with its disc.
    EXPECT_EQ(count("Cast"), 2u);
    EXPECT_EQ(count("Crew"), 0u);

    // A disc taken away takes its episodes and their credits along.
    movie->perform("removeDiscsObject:", {Value(second->as<platform::Object>())});
    save();
    EXPECT_EQ(count("Disc"), 1u);
    EXPECT_EQ(count("Episode"), 0u);
    EXPECT_EQ(count("Cast"), 1u);

    // Objects merely detached from their owner do not reach the store either.
    CBDisc* loose = movie->addNewDisc();
    CBEpisode* looseEpisode = loose->addNewEpisode();
    CBCast* credit = movie->addCast(named<CBActor>("Actor", "Z"), "");
    // Saves while both objects still have their owner, so that rows exist in the store and the
    // next save has to delete them.
    save();
    // Only clears the link instead of using the owner's removal method. The save that follows must
    // still drop the disc with its episode, and the credit.
    loose->setMovie(nullptr);
    credit->setMovie(nullptr);
    save();
    (void)looseEpisode;
    // Drops the context and opens a new one, so the counts come from what was stored and not from
    // objects left in memory.
    context.reset();
    auto reopened = open();
    EXPECT_EQ(count(*reopened, "Disc"), 1u);
    EXPECT_EQ(count(*reopened, "Episode"), 0u);
    EXPECT_EQ(count(*reopened, "Cast"), 1u);
    // The persons are pick-list values: they stay.
    EXPECT_EQ(count(*reopened, "Actor"), 4u);
}

// Owned objects such as discs, episodes and credits must be new in the copy, while pick-list
// values and the box set must be the same objects. A shared owned object would let an edit of one
// movie change the other.
TEST_F(MovieEntityTest, DuplicateCopiesOwnedObjectsAndSharesPickLists) {
    CBMovie* source = fullMovie();
    auto* box = named<CBBoxset>("Boxset", "Box");
    source->setBoxset(box);
    source->setKwoid("123");
    source->setSeenWhere("home");
    source->addRelatedObject(named<CBLookupItemMovie>("Studio", "S"), "Studios");
    save();

    CBMovie* copy = CBMovie::duplicate(*source, context.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->title(), "Alpha");
    // The source has "123" here, so an empty value shows that this field is left out of the copy
    // on purpose, while seenWhere below is carried over.
    EXPECT_EQ(copy->kwoid(), "");
    EXPECT_EQ(copy->seenWhere(), "home");
    EXPECT_NE(copy->uniqueIDValue(), source->uniqueIDValue());
    // The ranking is keyed by the ids of the formats. Since both movies share the format objects,
    // the same bytes are valid for the copy.
    EXPECT_EQ(copy->formatRank(), source->formatRank());
    // Two discs, not three: the copy's own first disc is replaced.
    ASSERT_EQ(copy->discs().size(), 2u);
    EXPECT_EQ(ranks(copy->discs()), (std::vector<int64_t>{1, 2}));
    for (CBDisc* disc : copy->discs()) {
        EXPECT_EQ(disc->movie(), copy);
        // Compares with each disc of the source, because the order in which the two movies list
        // their discs need not match.
        for (CBDisc* original : source->discs()) EXPECT_NE(disc, original);
    }
    CBDisc* copiedSecond = copy->discWithHighestRank();
    ASSERT_EQ(copiedSecond->episodes().size(), 2u);
    CBEpisode* copiedEpisode = copiedSecond->episodesByRank()[0];
    CBEpisode* sourceEpisode = source->discWithHighestRank()->episodesByRank()[0];
    EXPECT_EQ(copiedEpisode->title(), "Pilot");
    ASSERT_EQ(copiedEpisode->casts().size(), 1u);
    ASSERT_EQ(sourceEpisode->casts().size(), 1u);
    EXPECT_NE(copiedEpisode->casts()[0], sourceEpisode->casts()[0]);
    // The copied credit is another object but points to the same actor, so copying a movie adds no
    // person.
    EXPECT_EQ(copiedEpisode->casts()[0]->actor(), sourceEpisode->casts()[0]->actor());
    // Credits are new objects for the same persons.
    ASSERT_EQ(copy->casts().size(), 2u);
    EXPECT_EQ(copy->actorString(), "Jane Roe; John Doe");
    for (CBCast* c : copy->casts()) EXPECT_EQ(c->movie(), copy);
    EXPECT_EQ(source->casts().size(), 2u);
    ASSERT_EQ(copy->crew().size(), 1u);
    EXPECT_EQ(copy->crew()[0]->roleIDValue(), 1);
    EXPECT_NE(copy->crew()[0], source->crew()[0]);
    // Pick-list values and the box set are the very same objects.
    EXPECT_EQ(copy->genres(), source->genres());
    EXPECT_EQ(copy->formats(), source->formats());
    EXPECT_EQ(copy->studios(), source->studios());
    EXPECT_EQ(copy->boxset(), box);
    EXPECT_EQ(copy->primaryFormat(), source->primaryFormat());

    save();
    context.reset();
    auto reopened = open();
    EXPECT_EQ(count(*reopened, "Movie"), 2u);
    // Owned rows double: 2 discs become 4, 2 episodes 4, 4 cast credits 8 and 1 crew credit 2. The
    // single genre row stays one.
    EXPECT_EQ(count(*reopened, "Disc"), 4u);
    EXPECT_EQ(count(*reopened, "Episode"), 4u);
    EXPECT_EQ(count(*reopened, "Cast"), 8u);
    EXPECT_EQ(count(*reopened, "Crew"), 2u);
    EXPECT_EQ(count(*reopened, "Genre"), 1u);
}

// An order set by moving items must survive saving, since it rests on the stored ranks and not on
// the order in which the store returns the rows.
TEST_F(MovieEntityTest, ReorderedMovieReadsBackInItsOrder) {
    CBMovie* movie = fullMovie();
    movie->setValueForKey(Value("Heat"), "Title");
    ASSERT_TRUE(CBRanks::move(movie->discs(), 1, 0));
    ASSERT_TRUE(CBRanks::move(movie->casts(), 1, 0));
    save();
    // From here on the movie pointer is stale, so the movie is fetched again from the reopened
    // store.
    context.reset();
    auto reopened = open();
    auto movies = reopened->executeFetchRequest(platform::FetchRequest("Movie"));
    ASSERT_EQ(movies.size(), 1u);
    auto* read = dynamic_cast<CBMovie*>(movies[0].get());
    ASSERT_NE(read, nullptr);
    std::vector<std::string> titles;
    for (CBDisc* disc : read->discsByRank()) titles.push_back(disc->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Disc 2", "Disc 1"}));
    EXPECT_EQ(read->discWithLowestRank()->episodes().size(), 2u);
    EXPECT_EQ(read->actorString(), "John Doe; Jane Roe");
    EXPECT_EQ(read->numberOfDiscs(), 2);
    EXPECT_EQ(read->numberOfEpisodes(), 2);
    EXPECT_EQ(read->crewWithRoleID(1).size(), 1u);
}

// Credit strings take the crew of one role, sort them by rank and join the names with "; ". Role 0
// stands for the crew of all roles.
TEST_F(MovieEntityTest, EpisodeCreditStrings) {
    CBEpisode* episode = insert<CBEpisode>("Episode");
    // Sets role and rank directly so that ties and gaps are possible. A null name leaves the
    // credit without a person.
    auto crewMember = [&](const char* name, int64_t role, int64_t rank) {
        auto* c = insert<CBCrew>("Crew");
        c->setRoleID(Value(role));
        c->setRank(rank);
        c->setEpisode(episode);
        if (name) c->setCreditPerson(named<CBCreditPerson>("CreditPerson", name));
        return c;
    };
    crewMember("Zed Writer", 3, 2);
    crewMember("Ann Director", 1, 10);
    crewMember("Bob Director", 1, 2);
    // A person whose name is empty, unlike the credit below that has no person. Neither may leave
    // an empty entry in the string, even though this one has the lowest rank.
    auto* nameless = crewMember(nullptr, 1, 1);
    nameless->setCreditPerson(insert<CBCreditPerson>("CreditPerson"));
    crewMember(nullptr, 1, 3);  // no person at all

    struct Case {
        int64_t roleID;
        const char* names;
    };
    // Among the directors Bob has rank 2 and Ann rank 10, so Bob comes first only if ranks are
    // compared as numbers. For role 0, Zed and Bob tie at rank 2 and appear in the order they were
    // created.
    const Case cases[] = {
        {1, "Bob Director; Ann Director"}, {3, "Zed Writer"}, {2, ""}, {0, "Zed Writer; Bob Director; Ann Director"}};
    for (const Case& c : cases) EXPECT_EQ(episode->crewStringWithRoleID(c.roleID), c.names) << c.roleID;
    EXPECT_EQ(episode->valueForKey("directorString").stringValue(), "Bob Director; Ann Director");
    EXPECT_EQ(episode->valueForKey("writerString").stringValue(), "Zed Writer");
    for (CBCrew* c : episode->crew()) {
        // The sort form is built from the separate first and last names, which must be derived
        // from the display name first. Credits without a person or a name are skipped.
        if (auto* p = c->creditPerson(); p && !p->displayName().empty()) p->generateFieldsFromDisplayName();
    }
    EXPECT_EQ(episode->crewStringSortWithRoleID(1), "Director, Bob; Director, Ann");
}

// Year, month and day are entered as free text and give three results: a real date, a text to show
// and a text to sort by. First airing and viewing must treat them alike.
TEST_F(MovieEntityTest, EpisodeDates) {
    struct Case {
        const char *year, *month, *day;
        const char* date;   // "" for none
        const char* shown;  // nullptr for none
        const char* sort;
    };
    // A date needs three valid parts, so 30 February gives none, yet its sort text keeps the
    // numbers as entered. The shown text can do with a year or a year and month. In the sort text,
    // empty or non-numeric parts become 0 and "07" becomes 7.
    const Case cases[] = {
        {"2010", "7", "4", "2010-07-04 00:00:00", "July 4, 2010", "2010-7-4"},
        {"2012", "", "", "", "2012", "2012-0-0"},
        {"2010", "07", "0", "", "July 2010", "2010-7-0"},
        {"", "1", "1", "", nullptr, "0-1-1"},
        {"x", "1", "1", "", nullptr, "0-1-1"},
        {"2010", "2", "30", "", nullptr, "2010-2-30"},
    };
    CBEpisode* episode = insert<CBEpisode>("Episode");
    for (const Case& c : cases) {
        // One episode serves for all cases, so each round sets all six parts. A part left over
        // from the round before would falsify the result.
        episode->setFirstAirYear(c.year);
        episode->setFirstAirMonth(c.month);
        episode->setFirstAirDay(c.day);
        episode->setViewingYear(c.year);
        episode->setViewingMonth(c.month);
        episode->setViewingDay(c.day);
        auto date = episode->firstAirDate();
        EXPECT_EQ(date ? platform::formatDate(*date, "yyyy-MM-dd HH:mm:ss") : "", c.date) << c.year << c.month;
        EXPECT_EQ(episode->viewingDate().has_value(), date.has_value());
        EXPECT_EQ(episode->firstAirDateSortString(), c.sort);
        EXPECT_EQ(episode->viewingDateSortString(), c.sort);
        // The episode list's date columns bind to the shown texts.
        for (const char* key : {"firstAirDateString", "viewingDateString"}) {
            Value shown = episode->valueForKey(key);
            // Where nothing can be shown, the value must be null and not an empty string.
            EXPECT_EQ(shown, c.shown ? Value(c.shown) : Value())
                << key << " " << c.year << "-" << c.month << "-" << c.day;
        }
    }
}

TEST_F(MovieEntityTest, DiscsAndEpisodesAreImageBrowserItems) {
    CBMovie* movie = newMovie();
    CBDisc* disc = movie->discWithLowestRank();
    CBEpisode* episode = disc->addNewEpisode();
    episode->setTitle("Pilot");
    struct Case {
        CBItem* item;
        const char* title;
        const char* image;
    };
    for (const Case& c : {Case{disc, "Disc 1", "disc-large.png"}, Case{episode, "Pilot", "episode-large.png"}}) {
        // The title serves as the image id as well as the caption, so renaming a disc or episode
        // also changes its id in the browser.
        EXPECT_EQ(c.item->valueForKey("imageUID"), Value(c.title));
        EXPECT_EQ(c.item->valueForKey("imageTitle"), Value(c.title));
        EXPECT_EQ(c.item->valueForKey("imageRepresentationType"), Value("IKImageBrowserNSImageRepresentationType"));
        // Compares only the file name, as the folder of the image depends on where the program's
        // resources lie.
        EXPECT_EQ(std::filesystem::path(c.item->valueForKey("imageRepresentation").stringValue()).filename(), c.image);
    }
    // The same type as the collectibles the browser shows beside them.
    EXPECT_EQ(movie->valueForKey("imageRepresentationType"), disc->valueForKey("imageRepresentationType"));
}

TEST_F(MovieEntityTest, DiscEditNamesAnUntitledDiscAndOrdersNumerically) {
    CBMovie* movie = newMovie();
    CBDisc* disc = discRanked(movie, 3);
    // The first call builds the title from the rank and returns true for having changed the disc.
    // The second finds a title and returns false.
    ASSERT_TRUE(disc->prepareItemForBeginEdit());
    EXPECT_EQ(disc->title(), "Disc 3");
    EXPECT_FALSE(disc->prepareItemForBeginEdit());
    CBDisc* first = movie->discWithLowestRank();
    // The movie's own first disc already reads "Disc 1" before an edit, yet its first call returns
    // true as well.
    ASSERT_TRUE(first->prepareItemForBeginEdit());
    EXPECT_EQ(first->title(), "Disc 1");
    CBDisc* ten = discRanked(movie, 10);
    CBDisc* two = discRanked(movie, 2);
    // As text "10" would sort before "2". The result must follow the numeric ranks.
    EXPECT_EQ(two->compare(*ten), -1);
    EXPECT_EQ(ten->compare(*two), 1);
    EXPECT_EQ(two->compare(*two), 0);
    EXPECT_EQ(disc->description(), "CBDisc:3 (Movie: Untitled Movie)");
    EXPECT_TRUE(first->valueForKey("isLeafNode").boolValue());
}

// The default device is read when a disc is made, and again when setFieldDefaults is called.
// Changing the setting does not touch existing movies by itself.
TEST_F(MovieEntityTest, NewDiscsAndFieldDefaultsTakeTheDefaultStorageDevice) {
    auto& defaults = platform::UserDefaults::standard();
    CBMovie* before = newMovie();
    EXPECT_EQ(before->storageDevice(), nullptr);
    defaults.setObject(Value("Shelf"), "kFieldDefaultStorageDevice");
    CBMovie* movie = newMovie();
    ASSERT_NE(movie->storageDevice(), nullptr);
    EXPECT_EQ(movie->storageDevice()->displayName(), "Shelf");
    EXPECT_EQ(movie->discs()[0]->storageDeviceString().stringValue(), "Shelf");
    // This movie was made before the setting existed, and its disc gets the device only now.
    before->setFieldDefaults();
    EXPECT_EQ(before->storageDevice(), movie->storageDevice());
    // Both movies share one device object: the default is looked up by name, not created anew for
    // each disc.
    EXPECT_EQ(count("StorageDevice"), 1u);

    before->setPurchaseYear("1999");
    defaults.setObject(Value(true), "kFieldDefaultSetPurchaseDate");
    before->setFieldDefaults();
    // The defaults only fill what is empty: the year entered by hand stays, while the empty day
    // takes today's.
    EXPECT_EQ(before->purchaseYear(), "1999");
    EXPECT_EQ(before->purchaseDay(), platform::formatDate(platform::Date::now(), "d"));
    // Only the purchase date setting is on, so the viewing date stays empty.
    EXPECT_EQ(before->viewingDay(), "");
}

TEST_F(MovieEntityTest, CreditPersonsCountUsesAndMovies) {
    CBMovie* movie = fullMovie();
    auto* guest = named<CBActor>("Actor", "Guest Star");
    auto* jane = named<CBActor>("Actor", "Jane Roe");
    // Two uses come from the credits in the two episodes. These do not put the movie among the
    // actor's collectibles, which lists movies credited directly.
    EXPECT_EQ(guest->used(), 2);
    EXPECT_TRUE(guest->collectibles().array().empty());
    auto* onMovie = insert<CBCast>("Cast");
    onMovie->setActor(guest);
    onMovie->setMovie(movie);
    // The direct credit adds a use and makes the movie appear once.
    EXPECT_EQ(guest->used(), 3);
    ASSERT_EQ(guest->collectibles().array().size(), 1u);
    EXPECT_EQ(jane->collectibles().array()[0].objectAs<CBMovie>().get(), movie);
    EXPECT_EQ(named<CBCreditPerson>("CreditPerson", "Sam Director")->used(), 1);
}

// Two credits match for merging only if person and owner agree, and for crew also the role.
TEST_F(MovieEntityTest, MergeTestOfCredits) {
    CBMovie* movie = newMovie();
    CBMovie* other = newMovie();
    CBEpisode* episode = movie->discs()[0]->addNewEpisode();
    auto* a = named<CBActor>("Actor", "A");
    auto* b = named<CBActor>("Actor", "B");
    // Each case passes either a movie or an episode and null for the other, so the credit has
    // exactly one owner.
    auto cast = [&](CBActor* actor, CBMovie* m, CBEpisode* e) {
        auto* c = insert<CBCast>("Cast");
        c->setActor(actor);
        c->setMovie(m);
        c->setEpisode(e);
        return c;
    };
    struct Case {
        const char* name;
        CBCast *left, *right;
        bool equal;
    };
    // The episode in the third case lies on a disc of the same movie. The credits still differ,
    // because the direct owner is compared and not the movie behind it.
    const Case cases[] = {
        {"same actor, same movie", cast(a, movie, nullptr), cast(a, movie, nullptr), true},
        {"same actor, same episode", cast(a, nullptr, episode), cast(a, nullptr, episode), true},
        {"movie and episode of it", cast(a, movie, nullptr), cast(a, nullptr, episode), false},
        {"other movie", cast(a, movie, nullptr), cast(a, other, nullptr), false},
        {"other actor", cast(a, movie, nullptr), cast(b, movie, nullptr), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.left->compareForMerge(*c.right), c.equal) << c.name;

    auto crew = [&](int64_t role, CBMovie* m) {
        auto* c = insert<CBCrew>("Crew");
        c->setCreditPerson(named<CBCreditPerson>("CreditPerson", "P"));
        c->setRoleID(Value(role));
        c->setMovie(m);
        return c;
    };
    EXPECT_TRUE(crew(1, movie)->compareForMerge(*crew(1, movie)));
    EXPECT_FALSE(crew(1, movie)->compareForMerge(*crew(2, movie)));
    // Same person and same role, but neither credit has an owner. Two missing owners do not count
    // as a match.
    EXPECT_FALSE(crew(1, nullptr)->compareForMerge(*crew(1, nullptr)));
}

TEST_F(MovieEntityTest, CrewRolesByCaptionAndNamesInLastFirstForm) {
    CBRegistries registries(std::make_shared<CBMovieRegistryRows>());
    registries.setCaptionsFilePath(folder.file("captions.kwo"));
    registries.initFieldNameMetadata();
    CBMovie* movie = newMovie();
    CBCrew* credit = movie->addCrew(named<CBCreditPerson>("CreditPerson", "Jane Roe"), 2);
    EXPECT_EQ(credit->role(registries), "Producer");
    credit->setRole("Director", registries);
    EXPECT_EQ(credit->roleIDValue(), 1);
    EXPECT_EQ(credit->lastRoleCaption(), "Director");
    // This caption does not name a crew role. The role becomes null instead of keeping the earlier
    // 1.
    credit->setRole("Genre", registries);
    EXPECT_TRUE(credit->roleID().isNull());
    // The persons table binds a column to "role": key-value coding reads and writes it through the
    // application's registries, and leaves the credit alone while none are installed.
    credit->setRoleID(Value(2));
    EXPECT_TRUE(credit->valueForKey("role").isNull());
    credit->setValueForKey(Value("Writer"), "role");
    // The write found no registries to translate the caption with, so the role set before remains.
    EXPECT_EQ(credit->roleIDValue(), 2);
    CBModelEnvironment::setRegistries(&registries);
    EXPECT_EQ(credit->valueForKey("role"), Value("Producer"));
    credit->setValueForKey(Value("Writer"), "role");
    EXPECT_EQ(credit->roleIDValue(), 3);
    EXPECT_EQ(credit->valueForKey("role"), Value("Writer"));
    EXPECT_EQ(credit->lastRoleCaption(), "Writer");
    credit->setValueForKey(Value("Genre"), "role");
    EXPECT_TRUE(credit->roleID().isNull());
    // The registries object is local to this test. The environment must let go of the pointer
    // before the object is destroyed.
    CBModelEnvironment::setRegistries(nullptr);

    auto& defaults = platform::UserDefaults::standard();
    CBCast* cast = movie->addCast(named<CBActor>("Actor", "Jane Roe"), "Ann");
    // Last and first name must be split out of the display name before the credit can show "Roe,
    // Jane".
    named<CBActor>("Actor", "Jane Roe")->generateFieldsFromDisplayName();
    defaults.setObject(Value(1), "kPreferencesShowLastFirstName");
    // Builds the actor text under the preference in force now, so the preference has to be set
    // first.
    cast->loadTransients();
    EXPECT_EQ(cast->actorString().stringValue(), "Roe, Jane");
    EXPECT_EQ(cast->saveActorString().stringValue(), "Jane Roe");
    EXPECT_EQ(cast->valueForKey("PersonUniqueID").stringValue(), std::to_string(cast->actor()->uniqueIDValue()));
    EXPECT_EQ(cast->valueForKey("LastName").stringValue(), "Roe");
    // The credit has no name of its own. Writing the key changes the shared person, and with it
    // that person's other credits.
    cast->setValueForKey(Value("Janet"), "FirstName");
    EXPECT_EQ(cast->actor()->firstName(), "Janet");
    defaults.setObject(Value(0), "kPreferencesShowLastFirstName");
    // The text loaded before was "Roe, Jane" and has not been loaded again, so the new first name
    // does not show. With the preference on, saving turned it round; with it off, it is taken as
    // it stands.
    EXPECT_EQ(cast->saveActorString().stringValue(), "Roe, Jane");
    auto* personless = insert<CBCast>("Cast");
    // Keys that read through the person must answer null when there is none.
    EXPECT_TRUE(personless->valueForKey("DisplayName").isNull());
    EXPECT_TRUE(personless->valueForKey("PersonUniqueID").isNull());
}

TEST_F(MovieEntityTest, TitlesLettersAndSearchText) {
    CBMovie* movie = newMovie();
    movie->setTitle("Élan");
    EXPECT_EQ(movie->outlineTitle(), "Élan");
    movie->setMovieReleaseYear("1999");
    EXPECT_EQ(movie->outlineTitle(), "Élan (1999)");
    // The letter is a whole character with its accent. In UTF-8 it takes two bytes, so taking the
    // first byte would break it.
    EXPECT_EQ(movie->firstLetter(), "É");
    EXPECT_EQ(movie->alphabetBarFirstLetter(), "É");
    movie->setTitleSort("Zed");
    // A sort title takes precedence over the title for the alphabet bar.
    EXPECT_EQ(movie->alphabetBarFirstLetter(), "Z");
    movie->setTitle("");
    movie->setTitleSort("");
    EXPECT_FALSE(movie->firstLetter());
    EXPECT_FALSE(movie->alphabetBarFirstLetter());
    movie->setBarcode(std::nullopt);
    movie->setBarcode("0123");
    // Setting no value leaves the barcode as it is, both before one exists and after, so "0123"
    // stays and later appears in the search text.
    movie->setBarcode(std::nullopt);
    EXPECT_EQ(movie->getBarcode(), "0123");

    movie->setTitle("Heat");
    movie->addRelatedObject(named<CBLookupItemMovie>("Genre", "Crime"), "Genres");
    // The same word as genre and as studio must appear only once in the search text.
    movie->addRelatedObject(named<CBLookupItemMovie>("Studio", "Crime"), "Studios");
    movie->addRelatedObject(named<CBLookupItemMovie>("Country", "Nowhere"), "Country");
    CBDisc* disc = movie->discs()[0];
    disc->setTitle("Bonus disc");
    CBEpisode* episode = disc->addNewEpisode();
    episode->setPlot("A heist");
    std::string text = movie->generateSearchField();
    // Splits the text at line breaks so that the counts compare whole entries and not parts of
    // them. The last entry has no line break after it and is added after the loop.
    auto lines = [&] {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        out.push_back(text.substr(start));
        return out;
    }();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Crime"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A heist"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Heat"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "0123"), 1);
    // Disc titles and countries stay out of the search text, although the plot of an episode on
    // that same disc goes in.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Bonus disc"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Nowhere"), 0);
}

TEST_F(MovieEntityTest, ImageLocations) {
    // Names without a path are placed under this directory. The lambda returns a fixed path, so no
    // such folder has to exist.
    CBModelEnvironment::setInternalCoverDirectoryProvider([] { return std::optional<std::string>("/db/Images"); });
    CBMovie* movie = newMovie();
    EXPECT_FALSE(movie->frontCoverImageLocation());
    movie->setMoviePoster("poster.jpg");
    // Without a front cover of its own the movie falls back to the poster. Once one is set below,
    // it takes precedence.
    EXPECT_EQ(movie->frontCoverImageLocation(), "/db/Images/poster.jpg");
    EXPECT_EQ(movie->moviePosterImageLocation(), "/db/Images/poster.jpg");
    movie->setFrontCover("~/covers/front.jpg");
    EXPECT_EQ(movie->frontCoverImageLocation(), platform::Paths::expandTilde("~/covers/front.jpg"));
    movie->setBackdrop("/abs/back.jpg");
    // An absolute path is used unchanged, without the cover directory in front.
    EXPECT_EQ(movie->backdropImageLocation(), "/abs/back.jpg");
    EXPECT_FALSE(movie->boxsetFrontImageLocation());
    movie->setPreviewArt("preview.png");
    // Preview art is the exception: its plain file name comes back as it is and does not get the
    // cover directory.
    EXPECT_EQ(movie->previewArtImageLocation(), "preview.png");
}

TEST_F(MovieEntityTest, EditStringsFollowTheRelationships) {
    CBMovie* movie = newMovie();
    movie->setSeries(named<CBLookupItemMovie>("Series", "Saga"));
    movie->setPlotLanguage(named<CBLookupItemMovie>("Language", "French"));
    // The string keys hold copies of the related names, filled in here. A relationship that is not
    // set gives null, as for the country.
    movie->loadTransients();
    EXPECT_EQ(movie->valueForKey("seriesString").stringValue(), "Saga");
    EXPECT_EQ(movie->valueForKey("plotLanguageString").stringValue(), "French");
    EXPECT_TRUE(movie->valueForKey("countryString").isNull());
    // Pins the number of observed key paths, so adding or dropping one requires a change here.
    EXPECT_EQ(movie->keyPathsNeedsObserving().size(), 16u);
    movie->unloadTransients();
    // Unloading clears the copied text although the movie's series is still set. The string needs
    // another loadTransients before it can be read.
    EXPECT_TRUE(movie->valueForKey("seriesString").isNull());
}

}  // namespace
}  // namespace trovex
