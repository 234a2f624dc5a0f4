/*
 * Runs whole loads against a real store and compares the resulting movie, written out as one block
 * of text, with an exact expected text. Tests that read the XML fixtures build a movie with
 * newMovie, pass the file through load and then compare dump, which also counts the objects in the
 * store, so a leftover or duplicate object fails the comparison. Later tests use small inline XML
 * for single steps: filtering covers and links, box set replies, collections, extra features and
 * moved link addresses. The last ones check the XML that discs, episodes and credits write. User
 * preferences decide much of what a load takes, so SetUp fixes them first and single tests change
 * them before loading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MovieTestFixture.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchString.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/model/EscapedStrings.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"

// Whole movies read from the fixtures of each kind of load: adding and updating from the on-line details,
// an imported file and a cloud item. Each load must fill the movie with every field its key list names,
// with credits, discs, episodes and links, and an update repeated must change nothing.

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::Value;
using platform::xml::XmlDocument;

// Builds the path from the source directory fixed at build time, so the tests find their files
// whatever directory they are started from.
std::string fixture(const std::string& name) {
    return testsupport::readFile(std::string(TROVEX_SOURCE_DIR) + "/tests/core/moviemodel/fixtures/" + name);
}

// Holds the shared preferences and the text dump for the tests below. One store serves a whole
// test, so movies made earlier in the same test still count in the object totals.
class MovieFixtureLoadingTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieFixtureLoadingTest() : MovieTestFixture({.folderName = "trovex-movie-fixtures", .queryTypeProvider = true}) {}
    void SetUp() override {
        MovieTestFixture::SetUp();
        // A fatal assertion in the base set-up returns from that function alone, so the failure
        // has to be asked for here before any preference is written.
        if (HasFatalFailure()) return;
        // The user takes everything the on-line database offers, from every link source.
        for (const char* key :
             {"kSearchPreferencesDownloadCast", "kSearchPreferencesDownloadCrew", "kSearchPreferencesDownloadPlot",
              "kSearchPreferencesDownloadEpisodes", "kSearchPreferencesDownloadTrailerLinks",
              "kSearchPreferencesDownloadCastCrewImages", "kSearchPreferencesDownloadFrontCover",
              "kSearchPreferencesIncludeLinksFromVantoriaConnect", "kSearchPreferencesIncludeLinksFromIMDb",
              "kSearchPreferencesIncludeLinksFromTheMovieDb"})
            setDefault(key, 1);
        // Ten exceeds the longest movie credit lists expected below, four cast and four crew
        // members, so these settings cut nothing from the results.
        for (const char* key : {"kSearchPreferencesMaxSizeCastCrewActor", "kSearchPreferencesMaxSizeCastCrewDirector",
                                "kSearchPreferencesMaxSizeCastCrewProducer", "kSearchPreferencesMaxSizeCastCrewWriter",
                                "kSearchPreferencesMaxSizeCastCrewMusician"})
            setDefault(key, 10);
    }

    // Gives "-" for a missing object, which lets callers print or compare an absent relation
    // without a null check. The update test relies on it to state that a movie has no box set.
    static std::string name(const platform::ManagedObject* o) {
        return o ? o->valueForKeyPath("Delegate.DisplayName").stringValue() : "-";
    }
    // Joins the display names in sorted order, because the order in which a relation hands out its
    // objects should not decide a comparison. Mystery and Drama come out as "Drama, Mystery", and
    // an empty relation as an empty string.
    template <class T>
    static std::string names(const std::vector<T*>& objects) {
        std::vector<std::string> all;
        for (const T* o : objects) all.push_back(name(o));
        std::sort(all.begin(), all.end());
        std::string out;
        for (const std::string& n : all) out += (out.empty() ? "" : ", ") + n;
        return out;
    }

    // Every value a load can write into a movie, one per line, then the store's object counts (an object a
    // load let go of without deleting it shows up there).
    std::string dump(const CBMovie& movie) {
        // The keys are written in this fixed order and the expected texts repeat it, so a key
        // added or moved here changes the expectations of the add, import and cloud tests alike.
        std::string out;
        for (const char* key : {"Title",
                                "TitleSort",
                                "TitleOriginal",
                                "TitleExtension",
                                "Plot",
                                "Notes",
                                "Index",
                                "Quantity",
                                "Chapters",
                                "UPC",
                                "KwoMediaID",
                                "ImdbNumber",
                                "ImdbRating",
                                "imdbUrl",
                                "imdbVotes",
                                "Tmdb",
                                "RunningTime",
                                "Color",
                                "MovieReleaseYear",
                                "MovieReleaseMonth",
                                "MovieReleaseDay",
                                "ReleaseYear",
                                "ReleaseMonth",
                                "ReleaseDay",
                                "PurchaseYear",
                                "PurchaseMonth",
                                "PurchaseDay",
                                "ViewingYear",
                                "ViewingMonth",
                                "ViewingDay",
                                "SeenIt",
                                "SeenWhere",
                                "isTVSeries",
                                "syncFrontCover",
                                "boxsetRank",
                                "TapeStartingPosition",
                                "ConnectNrDiscs"}) {
            Value v = movie.valueForKey(key);
            // A null value is left out while a zero is printed. That keeps "never set" apart from
            // "set to nothing": the added movie shows ConnectNrDiscs=0 but has no Chapters line at
            // all.
            if (!v.isNull()) out += std::string(key) + "=" + v.stringValue() + "\n";
        }
        for (const char* relationship :
             {"Country", "Language", "PlotLanguage", "AudienceRating", "Distributor", "Edition", "Packaging",
              "Location", "Layers", "TapeLabel", "Series", "Store", "Condition", "Owner", "Boxset"}) {
            // An absent single relation gets no line, unlike the lists below, which print their
            // label even when empty, as in "Extras=".
            if (platform::ManagedObject* o = movie.relatedObject(relationship))
                out += std::string(relationship) + "=" + name(o) + "\n";
        }
        out += "Genres=" + names(movie.genres()) + "\nStudios=" + names(movie.studios()) +
               "\nRegions=" + names(movie.regions()) + "\nSubtitles=" + names(movie.subtitles()) +
               "\nAudioTracks=" + names(movie.audioTracks()) + "\nScreenRatios=" + names(movie.screenRatios()) +
               "\nExtras=" + names(movie.extras()) + "\nFormats=" + names(movie.formats()) +
               "\nFormat=" + name(movie.primaryFormat()) + "\n";
        // Title and hash together show both how the collection is named and which key identifies
        // it, as in "Films/KWO-0042".
        if (CBCollection* c = movie.collection()) out += "collection=" + c->title() + "/" + c->connectHash() + "\n";
        // The const_cast lets this const view of the movie call getUserDefinedValues. A value
        // whose field cannot be reached prints "?" as its name, so it shows up in the comparison
        // instead of crashing the test.
        for (const auto& value : const_cast<CBMovie&>(movie).getUserDefinedValues()) {
            auto field = value->field();
            out += "udf " + (field ? field->fieldName() : std::string("?")) + "=" + value->stringValue() + "\n";
        }
        out += "cast:";
        // Writes rank, actor and character, then marks whether the actor has an image and a page,
        // without their addresses. "2.Bo Chan/Sam/img" is the second cast member, playing Sam,
        // with an image and no page.
        for (CBCast* c : movie.castsByRank()) {
            out += " " + std::to_string(c->rank()) + "." + name(c->actor()) + "/" + c->character();
            if (c->actor() && !c->actor()->imageUrl().empty()) out += "/img";
            if (c->actor() && !c->actor()->url().empty()) out += "/url";
        }
        out += "\ncrew:";
        // The number after the slash is the role, not the rank: "2.Di Eck/1" is the second crew
        // member, with role 1.
        for (CBCrew* c : movie.crewByRank())
            out += " " + std::to_string(c->rank()) + "." + name(c->creditPerson()) + "/" +
                   std::to_string(c->roleIDValue());
        for (CBDisc* d : movie.discsByRank()) {
            // The order is rank, title, extra features in square brackets, features in braces,
            // then storage device and slot. "disc 1 Side A [Commentary] {Making Of} Shelf 4/12:"
            // therefore means device "Shelf 4" and slot "12", and "-/" means neither is set.
            out += "\ndisc " + std::to_string(d->rank()) + " " + d->title() + " [" + d->extraFeatures() + "] {" +
                   names(d->features()) + "} " + name(d->storageDevice()) + "/" + d->storageSlot() + ":";
            for (CBEpisode* e : d->episodesByRank()) {
                // Rank within the disc comes before the # and the sequence number after it, so
                // "1#3 Return" is the first episode on its disc but the third by number. Empty
                // fields still leave their separators, which explains "--" for a missing date and
                // the run of six spaces before "cast" in the expected texts.
                out += "\n  " + std::to_string(e->rank()) + "#" + e->sequenceNumber() + " " + e->title() + " (" +
                       e->plot() + ") " + std::to_string(e->runningTime()) + "min air " + e->firstAirYear() + "-" +
                       e->firstAirMonth() + "-" + e->firstAirDay() + " seen " + (e->seenIt() ? "yes" : "no") + " " +
                       e->viewingYear() + "-" + e->viewingMonth() + "-" + e->viewingDay() + " " + e->seenWhere() + " " +
                       e->imdbNumber() + " " + e->imageUrl() + " " + e->movieUrl() + " " + e->url() + " cast " +
                       std::to_string(e->casts().size()) + " crew " + std::to_string(e->crew().size());
            }
        }
        out += "\nlinks:";
        for (const char* r : {"OnlineLinks", "LocalLinks"}) {
            std::vector<platform::ManagedObject*> links = movie.relatedObjects(r);
            // Ranks are compared inside one relation at a time. An imported movie can thus show
            // rank 1 twice, once for its on-line link and once for its local file, with the
            // on-line one first.
            std::sort(links.begin(), links.end(), [](auto* a, auto* b) {
                return a->valueForKey("Rank").integerValue() < b->valueForKey("Rank").integerValue();
            });
            // A link reads as rank, address, description in parentheses and type: "1
            // /films/harbour.mkv (Main file) 2".
            for (platform::ManagedObject* l : links)
                out += "\n  " + l->valueForKey("Rank").stringValue() + " " + l->valueForKey("URL").stringValue() +
                       " (" + l->valueForKey("Description").stringValue() + ") " +
                       l->valueForKey("TypeID").stringValue();
        }
        out += "\nstore:";
        // These totals cover the whole store, not just this movie. They rise with each further
        // movie made in a test, so they are compared either for a single movie or before and after
        // a repeated load.
        for (const char* e : {"Cast", "Crew", "Disc", "Episode", "OnlineLink", "LocalLink", "Actor", "CreditPerson",
                              "Boxset", "Collection"})
            out += " " + std::string(e) + " " + std::to_string(count(e));
        return out;
    }
};

// Covers the on-line add with override on. The box set rank is taken but no box set is made: the
// dump has boxsetRank=2, no Boxset line, and "Boxset 0" in the store.
TEST_F(MovieFixtureLoadingTest, AddingFillsANewMovie) {
    CBMovie* movie = newMovie();
    load(*movie, fixture("add.xml"), CBQueryType::Add, true);
    // The totals can be traced from the lists: Cast 4 is the movie's three plus one of the first
    // episode, and Crew 5 is four plus one. Actor stays at 3 and CreditPerson at 4, so the
    // episode's credits bring in no further persons. Cy Dee appears in both lists and is stored
    // once as an actor and once as a credit person.
    EXPECT_EQ(
        dump(*movie),
        // The local title comes after the title and wins.
        "Title=Der lange Hafen\nTitleSort=Long Harbour, The\nTitleOriginal=Le Long Port\n"
        "Plot=Fog & rain over the harbour.\nQuantity=1\nUPC=0123456789012\nKwoMediaID=2002\nImdbNumber=tt0099999\n"
        "ImdbRating=7.4\nimdbUrl=https://imdb.example/title/tt0099999\nimdbVotes=12345\nTmdb=4242\n"
        "RunningTime=118\nColor=1\nMovieReleaseYear=1987\nMovieReleaseMonth=4\nMovieReleaseDay=12\n"
        "ReleaseYear=2004\nReleaseMonth=11\nReleaseDay=2\nisTVSeries=1\nboxsetRank=2\nConnectNrDiscs=0\n"
        "Country=France\nLanguage=French\nPlotLanguage=English\nAudienceRating=PG-13\n"
        "Distributor=Northern Light\nEdition=Special Edition\nPackaging=Keep Case\nLayers=Dual\n"
        "Series=Harbour Films\nGenres=Drama, Mystery\nStudios=Quay Pictures\nRegions=Region B\n"
        "Subtitles=Dutch, English\nAudioTracks=DTS-HD 5.1\nScreenRatios=2.35:1\nExtras=\nFormats=Blu-ray\n"
        "Format=Blu-ray\n"
        "cast: 1.Ann Lee/Kay/url 2.Bo Chan/Sam/img 3.Cy Dee/The Pilot\n"
        "crew: 1.Cy Dee/3 2.Di Eck/1 3.Ed Fox/2 4.Fay Gil/5\n"
        // The new movie's own first disc stays and takes the extra features; the second disc child adds
        // disc 2; the episodes go to the first disc.
        "disc 1 Disc 1 [Commentary by the crew] {} -/:\n"
        "  1#1 Arrival (The ship docks.) 44min air 1987-4-12 seen no --  tt0100001 "
        "https://img.example/small/e1.jpg   cast 1 crew 1\n"
        "  2#2 Departure () 46min air -- seen no --      cast 0 crew 0\n"
        "disc 2 Bonus [Deleted scenes] {Making Of} -/:\n"
        "links:\n"
        "  1 https://harbour.example (Official site) 4\n"
        "  2 https://imdb.example/title/tt0099999 (IMDB) 4\n"
        "  3 https://trailers.example/harbour (Trailer) 3\n"
        "  4 https://tmdb.example/4242 (TheMovieDb.org) 4\n"
        "store: Cast 4 Crew 5 Disc 2 Episode 2 OnlineLink 4 LocalLink 0 Actor 3 CreditPerson 4 Boxset 0 "
        "Collection 0");
}

// A file carries the user's own data as well, so this dump has what the on-line add lacks:
// purchase and viewing dates, owner, store, location, collection, user fields and a local link.
TEST_F(MovieFixtureLoadingTest, ImportingFillsTheMovieWithItsDiscsEpisodesAndUserFields) {
    CBMovie* movie = newMovie();
    load(*movie, fixture("import.xml"), CBQueryType::ImportFile, true);
    // Episodes stay on the disc the file puts them on, two on the first and one on the second,
    // where an add gathers them on the first disc. Cast 3 and Crew 3 again include one of each
    // belonging to the first episode.
    EXPECT_EQ(dump(*movie),
              "Title=The Long Harbour\nTitleSort=Long Harbour, The\nTitleOriginal=Le Long Port\n"
              "TitleExtension=Director's Cut\nPlot=Fog & rain over the harbour.\nNotes=Bought at the <fair>\n"
              "Index=17\nQuantity=2\nChapters=24\nUPC=0123456789012\nKwoMediaID=2002\nImdbNumber=tt0099999\n"
              "ImdbRating=7.4\nimdbUrl=https://imdb.example/title/tt0099999\nimdbVotes=12345\nTmdb=4242\n"
              "RunningTime=118\nColor=1\nMovieReleaseYear=1987\nMovieReleaseMonth=4\nMovieReleaseDay=12\n"
              "ReleaseYear=2004\nReleaseMonth=11\nReleaseDay=2\nPurchaseYear=2010\nPurchaseMonth=6\n"
              "PurchaseDay=30\nViewingYear=2011\nViewingMonth=1\nViewingDay=5\nSeenIt=1\nSeenWhere=Home\n"
              "isTVSeries=1\nsyncFrontCover=1\nboxsetRank=2\nTapeStartingPosition=0:00\nConnectNrDiscs=0\n"
              "Country=France\nLanguage=French\nPlotLanguage=English\nAudienceRating=PG-13\n"
              "Distributor=Northern Light\nEdition=Special Edition\nPackaging=Keep Case\nLocation=Living Room\n"
              "Layers=Dual\nTapeLabel=None\nSeries=Harbour Films\nStore=Corner Shop\nCondition=Mint\nOwner=Pat\n"
              "Boxset=Harbour Trilogy\nGenres=Drama, Mystery\nStudios=Quay Pictures\nRegions=Region B\n"
              "Subtitles=English\nAudioTracks=DTS-HD 5.1\nScreenRatios=1.78:1, 2.35:1\nExtras=Booklet\n"
              "Formats=Blu-ray, DVD\nFormat=Blu-ray\ncollection=Films/KWO-0042\n"
              // The four fixed user fields of older files become user-defined fields of those names.
              "udf UserLookup1=Gift\nudf UserText1=Signed copy\nudf UserText2=Shelf note & more\n"
              "cast: 1.Ann Lee/Kay 2.Bo Chan/Sam\n"
              "crew: 1.Di Eck/1 2.Cy Dee/3\n"
              // The file's discs replace the new movie's own.
              "disc 1 Side A [Commentary] {Making Of} Shelf 4/12:\n"
              "  1#1 Arrival (The ship docks.) 44min air 1987-4-12 seen yes 2011-1-5 Home tt0100001 "
              "https://img.example/small/e1.jpg /films/arrival.mkv https://harbour.example/e1 cast 1 crew 1\n"
              "  2#2 Departure () 46min air -- seen no --      cast 0 crew 0\n"
              "disc 2 Disc 2 [] {} Shelf 4/13:\n"
              "  1#3 Return () 0min air -- seen no --      cast 0 crew 0\n"
              "links:\n"
              "  1 https://harbour.example (Official site) 4\n"
              "  1 /films/harbour.mkv (Main file) 2\n"
              "store: Cast 3 Crew 3 Disc 2 Episode 3 OnlineLink 1 LocalLink 1 Actor 2 CreditPerson 2 Boxset 1 "
              "Collection 1");
}

// Proves that the user fields of an older file are really stored: the movie is saved, everything
// in memory is let go, and the values are read back through a new coordinator and context.
TEST_F(MovieFixtureLoadingTest, ImportedOlderUserFieldsSurviveSaveAndFetch) {
    CBUserDefinedFields fields;
    CBModelEnvironment::setUserDefinedFields(&fields);
    // The environment holds a pointer to the local fields object, so it must be cleared before
    // that object goes. Being declared after fields, this guard is destroyed first, and it also
    // runs when a failed ASSERT leaves the test early.
    struct Uninstall {
        ~Uninstall() { CBModelEnvironment::setUserDefinedFields(nullptr); }
    } uninstall;
    CBMovie* movie = newMovie();
    load(*movie, fixture("import.xml"), CBQueryType::ImportFile, true);
    save();
    // Releases the kept objects and then the context, so the checks below cannot be answered from
    // memory. The movie pointer must not be used from here on.
    keep.clear();
    context.reset();

    // Opens the file that was just saved. Had the save not produced it, IfMissing would make an
    // empty store and the check for exactly one movie would fail.
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModel::makeModel());
    platform::StoreError error;
    ASSERT_TRUE(coordinator->addStore(folder.file("movies.sqlite"), platform::StoreCreation::IfMissing, &error))
        << error.message;
    context = std::make_shared<ManagedObjectContext>(coordinator);
    // Emptying the list first means any field found afterwards came from the store and not from
    // the import a few lines up.
    fields.setFields({});
    ASSERT_TRUE(fields.loadUserDefinedFields(*context));
    auto movies = context->executeFetchRequest(platform::FetchRequest("Movie"), &error);
    ASSERT_EQ(movies.size(), 1u);
    // The fetch hands back general managed objects. The cast shows that the model still builds the
    // movie class for the entity, and the vector of results keeps the object alive while it is
    // used.
    auto* fetched = dynamic_cast<CBMovie*>(movies.front().get());
    ASSERT_NE(fetched, nullptr);
    // Collecting the pairs in a map makes the comparison independent of the order in which the
    // movie returns its values.
    std::map<std::string, std::string> values;
    for (const auto& value : fetched->getUserDefinedValues()) {
        auto field = value->field();
        values[field ? field->fieldName() : "?"] = value->stringValue();
    }
    EXPECT_EQ(values, (std::map<std::string, std::string>{
                          {"UserLookup1", "Gift"}, {"UserText1", "Signed copy"}, {"UserText2", "Shelf note & more"}}));
    // The legacy attributes stay empty: the values live only in the user-defined fields.
    EXPECT_TRUE(fetched->userText1().empty());
    EXPECT_TRUE(fetched->valueForKey("UserLookup1").isNull());
}

// The same file is loaded into two movies, so the second load meets episodes in the store that
// match its own in every detail. It must make new ones and not take those of the first movie.
TEST_F(MovieFixtureLoadingTest, ImportingTheSameEpisodesAgainLeavesOtherMoviesTheirOwn) {
    CBMovie* first = newMovie();
    load(*first, fixture("import.xml"), CBQueryType::ImportFile, true);
    CBMovie* second = newMovie();
    load(*second, fixture("import.xml"), CBQueryType::ImportFile, true);
    for (CBMovie* movie : {first, second}) {
        EXPECT_EQ(movie->numberOfEpisodes(), 3);
        // Checks the link from both ends: an episode listed by a disc must name that same disc as
        // its own, which would fail for one that had been moved to the other movie.
        for (CBDisc* disc : movie->discs())
            for (CBEpisode* episode : disc->episodes()) EXPECT_EQ(episode->disc(), disc);
    }
    // Two movies with three episodes each make six. A smaller number would mean that the loads
    // share episodes, a larger one that some were left without a use.
    EXPECT_EQ(count("Episode"), 6u);
}

// A cloud item carries less than a file: no credits, links, subtitles or audio tracks, and of the
// episodes little more than whether and when they were seen. Hence the placeholder titles and zero
// running times in the expected text.
TEST_F(MovieFixtureLoadingTest, ACloudItemFillsTheMovieAndItsEpisodesViewings) {
    CBMovie* movie = newMovie();
    // Removes any date the new movie was given, so the date checked near the end can come from the
    // load alone.
    movie->clearDateAdded();
    load(*movie, fixture("cloud.xml"), CBQueryType::CloudItem, true);
    // The new movie starts with one disc and the item counts two, so one is added. The storage
    // place goes to the first disc, while the three episodes go to the second. Viewing is kept per
    // episode: the first and third are seen, on 2011-1-5 and 2012-2-6, the second is not.
    EXPECT_EQ(dump(*movie),
              "Title=The Long Harbour\nTitleSort=Long Harbour, The\nTitleOriginal=Le Long Port\n"
              "TitleExtension=Director's Cut\nPlot=Fog & rain over the harbour.\nNotes=Bought at the fair\n"
              "Index=17\nQuantity=2\nUPC=0123456789012\nKwoMediaID=2002\nImdbNumber=tt0099999\n"
              "ImdbRating=7.4\nimdbUrl=https://imdb.example/title/tt0099999\nRunningTime=118\n"
              "MovieReleaseYear=1987\nMovieReleaseMonth=4\nMovieReleaseDay=12\nPurchaseYear=2010\n"
              "PurchaseMonth=6\nPurchaseDay=30\nViewingYear=2011\nViewingMonth=1\nViewingDay=5\nSeenIt=1\n"
              "SeenWhere=Home\nisTVSeries=1\nboxsetRank=2\nConnectNrDiscs=2\n"
              "Country=France\nLanguage=French\nAudienceRating=PG-13\nDistributor=Northern Light\n"
              "Edition=Special Edition\nPackaging=Keep Case\nLocation=Living Room\nSeries=Harbour Films\n"
              "Store=Corner Shop\nCondition=Mint\nOwner=Pat\nBoxset=Harbour Trilogy\nGenres=Drama, Mystery\n"
              "Studios=Quay Pictures\nRegions=Region B\nSubtitles=\nAudioTracks=\nScreenRatios=\nExtras=\n"
              "Formats=Blu-ray, DVD\nFormat=Blu-ray\ncollection=Films/KWO-0042\n"
              "cast:\ncrew:\n"
              // The disc count adds a disc; the episodes the movie lacked are added to its last disc.
              "disc 1 Disc 1 [] {} Shelf 4/12:\n"
              "disc 2 Disc 2 [] {} -/:\n"
              "  1#1 Untitled Episode () 0min air -- seen yes 2011-1-5      cast 0 crew 0\n"
              "  2#2 Untitled Episode () 0min air -- seen no --      cast 0 crew 0\n"
              "  3#3 Untitled Episode () 0min air -- seen yes 2012-2-6      cast 0 crew 0\n"
              "links:\n"
              "store: Cast 0 Crew 0 Disc 2 Episode 3 OnlineLink 0 LocalLink 0 Actor 0 CreditPerson 0 Boxset 1 "
              "Collection 1");
    // The date must be present before the next line reads through it, so this check ends the test
    // on failure.
    ASSERT_TRUE(movie->dateAdded());
    EXPECT_EQ(movie->dateAdded()->timeIntervalSince1970(), 1300000000.0);

    // The same item again: the three episodes are matched in order and nothing else changes.
    std::string first = dump(*movie);
    // Without matching, the repeat would add three more episodes or another disc, and the store
    // counts at the end of the dump would differ.
    load(*movie, fixture("cloud.xml"), CBQueryType::CloudItem, true);
    EXPECT_EQ(dump(*movie), first);
}

// Runs the same update file under two policies, each on a freshly added movie, and then once more
// to show that the result is stable.
TEST_F(MovieFixtureLoadingTest, AnUpdateFillsTheMovieAndRepeatingItChangesNothing) {
    // The first case fills gaps and the second replaces. Both end with the same four cast members,
    // but only the replacing one gains a third disc, the box set, the new plot and the new link.
    struct Case {
        const char* label;
        int64_t updateSetting;  // 1 fills empty values only, 2 replaces the related objects
        // Passed to load as its last argument. It is separate from the preference above, and the
        // two change together in these cases.
        bool override;
        const char* cast;
        int64_t discs;
        const char* boxset;
        const char* plot;
        bool newLinks;  // a movie with on-line links takes no more when only empty values are filled
    } cases[] = {
        // Filling keeps the plot the movie has; without override the disc count and box set are not taken.
        {"fill", 1, false, "cast: 1.Ann Lee/Kay/url 2.Bo Chan/Sam/img 3.Cy Dee/The Pilot 4.Gus Ho/Harbour Master", 2,
         "-", "Plot=Fog & rain over the harbour.\n", false},
        {"replace", 2, true, "cast: 1.Ann Lee/Kay/url 2.Bo Chan/Sam/img 3.Cy Dee/The Pilot 4.Gus Ho/Harbour Master", 3,
         "Harbour Trilogy", "Plot=Fog & rain over the old harbour.\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // These preferences govern single groups of related data and outlive a pass of the loop,
        // so both cases set all six before loading.
        for (const char* key : {"kSearchPreferencesUpdateCast", "kSearchPreferencesUpdateCrew",
                                "kSearchPreferencesUpdateEpisodes", "kSearchPreferencesUpdatePlot",
                                "kSearchPreferencesUpdateTrailerLinks", "kSearchPreferencesUpdateCastCrewImages"})
            setDefault(key, c.updateSetting);
        CBMovie* movie = newMovie();
        load(*movie, fixture("add.xml"), CBQueryType::Add, true);
        // Saving between the add and the update makes the update start from stored objects, not
        // from pending ones.
        save();
        load(*movie, fixture("update.xml"), CBQueryType::Update, c.override);
        std::string first = dump(*movie);
        // The dump is searched for the parts that matter to the case. It is printed in full when a
        // part is missing, since the searched text alone would not show what came instead.
        EXPECT_NE(first.find(c.cast), std::string::npos) << first;
        EXPECT_EQ(movie->numberOfDiscs(), c.discs);
        // For the filling case the expected name is "-", which is what name returns for no box
        // set.
        EXPECT_EQ(name(movie->boxset()), c.boxset);
        // The third episode is new; the first two are the ones the add made.
        ASSERT_EQ(movie->numberOfEpisodes(), 3);
        // Rank 3 next to number 3 shows that the new episode follows the two existing ones on the
        // same disc. On a disc of its own it would read "1#3".
        EXPECT_NE(first.find("3#3 Return"), std::string::npos) << first;
        // Compares presence with the expectation in both directions, so a link that turns up in
        // the filling case fails as surely as one missing in the replacing case.
        EXPECT_EQ(first.find("https://harbour.example/press (Press kit)") != std::string::npos, c.newLinks) << first;
        // An update orders the crew by role.
        EXPECT_NE(first.find("crew: 1.Di Eck/1 2.Ed Fox/2 3.Cy Dee/3 4.Fay Gil/5"), std::string::npos) << first;
        EXPECT_NE(first.find(c.plot), std::string::npos) << first;

        // Clears the pending changes of the first update. The hasBeenChanged check below would
        // otherwise report those and say nothing about the second one.
        save();
        load(*movie, fixture("update.xml"), CBQueryType::Update, c.override);
        // The store counts in the text belong to this comparison too. In the second case they
        // include the movie of the first, which does no harm because both dumps are taken with it
        // present.
        EXPECT_EQ(dump(*movie), first);
        // Filling touches nothing the second time; replacing makes the related objects anew, equal to the
        // ones it made the first time, and leaves none of the old ones behind (the store counts above).
        if (c.updateSetting == 1) {
            EXPECT_FALSE(movie->hasBeenChanged());
        }
    }
}

// ---- The steps around a load ----

TEST_F(MovieFixtureLoadingTest, TheFilterDropsTheCoversTheUsersChoicesRefuse) {
    // Each row names one preference and its value, whether the movie already has a cover, and
    // whether the offered cover stays. For updates 1 accepts a cover when the movie has none and 2
    // accepts it regardless; for adds 0 refuses it. The import row keeps the cover although the
    // download preference is 0, since that choice does not concern files.
    struct Case {
        const char* label;
        CBQueryType type;
        const char* key;
        int64_t setting;
        bool movieHasCover;
        bool kept;
    } cases[] = {
        {"update only empty, cover present", CBQueryType::Update, "kSearchPreferencesUpdateFrontCover", 1, true, false},
        {"update only empty, no cover", CBQueryType::Update, "kSearchPreferencesUpdateFrontCover", 1, false, true},
        {"update always", CBQueryType::Update, "kSearchPreferencesUpdateFrontCover", 2, true, true},
        {"add without download", CBQueryType::Add, "kSearchPreferencesDownloadFrontCover", 0, false, false},
        {"add with download", CBQueryType::Add, "kSearchPreferencesDownloadFrontCover", 2, false, true},
        {"import", CBQueryType::ImportFile, "kSearchPreferencesDownloadFrontCover", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setDefault(c.key, c.setting);
        CBMovie* movie = newMovie();
        if (c.movieHasCover) movie->setFrontCover("front.jpg");
        // Two cover nodes show which one is removed. When the cover is refused, one node is left
        // and the last text is "a"; when it is kept, both remain and the last is "b".
        auto parsed = XmlDocument::parse("<movie><coverfront>a</coverfront><coverfront>b</coverfront></movie>");
        // The load kind is given twice, through the fixture's queryType and as an argument below,
        // and both must agree for the case to be meaningful.
        queryType = c.type;
        std::vector<std::string> keys = {"addCoverFront", "addTitle"};
        // The filter works by taking nodes out of the document. The key list comes back unchanged
        // even when the cover is dropped.
        EXPECT_EQ(movie->modifyResultXML(keys, parsed.document->root(), c.type), keys);
        // Only the last node, the one the cover row reads, goes.
        EXPECT_EQ(parsed.document->root().xpath("coverfront").size(), c.kept ? 2u : 1u);
        EXPECT_EQ(parsed.document->root().xpath("coverfront").back().text(), c.kept ? "b" : "a");
    }
}

TEST_F(MovieFixtureLoadingTest, TheFilterDropsTheLinksOfSourcesTheUserDoesNotWant) {
    // The address of each link is a single digit, so the survivors can be read off as a string:
    // "23456" means that just the first was dropped. The spellings of the source names vary on
    // purpose, and the sixth link has no description at all.
    const std::string xml =
        "<movie><links><link><url>1</url><description>IMDB</description></link>"
        "<link><url>2</url><description>Imdb</description></link>"
        "<link><url>3</url><description>TheMovieDb.org</description></link>"
        "<link><url>4</url><description>thetvdb.com</description></link>"
        "<link><url>5</url><description>TheTVDB.com</description></link>"
        "<link><url>6</url></link></links></movie>";
    // The settings map lists the preferences a case turns off. Unlisted ones count as 1, so an
    // empty map means that every source is wanted.
    struct Case {
        const char* label;
        CBQueryType type;
        std::map<std::string, int64_t> settings;
        const char* urls;
    } cases[] = {
        {"every source", CBQueryType::Add, {}, "123456"},
        {"no on-line links at all",
         CBQueryType::Update,
         {{"kSearchPreferencesIncludeLinksFromVantoriaConnect", 0}},
         ""},
        {"not from IMDb, exact name only", CBQueryType::Add, {{"kSearchPreferencesIncludeLinksFromIMDb", 0}}, "23456"},
        {"not from TheTvDb, both spellings", CBQueryType::Add, {{"kSearchPreferencesIncludeLinksFromTVDb", 0}}, "1236"},
        {"not from TheMovieDb", CBQueryType::Update, {{"kSearchPreferencesIncludeLinksFromTheMovieDb", 0}}, "12456"},
        // A file or a cloud item brings the user's own links, whatever the on-line choices.
        {"import", CBQueryType::ImportFile, {{"kSearchPreferencesIncludeLinksFromVantoriaConnect", 0}}, "123456"},
        {"cloud", CBQueryType::CloudItem, {{"kSearchPreferencesIncludeLinksFromIMDb", 0}}, "123456"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // All five are written anew in every case, so a source turned off in one does not stay off
        // in the next.
        for (const char* key :
             {"kSearchPreferencesIncludeLinksFromVantoriaConnect", "kSearchPreferencesIncludeLinksFromIMDb",
              "kSearchPreferencesIncludeLinksFromMovieMeterNl", "kSearchPreferencesIncludeLinksFromTheMovieDb",
              "kSearchPreferencesIncludeLinksFromTVDb"})
            setDefault(key, c.settings.count(key) ? c.settings.at(key) : 1);
        auto parsed = XmlDocument::parse(xml);
        queryType = c.type;
        (void)newMovie()->modifyResultXML({}, parsed.document->root(), c.type);
        std::string urls;
        // The nodes are read in document order, so the string also shows that the filter leaves
        // the remaining links in their places.
        for (const auto& url : parsed.document->root().xpath("links/link/url")) urls += url.text();
        EXPECT_EQ(urls, c.urls);
    }
}

// Follows a reply about the box set through to the movie that owns it: the change lands in the box
// set, but it is the movie that is marked as updated, dated and dirty.
TEST_F(MovieFixtureLoadingTest, ABoxSetDetailsReplyThatChangesSomethingStampsTheMovie) {
    CBMovie* movie = newMovie();
    // The title matters for the last check, which looks for it in the search string.
    movie->setTitle("Harbour");
    auto boxset = std::dynamic_pointer_cast<CBBoxset>(
        CBItem::objectWithEntityName("Boxset", "DisplayName", Value("Set"), context.get()));
    movie->setBoxset(boxset.get());
    boxset->setUpc("111");
    // The edit date and dirty flag are cleared and the movie saved, so that whatever the checks
    // below find must have been set by a reply.
    movie->setValueForKey(Value(), "LastEditDate");
    movie->setDirty(false, false);
    save();

    // A reply that changes nothing leaves the movie as it was.
    EXPECT_TRUE(movie->processOriginalXML("<movieinfo><boxset><script>list</script></boxset></movieinfo>",
                                          CBQueryType::Update));
    // The call returned true although nothing changed, so its result does not tell the two
    // outcomes apart. didUpdate does.
    EXPECT_FALSE(movie->didUpdate());
    EXPECT_FALSE(movie->lastEditDate());
    EXPECT_FALSE(movie->getDirty());

    // The script element decides: "details" lets the UPC through, whereas the "list" reply before
    // it was passed over.
    EXPECT_TRUE(movie->processOriginalXML(
        "<movieinfo><boxset><script>details</script><upc>555</upc></boxset></movieinfo>", CBQueryType::Update));
    EXPECT_EQ(boxset->upc(), "555");
    EXPECT_TRUE(movie->didUpdate());
    EXPECT_TRUE(movie->lastEditDate());
    EXPECT_TRUE(movie->getDirty());
    // Guards the next line, which reads through the pointer and expects the movie's title in the
    // search text.
    ASSERT_NE(movie->searchString(), nullptr);
    EXPECT_NE(movie->searchString()->searchString().find("Harbour"), std::string::npos);
}

// The same reply is processed as an add and as an update. Both calls return true, but the UPC
// becomes 555 for the update and stays 111 for the add.
TEST_F(MovieFixtureLoadingTest, TheBoxSetDetailsReplyReachesTheBoxSetOnlyInAnUpdate) {
    const std::string reply =
        "<movieinfo><boxset><script>details</script><upc>555</upc><bpmovieid>77</bpmovieid></boxset></movieinfo>";
    for (CBQueryType type : {CBQueryType::Add, CBQueryType::Update}) {
        SCOPED_TRACE(static_cast<int>(type));
        CBMovie* movie = newMovie();
        auto boxset = std::dynamic_pointer_cast<CBBoxset>(
            CBItem::objectWithEntityName("Boxset", "DisplayName", Value("Set"), context.get()));
        movie->setBoxset(boxset.get());
        // Written in each pass because both ask for a box set named "Set". A value left by one
        // pass must not decide the result of the other.
        boxset->setUpc("111");
        EXPECT_TRUE(movie->processOriginalXML(reply, type));
        EXPECT_EQ(boxset->upc(), type == CBQueryType::Update ? "555" : "111");
    }
    // Text that does not parse, or a reply that is not the details, changes nothing.
    CBMovie* movie = newMovie();
    auto boxset = std::dynamic_pointer_cast<CBBoxset>(
        CBItem::objectWithEntityName("Boxset", "DisplayName", Value("Other"), context.get()));
    movie->setBoxset(boxset.get());
    boxset->setUpc("111");
    // The elements are never closed, so this text cannot be parsed. The call still returns true
    // and the box set keeps its UPC.
    EXPECT_TRUE(movie->processOriginalXML("<movieinfo><boxset>", CBQueryType::Update));
    EXPECT_TRUE(movie->processOriginalXML("<movieinfo><boxset><script>list</script><upc>9</upc></boxset></movieinfo>",
                                          CBQueryType::Update));
    EXPECT_EQ(boxset->upc(), "111");
}

// hasBeenChanged looks beyond the movie itself, but not everywhere: the box set counts and so do
// the episodes of the first disc, while those on later discs do not.
TEST_F(MovieFixtureLoadingTest, AMovieHasChangedWhenItItsBoxSetOrAnEpisodeOfItsFirstDiscHas) {
    CBMovie* movie = newMovie();
    CBDisc* first = movie->discWithLowestRank();
    CBEpisode* early = first->addNewEpisode();
    CBDisc* second = movie->addNewDisc();
    CBEpisode* late = second->addNewEpisode();
    auto boxset = std::dynamic_pointer_cast<CBBoxset>(
        CBItem::objectWithEntityName("Boxset", "DisplayName", Value("Set"), context.get()));
    movie->setBoxset(boxset.get());
    // A movie that was just made and not yet saved counts as changed. The save that follows gives
    // the rest of the test its clean start.
    EXPECT_TRUE(movie->hasBeenChanged());
    save();
    EXPECT_FALSE(movie->hasBeenChanged());
    late->setTitle("Elsewhere");  // an episode of another disc does not count
    EXPECT_FALSE(movie->hasBeenChanged());
    // The change is held as a function so that it can be applied after the save inside the loop.
    // The lambdas refer to the objects above by reference.
    struct Change {
        const char* label;
        std::function<void()> apply;
    } changes[] = {
        {"movie", [&] { movie->setPlot("New"); }},
        {"box set", [&] { boxset->setUpc("1"); }},
        {"first disc's episode", [&] { early->setTitle("New"); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.label);
        // Saving first removes the change of the previous row, and in the first pass the pending
        // title of the other disc's episode, so each row has to trigger the result by itself.
        save();
        change.apply();
        EXPECT_TRUE(movie->hasBeenChanged());
    }
}

// Box set and collection react differently to a load without override, and the same movie is then
// loaded again with override and finally from an empty cloud item.
TEST_F(MovieFixtureLoadingTest, BoxSetAndCollectionHooks) {
    const std::string xml =
        "<movie><boxset><displayname>Trilogy</displayname><rank>3</rank></boxset>"
        "<collection><hash>KWO-9</hash><displayname>Shelf</displayname><sortid>4</sortid></collection></movie>";
    // Without override the box set is left alone, rank included; a collection met for the first time is
    // made and named from the node all the same.
    CBMovie* movie = newMovie();
    load(*movie, xml, CBQueryType::ImportFile, false);
    EXPECT_EQ(movie->boxset(), nullptr);
    EXPECT_EQ(movie->boxsetRank(), 0);
    ASSERT_NE(movie->collection(), nullptr);
    EXPECT_EQ(movie->collection()->title(), "Shelf");
    // The rank comes from the sortid element, here 4.
    EXPECT_EQ(movie->collection()->rank(), 4);

    // A known collection keeps its title without override; the movie joins it.
    CBMovie* other = newMovie();
    // The hash is what identifies a collection. KWO-9 is found again, and the differing name
    // "Renamed" is not taken over.
    load(*other, "<movie><collection><hash>KWO-9</hash><displayname>Renamed</displayname></collection></movie>",
         CBQueryType::ImportFile, false);
    // Compares pointers, so both movies must share one collection object and not two that look
    // alike.
    EXPECT_EQ(other->collection(), movie->collection());
    EXPECT_EQ(movie->collection()->title(), "Shelf");

    // The same XML that left the box set alone above now sets it, together with rank 3. Override
    // is the one difference between the two loads.
    load(*movie, xml, CBQueryType::ImportFile, true);
    EXPECT_EQ(name(movie->boxset()), "Trilogy");
    EXPECT_EQ(movie->boxsetRank(), 3);
    // A cloud item without a box set takes the movie out of its box set.
    load(*movie, "<movie/>", CBQueryType::CloudItem, true);
    EXPECT_EQ(movie->boxset(), nullptr);
    EXPECT_EQ(movie->boxsetRank(), 0);
    // Three loads carried the hash KWO-9 and still made a single collection.
    EXPECT_EQ(count("Collection"), 1u);
}

// The movie has no text of its own for extra features: reading and writing go through the disc
// with the lowest rank, and come to nothing when there is no disc.
TEST_F(MovieFixtureLoadingTest, ExtraFeaturesLiveOnTheFirstDisc) {
    CBMovie* movie = newMovie();
    CBDisc* first = movie->discWithLowestRank();
    CBDisc* second = movie->addNewDisc();
    // This way in stores the text exactly as given, so "&amp;" stays as it is in the disc and is
    // read back the same.
    movie->setValueForKey(Value("Bonus &amp; more"), "MovieExtraFeatures");
    EXPECT_EQ(first->extraFeatures(), "Bonus &amp; more");
    EXPECT_EQ(movie->valueForKey("getMovieExtraFeatures").stringValue(), "Bonus &amp; more");
    // The other setter decodes, and only in a load that may override.
    movie->perform("setExtraFeatures:", {Value("A &amp; B")});
    // The call above had no effect because the movie does not yet allow overriding. After the flag
    // is set, the same call stores "A & B".
    EXPECT_EQ(first->extraFeatures(), "Bonus &amp; more");
    movie->setShouldOverrideExistingValues(true);
    movie->perform("setExtraFeatures:", {Value("A &amp; B")});
    EXPECT_EQ(first->extraFeatures(), "A & B");
    EXPECT_EQ(second->extraFeatures(), "");
    movie->removeDisc(first);
    movie->removeDisc(second);
    // With both discs removed the getter gives null and not an empty string, which lets a reader
    // tell "no disc" from "no text".
    EXPECT_TRUE(movie->valueForKey("getMovieExtraFeatures").isNull());
    movie->setValueForKey(Value("x"), "MovieExtraFeatures");  // no disc: nothing to write to
}

// A load also moves old link addresses to new ones. The prefix is swapped and the rest kept, so
// ".../movies/database/42" under the old address becomes ".../movies/42" under the new one.
TEST_F(MovieFixtureLoadingTest, LinksToTheRetiredMoviePagesMoveToTheCurrentOnes) {
    CBModelEnvironment::setMoviePageAddressesProvider([] {
        return std::optional<CBModelEnvironment::MoviePageAddresses>(CBModelEnvironment::MoviePageAddresses{
            "https://old.example/movies/database", "https://new.example/movies"});
    });
    CBMovie* movie = newMovie();
    // Makes a link and attaches it to the movie. Returning it lets the test look at the same
    // object after the load.
    auto add = [&](const char* url, const char* description) {
        auto link = CBItem::newObjectWithEntityName("OnlineLink", context.get());
        link->setValueForKey(Value(url), "URL");
        link->setValueForKey(Value(description), "Description");
        link->setValueForKey(Value(4), "TypeID");
        movie->addRelatedObject(link.get(), "OnlineLinks");
        return link;
    };
    auto moved = add("https://old.example/movies/database/42", "Vantoria Connect page");
    auto other = add("https://OLD.example/movies/database/43", "Connect");  // the test is exact
    // The links element is empty and override is off, so the file itself brings nothing. The
    // addresses change all the same, which shows that the move applies to links the movie already
    // has.
    load(*movie, "<movie><links/></movie>", CBQueryType::Update, false);
    EXPECT_EQ(moved->valueForKey("URL").stringValue(), "https://new.example/movies/42");
    // Within the description, "Connect" turns into "Core" along with the address. The second link
    // also says "Connect" but keeps it, because its address did not match.
    EXPECT_EQ(moved->valueForKey("Description").stringValue(), "Vantoria Core page");
    EXPECT_EQ(other->valueForKey("URL").stringValue(), "https://OLD.example/movies/database/43");
    EXPECT_EQ(other->valueForKey("Description").stringValue(), "Connect");
}

// With both update preferences at 2, an empty list in the XML is taken as the new state and
// empties the movie's credits.
TEST_F(MovieFixtureLoadingTest, ReplacingTheCreditsDeletesTheOldOnes) {
    setDefault("kSearchPreferencesUpdateCast", 2);
    setDefault("kSearchPreferencesUpdateCrew", 2);
    CBMovie* movie = newMovie();
    load(*movie, fixture("add.xml"), CBQueryType::Add, true);
    // Four cast entries are the movie's three and one of an episode; the five crew entries are
    // likewise four and one.
    EXPECT_EQ(count("Cast"), 4u);
    EXPECT_EQ(count("Crew"), 5u);
    // Removes the movie's own credits from the store, 4 - 3 = 1 cast and 5 - 4 = 1 crew, instead
    // of merely detaching them, which would leave the counts as they were.
    load(*movie, "<movie><cast/><crew/></movie>", CBQueryType::Update, true);
    EXPECT_TRUE(movie->casts().empty());
    EXPECT_TRUE(movie->crew().empty());
    // Only the episode's credits are left; the persons stay for other movies.
    EXPECT_EQ(count("Cast"), 1u);
    EXPECT_EQ(count("Crew"), 1u);
    EXPECT_EQ(count("Actor"), 3u);
}

// ---- Disc, episode and credit XML ----

TEST_F(MovieFixtureLoadingTest, DiscsWriteTheirFieldsAndEpisodes) {
    CBMovie* movie = newMovie();
    CBDisc* disc = movie->discWithLowestRank();
    // The title and the slot below contain characters that XML reserves, so the output shows
    // whether they are escaped.
    disc->setTitle("A & B");
    // Tests the line break rules: a plain newline becomes "<br>", while "<br/>" followed by a
    // newline gives a single "<br>" and not two. The text is written as CDATA, so these tags are
    // not escaped.
    disc->setExtraFeatures("a\nb<br/>\nc");
    // Adds the object to keep as well as returning it, so it stays alive as long as the fixture
    // needs it and not just as long as the local pointers.
    auto named = [&](const char* entity, const char* value) {
        auto object = CBItem::objectWithEntityName(entity, "DisplayName", Value(value), context.get());
        keep.push_back(object);
        return object;
    };
    auto format = std::dynamic_pointer_cast<CBLookupItemMovie>(named("Format", "DVD"));
    // Zeta is attached before alpha, yet alpha must be written first. The capital Z also rules out
    // a plain byte comparison, which would put Zeta in front.
    auto zeta = std::dynamic_pointer_cast<CBFeature>(named("Feature", "Zeta"));
    auto alpha = std::dynamic_pointer_cast<CBFeature>(named("Feature", "alpha"));
    auto device = std::dynamic_pointer_cast<CBStorageDevice>(named("StorageDevice", "Shelf"));
    disc->setFormat(format.get());
    disc->addRelatedObject(zeta.get(), "Features");
    disc->addRelatedObject(alpha.get(), "Features");
    disc->setStorageDevice(device.get());
    disc->setStorageSlot("<1>");
    CBEpisode* one = disc->addNewEpisode();
    CBEpisode* two = disc->addNewEpisode();
    one->setTitle("One");
    two->setTitle("Two");
    // The ranks are the reverse of the order in which the episodes were added. Two must therefore
    // be written before One in both forms.
    two->setRank(1);
    one->setRank(2);

    // The expected text takes the nested elements from the items' own export. The test thus checks
    // their order and nesting within the disc and stays valid if an item's own format changes.
    auto element = [](const CBLookupItem& item, const char* node) {
        std::string out;
        item.exportXMLToString(out, node, true);
        return out;
    };
    auto episode = [](const CBEpisode& e) {
        std::string out;
        e.exportXMLToString(out);
        return out;
    };
    std::string out;
    disc->exportXMLToString(out);
    EXPECT_EQ(out, "<disc><title>A &amp; B</title><extrafeatures><![CDATA[a<br>b<br>c]]></extrafeatures>" +
                       element(*format, "format") + "<features>" + element(*alpha, "feature") +
                       element(*zeta, "feature") + "</features>" + element(*device, "storagedevice") +
                       "<storageslot>&lt;1&gt;</storageslot><episodes>" + episode(*two) + episode(*one) +
                       "</episodes></disc>");
    // The short form leaves out title, format, features and storage and writes the episodes alone,
    // in the same rank order.
    EXPECT_EQ(disc->toXML("disc"),
              "<disc><episodes>" + two->toXML("episode") + one->toXML("episode") + "</episodes></disc>");

    // A bare disc: the features element always, no episodes element in either form.
    CBDisc* bare = movie->addNewDisc();
    // Cleared explicitly, so the expected text does not depend on whether a newly added disc is
    // given a storage device.
    bare->setStorageDevice(nullptr);
    out.clear();
    bare->exportXMLToString(out);
    EXPECT_EQ(out, "<disc><features></features></disc>");
    // An empty node name means no enclosing element, so a disc without episodes gives an empty
    // string.
    EXPECT_EQ(bare->toXML(""), "");
    EXPECT_EQ(bare->toXML("disc"), "<disc></disc>");
}

// One episode is written in three forms: the full one for files, a short one for the cloud with
// just its viewing state, and the phone form. They share values but not their layout, so a change
// to one must leave the others alone.
TEST_F(MovieFixtureLoadingTest, EpisodesWriteTheFileCloudAndPhoneForms) {
    CBMovie* movie = newMovie();
    CBEpisode* e = movie->discWithLowestRank()->addNewEpisode();
    e->setTitle("Pilot <1>");
    // The leading newline is there to show an edge case. The file form keeps it and turns the
    // later one into "<br>", while the phone form keeps both as they are.
    e->setPlot("\nFirst\nSecond");
    // The two running time elements swap their meaning between forms. The file has 95 in runtime
    // and "95 mins" in runtimeminutes; the phone has "1 hr 35 mins" in runtime, as 95 = 60 + 35,
    // and 95 in runtimeminutes.
    e->setRunningTime(95);
    e->setFirstAirYear("2001");
    e->setFirstAirMonth("9");
    e->setFirstAirDay("3");
    // Only the year is set, so the viewing date is a partial one with empty month and day.
    e->setViewingYear("2020");
    e->setSequenceNumber("7");
    e->setMovieUrl("/films/pilot.mkv");
    // "small" occurs twice in the path. The large image address replaces both with "original", not
    // just the first.
    e->setImageUrl("https://img.example/small/a/small/p.jpg");
    e->setImdbNumber("tt1");
    e->setUrl("https://show.example/?a=1&b=2");
    e->setSeenIt(true);
    e->setSeenWhere("Home");
    auto actor = std::dynamic_pointer_cast<CBActor>(
        CBItem::objectWithEntityName("Actor", "DisplayName", Value("Ann Lee"), context.get()));
    auto cast = std::dynamic_pointer_cast<CBCast>(CBItem::newObjectWithEntityName("Cast", context.get()));
    cast->setActor(actor.get());
    cast->setCharacter("Kay & Co");
    cast->setRank(1);
    // The credit is attached from its own side, and the episode must then list it in its cast
    // element.
    cast->setEpisode(e);

    // Builds the expected date elements with the shared date export, so the checks below concern
    // where a date is placed and not how it is formatted.
    auto date = [](const char* y, const char* m, const char* d, const char* node) {
        std::string out;
        CBItem::exportDateToXMLString(out, Value(y), Value(m), Value(d), node);
        return out;
    };
    std::string star;
    cast->exportXMLToString(star);
    std::string out;
    e->exportXMLToString(out);
    // Used twice in the file form, before the sequence number and again after the link, so the
    // repetition in the expected text is intended.
    const std::string viewing = date("2020", "", "", "viewingdate");
    EXPECT_EQ(out,
              "<episode><title>Pilot &lt;1&gt;</title><plot><![CDATA[\nFirst<br>Second]]></plot>"
              "<runtime>95</runtime><runtimeminutes>95 mins</runtimeminutes>" +
                  date("2001", "9", "3", "firstairdate") + viewing +
                  "<sequencenumber>7</sequencenumber><movielink>/films/pilot.mkv</movielink>"
                  "<image>https://img.example/small/a/small/p.jpg</image>"
                  "<largeimage>https://img.example/original/a/original/p.jpg</largeimage>"
                  "<imdbnumber>tt1</imdbnumber><imdburl></imdburl><link>" +
                  EscapedStrings::escapedXMLString("https://show.example/?a=1&b=2") + "</link>" + viewing +
                  "<seenit boolvalue=\"1\">Yes</seenit><seenwhere>Home</seenwhere><crew></crew><cast>" + star +
                  "</cast></episode>");
    out.clear();
    e->exportConnectXMLToString(out);
    EXPECT_EQ(out, "<episode>" + viewing + "<seenit boolvalue=\"1\">Yes</seenit></episode>");
    std::string phone = e->toXML("episode");
    // Compared up to the air date; the next check takes over from the end of that element.
    EXPECT_EQ(phone.substr(0, phone.find("<firstairdate>")),
              "<episode><title>Pilot &lt;1&gt;</title><plot><![CDATA[\nFirst\nSecond]]></plot>"
              "<runtime>1 hr 35 mins</runtime><runtimeminutes>95</runtimeminutes>");
    // The date reads day, month, year: 3-9-2001 for the third of September. Matching through the
    // closing tag also shows that the phone form ends with the sequence number, without viewing
    // state, links or credits.
    EXPECT_NE(phone.find("<date>3-9-2001</date></firstairdate><sequencenumber>7</sequencenumber></episode>"),
              std::string::npos)
        << phone;

    // Nothing of the running time when there is none; the phone form always names title and plot.
    CBEpisode* empty = movie->discWithLowestRank()->addNewEpisode();
    // The title is emptied by hand so the result does not hang on any title a new episode starts
    // with.
    empty->setTitle("");
    EXPECT_EQ(empty->toXML(""), "<title></title><plot><![CDATA[]]></plot><sequencenumber>0</sequencenumber>");
    out.clear();
    empty->exportXMLToString(out);
    EXPECT_EQ(out.find("runtime"), std::string::npos);
}

TEST_F(MovieFixtureLoadingTest, CreditsWriteTheirRoleAndPerson) {
    CBMovie* movie = newMovie();
    // The name holds angle brackets, so the short form below has to show them escaped.
    auto person = std::dynamic_pointer_cast<CBCreditPerson>(
        CBItem::objectWithEntityName("CreditPerson", "DisplayName", Value("Di <Eck>"), context.get()));
    CBCrew* crew = movie->addCrew(person.get(), 2);
    auto actor = std::dynamic_pointer_cast<CBActor>(
        CBItem::objectWithEntityName("Actor", "DisplayName", Value("Ann Lee"), context.get()));
    CBCast* cast = movie->addCast(actor.get(), "Kay");

    std::string personElement;
    person->exportXMLToString(personElement, "person");
    std::string out;
    crew->exportXMLToString(out);
    // The role is written twice: as text with its identifier in an attribute, and as the bare
    // identifier in an element of its own. Taking both from the registries keeps the test
    // independent of their wording.
    const std::string role = "<role id=\"" + registries.roleIdentifierForRoleID(2) + "\">" +
                             registries.roleForRoleID(2) + "</role><roleid>" + registries.roleIdentifierForRoleID(2) +
                             "</roleid>";
    EXPECT_EQ(out, "<crewmember>" + role + personElement + "</crewmember>");
    // The short form spells out the person's id, name and sort name instead of using the person's
    // own export, so they are listed in full here.
    EXPECT_EQ(crew->toXML("crewmember"),
              "<crewmember>" + role + "<person><id>" + std::to_string(person->uniqueIDValue()) +
                  "</id><displayname>Di &lt;Eck&gt;</displayname><sortname>" +
                  EscapedStrings::escapedXMLString(person->theSortName()) + "</sortname></person></crewmember>");

    std::string actorElement;
    actor->exportXMLToString(actorElement, "person");
    out.clear();
    cast->exportXMLToString(out);
    // A cast entry has no role to choose: it is written as dfActor whoever the person is.
    const std::string actorRole = "<role id=\"dfActor\">Actor</role><roleid>dfActor</roleid>";
    EXPECT_EQ(out, "<star>" + actorRole + actorElement + "<character>Kay</character></star>");
    EXPECT_NE(cast->toXML("").find("</person><character>Kay</character>"), std::string::npos);
    // A credit without a person writes no person element.
    cast->setActor(nullptr);
    // The string is emptied before reuse because the export appends to what is already there.
    out.clear();
    cast->exportXMLToString(out);
    EXPECT_EQ(out, "<star>" + actorRole + "<character>Kay</character></star>");
}

}  // namespace
}  // namespace trovex
