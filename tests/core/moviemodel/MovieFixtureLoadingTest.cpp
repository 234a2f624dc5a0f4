#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedValue.h"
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

// Whole movies read from the fixtures of each kind of load: adding and updating from the on-line details,
// an imported file and a cloud item. Each load must fill the movie with every field its key list names,
// with credits, discs, episodes and links, and an update repeated must change nothing.

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;
using platform::xml::XmlDocument;

std::string fixture(const std::string& name) {
    return testsupport::readFile(std::string(TROVEX_SOURCE_DIR) + "/tests/core/moviemodel/fixtures/" + name);
}

class MovieFixtureLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        CBMovieModel::registerClasses();
        registerValueTransformers();
        platform::UserDefaults::resetStandardForTesting(folder.path());
        registries.initXMLParsingMetadata();
        CBModelEnvironment::setRegistries(&registries);
        CBModelEnvironment::setCurrentQueryTypeProvider([this] { return queryType; });
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModel::makeModel());
        platform::StoreError error;
        ASSERT_TRUE(coordinator->addStore(folder.file("movies.sqlite"), platform::StoreCreation::IfMissing, &error))
            << error.message;
        context = std::make_shared<ManagedObjectContext>(coordinator);
        // The user takes everything the on-line database offers, from every link source.
        for (const char* key : {"kSearchPreferencesDownloadCast", "kSearchPreferencesDownloadCrew",
                                "kSearchPreferencesDownloadPlot", "kSearchPreferencesDownloadEpisodes",
                                "kSearchPreferencesDownloadTrailerLinks", "kSearchPreferencesDownloadCastCrewImages",
                                "kSearchPreferencesDownloadFrontCover", "kSearchPreferencesIncludeLinksFromVantoriaConnect",
                                "kSearchPreferencesIncludeLinksFromIMDb", "kSearchPreferencesIncludeLinksFromTheMovieDb"})
            setDefault(key, 1);
        for (const char* key : {"kSearchPreferencesMaxSizeCastCrewActor", "kSearchPreferencesMaxSizeCastCrewDirector",
                                "kSearchPreferencesMaxSizeCastCrewProducer", "kSearchPreferencesMaxSizeCastCrewWriter",
                                "kSearchPreferencesMaxSizeCastCrewMusician"})
            setDefault(key, 10);
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        CBModelEnvironment::setCurrentQueryTypeProvider(nullptr);
        CBModelEnvironment::setMoviePageAddressesProvider(nullptr);
        CBModelEnvironment::setRegistries(nullptr);
        context.reset();
    }

    static void setDefault(const std::string& key, int64_t value) {
        ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(value), key));
    }
    CBMovie* newMovie() {
        auto object = CBItem::newObjectWithEntityName("Movie", context.get());
        keep.push_back(object);
        return dynamic_cast<CBMovie*>(object.get());
    }
    void load(CBMovie& movie, const std::string& xml, CBQueryType type, bool override) {
        ASSERT_FALSE(xml.empty());
        auto parsed = XmlDocument::parse(xml);
        ASSERT_TRUE(parsed) << parsed.error;
        queryType = type;
        movie.setShouldOverrideExistingValues(override);
        movie.loadFromXMLRootItemNode(parsed.document->root(), type);
        context->processPendingChanges();
    }
    void save() {
        platform::StoreError error;
        ASSERT_TRUE(context->save(&error)) << error.message;
    }
    size_t count(const char* entity) {
        platform::StoreError error;
        return context->executeFetchRequest(platform::FetchRequest(entity), &error).size();
    }

    static std::string name(const platform::ManagedObject* o) {
        return o ? o->valueForKeyPath("Delegate.DisplayName").stringValue() : "-";
    }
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
        std::string out;
        for (const char* key :
             {"Title", "TitleSort", "TitleOriginal", "TitleExtension", "Plot", "Notes", "Index", "Quantity", "Chapters",
              "UPC", "KwoMediaID", "ImdbNumber", "ImdbRating", "imdbUrl", "imdbVotes", "Tmdb", "RunningTime", "Color",
              "MovieReleaseYear", "MovieReleaseMonth", "MovieReleaseDay", "ReleaseYear", "ReleaseMonth", "ReleaseDay",
              "PurchaseYear", "PurchaseMonth", "PurchaseDay", "ViewingYear", "ViewingMonth", "ViewingDay", "SeenIt",
              "SeenWhere", "isTVSeries", "syncFrontCover", "boxsetRank", "TapeStartingPosition", "ConnectNrDiscs"}) {
            Value v = movie.valueForKey(key);
            if (!v.isNull()) out += std::string(key) + "=" + v.stringValue() + "\n";
        }
        for (const char* relationship :
             {"Country", "Language", "PlotLanguage", "AudienceRating", "Distributor", "Edition", "Packaging", "Location",
              "Layers", "TapeLabel", "Series", "Store", "Condition", "Owner", "Boxset"}) {
            if (platform::ManagedObject* o = movie.relatedObject(relationship))
                out += std::string(relationship) + "=" + name(o) + "\n";
        }
        out += "Genres=" + names(movie.genres()) + "\nStudios=" + names(movie.studios()) +
               "\nRegions=" + names(movie.regions()) + "\nSubtitles=" + names(movie.subtitles()) +
               "\nAudioTracks=" + names(movie.audioTracks()) + "\nScreenRatios=" + names(movie.screenRatios()) +
               "\nExtras=" + names(movie.extras()) + "\nFormats=" + names(movie.formats()) +
               "\nFormat=" + name(movie.primaryFormat()) + "\n";
        if (CBCollection* c = movie.collection()) out += "collection=" + c->title() + "/" + c->connectHash() + "\n";
        for (const auto& value : const_cast<CBMovie&>(movie).getUserDefinedValues()) {
            auto field = value->field();
            out += "udf " + (field ? field->fieldName() : std::string("?")) + "=" + value->stringValue() + "\n";
        }
        out += "cast:";
        for (CBCast* c : movie.castsByRank()) {
            out += " " + std::to_string(c->rank()) + "." + name(c->actor()) + "/" + c->character();
            if (c->actor() && !c->actor()->imageUrl().empty()) out += "/img";
            if (c->actor() && !c->actor()->url().empty()) out += "/url";
        }
        out += "\ncrew:";
        for (CBCrew* c : movie.crewByRank())
            out += " " + std::to_string(c->rank()) + "." + name(c->creditPerson()) + "/" +
                   std::to_string(c->roleIDValue());
        for (CBDisc* d : movie.discsByRank()) {
            out += "\ndisc " + std::to_string(d->rank()) + " " + d->title() + " [" + d->extraFeatures() + "] {" +
                   names(d->features()) + "} " + name(d->storageDevice()) + "/" + d->storageSlot() + ":";
            for (CBEpisode* e : d->episodesByRank()) {
                out += "\n  " + std::to_string(e->rank()) + "#" + e->sequenceNumber() + " " + e->title() + " (" +
                       e->plot() + ") " + std::to_string(e->runningTime()) + "min air " + e->firstAirYear() + "-" +
                       e->firstAirMonth() + "-" + e->firstAirDay() + " seen " + (e->seenIt() ? "yes" : "no") + " " +
                       e->viewingYear() + "-" + e->viewingMonth() + "-" + e->viewingDay() + " " + e->seenWhere() +
                       " " + e->imdbNumber() + " " + e->imageUrl() + " " + e->movieUrl() + " " + e->url() +
                       " cast " + std::to_string(e->casts().size()) + " crew " + std::to_string(e->crew().size());
            }
        }
        out += "\nlinks:";
        for (const char* r : {"OnlineLinks", "LocalLinks"}) {
            std::vector<platform::ManagedObject*> links = movie.relatedObjects(r);
            std::sort(links.begin(), links.end(), [](auto* a, auto* b) {
                return a->valueForKey("Rank").integerValue() < b->valueForKey("Rank").integerValue();
            });
            for (platform::ManagedObject* l : links)
                out += "\n  " + l->valueForKey("Rank").stringValue() + " " + l->valueForKey("URL").stringValue() +
                       " (" + l->valueForKey("Description").stringValue() + ") " +
                       l->valueForKey("TypeID").stringValue();
        }
        out += "\nstore:";
        for (const char* e : {"Cast", "Crew", "Disc", "Episode", "OnlineLink", "LocalLink", "Actor", "CreditPerson",
                              "Boxset", "Collection"})
            out += " " + std::string(e) + " " + std::to_string(count(e));
        return out;
    }

    CBQueryType queryType = CBQueryType{0};
    testsupport::TemporaryFolder folder{"trovex-movie-fixtures"};
    CBRegistries registries{std::make_shared<CBMovieRegistryRows>()};
    std::shared_ptr<ManagedObjectContext> context;
    std::vector<ManagedObjectPtr> keep;
};

