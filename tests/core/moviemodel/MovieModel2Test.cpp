/*
 * Tests the movie collection's records together with the services around them: box sets and their
 * XML, cover downloads, pick-list counts, edit copies, display strings, playing files and icon
 * lookup. Records are created through insert or named in the context that the base fixture
 * provides, then changed and read back through their methods, by key, or from exported XML.
 * Downloading, opening files and finding folders go through process-wide hooks, which the tests
 * replace with recording objects or temporary folders. TearDown clears the hooks set for covers
 * and file opening, so one test's replacements do not reach the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MovieTestFixture.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBLinkMovie.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDateText.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEditCopies.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/moviemodel/CBIconResolver.h"
#include "core/moviemodel/CBLookupItemBoxset.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "core/registry/CBIconChoosers.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/RecordingFileOpener.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::Value;

class MovieModel2Test : public moviemodeltest::MovieTestFixture {
protected:
    MovieModel2Test()
        : MovieTestFixture({.folderName = "trovex-movie-model2",
                            .storeName = "collection.sqlite",
                            .parsing = false,
                            .captureStderr = false}) {}
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be asked for here before its members are used.
    void SetUp() override {
        MovieTestFixture::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(images);
        // The lambda holds this fixture's address, so the provider must be removed before the
        // fixture is destroyed; TearDown does that.
        CBModelEnvironment::setInternalCoverDirectoryProvider([this] { return std::optional<std::string>(images); });
    }
    // The hooks go first, while the fixture's own data still exists, and the base class is taken
    // down last.
    void TearDown() override {
        CBModelEnvironment::setInternalCoverDirectoryProvider(nullptr);
        CBCoverDownloader::setShared(nullptr);
        CBFileOpener::setShared(nullptr);
        MovieTestFixture::TearDown();
    }
    // The owning pointer ends with the return statement, so the raw pointer relies on the context
    // to keep the inserted object alive. It is null if the object is not a T.
    template <class T>
    T* insert(const char* entity) {
        return std::dynamic_pointer_cast<T>(CBItem::newObjectWithEntityName(entity, context.get())).get();
    }
    // Identifies the record by its DisplayName rather than just inserting one, which suits
    // pick-list values and box sets. The raw pointer is under the same rule as in insert.
    template <class T>
    T* named(const char* entity, const char* name) {
        return dynamic_cast<T*>(CBItem::objectWithEntityName(entity, "DisplayName", Value(name), context.get()).get());
    }

    // The base class is constructed before this initializer runs, so folder is ready to use. SetUp
    // creates the directory itself.
    std::string images = folder.file("Images");
};

// ---- Box sets ----

TEST_F(MovieModel2Test, BoxsetMembersAreWrittenInRankOrderAfterRenumbering) {
    auto* set = named<CBBoxset>("Boxset", "Trilogy");
    // The rank is set before the movie joins the set, and an empty optional leaves it untouched,
    // so the third member joins without a rank of its own.
    auto member = [&](const char* title, std::optional<int64_t> rank) {
        auto* movie = insert<CBMovie>("Movie");
        movie->setTitle(title);
        if (rank) movie->setBoxsetRank(*rank);
        movie->setBoxset(set);
        return movie;
    };
    member("Second", 9);
    member("First", 5);
    member("Unranked", std::nullopt);
    // The movie without a rank joined last and the highest rank is still 9, so joining does not
    // hand out the next number.
    EXPECT_EQ(set->maxMovieBoxsetRank(), 9);
    std::string xml;
    set->exportXMLToString(xml);
    // Exported without a rank argument, the set writes no rank element of its own.
    EXPECT_EQ(xml.find("<boxset><rank>"), std::string::npos);
    // The order of the members is judged by where their titles stand in the text: no rank comes
    // first, then 5, then 9, although they were added as 9, 5, none.
    size_t unranked = xml.find("<title>Unranked</title>"), first = xml.find("<title>First</title>"),
           second = xml.find("<title>Second</title>");
    ASSERT_NE(unranked, std::string::npos);
    EXPECT_LT(unranked, first);
    EXPECT_LT(first, second);
    // Renumbering closes the gaps: the sequence none, 5, 9 becomes 1, 2, 3.
    set->renumberMovies();
    std::vector<int64_t> ranks;
    for (CBMovie* m : set->moviesByBoxsetRank()) ranks.push_back(m->boxsetRank());
    EXPECT_EQ(ranks, (std::vector<int64_t>{1, 2, 3}));
    // Parses the text exported before the renumbering, which must hold all three members whatever
    // their ranks were.
    auto parsed = platform::xml::XmlDocument::parse(xml);
    ASSERT_TRUE(parsed.document) << xml;
    EXPECT_EQ(parsed.document->xpath("/boxset/boxsetmovies/boxsetmovie").size(), 3u);
}

TEST_F(MovieModel2Test, BoxsetXmlEscapesTextsAndWritesRankAndPrices) {
    auto* set = named<CBBoxset>("Boxset", "A & B <Set>");
    // The sequence "]]>" ends a CDATA section and may not stand in plain XML text, so it is the
    // hard case for the writer.
    set->setNotes("x ]]> y");
    set->setCurrentValue(12.5);
    std::string xml;
    // Zero is a real rank here: it is written out, unlike the call that passes no rank at all.
    set->exportXMLToString(xml, 0);
    EXPECT_NE(xml.find("<rank>0</rank>"), std::string::npos);
    EXPECT_NE(xml.find("<currentvaluefloat>12.50</currentvaluefloat>"), std::string::npos);
    // No purchase price was set, so neither the text element nor its float form may appear; the
    // search covers both because they begin alike.
    EXPECT_EQ(xml.find("purchaseprice"), std::string::npos);
    auto parsed = platform::xml::XmlDocument::parse(xml);
    ASSERT_TRUE(parsed.document) << xml;
    // Read through the parser rather than compared as text, so the check holds for whichever way
    // of escaping the writer picks.
    EXPECT_EQ(parsed.document->xpathString("string(/boxset/displayname)"), "A & B <Set>");
    EXPECT_EQ(parsed.document->xpathString("string(/boxset/notes)"), "x ]]> y");
}

TEST_F(MovieModel2Test, BoxsetSortNameOnlyWhenEmptyAndCoverLocations) {
    auto* set = named<CBBoxset>("Boxset", "The Lantern");
    set->setName("Lantern");
    set->setThe("The");
    // Emptied first, because the next call builds a sort name only when there is none.
    set->setSortName("");
    set->updateSortNameIfEmpty();
    EXPECT_EQ(set->sortName(), "Lantern, The");
    // A sort name that already exists outlives a change of name: after "Other" is set it still
    // reads "Lantern, The".
    set->setName("Other");
    set->updateSortName();
    EXPECT_EQ(set->sortName(), "Lantern, The");
    set->setFrontCover("front.jpg");
    // A bare file name is looked up in the internal cover directory, which SetUp pointed at
    // images.
    EXPECT_EQ(set->frontCoverImageLocation(), images + "/front.jpg");
    // A leading "~" must be expanded, which shows in the result being an absolute path.
    set->setBackCover("~/back.jpg");
    EXPECT_EQ(set->backCoverImageLocation()->front(), '/');
    // The location is worked out from the name alone. No front.jpg was ever written, so asking for
    // the image itself gives nothing.
    EXPECT_FALSE(set->frontCoverImage().has_value());
}

TEST_F(MovieModel2Test, ReadingProgramXmlReplacesStoreAndKeepsNotes) {
    auto* set = named<CBBoxset>("Boxset", "Set");
    set->setNotes("kept");
    // The XML below has neither a store nor notes. The missing store clears this one, while the
    // missing notes leave the text alone.
    set->setStore(named<CBLookupItemBoxset>("Store", "Old Shop"));
    auto doc = platform::xml::XmlDocument::parse(
        "<boxset><upc>123</upc><releasedate><year><displayname>2004</displayname></year></releasedate>"
        "<frontcover>file:///x/y/box_1_f_set.jpg</frontcover></boxset>");
    ASSERT_TRUE(doc.document);
    set->parseBoxset(doc.document->root());
    EXPECT_EQ(set->upc(), "123");
    EXPECT_EQ(set->notes(), "kept");
    EXPECT_EQ(set->store(), nullptr);
    EXPECT_EQ(set->releaseYear(), "2004");
    // Only the last part of the file address is kept, so the cover is again a name relative to the
    // cover directory.
    EXPECT_EQ(set->frontCover(), "box_1_f_set.jpg");
}

// A price comes back as it was: from the writer's exact "...float" element when there is one, else from the
// currency text in whatever locale wrote it.
TEST_F(MovieModel2Test, ReadingBoxsetPricesKeepsTheirAmounts) {
    struct Case {
        // The texts mix currency signs, ordinary and non-breaking blanks, and apostrophes as group
        // marks. In "1 234,56" the comma is the decimal mark and gives 1234.56; in the yen texts
        // "1,234" it groups thousands and gives 1234. A float element of "n/a" is passed over, so
        // "$ 3.25" gives 3.25.
        const char* elements;
        double purchase;
        double current;
    } cases[] = {
        {"<purchaseprice>1\u00a0234,56\u00a0\u20ac</purchaseprice><currentvalue>1 234,56 \u20ac</currentvalue>",
         1234.56, 1234.56},
        {"<purchaseprice>CHF 1\u2019234.50</purchaseprice><currentvalue>CHF 12.50</currentvalue>", 1234.5, 12.5},
        {"<purchaseprice>\uffe51,234</purchaseprice><currentvalue>\u00a51,234</currentvalue>", 1234, 1234},
        // The exact element wins over a text whatever it says.
        {"<purchaseprice>\uffe51,234</purchaseprice><purchasepricefloat>1234.00</purchasepricefloat>"
         "<currentvalue>CHF 1\u2019234.50</currentvalue><currentvaluefloat>1234.56</currentvaluefloat>",
         1234, 1234.56},
        {"<purchaseprice>$ 3.25</purchaseprice><purchasepricefloat>n/a</purchasepricefloat>", 3.25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        auto* set = named<CBBoxset>("Boxset", "Priced");
        // Both prices start at 0 so that nothing from the case before can pass for a value just
        // read. The last case has no current value and must stay at 0.
        set->setPurchasePrice(0);
        set->setCurrentValue(0);
        auto doc = platform::xml::XmlDocument::parse(std::string("<boxset>") + c.elements + "</boxset>");
        ASSERT_TRUE(doc.document) << doc.error;
        set->parseBoxset(doc.document->root());
        EXPECT_DOUBLE_EQ(set->purchasePrice(), c.purchase);
        EXPECT_DOUBLE_EQ(set->currentValue(), c.current);
    }
    // What the writer wrote reads back exactly.
    auto* set = named<CBBoxset>("Boxset", "Round trip");
    set->setPurchasePrice(1234.56);
    set->setCurrentValue(98765.4);
    std::string xml;
    set->exportXMLToString(xml, 1);
    // Cleared so that the amounts checked below can only have come from the XML.
    set->setPurchasePrice(0);
    set->setCurrentValue(0);
    auto doc = platform::xml::XmlDocument::parse(xml);
    ASSERT_TRUE(doc.document) << xml;
    set->parseBoxset(doc.document->root());
    EXPECT_DOUBLE_EQ(set->purchasePrice(), 1234.56);
    EXPECT_DOUBLE_EQ(set->currentValue(), 98765.4);
}

// Takes the place of the network: it answers from memory and records each request, so that tests
// can count the requests and look at their time limits.
class StandInDownloader : public CBCoverDownloader {
public:
    std::optional<std::vector<uint8_t>> fetch(const std::string& url, std::chrono::milliseconds timeout) override {
        // Recorded before the outcome is decided, so failed requests are counted too.
        urls.push_back(url);
        timeouts.push_back(timeout);
        // The address chooses the outcome: one containing "fail" gets no data, as if the download
        // had failed.
        if (url.find("fail") != std::string::npos) return std::nullopt;
        // Only image data is stored as a cover.
        return platform::encodeJPEG(platform::Image(4, 4), 0.9f);
    }
    std::vector<std::string> urls;
    std::vector<std::chrono::milliseconds> timeouts;
};

TEST_F(MovieModel2Test, CoverDownloadStoresTheCoverRemovesTemporaryFilesAndHasATimeOut) {
    auto downloader = std::make_shared<StandInDownloader>();
    CBCoverDownloader::setShared(downloader);
    std::string temporary = folder.file("tmp");
    std::filesystem::create_directories(temporary);
    // Temporary files are steered into an empty folder of this test, so that anything left behind
    // can be seen. The variable is removed again right after the fetch.
    setenv("TMPDIR", temporary.c_str(), 1);
    auto* set = named<CBBoxset>("Boxset", "Set");
    auto doc = platform::xml::XmlDocument::parse(
        "<boxset><coverfront>http://x/front</coverfront><coverback>http://x/fail</coverback></boxset>");
    ASSERT_TRUE(doc.document);
    set->fetchCoversFromSearchXML(doc.document->root());
    unsetenv("TMPDIR");
    // The cover is stored under a generated name, not one taken from the address, and the file
    // must really be in the cover directory.
    EXPECT_EQ(set->frontCover(), set->boxsetGenerateImageFileName(1));
    EXPECT_TRUE(std::filesystem::exists(images + "/" + set->frontCover()));
    // A failed download leaves the cover name empty instead of naming a file that does not exist.
    EXPECT_EQ(set->backCover(), "");
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
    ASSERT_EQ(downloader->timeouts.size(), 2u);
    EXPECT_GT(downloader->timeouts[0].count(), 0);
    // A cover already set is never fetched again.
    set->fetchCoversFromSearchXML(doc.document->root());
    // Two requests came from the first call. The second adds only the back cover, which failed
    // before and is still empty, making three.
    EXPECT_EQ(downloader->urls.size(), 3u);
}

// ---- Pick-list kinds ----

TEST_F(MovieModel2Test, KindsCountTheirUsersThroughTheirOwnRelationships) {
    auto* movie = insert<CBMovie>("Movie");
    auto* store = named<CBLookupItemBoxset>("Store", "Shop");
    movie->setStore(store);
    named<CBBoxset>("Boxset", "Set")->setStore(store);
    // A movie and a box set both point at this store, yet each count is 1, so the users are not
    // added up across the two kinds.
    EXPECT_EQ(store->used(), 1);
    EXPECT_EQ(store->collectibles().array().size(), 1u);
    auto* feature = named<CBFeature>("Feature", "Commentary");
    movie->addFeaturesObject(feature);
    EXPECT_EQ(feature->used(), 1);
    ASSERT_EQ(feature->collectibles().array().size(), 1u);
}

// ---- Edit copies ----

TEST_F(MovieModel2Test, EditCopiesPushBack) {
    auto* movie = insert<CBMovie>("Movie");
    // No disc was added, so a movie just inserted must already be able to supply one.
    CBDisc* disc = movie->discWithLowestRank();
    auto* dvd = named<CBLookupItemMovie>("Format", "DVD");
    disc->setFormat(dvd);
    CBDiscWrapper discCopy;
    ASSERT_TRUE(discCopy.setFromDisc(disc));
    // The copy holds the new values by itself; the disc sees them when they are pushed.
    discCopy.setValue(Value("Renamed"), "Title");
    // An empty format text means no change, not removal: after the push the disc still has the DVD
    // format.
    discCopy.setValue(Value(""), "formatString");
    discCopy.pushChangesToDisc();
    EXPECT_EQ(disc->title(), "Renamed");
    EXPECT_EQ(disc->format(), dvd);
    // A filled-in text does replace the format, and the disc ends up with a format record of that
    // display name.
    discCopy.setValue(Value("Blu-ray"), "formatString");
    discCopy.pushChangesToDisc();
    ASSERT_NE(disc->format(), nullptr);
    EXPECT_EQ(disc->format()->displayName(), "Blu-ray");

    CBEpisode* episode = disc->addNewEpisode();
    episode->setFirstAirDay("3");
    episode->setFirstAirMonth("4");
    CBEpisodeWrapper episodeCopy;
    ASSERT_TRUE(episodeCopy.setFromEpisode(episode));
    // Blank text is treated by field: a month of one blank is stored as null, while a plot of two
    // blanks is kept as typed. The day was not touched and must come through the push unchanged.
    episodeCopy.setValue(Value(" "), "FirstAirMonth");
    episodeCopy.setValue(Value("  "), "Plot");
    episodeCopy.pushChangesToEpisode();
    EXPECT_TRUE(episode->valueForKey("FirstAirMonth").isNull());
    EXPECT_EQ(episode->firstAirDay(), "3");
    EXPECT_EQ(episode->plot(), "  ");
}

TEST_F(MovieModel2Test, EditCopiesForwardRelationshipsAndEditBracketsToTheirRecord) {
    auto* movie = insert<CBMovie>("Movie");
    CBDisc* disc = movie->discWithLowestRank();
    CBDiscWrapper discCopy;
    CBEpisodeWrapper episodeCopy;
    // Every operation the edit window reaches the record through, by its name.
    for (const char* selector :
         {"addFeaturesObject:", "removeFeaturesObject:", "addFeatures:", "removeFeatures:", "addEpisodesObject:",
          "removeEpisodesObject:", "addEpisodes:", "removeEpisodes:", "loadTransients", "unloadTransients",
          "processTransientChanges", "prepareItemForBeginEdit", "prepareItemForEndEdit"}) {
        EXPECT_TRUE(discCopy.respondsToSelector(selector)) << selector;
        // The episode copy offers the same operations under other names, so its selectors are
        // derived: "addFeatures:" becomes "addCasts:" and "removeEpisodesObject:" becomes
        // "removeCrewObject:". Names holding neither word, such as "loadTransients", stay as they
        // are.
        std::string episodeSelector = selector;
        for (auto [from, to] : {std::pair{"Features", "Casts"}, std::pair{"Episodes", "Crew"}}) {
            if (size_t at = episodeSelector.find(from); at != std::string::npos)
                episodeSelector.replace(at, std::string(from).size(), to);
        }
        EXPECT_TRUE(episodeCopy.respondsToSelector(episodeSelector)) << episodeSelector;
    }
    // Before it is filled a copy has no record: nothing happens and no edit begins.
    EXPECT_FALSE(discCopy.perform("prepareItemForBeginEdit").boolValue());
    discCopy.perform("addFeaturesObject:", {Value(named<CBFeature>("Feature", "Trailer")->as<platform::Object>())});
    ASSERT_TRUE(discCopy.setFromDisc(disc));

    // Features act on the disc at once, before any push; a removed feature stays a pick-list value.
    auto* trailer = named<CBFeature>("Feature", "Trailer");
    auto* commentary = named<CBFeature>("Feature", "Commentary");
    auto* menus = named<CBFeature>("Feature", "Menus");
    discCopy.perform("addFeaturesObject:", {Value(trailer->as<platform::Object>())});
    // The plural form takes an array and skips entries that are not objects: one feature from the
    // call before plus two from here make three, and the text is ignored.
    discCopy.perform("addFeatures:",
                     {Value(Value::Array{Value(commentary->as<platform::Object>()),
                                         Value(menus->as<platform::Object>()), Value("not an object")})});
    EXPECT_EQ(disc->features().size(), 3u);
    discCopy.perform("removeFeaturesObject:", {Value(trailer->as<platform::Object>())});
    discCopy.perform("removeFeatures:", {Value(Value::Array{Value(menus->as<platform::Object>())})});
    EXPECT_EQ(disc->features(), (std::vector<CBFeature*>{commentary}));
    // Still belonging to the context shows that only the tie to the disc was cut and the feature
    // was not deleted.
    EXPECT_EQ(trailer->managedObjectContext(), context.get());

    // Episodes: one added from another disc moves; one taken from the disc is deleted with it.
    CBDisc* other = movie->addNewDisc();
    ASSERT_NE(other, nullptr);
    CBEpisode* moved = other->addNewEpisode();
    CBEpisode* second = other->addNewEpisode();
    discCopy.perform("addEpisodesObject:", {Value(moved->as<platform::Object>())});
    discCopy.perform("addEpisodes:", {Value(Value::Array{Value(second->as<platform::Object>())})});
    EXPECT_EQ(moved->disc(), disc);
    // The count is read through the copy without a push, so it follows the disc directly.
    EXPECT_EQ(discCopy.numberOfEpisodes(), 2);
    EXPECT_TRUE(other->episodes().empty());
    // Taken before the removals, so that the total afterwards shows whether the records were
    // deleted or merely detached.
    size_t episodes = count("Episode");
    discCopy.perform("removeEpisodesObject:", {Value(moved->as<platform::Object>())});
    discCopy.perform("removeEpisodes:", {Value(Value::Array{Value(second->as<platform::Object>())})});
    EXPECT_TRUE(disc->episodes().empty());
    EXPECT_EQ(count("Episode"), episodes - 2);

    // The edit brackets and the transient handling are the disc's: a storage device typed into the copy
    // becomes the disc's device when the edit's transient changes are processed.
    registries.initTransientMetadata();
    CBModelEnvironment::setRegistries(&registries);
    EXPECT_TRUE(discCopy.perform("prepareItemForBeginEdit").boolValue());
    // A second begin is refused while an edit is open, and below a second end is refused once it
    // is closed.
    EXPECT_FALSE(discCopy.perform("prepareItemForBeginEdit").boolValue());
    // The steps depend on each other: the text is set on the copy, the push carries it to the
    // disc, and only then can the processing turn it into a device.
    discCopy.setValue(Value("Shelf 2"), "storageDeviceString");
    discCopy.pushChangesToDisc();
    discCopy.perform("processTransientChanges");
    ASSERT_NE(disc->storageDevice(), nullptr);
    EXPECT_EQ(disc->storageDevice()->displayName(), "Shelf 2");
    EXPECT_TRUE(discCopy.perform("prepareItemForEndEdit").boolValue());
    EXPECT_FALSE(discCopy.perform("prepareItemForEndEdit").boolValue());
    // Unloading leaves the text null but keeps the device, from which loading builds the same text
    // again.
    discCopy.perform("unloadTransients");
    EXPECT_TRUE(disc->storageDeviceString().isNull());
    discCopy.perform("loadTransients");
    EXPECT_EQ(disc->storageDeviceString(), Value("Shelf 2"));

    // Credits act on the episode at once; a credit taken from it is deleted.
    CBEpisode* episode = disc->addNewEpisode();
    ASSERT_TRUE(episodeCopy.setFromEpisode(episode));
    auto* cast = insert<CBCast>("Cast");
    cast->setActor(named<CBActor>("Actor", "Ann Actor"));
    auto* director = insert<CBCrew>("Crew");
    // Role 1 is read back through directorString and role 3 through writerString, so these numbers
    // decide which text a credit appears in.
    director->setRoleID(Value(1));
    director->setCreditPerson(named<CBCreditPerson>("CreditPerson", "Bo Director"));
    auto* writer = insert<CBCrew>("Crew");
    writer->setRoleID(Value(3));
    writer->setCreditPerson(named<CBCreditPerson>("CreditPerson", "Cy Writer"));
    episodeCopy.perform("addCastsObject:", {Value(cast->as<platform::Object>())});
    episodeCopy.perform(
        "addCrew:",
        {Value(Value::Array{Value(director->as<platform::Object>()), Value(writer->as<platform::Object>())})});
    EXPECT_EQ(cast->episode(), episode);
    // No push has happened, yet the copy's texts already show the new credits, because they were
    // added to the episode itself.
    EXPECT_EQ(episodeCopy.valueForKey("actorsString"), Value("Ann Actor"));
    EXPECT_EQ(episodeCopy.valueForKey("directorString"), Value("Bo Director"));
    size_t crew = count("Crew");
    episodeCopy.perform("removeCrewObject:", {Value(writer->as<platform::Object>())});
    EXPECT_EQ(count("Crew"), crew - 1);
    // With its only writer gone the text is empty, not null.
    EXPECT_EQ(episodeCopy.valueForKey("writerString"), Value(""));
    episodeCopy.perform("removeCasts:", {Value(Value::Array{Value(cast->as<platform::Object>())})});
    EXPECT_TRUE(episode->casts().empty());
    EXPECT_TRUE(episodeCopy.perform("prepareItemForBeginEdit").boolValue());
    EXPECT_TRUE(episodeCopy.perform("prepareItemForEndEdit").boolValue());
}

// ---- Display strings ----

TEST_F(MovieModel2Test, DisplayStringsOfASmallMovie) {
    auto* movie = insert<CBMovie>("Movie");
    movie->setTitle("Alpha");
    movie->setMovieReleaseYear("2004");
    movie->setMovieReleaseMonth("3");
    movie->setMovieReleaseDay("9");
    movie->setViewingYear("2024");
    movie->setViewingMonth("12");
    movie->setViewingDay("30");
    movie->setKwoid("-999");
    movie->setKwoMediaID("0");
    // Added in reverse alphabetical order on purpose: the joined text must come out as "Comedy;
    // Drama". The features below do the same.
    movie->addRelatedObject(named<CBLookupItemMovie>("Genre", "Drama"), "Genres");
    movie->addRelatedObject(named<CBLookupItemMovie>("Genre", "Comedy"), "Genres");
    // Two directors with a writer between them show that directorString picks by role, while
    // allCrewString takes in everyone.
    movie->addCrew(named<CBCreditPerson>("CreditPerson", "Ann Director"), 1);
    movie->addCrew(named<CBCreditPerson>("CreditPerson", "Bob Writer"), 3);
    movie->addCrew(named<CBCreditPerson>("CreditPerson", "Cy Director"), 1);
    movie->addFeaturesObject(named<CBFeature>("Feature", "Trailer"));
    movie->addFeaturesObject(named<CBFeature>("Feature", "Commentary"));
    movie->setSeenIt(true);
    struct Case {
        // The values are read by key, as text. Sort strings are not padded, so 9 March 2004 gives
        // "2004-3-9", and a date with no parts set gives "0-0-0" instead of an empty text.
        const char* key;
        const char* expected;
    } cases[] = {
        {"kwoID", "-999"},
        {"xmlMovieID", "0"},
        {"movieReleaseDateSortString", "2004-3-9"},
        {"releaseDateSortString", "0-0-0"},
        {"movieReleaseDateString", "March 9, 2004"},
        {"viewingDateString", "December 30, 2024"},
        {"directorString", "Ann Director; Cy Director"},
        {"allCrewString", "Ann Director; Bob Writer; Cy Director"},
        {"writerString", "Bob Writer"},
        {"genresString", "Comedy; Drama"},
        {"featuresString", "Commentary; Trailer"},
        {"seenItYesNo", "Yes"},
        {"isTVSeriesYesNo", "No"},
        {"quickSearchTitle", "Alpha"},
        {"quickSearchBottomLine", "2004"},
    };
    for (const Case& c : cases) EXPECT_EQ(movie->valueForKey(c.key).stringValue(), c.expected) << c.key;
    // With the two ids set above, the movie does not count as linked.
    EXPECT_FALSE(movie->isLinked());
    std::string features = movie->getDiscFeatures();
    // This list ends with its separator, unlike featuresString, so a caller that joins or shows it
    // has to allow for the last two characters.
    EXPECT_EQ(features.substr(features.size() - 2), "; ");
    // The calendar year, not the week-based one, which would say 2025 for 30 December 2024.
    EXPECT_NE(movie->viewingDateXML().find("<date>30-12-2024</date>"), std::string::npos);
    // A null person clears the whole role: both directors go, and the writer, who has another
    // role, stays.
    movie->updateCreditWithPerson(nullptr, 1);
    EXPECT_EQ(movie->valueForKey("directorString").stringValue(), "");
    EXPECT_EQ(movie->valueForKey("writerString").stringValue(), "Bob Writer");
    // Lower-case "yes" is not taken as a yes, so the flag that was set to true above becomes
    // false.
    movie->setSeenItYesNo("yes");
    EXPECT_FALSE(movie->seenIt());
}

TEST_F(MovieModel2Test, InvalidReleaseDateIsClearedOnSaveNotFailed) {
    auto* movie = insert<CBMovie>("Movie");
    // Month 13 is out of range and the day "abc" is not a number. Both setters accept them; it is
    // the save that clears them, part by part, and the valid year is kept.
    movie->setMovieReleaseMonth("13");
    movie->setMovieReleaseYear("1999");
    movie->setReleaseDay("abc");
    platform::StoreError error;
    ASSERT_TRUE(context->save(&error)) << error.message;
    EXPECT_TRUE(movie->valueForKey("MovieReleaseMonth").isNull());
    EXPECT_TRUE(movie->valueForKey("ReleaseDay").isNull());
    EXPECT_EQ(movie->movieReleaseYear(), "1999");
}

using RecordingOpener = testsupport::RecordingFileOpener;

// A program is refused by what it is, whatever its permissions; a movie file with every permission (as drives formatted
// for other systems give) plays.
TEST_F(MovieModel2Test, PlayOpensOnlyExistingFilesThatAreNoProgramsAndFolders) {
    // Records the requests instead of starting anything, so the cases that must be refused can be
    // tried without running a program.
    auto opener = std::make_shared<RecordingOpener>();
    CBFileOpener::setShared(opener);
    // Gives each file the full set of permissions, so what separates the cases is the name and the
    // content. The stream is a temporary and closes at the end of its statement, so the bytes are
    // on disk before the permissions change.
    auto file = [this](const std::string& name, const std::string& bytes) {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        std::filesystem::permissions(path, std::filesystem::perms::all);  // mode 0777
        return path;
    };
    // Replaces the full permissions with reading and writing for the owner; what matters to the
    // cases is that no execute permission remains.
    auto readOnly = [](const std::string& path) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return path;
    };
    struct Case {
        // Some contents below are built with an explicit length because they hold zero bytes, at
        // which a plain literal would end. Others are split in two, as in "\x7f" "ELF", because a
        // hexadecimal escape would otherwise swallow the E that follows it.
        std::string url;
        // The decision rests on content as well as name: "setup.avi" is refused for its first
        // bytes in spite of its film name, and "run.AppImage" for its name whatever it holds. An
        // existing folder opens, but a missing file and a web address do not.
        bool opens;
    } cases[] = {
        {file("film.mkv", std::string("\x1a\x45\xdf\xa3 matroska", 13)), true},
        {file("FILM.MP4", std::string("\0\0\0\x20"
                                      "ftypisom",
                                      12)),
         true},
        {file("notes.txt", "# a list\n[Desktop Entry] is how a launcher starts\n"), true},
        {file("tool.sh", "#!/bin/sh\necho started\n"), false},
        {file("tool", "#!/bin/sh\necho started\n"), false},
        {file("player", std::string("\x7f"
                                    "ELF\x02\x01\x01",
                                    7)),
         false},
        {file("setup.avi", "MZ\x90\0 a windows program"), false},
        {file("launcher.mkv", "\xEF\xBB\xBF# made by hand\n\n[Desktop Entry]\nExec=sh\n"), false},
        {file("Open Me.desktop", "anything"), false},
        {file("run.AppImage", "anything"), false},
        // A script without "#!" marked executable runs in a shell; the same text not so marked is a document.
        {file("tool2", "echo started\n"), false},
        {readOnly(file("readme", "echo started\n")), true},
        // A Java Web Start file is run by its name and by what it holds.
        {readOnly(file("start.jnlp", "anything")), false},
        {readOnly(
             file("start.xml", "<?xml version=\"1.0\"?>\n<!-- app -->\n<jnlp spec=\"1.0+\" codebase=\"http://x\">")),
         false},
        // Films, subtitles and playlists marked executable by their drive still open.
        {file("Film.M4V", std::string("\0\0\0\x18"
                                      "ftypM4V ",
                                      12)),
         true},
        {file("film.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n"), true},
        {file("list.m3u", "#EXTM3U\nfilm.mkv\n"), true},
        {folder.file("missing.mkv"), false},
        {folder.path(), true},
        {"https://example.com/x", false},
    };
    // One opener serves all the cases, so its list keeps growing: it must gain one entry for a
    // case that opens and none for a refused one.
    size_t opened = 0;
    for (const Case& c : cases) {
        auto* movie = insert<CBMovie>("Movie");
        auto* link = insert<CBLinkMovie>("LocalLink");
        link->setUrl(c.url);
        // The type number decides whether a link counts as something to play; 2 is the one named
        // "Movie".
        link->setTypeID(2);
        link->setRank(1);
        link->setRelatedObject(movie, "Movie");
        // True even for missing and refused files: having a link of this kind is enough, and the
        // file itself is judged only when playing.
        EXPECT_TRUE(movie->canPlay());
        EXPECT_EQ(movie->playMovieFiles(), c.opens) << c.url;
        if (c.opens) ++opened;
        EXPECT_EQ(opener->opened.size(), opened) << c.url;
    }
}

// ---- Icons ----

TEST_F(MovieModel2Test, ResolveIconImagesSetsIconsAndSaves) {
    CBIconChoosers choosers;
    auto* rating = named<CBLookupItemMovie>("AudienceRating", "PG-13 (Parents Strongly Cautioned)");
    auto* format = named<CBLookupItemMovie>("Format", "Blu-ray 3D");
    auto* country = named<CBLookupItemMovie>("Country", "France");
    auto* nothing = named<CBLookupItemMovie>("Language", "Klingon");
    platform::StoreError error;
    ASSERT_TRUE(resolveIconImages(*context, choosers, &error)) << error.message;
    // The stored path must be the one the chooser gives for the full display name, long
    // explanation included.
    EXPECT_EQ(rating->image(), choosers.templateAudienceRatingIcons(rating->displayName()));
    EXPECT_NE(rating->image().find("PG13.jpg"), std::string::npos);
    // The two fields hold different sizes: the small 16x16 icon goes into the image and the large
    // one into the template image.
    EXPECT_NE(format->image().find("bluray3d-16x16.png"), std::string::npos);
    EXPECT_NE(format->templateImage().find("bluray3d.png"), std::string::npos);
    EXPECT_NE(country->templateImage().find("fr.jpg"), std::string::npos);
    // A value without a matching icon is left with an empty path, and the pass as a whole still
    // succeeds.
    EXPECT_EQ(nothing->image(), "");
    // The pass saves its own changes, so nothing is left pending in the context.
    EXPECT_FALSE(context->hasChanges());
}

// An installed copy finds its icons in the resources folder beside the program, and icon paths stored while
// the program ran from elsewhere (a build tree since removed) are mended at the next pass.
TEST_F(MovieModel2Test, IconsComeFromTheResourcesFolderFoundAtRunTimeAndDeadPathsMend) {
    const std::filesystem::path installed = folder.file("installed/resources");
    // Only the icons this test needs are copied, in the same subfolders as the real resources, so
    // a path found under installed cannot have come from the build's own folder.
    for (const char* file : {"icons/dvd-16x16.png", "icons/dvd.png", "icons/PG13.jpg", "flags/fr.jpg"}) {
        std::filesystem::create_directories((installed / file).parent_path());
        std::filesystem::copy_file(std::filesystem::path(TROVEX_RESOURCES_DIR) / file, installed / file);
    }
    // The lambda refers to the local variable installed, so the provider must not stay in place
    // after this test returns.
    CBResources::setResourceFolderProvider([&] { return std::optional<std::string>(installed.string()); });
    // This folder is never created, so the paths stored below point to files that do not exist.
    const std::string gone = folder.file("build-tree-removed/resources");
    auto* format = named<CBLookupItemMovie>("Format", "DVD");
    format->setValueForKey(Value(gone + "/icons/dvd-16x16.png"), "Image");
    format->setValueForKey(Value(gone + "/icons/dvd.png"), "TemplateImage");
    auto* rating = named<CBLookupItemMovie>("AudienceRating", "PG-13 (Parents Strongly Cautioned)");
    rating->setValueForKey(Value(gone + "/icons/PG13.jpg"), "Image");
    rating->setValueForKey(Value(gone + "/icons/PG13.jpg"), "TemplateImage");
    auto* country = named<CBLookupItemMovie>("Country", "France");
    // Only the small image is given a dead path here; the country's template image is left unset.
    country->setValueForKey(Value(gone + "/flags/fr.jpg"), "Image");

    const CBIconChoosers choosers;
    platform::StoreError error;
    // The result is kept rather than asserted at once, because a failed ASSERT returns immediately
    // and would skip resetting the provider on the next line.
    const bool resolved = resolveIconImages(*context, choosers, &error);
    CBResources::setResourceFolderProvider(nullptr);
    ASSERT_TRUE(resolved) << error.message;
    const std::string icons = (installed / "icons").string() + "/";
    EXPECT_EQ(format->valueForKey("Image").stringValue(), icons + "dvd-16x16.png");
    EXPECT_EQ(format->valueForKey("TemplateImage").stringValue(), icons + "dvd.png");
    EXPECT_EQ(rating->valueForKey("Image").stringValue(), icons + "PG13.jpg");
    EXPECT_EQ(rating->valueForKey("TemplateImage").stringValue(), icons + "PG13.jpg");
    // Country icons come from the flags folder, not from icons, so mending has to restore the
    // right subfolder as well as the file name.
    EXPECT_EQ(country->valueForKey("Image").stringValue(), (installed / "flags").string() + "/fr.jpg");
    // The list holds copies of the three texts and lives as long as the loop, so the references
    // stay valid. A mended path must also lead to a real file, not just look right.
    for (const std::string& shown :
         {format->valueForKey("Image").stringValue(), rating->valueForKey("TemplateImage").stringValue(),
          country->valueForKey("Image").stringValue()})
        EXPECT_TRUE(std::filesystem::is_regular_file(shown)) << shown;
}

}  // namespace
}  // namespace trovex
