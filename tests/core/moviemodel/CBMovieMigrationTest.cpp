/*
 * Checks that movie stores written by model versions 6, 7 and 8 reach the current version with
 * their data intact, and that a version without a mapping is refused. The migrating tests write a
 * store file from an old model, close it, migrate the file in place and open it again with the
 * current model. The fixture's path ties these phases together, since rows reach the second half
 * only through the file. The old store has to be saved and detached before the migration starts.
 * Expected addresses, ranks and ids are fixed by the tests, so a changed rule shows up as a
 * failure.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/moviemodel/CBMovieMigrationPolicies.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBMovieModelVersions.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/MigrationManager.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

using platform::ManagedObject;
using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::StoreError;
using platform::Value;

// GoogleTest builds a new fixture object for each test, so no two tests share a folder or a store
// file. writeStore() and migrateAndOpen() both work on path and belong in that order, with
// OldStore::close() in between.
class CBMovieMigrationTest : public ::testing::Test {
protected:
    // Runs again before each test in the same process, so registering the classes has to tolerate
    // repetition.
    void SetUp() override { CBMovieModel::registerClasses(); }

    // A store of an older version, written from that version's model description.
    struct OldStore {
        // Kept beside the context because close() still needs it to detach the file after the
        // context has been dropped.
        std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
        std::shared_ptr<ManagedObjectContext> context;

        // Sets the values by key on a new row. A null Value is passed on like the others, which is
        // how the cases below write an unset attribute. Relationships are added by the caller, and
        // nothing reaches the file until close() saves.
        ManagedObjectPtr insert(const char* entity, std::map<std::string, Value> values) {
            ManagedObjectPtr o = context->insertNewObject(entity);
            EXPECT_TRUE(o) << entity;
            for (const auto& [key, value] : values) o->setValueForKey(value, key);
            return o;
        }
        // Saves, drops the context and then detaches the store, so that the migration works on a
        // complete file. Whatever a test wants to compare later must be read out before this call.
        // If saving fails, the assertion leaves only this method, not the calling test.
        void close() {
            StoreError error;
            ASSERT_TRUE(context->save(&error)) << error.message;
            context.reset();
            coordinator->removeStore();
        }
    };

    // The model of the given version decides which entities and attributes a test may insert: with
    // version 6, for example, there is no ItemDelegate to insert. The folder is new for each test,
    // so IfMissing leads to a new file.
    OldStore writeStore(int64_t version) {
        OldStore old;
        old.coordinator = std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModelVersions::model(version));
        StoreError error;
        EXPECT_TRUE(old.coordinator->addStore(path, platform::StoreCreation::IfMissing, &error)) << error.message;
        old.context = std::make_shared<ManagedObjectContext>(old.coordinator);
        return old;
    }

    // Uses EXPECT throughout because GoogleTest's ASSERT macros need a function that returns void.
    // A failed migration is therefore reported, and opening the file is still tried.
    std::shared_ptr<ManagedObjectContext> migrateAndOpen() {
        StoreError error;
        EXPECT_TRUE(CBMovieModelVersions::history().migrateStoreAt(path, CBMovieModel::kModelVersion, &error))
            << error.message;
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModel::makeModel());
        // No creation option is given, unlike in writeStore(), since the migrated file is already
        // at path.
        EXPECT_TRUE(coordinator->addStore(path, &error)) << error.message;
        return std::make_shared<ManagedObjectContext>(coordinator);
    }

    // Returns the first row with the title, so a title has to be unique within its entity in a
    // test. ADD_FAILURE() marks the test as failed but does not stop it, and null comes back; the
    // tests assert on migrated rows before using them.
    static ManagedObjectPtr withTitle(ManagedObjectContext& context, const char* entity, const std::string& title) {
        for (const ManagedObjectPtr& o : context.objectsOfEntity(entity))
            if (o->stringForKey("Title") == title) return o;
        ADD_FAILURE() << "no " << entity << " titled " << title;
        return nullptr;
    }

    // Has to stay before path, whose initializer calls folder.file(): members are initialized in
    // the order of their declaration.
    testsupport::TemporaryFolder folder{"trovex-moviemigration"};
    std::string path = folder.file("Movie_data");
};

// Pins the differences that the migration tests rest on. If an old model description drifted,
// those tests would write stores that no longer resemble their version, and could pass without
// proving anything about real ones.
TEST_F(CBMovieMigrationTest, TheVersionsDifferAsDescribed) {
    auto v6 = CBMovieModelVersions::model(6);
    auto v7 = CBMovieModelVersions::model(7);
    auto v8 = CBMovieModelVersions::model(8);
    ASSERT_TRUE(v6 && v7 && v8);
    // Compares addresses, so version 9 has to be the very model object that makeModel() hands out,
    // not an equal copy.
    EXPECT_EQ(CBMovieModelVersions::model(9), CBMovieModel::makeModel());
    EXPECT_FALSE(v6->entity("ItemDelegate") || v6->entity("PersonDelegate") || v6->entity("LookupItemDelegate"));
    EXPECT_TRUE(v6->entity("Actor")->hasAttribute("UniqueID") && v6->entity("Actor")->hasAttribute("LastName"));
    EXPECT_TRUE(v6->entity("Genre")->hasAttribute("Name") && !v6->entity("Genre")->hasRelationship("Delegate"));
    EXPECT_FALSE(v7->entity("Movie")->hasAttribute("isTVSeries") || v7->entity("Episode")->hasAttribute("ImdbNumber"));
    EXPECT_TRUE(v8->entity("Movie")->hasAttribute("boxsetRank") && !v8->entity("Movie")->hasAttribute("imdbUrl"));
    EXPECT_TRUE(v8->entity("Episode")->hasAttribute("ImdbNumber") && !v8->entity("Episode")->hasAttribute("imdbUrl"));
}

// Only the step from 8 to 9 runs here, so imdbUrl is the one thing expected to change. Numbers,
// ranks, ids and links are compared with what was written.
TEST_F(CBMovieMigrationTest, AVersion8StoreGetsImdbAddressesAndKeepsEverythingElse) {
    struct Case {
        const char* title;
        Value number;
        Value expected;  // imdbUrl after migration; null: unchanged (unset)
    };
    // Numbers are padded with zeros to seven digits: "12" becomes tt0000012 and "000345" becomes
    // tt0000345, while eight digits are kept whole. "0", an empty string and null give no address,
    // and the attribute stays null.
    const std::vector<Case> cases = {
        {"twelve", Value("12"), Value("https://www.imdb.com/title/tt0000012/?ref_=movietrovex")},
        {"leading zeros", Value("000345"), Value("https://www.imdb.com/title/tt0000345/?ref_=movietrovex")},
        {"eight digits", Value("12345678"), Value("https://www.imdb.com/title/tt12345678/?ref_=movietrovex")},
        {"zero", Value("0"), Value()},
        {"empty", Value(""), Value()},
        {"none", Value(), Value()},
    };
    OldStore old = writeStore(8);
    auto drama = old.insert("Genre", {});
    auto dramaNames = old.insert("LookupItemDelegate", {{"DisplayName", Value("Drama")}});
    drama->setRelatedObject(dramaNames.get(), "Delegate");
    // The six movies get the ids 100 to 105, so rows renumbered from a low start during the
    // migration would be noticed.
    int64_t nextID = 100;
    for (const Case& c : cases) {
        auto movie =
            old.insert("Movie", {{"Title", Value(c.title)}, {"ImdbNumber", c.number}, {"boxsetRank", Value(4)}});
        // Only the movies get an identity row. The genre, the disc and the episodes have none, so
        // a migration that added rows for them would push the count checked below past six.
        auto identity = old.insert("ItemDelegate", {{"UniqueID", Value(nextID++)}});
        movie->setRelatedObject(identity.get(), "ItemDelegate");
        movie->addRelatedObject(drama.get(), "Genres");
    }
    auto series = withTitle(*old.context, "Movie", "twelve");
    auto disc = old.insert("Disc", {{"Title", Value("Disc 1")}});
    disc->setRelatedObject(series.get(), "Movie");
    // Episodes follow the same rule as movies: "42" is padded to tt0000042, and "0" leaves the
    // address null.
    auto pilot = old.insert("Episode", {{"Title", Value("Pilot")}, {"ImdbNumber", Value("42")}});
    auto second = old.insert("Episode", {{"Title", Value("Second")}, {"ImdbNumber", Value("0")}});
    disc->addRelatedObject(pilot.get(), "Episodes");
    disc->addRelatedObject(second.get(), "Episodes");
    // Collected before close() drops the context. The migrated rows are new objects, so the title
    // is what links them to these ids.
    std::map<std::string, int64_t> ids;
    for (const ManagedObjectPtr& m : old.context->objectsOfEntity("Movie"))
        ids[m->stringForKey("Title")] = m->relatedObject("ItemDelegate")->integerForKey("UniqueID");
    old.close();

    auto context = migrateAndOpen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ManagedObjectPtr movie = withTitle(*context, "Movie", c.title);
        ASSERT_TRUE(movie);
        // Compares the raw values instead of strings, so that an empty address cannot pass for an
        // unset one.
        EXPECT_EQ(movie->primitiveValueForKey("imdbUrl"), c.expected);
        EXPECT_EQ(movie->primitiveValueForKey("ImdbNumber"), c.number);
        EXPECT_EQ(movie->integerForKey("boxsetRank"), 4);
        ManagedObject* identity = movie->relatedObject("ItemDelegate");
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->integerForKey("UniqueID"), ids[c.title]);
        EXPECT_EQ(identity->relatedObject("Movie"), movie.get());
        ASSERT_EQ(movie->relatedObjects("Genres").size(), 1u);
        EXPECT_EQ(movie->relatedObjects("Genres").front()->relatedObject("Delegate")->stringForKey("DisplayName"),
                  "Drama");
    }
    EXPECT_EQ(context->objectsOfEntity("ItemDelegate").size(), cases.size());  // no extra rows from insert hooks
    EXPECT_EQ(context->objectsOfEntity("LookupItemDelegate").size(), 1u);
    ManagedObjectPtr migratedPilot = withTitle(*context, "Episode", "Pilot");
    ManagedObjectPtr migratedSecond = withTitle(*context, "Episode", "Second");
    ASSERT_TRUE(migratedPilot && migratedSecond);
    EXPECT_EQ(migratedPilot->stringForKey("imdbUrl"), "https://www.imdb.com/title/tt0000042/?ref_=movietrovex");
    EXPECT_TRUE(migratedSecond->primitiveValueForKey("imdbUrl").isNull());
    ManagedObject* migratedDisc = migratedPilot->relatedObject("Disc");
    ASSERT_TRUE(migratedDisc);
    EXPECT_EQ(migratedDisc->relatedObjects("Episodes").size(), 2u);
    EXPECT_EQ(migratedDisc->relatedObject("Movie")->stringForKey("Title"), "twelve");
}

// A version 7 store passes through version 8 on its way, so a movie with an ImdbNumber must end up
// with an address as well as the series flag, the added date and the rank.
TEST_F(CBMovieMigrationTest, AVersion7StoreGetsTheComputedMovieFields) {
    OldStore old = writeStore(7);
    // Has a purchase year but no month or day; the missing parts are expected to count as January
    // 1.
    auto show = old.insert("Movie", {{"Title", Value("show")},
                                     {"PurchaseYear", Value("2009")},
                                     {"MovieReleaseYear", Value("1999")},
                                     {"ImdbNumber", Value("7")}});
    auto discA = old.insert("Disc", {});
    auto discB = old.insert("Disc", {});
    show->addRelatedObject(discA.get(), "Discs");
    show->addRelatedObject(discB.get(), "Discs");
    // The episode hangs on the second disc only, so a series has to be recognized by any of its
    // discs, not just the first. The film below has a disc without episodes and must not become a
    // series.
    discB->addRelatedObject(old.insert("Episode", {{"Title", Value("One")}}).get(), "Episodes");
    auto film = old.insert("Movie", {{"Title", Value("film")},
                                     {"PurchaseYear", Value("2010")},
                                     {"PurchaseMonth", Value("3")},
                                     {"PurchaseDay", Value("15")},
                                     {"MovieReleaseYear", Value("2017")}});
    film->addRelatedObject(old.insert("Disc", {}).get(), "Discs");
    struct Rank {
        const char* title;
        Value year;
        int64_t rank;
    };
    // The rank is the release year less 1900, so 1900 gives 0 and 2018 gives 118. An earlier year,
    // an empty or missing one and plain words are all expected to fall back to 118.
    const std::vector<Rank> ranks = {{"2018", Value("2018"), 118}, {"1850", Value("1850"), 118},
                                     {"empty", Value(""), 118},    {"none", Value(), 118},
                                     {"1900", Value("1900"), 0},   {"words", Value("soon"), 118}};
    for (const Rank& r : ranks) old.insert("Movie", {{"Title", Value(r.title)}, {"MovieReleaseYear", r.year}});
    old.close();

    // Read on both sides of the migration, to bracket the added date of movies that have no
    // purchase year.
    const double before = platform::Date::now().timeIntervalSince1970();
    auto context = migrateAndOpen();
    const double after = platform::Date::now().timeIntervalSince1970();

    // Works in the local time zone, so the expected dates hold wherever the test runs. The tm
    // fields count years from 1900 and months from 0: March 15, 2010 becomes 110, 2 and 15. A
    // tm_isdst of -1 lets mktime() work out daylight saving itself.
    auto localMidnight = [](int year, int month, int day) {
        std::tm parts{};
        parts.tm_year = year - 1900;
        parts.tm_mon = month - 1;
        parts.tm_mday = day;
        parts.tm_isdst = -1;
        return static_cast<double>(std::mktime(&parts));
    };
    ManagedObjectPtr migratedShow = withTitle(*context, "Movie", "show");
    ManagedObjectPtr migratedFilm = withTitle(*context, "Movie", "film");
    ASSERT_TRUE(migratedShow && migratedFilm);
    EXPECT_TRUE(migratedShow->boolForKey("isTVSeries"));
    EXPECT_FALSE(migratedFilm->boolForKey("isTVSeries"));
    EXPECT_EQ(migratedShow->dateForKey("dateAdded")->timeIntervalSince1970(), localMidnight(2009, 1, 1));
    EXPECT_EQ(migratedFilm->dateForKey("dateAdded")->timeIntervalSince1970(), localMidnight(2010, 3, 15));
    EXPECT_EQ(migratedShow->integerForKey("boxsetRank"), 99);
    // 2017 less 1900, which tells the subtraction apart from the fallback of 118.
    EXPECT_EQ(migratedFilm->integerForKey("boxsetRank"), 117);
    EXPECT_EQ(migratedShow->stringForKey("imdbUrl"), "https://www.imdb.com/title/tt0000007/?ref_=movietrovex");
    EXPECT_EQ(migratedShow->relatedObjects("Discs").size(), 2u);
    for (const Rank& r : ranks) {
        SCOPED_TRACE(r.title);
        ManagedObjectPtr movie = withTitle(*context, "Movie", r.title);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->integerForKey("boxsetRank"), r.rank);
        // Without a purchase year the movie was added at the migration.
        std::optional<platform::Date> added = movie->dateForKey("dateAdded");
        ASSERT_TRUE(added);
        EXPECT_GE(added->timeIntervalSince1970(), before - 1);
        EXPECT_LE(added->timeIntervalSince1970(), after + 1);
    }
}

// Before the delegate rows: unique ids and names on the item rows. The store passes through version 7 (the
// delegate rows) on its way to the current version (the movie fields).
TEST_F(CBMovieMigrationTest, AVersion6StoreGetsItsDelegateRows) {
    OldStore old = writeStore(6);
    // The ids in this store, 7, 3, 11, 5 and 9, are all different, so an identity row that
    // received another item's id would be caught.
    auto movie =
        old.insert("Movie", {{"Title", Value("Heat")}, {"UniqueID", Value(7)}, {"MovieReleaseYear", Value("1995")}});
    auto actor = old.insert("Actor", {{"UniqueID", Value(3)},
                                      {"DisplayName", Value("Ann Lee")},
                                      {"FirstName", Value("Ann")},
                                      {"LastName", Value("Lee")}});
    auto cast = old.insert("Cast", {{"Character", Value("Eve")}, {"UniqueID", Value(11)}});
    cast->setRelatedObject(actor.get(), "Actor");
    cast->setRelatedObject(movie.get(), "Movie");
    auto genre = old.insert(
        "Genre", {{"UniqueID", Value(5)}, {"DisplayName", Value("")}, {"Name", Value("")}, {"SortName", Value()}});
    movie->addRelatedObject(genre.get(), "Genres");
    auto boxset =
        old.insert("Boxset", {{"UniqueID", Value(9)}, {"DisplayName", Value("Trilogy")}, {"Notes", Value("three")}});
    movie->setRelatedObject(boxset.get(), "Boxset");
    old.close();

    auto context = migrateAndOpen();
    ManagedObjectPtr heat = withTitle(*context, "Movie", "Heat");
    ASSERT_TRUE(heat);
    EXPECT_EQ(heat->relatedObject("ItemDelegate")->integerForKey("UniqueID"), 7);
    EXPECT_EQ(heat->relatedObject("ItemDelegate")->relatedObject("Movie"), heat.get());
    EXPECT_EQ(heat->integerForKey("boxsetRank"), 95);  // the later step ran too

    ASSERT_EQ(heat->relatedObjects("Casts").size(), 1u);
    ManagedObject* credit = heat->relatedObjects("Casts").front();
    EXPECT_EQ(credit->stringForKey("Character"), "Eve");
    EXPECT_EQ(credit->relatedObject("ItemDelegate")->integerForKey("UniqueID"), 11);
    ManagedObject* person = credit->relatedObject("Actor");
    ASSERT_TRUE(person);
    EXPECT_EQ(person->relatedObject("ItemDelegate")->integerForKey("UniqueID"), 3);
    EXPECT_EQ(person->relatedObject("ItemDelegate")->relatedObject("Actor"), person);
    // Names move to a row whose entity depends on the item: PersonDelegate for the actor,
    // LookupItemDelegate for the genre and the box set.
    ManagedObject* names = person->relatedObject("Delegate");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->entityName(), "PersonDelegate");
    EXPECT_EQ(names->stringForKey("DisplayName"), "Ann Lee");
    EXPECT_EQ(names->stringForKey("FirstName"), "Ann");
    EXPECT_EQ(names->stringForKey("LastName"), "Lee");
    EXPECT_EQ(names->relatedObject("Actor"), person);

    ASSERT_EQ(heat->relatedObjects("Genres").size(), 1u);
    ManagedObject* genreNames = heat->relatedObjects("Genres").front()->relatedObject("Delegate");
    ASSERT_TRUE(genreNames);
    EXPECT_EQ(genreNames->entityName(), "LookupItemDelegate");
    EXPECT_EQ(genreNames->primitiveValueForKey("DisplayName"), Value(""));  // empty is copied
    EXPECT_TRUE(genreNames->primitiveValueForKey("SortName").isNull());     // null is not

    ManagedObject* trilogy = heat->relatedObject("Boxset");
    ASSERT_TRUE(trilogy);
    EXPECT_EQ(trilogy->stringForKey("Notes"), "three");  // stays on the box set
    EXPECT_EQ(trilogy->relatedObject("Delegate")->stringForKey("DisplayName"), "Trilogy");
    EXPECT_EQ(trilogy->relatedObject("ItemDelegate")->integerForKey("UniqueID"), 9);

    // One row each, and none from insert hooks.
    EXPECT_EQ(context->objectsOfEntity("ItemDelegate").size(), 5u);
    // The identity rows counted above belong to the movie, actor, cast, genre and box set. The
    // actor accounts for this single person row, the genre and the box set for the two lookup rows
    // below.
    EXPECT_EQ(context->objectsOfEntity("PersonDelegate").size(), 1u);
    EXPECT_EQ(context->objectsOfEntity("LookupItemDelegate").size(), 2u);
}

TEST_F(CBMovieMigrationTest, AStoreOfAnUnknownVersionIsLeftAsItWas) {
    // Same entities as version 6 under another number, so the version alone makes the migration
    // fail.
    auto v5 = platform::deriveModelVersion(*CBMovieModelVersions::model(6), 5, {});
    ASSERT_TRUE(v5);
    {
        // The enclosing block ends the life of the context and the coordinator before the file is
        // read for comparison.
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(v5);
        StoreError error;
        ASSERT_TRUE(coordinator->addStore(path, platform::StoreCreation::IfMissing, &error)) << error.message;
        ManagedObjectContext context(coordinator);
        context.insertNewObject("Movie")->setValueForKey(Value("Old"), "Title");
        ASSERT_TRUE(context.save(&error)) << error.message;
        coordinator->removeStore();
    }
    // Takes the whole content, so that even a partial write by the refused migration would show.
    const std::string before = testsupport::readFile(path);
    StoreError error;
    EXPECT_FALSE(CBMovieModelVersions::history().migrateStoreAt(path, CBMovieModel::kModelVersion, &error));
    // Checks the reason as well, so that a failure from some other cause does not pass for the
    // refusal.
    EXPECT_EQ(error.code, platform::MigrationError::NoMappingModel);
    EXPECT_EQ(testsupport::readFile(path), before);
}

}  // namespace
}  // namespace trovex