TEST_F(MovieFixtureLoadingTest, AddingFillsANewMovie) {
    CBMovie* movie = newMovie();
    load(*movie, fixture("add.xml"), CBQueryType::Add, true);
    EXPECT_EQ(dump(*movie),
              // The local title comes after the title and wins.
              "Title=Der lange Hafen\nTitleSort=Long Harbour, The\nTitleOriginal=Le Long Port\n"
              "Plot=Fog & rain over the harbour.\nUPC=0123456789012\nKwoMediaID=2002\nImdbNumber=tt0099999\n"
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

TEST_F(MovieFixtureLoadingTest, ImportingFillsTheMovieWithItsDiscsEpisodesAndUserFields) {
    CBMovie* movie = newMovie();
    load(*movie, fixture("import.xml"), CBQueryType::ImportFile, true);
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

TEST_F(MovieFixtureLoadingTest, ImportingTheSameEpisodesAgainLeavesOtherMoviesTheirOwn) {
    CBMovie* first = newMovie();
    load(*first, fixture("import.xml"), CBQueryType::ImportFile, true);
    CBMovie* second = newMovie();
    load(*second, fixture("import.xml"), CBQueryType::ImportFile, true);
    for (CBMovie* movie : {first, second}) {
        EXPECT_EQ(movie->numberOfEpisodes(), 3);
        for (CBDisc* disc : movie->discs())
            for (CBEpisode* episode : disc->episodes()) EXPECT_EQ(episode->disc(), disc);
    }
    EXPECT_EQ(count("Episode"), 6u);
}

TEST_F(MovieFixtureLoadingTest, ACloudItemFillsTheMovieAndItsEpisodesViewings) {
    CBMovie* movie = newMovie();
    movie->clearDateAdded();
    load(*movie, fixture("cloud.xml"), CBQueryType::CloudItem, true);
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
    ASSERT_TRUE(movie->dateAdded());
    EXPECT_EQ(movie->dateAdded()->timeIntervalSince1970(), 1300000000.0);

    // The same item again: the three episodes are matched in order and nothing else changes.
    std::string first = dump(*movie);
    load(*movie, fixture("cloud.xml"), CBQueryType::CloudItem, true);
    EXPECT_EQ(dump(*movie), first);
}

TEST_F(MovieFixtureLoadingTest, AnUpdateFillsTheMovieAndRepeatingItChangesNothing) {
    struct Case {
        const char* label;
        int64_t updateSetting;  // 1 fills empty values only, 2 replaces the related objects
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
        for (const char* key : {"kSearchPreferencesUpdateCast", "kSearchPreferencesUpdateCrew",
                                "kSearchPreferencesUpdateEpisodes", "kSearchPreferencesUpdatePlot",
                                "kSearchPreferencesUpdateTrailerLinks", "kSearchPreferencesUpdateCastCrewImages"})
            setDefault(key, c.updateSetting);
        CBMovie* movie = newMovie();
        load(*movie, fixture("add.xml"), CBQueryType::Add, true);
        save();
        load(*movie, fixture("update.xml"), CBQueryType::Update, c.override);
        std::string first = dump(*movie);
        EXPECT_NE(first.find(c.cast), std::string::npos) << first;
        EXPECT_EQ(movie->numberOfDiscs(), c.discs);
        EXPECT_EQ(name(movie->boxset()), c.boxset);
        // The third episode is new; the first two are the ones the add made.
        ASSERT_EQ(movie->numberOfEpisodes(), 3);
        EXPECT_NE(first.find("3#3 Return"), std::string::npos) << first;
        EXPECT_EQ(first.find("https://harbour.example/press (Press kit)") != std::string::npos, c.newLinks) << first;
        // An update orders the crew by role.
        EXPECT_NE(first.find("crew: 1.Di Eck/1 2.Ed Fox/2 3.Cy Dee/3 4.Fay Gil/5"), std::string::npos) << first;
        EXPECT_NE(first.find(c.plot), std::string::npos) << first;

        save();
        load(*movie, fixture("update.xml"), CBQueryType::Update, c.override);
        EXPECT_EQ(dump(*movie), first);
        // Filling touches nothing the second time; replacing makes the related objects anew, equal to the
        // ones it made the first time, and leaves none of the old ones behind (the store counts above).
        if (c.updateSetting == 1) {
            EXPECT_FALSE(movie->hasBeenChanged());
        }
    }
}

}  // namespace
}  // namespace trovex
