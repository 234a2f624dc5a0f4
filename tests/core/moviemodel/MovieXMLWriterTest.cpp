/*
 * Checks the two XML forms a movie can be written in, the file form and the cloud form, from
 * single fragments up to full round trips. The first fixture builds movies, from a bare one to one
 * with nearly every relation filled, and compares the written text with golden files or expected
 * fragments. The second fixture writes movies, reads the XML into an empty store and compares
 * either the XML written again or the loaded values. User-defined fields are reached through one
 * pointer in the model environment, so a test that reads into a second store has to point it at
 * that store's fields and set it back afterwards. The query type in force is shared state too and
 * must be set before a load.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <iostream>
#include "MovieTestFixture.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBLinkMovie.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBOnlineLink.h"
#include "core/model/CBOwner.h"
#include "core/model/CBTag.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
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
#include "core/moviemodel/CBLookupItemBoxset.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBMovieXMLText.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/DateFormat.h"
#include "platform/UserDefaults.h"
#include "platform/ValueTransformer.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"

// The movie's two XML forms: golden files of a rich movie, the values the issue says were lost on a round
// trip, and round trips through the import (query type 12) and the cloud reader (query type 29).
//
// Set TROVEX_UPDATE_GOLDEN=1 to rewrite the golden files from the current writer (then read the difference).

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;
using platform::xml::XmlDocument;

// The path leads into the source tree rather than the build folder, so golden files that are
// rewritten land among the sources.
const std::string kGoldenFolder = std::string(TROVEX_SOURCE_DIR) + "/tests/core/moviemodel/golden/";
// A fixed moment (2021-03-04 05:06:07 UTC) for the dates a new movie would take from the clock.
const platform::Date kFixedDate(1614834367.0);

// Builds movies with fixed dates and fixed field keys so that the written XML is the same on every
// run. The fixture is started with a query type provider, which lets a test choose through the
// queryType member the type the model sees during a load.
class MovieXMLWriterTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieXMLWriterTest() : MovieTestFixture({.folderName = "trovex-movie-writer", .queryTypeProvider = true}) {}
    // The base set-up comes first because registries and context are made there. A failed ASSERT
    // in it only leaves the base method, so the fatal state is asked for here before anything is
    // used. The environment is then given the address of this fixture's fields.
    void SetUp() override {
        MovieTestFixture::SetUp();
        if (HasFatalFailure()) return;
        registries.initFieldNameMetadata();
        CBModelEnvironment::setUserDefinedFields(&fields);
    }
    // The environment holds only a pointer to a member of this fixture, so it is cleared before
    // the fixture goes away; otherwise later code could follow a dangling pointer.
    void TearDown() override {
        CBModelEnvironment::setUserDefinedFields(nullptr);
        MovieTestFixture::TearDown();
    }

    // Makes a new object on every call, in the given context or else the fixture's, and keeps its
    // handle so that the raw pointer stays valid.
    template <class T>
    T* make(const char* entity, ManagedObjectContext* in = nullptr) {
        auto object = CBItem::newObjectWithEntityName(entity, in ? in : context.get());
        keep.push_back(object);
        return dynamic_cast<T*>(object.get());
    }
    // Finds by display name or makes the object, so movies built one after another share their
    // genres, persons and box set instead of each getting its own.
    template <class T>
    T* named(const char* entity, const std::string& name) {
        auto object = CBItem::objectWithEntityName(entity, "DisplayName", Value(name), context.get());
        keep.push_back(object);
        return dynamic_cast<T*>(object.get());
    }
    // Both dates are replaced by the fixed moment; without that the XML would carry the time of
    // the run and no golden file could match.
    CBMovie* newMovie() {
        auto* movie = make<CBMovie>("Movie");
        movie->setDateAdded(kFixedDate);
        movie->setLastEditDate(kFixedDate);
        return movie;
    }
    // A field with a fixed meta key, so that the golden files do not change from run to run.
    std::shared_ptr<CBUserDefinedField> addField(const std::string& name, int32_t type, int64_t index) {
        // The key ends in ten equal letters chosen by the index: index 1 gives UDFxUDFx followed
        // by ten times b. Each field therefore needs its own index; the four used here are 0 to 3.
        return fields.addUserDefinedField("UDFxUDFx" + std::string(10, static_cast<char>('a' + index)), name, type, "1",
                                          index, *context);
    }

    // A movie with some of everything; variant changes the values so that a collection of them differs.
    CBMovie* richMovie(int variant);
    // What the golden files leave out and the round trips need as well: picture addresses of cast and crew,
    // a name with quotes and LIKE wildcards, an episode of more than an hour.
    void addRoundTripValues(CBMovie& movie);

    // The false turns off the time stamps on image addresses, which would differ from one export
    // to the next. The writer appends to the text it is given, so a new string is used each time.
    static std::string fileForm(CBMovie& movie) {
        std::string out;
        movie.exportXMLToString(out, false);
        return out;
    }
    // The cloud writer has no time stamp switch; like the file writer it appends to the string.
    static std::string cloudForm(CBMovie& movie) {
        std::string out;
        movie.exportConnectXMLToString(out);
        return out;
    }
    // The last-edit time is written in the local time zone; the golden files hold a marker for it.
    static std::string withMarkers(std::string xml) {
        // Formats the fixed date with the same pattern and local zone as the writer, which gives
        // the exact text to look for on any machine. If it is not found the XML stays as it is,
        // and the golden comparison shows the difference.
        std::string edited = platform::formatDate(kFixedDate, "dd'-'MM'-'yyyy' 'HH':'mm':'ss");
        size_t at = xml.find(edited);
        if (at != std::string::npos) xml.replace(at, edited.size(), "@LASTMODIFIED@");
        return xml;
    }
    // A golden file alone would accept broken XML once it had been rewritten from the current
    // writer, so the text is also parsed on its own.
    static void expectGolden(const std::string& name, const std::string& xml) {
        testsupport::expectGoldenFile(kGoldenFolder + name, xml + "\n");  // the files end with a line break
        // Whatever is written is well-formed.
        EXPECT_TRUE(XmlDocument::parse(xml)) << xml;
    }

    // The environment points at this object from SetUp to TearDown, except while a test has put
    // the fields of a second store in its place.
    CBUserDefinedFields fields;
};

// The variant shifts numbers and names: variant 1 gives running time 96, purchase price 13.50,
// quantity 2, colour 1 and a movie not yet seen. Objects fetched with named() are shared between
// variants unless their name contains the number, as the tag and the director do. Many texts hold
// characters that XML must escape. Changing a value here changes the golden files, which are made
// from variant 1, and the values other tests expect back.
CBMovie* MovieXMLWriterTest::richMovie(int variant) {
    const std::string n = std::to_string(variant);
    CBMovie* movie = newMovie();
    movie->setTitle("The Lantern & the \"Moth\" " + n);
    movie->setTitleSort("Lantern & the Moth, The " + n);
    movie->setTitleExtension("Director's <Cut>");
    movie->setTitleOriginal("La Lanterne " + n);
    movie->setImdbNumber("tt00" + n + "1234");
    movie->setImdbUrl("https://example.org/title?id=1&lang=en");
    movie->setImdbRating("7");
    movie->setImdbVotes(1200 + variant);
    movie->setTmdb(std::to_string(600 + variant));
    // Holds plain line feeds and a break tag typed just before one of them. The writer turns line
    // feeds into breaks, so the typed tag and its line feed merge and come back as a single line
    // feed.
    movie->setPlot("First line\nsecond <br/>\nthird & last");
    movie->setNotes("Bought at the fair; box \"A\"");
    // The remainder keeps the rating between 0 and 5 for any variant. The collection status below
    // runs over 0 to 4, so the five variants of a round trip use each status once.
    movie->setMyRating(variant % 6);
    movie->setIndex(10 + variant);
    movie->setCollectionStatus(variant % 5);
    movie->setPurchasePrice(12.5 + variant);
    movie->setCurrentValue(0.99 * (variant + 1));
    movie->setPurchaseDay("3");
    movie->setPurchaseMonth("5");
    movie->setPurchaseYear("2012");
    movie->setMovieReleaseDay("14");
    movie->setMovieReleaseMonth("2");
    movie->setMovieReleaseYear(std::to_string(1990 + variant));
    movie->setReleaseYear("2001");
    movie->setViewingDay("1");
    movie->setViewingMonth("12");
    movie->setViewingYear("2020");
    movie->setUpc("0123456789" + n);
    movie->setTapeStartingPosition("<00:10>");
    movie->setRunningTime(95 + variant);
    movie->setChapters(24);
    // Variants alternate between one and two copies; colour and seen state also switch with odd
    // and even, so both settings occur in a list of movies.
    movie->setQuantity(1 + variant % 2);
    movie->setColor(variant % 2);
    movie->setSeenIt(variant % 2 == 0);
    movie->setSeenWhere("Cinema & home");
    movie->setIsTVSeries(variant % 3 == 0);
    movie->setSyncFrontCover(true);
    movie->setKwoid(std::to_string(5000 + variant));
    movie->setKwoMediaID(std::to_string(7000 + variant));
    movie->setKwoLastRevision(3);
    movie->setConnectHash("hash-" + n);
    movie->setLastSubmissionDate(kFixedDate);

    movie->setSeries(named<CBLookupItemMovie>("Series", "Lanterns"));
    movie->setCountry(named<CBLookupItemMovie>("Country", "France"));
    movie->setDistributor(named<CBLookupItemMovie>("Distributor", "Night & Day"));
    movie->setLanguage(named<CBLookupItemMovie>("Language", "French"));
    // The language of the plot comes from the same Language entity as that of the movie, so the
    // two relations must be told apart by their elements and not by the kind of object.
    movie->setPlotLanguage(named<CBLookupItemMovie>("Language", "English"));
    movie->setAudienceRating(named<CBLookupItemMovie>("AudienceRating", "PG-13"));
    movie->setEdition(named<CBLookupItemMovie>("Edition", "Collector's"));
    movie->setPackaging(named<CBLookupItemMovie>("Packaging", "Steelbook"));
    movie->setLocation(named<CBLookupItemMovie>("Location", "Shelf <B>"));
    movie->setLayers(named<CBLookupItemMovie>("Layers", "Dual & Single"));
    movie->setTapeSpeed(named<CBLookupItemMovie>("TapeSpeed", "SP"));
    movie->setTapeLabel(named<CBLookupItemMovie>("TapeLabel", "Label 1"));
    movie->setStore(named<CBLookupItemBoxset>("Store", "Corner Shop"));
    movie->setCondition(named<CBLookupItemBoxset>("Condition", "Mint"));
    auto* owner = named<CBOwner>("Owner", "Jane Roe");
    movie->setOwner(owner);
    // To-many relations are filled by relation name. Two genres and two formats are used so that
    // the order and separation of several values are written as well.
    for (const char* genre : {"Drama", "Comedy"})
        movie->addRelatedObject(named<CBLookupItemMovie>("Genre", genre), "Genres");
    for (const char* format : {"DVD", "Blu-ray"})
        movie->addRelatedObject(named<CBLookupItemMovie>("Format", format), "Formats");
    movie->addRelatedObject(named<CBLookupItemMovie>("Studio", "Studio & Co"), "Studios");
    movie->addRelatedObject(named<CBLookupItemMovie>("Region", "Region 2"), "Regions");
    movie->addRelatedObject(named<CBLookupItemMovie>("Subtitle", "German"), "Subtitles");
    movie->addRelatedObject(named<CBLookupItemMovie>("AudioTrack", "Dolby 5.1"), "AudioTracks");
    movie->addRelatedObject(named<CBLookupItemMovie>("ScreenRatio", "16:9"), "ScreenRatios");
    movie->addRelatedObject(named<CBLookupItemMovie>("Extra", "Commentary"), "Extras");
    movie->addRelatedObject(named<CBTag>("Tag", "Favourite " + n), "Tags");

    // The number is the role. Role 1 is also what the episode credits below set, so the same role
    // occurs on the movie and on its episodes.
    movie->addCrew(named<CBCreditPerson>("CreditPerson", "Ann Director " + n), 1);
    movie->addCrew(named<CBCreditPerson>("CreditPerson", "Bo Writer"), 3);
    movie->addCast(named<CBActor>("Actor", "Cy Actor"), "The \"Hero\"");
    // An actor without a character, next to one whose character contains quotes, covers the empty
    // case.
    movie->addCast(named<CBActor>("Actor", "Di Actor " + n), "");

    // A new movie already has one disc, so the first is fetched and only the second is added.
    CBDisc* first = movie->discWithLowestRank();
    first->setTitle("Disc <One>");
    first->setExtraFeatures("Trailer\nMaking of");
    first->setStorageSlot("A&1");
    first->setStorageDevice(named<CBStorageDevice>("StorageDevice", "Binder"));
    first->addRelatedObject(named<CBFeature>("Feature", "Widescreen"), "Features");
    // The lookup gives the very Format object the movie has in its own Formats.
    first->setFormat(named<CBLookupItemMovie>("Format", "DVD"));
    CBDisc* second = movie->addNewDisc();
    second->setTitle("Bonus");
    for (CBDisc* disc : {first, second}) {
        // The first disc gets two episodes and the second one, three in all. Tests further down
        // rely on this count and order.
        for (int e = 1; e <= (disc == first ? 2 : 1); ++e) {
            CBEpisode* episode = disc->addNewEpisode();
            episode->setTitle("Episode " + std::to_string(e) + " & more");
            episode->setPlot("Plot\nof it");
            episode->setRunningTime(42);
            episode->setSequenceNumber(std::to_string(e));
            episode->setFirstAirDay("9");
            episode->setFirstAirMonth("10");
            episode->setFirstAirYear("2005");
            episode->setViewingYear("2021");
            episode->setImageUrl("https://img.example.org/small/e" + std::to_string(e) + ".jpg");
            episode->setImdbNumber("tt77" + std::to_string(e));
            // Only the first episode of each disc is marked as seen, which gives both states in
            // one movie.
            episode->setSeenIt(e == 1);
            episode->setSeenWhere("Sofa");
            // Episode credits are put together by hand and given a rank, whereas the movie has
            // addCast and addCrew for this. The credit is new for every episode, but the actor
            // behind it is one shared object.
            auto* cast = make<CBCast>("Cast");
            cast->setActor(named<CBActor>("Actor", "Guest Star"));
            cast->setCharacter("Visitor");
            cast->setRank(1);
            episode->addRelatedObject(cast, "Casts");
            auto* crew = make<CBCrew>("Crew");
            crew->setCreditPerson(named<CBCreditPerson>("CreditPerson", "Ep Director"));
            crew->setRoleID(Value(1));
            crew->setRank(1);
            episode->addRelatedObject(crew, "Crew");
        }
    }

    auto* online = make<CBOnlineLink>("OnlineLink");
    online->setUrl("https://example.org/trailer?a=1&b=2");
    online->setLinkDescription("Trailer");
    online->setTypeID(3);
    online->setRank(1);
    movie->addRelatedObject(online, "OnlineLinks");
    auto* local = make<CBLinkMovie>("LocalLink");
    local->setUrl("/films/lantern.mkv");
    local->setLinkDescription("Film");
    local->setTypeID(2);
    local->setRank(1);
    movie->addRelatedObject(local, "LocalLinks");

    // Found by name, so all rich movies of a test join one box set; the rank below, variant plus
    // one, gives them the places 1 to 5.
    auto* boxset = named<CBBoxset>("Boxset", "Lantern Trilogy");
    boxset->setBpMovieID("88");
    boxset->setBpMediaID("99");
    boxset->setPurchasePrice(30.25);
    movie->setBoxset(boxset);
    movie->setBoxsetRank(variant + 1);

    // Made new for each movie, unlike the box set, so several rich movies have separate
    // collections with the same title.
    auto* collection = make<CBCollection>("Collection");
    collection->setTitle("Main");
    collection->setRank(1);
    collection->setConnectHash("collection-hash");
    movie->setCollection(collection);

    auto* loan = make<CBLoan>("Loan");
    loan->setTitle(movie->title());
    loan->setLoanDate(kFixedDate);
    loan->setConnectHash("loan-" + n);
    loan->setLoaner(named<CBLoaner>("Loaner", "Sam Borrower"));
    // The loan is tied to the movie twice, as an entry of its history and as its last loan; both
    // relations must point at the same object.
    movie->addRelatedObject(loan, "LoanHistory");
    movie->setLastLoan(loan);

    // The field is looked up before it is added because this function runs several times in one
    // test. Adding it each time would define the same name and meta key again.
    auto shelf = fields.findUserDefinedFieldByFieldName("Shelf", context.get());
    if (!shelf) shelf = addField("Shelf", 0, 0);
    auto rating = fields.findUserDefinedFieldByFieldName("Stars", context.get());
    if (!rating) rating = addField("Stars", 2, 1);
    // A user-defined value lies on the movie under the binding key of its field, not under the
    // field name. Text goes in for the field of type 0 and a whole number for the one of type 2.
    movie->setValueForKey(Value("Top & left " + n), shelf->bindingKey());
    movie->setValueForKey(Value(int64_t{variant + 3}), rating->bindingKey());
    context->processPendingChanges();
    return movie;
}

// Called after richMovie, whose discs, episodes and credits it changes. Kept apart from it so that
// the golden files stay as they are.
void MovieXMLWriterTest::addRoundTripValues(CBMovie& movie) {
    for (CBCrew* credit : movie.crewByRank())
        credit->creditPerson()->setImageUrl("https://img.example.org/crew.jpg?s=1&t=2");
    for (CBCast* credit : movie.castsByRank()) credit->actor()->setImageUrl("https://img.example.org/cast.jpg");
    // Added after the loops above, so this actor has no picture address while the earlier ones do.
    movie.addCast(named<CBActor>("Actor", "Ed \"Q?\" Star*"), "Himself");
    // 95 minutes is 1:35 in hours and minutes. The other episodes stay at 42, so a reader that
    // took only the part after the colon, or only the hours, would give itself away.
    movie.discWithLowestRank()->episodesByRank().front()->setRunningTime(95);
    // Text the user typed that looks like entities: it is the user's, not markup to decode.
    movie.setTitle(movie.title() + " &lt;&#233;&amp;");
    // Here the stored text itself contains entities. The writer has to escape the ampersands
    // again, or the reader would turn them into the characters they stand for.
    movie.setNotes("Box &amp; shelf &lt;3&gt; caf&#233;");
    movie.addCast(named<CBActor>("Actor", "Al &amp; &#233;l &lt;x&gt;"), "&quot;Self&quot;");
    auto remark = fields.findUserDefinedFieldByFieldName("Remark", context.get());
    if (!remark) remark = addField("Remark", 0, 2);
    movie.setValueForKey(Value("&lt;b&gt; &#233; &amp;"), remark->bindingKey());
    auto seenOn = fields.findUserDefinedFieldByFieldName("Seen on", context.get());
    if (!seenOn) seenOn = addField("Seen on", 5, 3);
    // Type 5 takes a date typed as text. What it is stored as is left open here; the later test
    // compares with the stored value instead of a fixed text.
    movie.setValueForKey(Value("5-3-2010"), seenOn->bindingKey());
    // Several formats whose main one is not the first by name.
    std::vector<CBLookupItemMovie*> ranked{named<CBLookupItemMovie>("Format", "DVD"),
                                           named<CBLookupItemMovie>("Format", "VHS"),
                                           named<CBLookupItemMovie>("Format", "Blu-ray")};
    for (CBLookupItemMovie* format : ranked) movie.addRelatedObject(format, "Formats");
    // The ranking is emptied first so that it holds exactly the order added next: DVD, VHS,
    // Blu-ray. By name Blu-ray would come first, so a reader that ignored the ranking would be
    // noticed.
    movie.setFormatRanking({});
    movie.addFormatsToRanking(ranked);
    context->processPendingChanges();
}

// The markers are needed for this form because it holds the last-edit time in local time, which
// depends on the machine.
TEST_F(MovieXMLWriterTest, RichMovieFileFormMatchesItsGoldenFile) {
    CBMovie* movie = richMovie(1);
    expectGolden("rich-movie-file.xml", withMarkers(fileForm(*movie)));
}

// Compared exactly as written: the cloud form gives its added date as a number of seconds, which
// is the same in every time zone.
TEST_F(MovieXMLWriterTest, RichMovieCloudFormMatchesItsGoldenFile) {
    CBMovie* movie = richMovie(1);
    expectGolden("rich-movie-cloud.xml", cloudForm(*movie));
}

// ---- Values that used to be lost on a round trip, and edge cases of each form ----

TEST_F(MovieXMLWriterTest, WritesTheValuesTheImportReadsBack) {
    // Only the values under test are set, so each expected fragment can be traced to one line
    // here. The prices 12.5 and 7.05 must be written with exactly two decimals.
    CBMovie* movie = newMovie();
    movie->setImdbNumber("tt0133093");
    movie->setPurchasePrice(12.5);
    movie->setCurrentValue(7.05);
    movie->setTapeSpeed(named<CBLookupItemMovie>("TapeSpeed", "LP & EP"));
    movie->setColor(1);
    movie->setTapeStartingPosition("<1:20>");
    movie->discWithLowestRank()->setStorageSlot("A&B");
    auto* collection = make<CBCollection>("Collection");
    collection->setTitle("Attic");
    movie->setCollection(collection);
    auto* boxset = named<CBBoxset>("Boxset", "Set");
    boxset->setBpMovieID("41");
    boxset->setBpMediaID("42");
    movie->setBoxset(boxset);
    std::string file = fileForm(*movie);
    std::string cloud = cloudForm(*movie);
    // Each case names the text to search and a fragment that must occur in it. Some elements
    // differ between the forms: the same IMDb number stands under imdbnum in the file and under
    // imdbnr in the cloud form.
    struct Case {
        const std::string* xml;
        const char* form;
        const char* expected;
    } cases[] = {
        {&file, "file", "<imdbnum>tt0133093</imdbnum>"},
        {&cloud, "cloud", "<imdbnr>tt0133093</imdbnr>"},
        {&file, "file", "<purchaseprice>12.50</purchaseprice><purchasepricefloat>12.50</purchasepricefloat>"},
        {&file, "file", "<currentvalue>7.05</currentvalue><currentvaluefloat>7.05</currentvaluefloat>"},
        {&cloud, "cloud", "<purchaseprice>12.50</purchaseprice>"},
        {&cloud, "cloud", "<currentvalue>7.05</currentvalue>"},
        {&file, "file", "<bpmovieid>41</bpmovieid><bpmediaid>42</bpmediaid>"},
        {&cloud, "cloud", "<bpmovieid>41</bpmovieid><bpmediaid>42</bpmediaid>"},
        {&file, "file", "<tapespeed>LP &amp; EP</tapespeed>"},
        {&file, "file", "<color listid=\"1\">Black And White</color>"},
        {&file, "file", "<collection><sortid>0</sortid><displayname>Attic</displayname>"},
        {&cloud, "cloud", "<collection><sortid>0</sortid><displayname>Attic</displayname>"},
        {&file, "file", "<startpos>&lt;1:20&gt;</startpos>"},
        {&file, "file", "<storageslot>A&amp;B</storageslot>"},
        {&cloud, "cloud", "<storageslot>A&amp;B</storageslot>"},
    };
    for (const Case& c : cases) EXPECT_NE(c.xml->find(c.expected), std::string::npos) << c.form << ": " << c.expected;
    // The box set identifiers must appear only under their bp names, so the plain names may not
    // occur anywhere in the file.
    EXPECT_EQ(file.find("<movieid>"), std::string::npos);
    EXPECT_EQ(file.find("<mediaid>"), std::string::npos);
}

// The file carries fixed colour texts; the lists show their own names, and a reader takes the list id.
TEST_F(MovieXMLWriterTest, TheColourTextIsTheFilesFixedText) {
    // Lists 1 and 2 carry the same text, so only the list id tells them apart; that is why the
    // whole element with its attribute is compared.
    struct Case {
        int64_t color;
        const char* element;
    } cases[] = {{0, "<color listid=\"0\">Color</color>"},
                 {1, "<color listid=\"1\">Black And White</color>"},
                 {2, "<color listid=\"2\">Black And White</color>"}};
    for (const Case& c : cases) {
        CBMovie* movie = newMovie();
        movie->setColor(c.color);
        EXPECT_NE(fileForm(*movie).find(c.element), std::string::npos) << c.element;
    }
}

// An attribute carries the user's text like element content: escaped once, entity-like text included.
TEST_F(MovieXMLWriterTest, AttributesReadBackAsTyped) {
    // Mixes quotes, which matter inside an attribute, with text that already looks escaped.
    // Escaping too little or too much both change what the parser gives back.
    const std::string typed = "Dual &amp; \"Single\" &#233; <1>";
    CBMovie* movie = newMovie();
    auto* layer = named<CBLookupItemMovie>("Layers", typed);
    movie->setLayers(layer);
    auto parsed = XmlDocument::parse(fileForm(*movie));
    ASSERT_TRUE(parsed) << parsed.error;
    const auto root = parsed.document->root();
    // Without this check the next comparison could pass with nothing on either side, since a
    // missing attribute also reads as an empty text.
    ASSERT_FALSE(layer->theSortName().empty());
    EXPECT_EQ(root.xpathString("string(layers/@listid)").value_or(""), layer->theSortName());
    EXPECT_EQ(root.xpathString("string(layers)").value_or(""), typed);
}

TEST_F(MovieXMLWriterTest, EveryTextValueIsEscaped) {
    // Contains an angle bracket pair, an ampersand and quotes, so a single search for it finds any
    // field that was copied without escaping.
    const std::string nasty = "a<b>&\"c\"";
    CBMovie* movie = newMovie();
    movie->setTitle(nasty);
    movie->setTitleSort(nasty);
    movie->setTitleExtension(nasty);
    movie->setTitleOriginal(nasty);
    movie->setImdbNumber(nasty);
    movie->setImdbUrl(nasty);
    movie->setUpc(nasty);
    movie->setKwoMediaID(nasty);
    movie->setKwoid(nasty);
    movie->setConnectHash(nasty);
    movie->setTapeStartingPosition(nasty);
    // The added characters would end a CDATA section early. The plot gets them as well, and the
    // place must read back complete at the end of the loop.
    movie->setSeenWhere(nasty + "]]>");
    movie->setPlot(nasty + "]]>");
    movie->setNotes(nasty);
    movie->setLayers(named<CBLookupItemMovie>("Layers", nasty));
    movie->setTapeSpeed(named<CBLookupItemMovie>("TapeSpeed", nasty));
    movie->setCountry(named<CBLookupItemMovie>("Country", nasty));
    movie->addRelatedObject(named<CBLookupItemMovie>("Extra", nasty), "Extras");
    movie->addCrew(named<CBCreditPerson>("CreditPerson", nasty), 2);
    movie->addCast(named<CBActor>("Actor", nasty), nasty);
    CBDisc* disc = movie->discWithLowestRank();
    disc->setTitle(nasty);
    disc->setStorageSlot(nasty);
    CBEpisode* episode = disc->addNewEpisode();
    episode->setTitle(nasty);
    episode->setImdbNumber(nasty);
    episode->setMovieUrl(nasty);
    episode->setUrl(nasty);
    // Both forms are made from the same movie and must pass the same checks; the first part of the
    // pair only names the form in a failure.
    for (const auto& [form, xml] : {std::pair{"file", fileForm(*movie)}, std::pair{"cloud", cloudForm(*movie)}}) {
        auto parsed = XmlDocument::parse(xml);
        ASSERT_TRUE(parsed) << form << ": " << xml;
        // Outside CDATA sections nothing is written raw.
        const std::regex cdata(R"(<!\[CDATA\[[\s\S]*?\]\]>)");
        // CDATA sections are cut out first because raw text is allowed there; whatever is left
        // must not hold the text unescaped.
        EXPECT_EQ(std::regex_replace(xml, cdata, "").find(nasty), std::string::npos) << form << " writes a text raw:\n"
                                                                                     << xml;
        // Each of these reads back as the very text.
        for (const char* path : {"title", "originaltitle", "titleextension", "upc", "bpmediaid"}) {
            // A name can occur more than once at the top level, so the last one is taken. The
            // extra decoding covers an element whose parsed text still has entities; the text
            // itself contains none, so decoding cannot alter it.
            auto nodes = parsed.document->root().xpath(path);
            ASSERT_FALSE(nodes.empty()) << form << " " << path;
            EXPECT_EQ(EscapedStrings::stringByDecodingHTMLEntities(nodes.back().text()), nasty) << form << " " << path;
        }
        EXPECT_EQ(parsed.document->root().xpathString("string(seenwhere)"), nasty + "]]>") << form;
    }
}

TEST_F(MovieXMLWriterTest, ANewMovieWritesItsEmptyContainers) {
    CBMovie* movie = newMovie();
    // The helper had set a last-edit date, which is removed so that the lastmodified element is
    // written with an empty date.
    movie->setLastEditDate(std::nullopt);
    std::string file = fileForm(*movie);
    // Most fragments span several elements, so they fix the order of neighbours as well as their
    // presence. The status 0 of a new movie appears with list id 1, one higher than the stored
    // number.
    for (const char* part :
         {"<movie><userdefinedvalues></userdefinedvalues><id>1</id><index>0</index><title>Untitled Movie</title>",
          "<crew></crew><cast></cast>", "<formats></formats>",
          "<genres></genres><regions></regions><studios></studios>"
          "<subtitles></subtitles><audios></audios><ratios></ratios><extras></extras><features></features>"
          "<tags></tags><links></links><lastmodified><date></date></lastmodified><thumbfilepath/>",
          "<imdburl></imdburl>", "<nritems>1</nritems>", "<episodecount>0</episodecount>",
          "<discs><disc><title>Disc 1</title><features></features></disc></discs>",
          "<color listid=\"0\">Color</color><bpmovieid>0</bpmovieid>",
          "<collectionstatus listid=\"1\">Not In Collection</collectionstatus>"})
        EXPECT_NE(file.find(part), std::string::npos) << part << "\n" << file;
    // In the file form these elements are left out when there is no value, so not even an empty
    // one may occur.
    for (const char* absent : {"<imdbnum>", "<tmdbid>", "<boxset>", "<loan>", "<collection>", "<purchaseprice>"})
        EXPECT_EQ(file.find(absent), std::string::npos) << absent;

    std::string cloud = cloudForm(*movie);
    // The cloud form treats missing values the other way round: price, owner or country are
    // written as empty elements. The timestamp is the fixed moment as whole seconds.
    for (const char* part :
         {"<hash>", "<sorttitle></sorttitle>", "<plot></plot><notes></notes>", "<store></store>",
          "<purchaseprice></purchaseprice><currentvalue></currentvalue>", "<condition></condition><owner></owner>",
          "<upc></upc><location></location>", "<seenwhere></seenwhere>",
          "<originaltitle></originaltitle><titleextension></titleextension>", "<nrdiscs>1</nrdiscs>",
          "<storagedevice></storagedevice><storageslot></storageslot><country></country><language></language>"
          "<series></series><package></package><edition></edition><episodes></episodes><runtime>0</runtime>",
          "<imdbnr></imdbnr><imdburl></imdburl><imdbrating></imdbrating>", "<loans></loans></movie>",
          "<addeddate><timestamp>1614834367</timestamp></addeddate>"})
        EXPECT_NE(cloud.find(part), std::string::npos) << part << "\n" << cloud;
    // Box set and collection are the exceptions among the cloud elements: without one, nothing is
    // written for it.
    for (const char* absent : {"<boxset>", "<collection>"}) EXPECT_EQ(cloud.find(absent), std::string::npos);
    // The theatrical release date stands twice.
    EXPECT_EQ(XmlDocument::parse(cloud).document->root().xpath("releasedate").size(), 2u);
}

// Each value set here is changed on its way into the file: 603 is padded to seven digits in the
// address, the rating 7 becomes 7.0, and status 2 is written with list id 3.
TEST_F(MovieXMLWriterTest, FileFormValueRules) {
    CBMovie* movie = newMovie();
    movie->setTmdb("603");
    movie->setImdbRating("7");
    // A break tag in either spelling and the line feed after it give one break, and the bare line
    // feed before the last word gives one too. The line feed at the very start stays a line feed.
    movie->setPlot("\nfirst<BR>\nsecond<br/>\nthird\nend");
    movie->setPurchasePrice(12.5);
    movie->setCollectionStatus(2);
    CBDisc* first = movie->discWithLowestRank();
    CBDisc* second = movie->addNewDisc();
    // Three episodes on the first disc and five on the second make the count unambiguous: the
    // expected 3 is that of the first disc, neither the sum 8 nor the larger number. The number of
    // items, 2, counts the discs.
    for (int i = 0; i < 3; ++i) first->addNewEpisode();
    for (int i = 0; i < 5; ++i) second->addNewEpisode();
    std::string file = fileForm(*movie);
    for (const char* part :
         {"<tmdbid>603</tmdbid><tmdburl>https://www.themoviedb.org/movie/0000603</tmdburl>",
          "<imdbrating><![CDATA[7.0]]></imdbrating>", "<plot><![CDATA[\nfirst<br>second<br>third<br>end]]></plot>",
          "<collectionstatus listid=\"3\">In Collection</collectionstatus>", "<nritems>2</nritems>",
          "<episodecount>3</episodecount>"})
        EXPECT_NE(file.find(part), std::string::npos) << part << "\n" << file;
}

TEST_F(MovieXMLWriterTest, TimeStampsChangeOnlyTheImageAddresses) {
    CBMovie* movie = newMovie();
    // Space, number sign and percent sign all have to be encoded in a file address. They become
    // %20, %23 and %25 in the fragments below.
    movie->setFrontCover("/covers/front cover.jpg");
    movie->setBackCover("/covers/back#1.jpg");
    movie->setBackdrop("/covers/backdrop.jpg");
    movie->setMoviePoster("/covers/poster%.jpg");
    std::string plain = fileForm(*movie);
    for (const char* part : {"<poster><![CDATA[file:///covers/poster%25.jpg]]></poster>",
                             "<coverfront><![CDATA[file:///covers/front%20cover.jpg]]></coverfront>",
                             "<coverback><![CDATA[file:///covers/back%231.jpg]]></coverback>",
                             "<backdrop><![CDATA[file:///covers/backdrop.jpg]]></backdrop><backdropurl>",
                             "<thumbfilepath><![CDATA[/covers/front%20cover.jpg]]></thumbfilepath>"})
        EXPECT_NE(plain.find(part), std::string::npos) << part << "\n" << plain;
    std::string first;
    std::string second;
    // Two exports are made with stamps on. Their stamps may differ, but with the stamps removed
    // both must equal the plain text.
    movie->exportXMLToString(first, true);
    movie->exportXMLToString(second, true);
    // A stamp is a question mark, digits, a point and six more digits. The pattern includes the
    // bracket that opens the next tag, so it matches only at the end of a value, and the
    // replacement puts that bracket back.
    const std::regex stamp(R"(\?[0-9]+\.[0-9]{6}<)");
    EXPECT_EQ(std::regex_replace(first, stamp, "<"), plain);
    EXPECT_EQ(std::regex_replace(second, stamp, "<"), plain);
    auto stamps = std::distance(std::sregex_iterator(first.begin(), first.end(), stamp), std::sregex_iterator());
    // Counting the matches makes sure that the stamps were there at all; without it an export that
    // ignored the flag would pass the two comparisons above.
    EXPECT_EQ(stamps, 6);
}

TEST_F(MovieXMLWriterTest, CloudFormBoxSetRankAndEpisodeOrder) {
    CBMovie* movie = newMovie();
    CBMovie* other = newMovie();
    auto* boxset = named<CBBoxset>("Boxset", "Set");
    // The other movie has rank 7 in the set and the tested one has none, so neither stored value
    // equals the rank that has to be written.
    other->setBoxset(boxset);
    other->setBoxsetRank(7);
    movie->setBoxset(boxset);
    CBDisc* first = movie->discWithLowestRank();
    CBDisc* second = movie->addNewDisc();
    // The episode of the second disc is made first, so the order of creation differs from the
    // order by disc that the export must follow.
    second->addNewEpisode()->setViewingYear("2002");
    first->addNewEpisode()->setViewingYear("2000");
    first->addNewEpisode()->setViewingYear("2001");
    // Saved before the export so that the context starts without changes; any change found
    // afterwards comes from the export.
    save();
    std::string cloud = cloudForm(*movie);
    // The movie sends the rank the renumbered set gives it (without a rank of its own it comes first), but
    // the export renumbers nothing: the store is as it was, and a second export is the same.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(other->boxsetRank(), 7);
    EXPECT_TRUE(movie->valueForKey("boxsetRank").isNull());
    EXPECT_EQ(cloudForm(*movie), cloud);
    auto parsed = XmlDocument::parse(cloud);
    ASSERT_TRUE(parsed);
    // The movie without a rank is sent as 1 and the other one as 2, although 7 is what the store
    // holds for it.
    EXPECT_EQ(parsed.document->xpathString("string(/movie/boxset/rank)"), "1");
    EXPECT_EQ(XmlDocument::parse(cloudForm(*other)).document->xpathString("string(/movie/boxset/rank)"), "2");
    std::vector<std::string> years;
    // The episodes of all discs stand in one list in this form. Their years come out as 2000 and
    // 2001 from the first disc, then 2002 from the second.
    for (const auto& node : parsed.document->root().xpath("episodes/episode/viewingdate/year/displayname"))
        years.push_back(node.text());
    EXPECT_EQ(years, (std::vector<std::string>{"2000", "2001", "2002"}));
}

TEST_F(MovieXMLWriterTest, ConflictItemsGiveOnlyUsableIdentifiers) {
    // Each case starts from the identifiers 12 and 34 and states what is left of them. The value
    // -999 and an empty element are refused, while 0 is taken as a media identifier. With several
    // usable values the last one wins, so 5 and then 6 gives 6.
    struct Case {
        std::optional<std::string> xml;
        std::string kwoid;
        std::string mediaID;
    } cases[] = {
        {std::nullopt, "12", "34"},
        {"not xml", "12", "34"},
        {"<movieinfo><movielist></movielist></movieinfo>", "12", "34"},
        {"<movieinfo><movielist><movie><bpmovieid>-999</bpmovieid><bpmediaid>0</bpmediaid></movie></movielist>"
         "</movieinfo>",
         "12", "0"},
        {"<movieinfo><movielist><movie><bpmovieid></bpmovieid></movie><movie><bpmovieid>5</bpmovieid>"
         "<bpmovieid>6</bpmovieid></movie></movielist></movieinfo>",
         "6", "34"},
    };
    for (const Case& c : cases) {
        CBMovie* movie = newMovie();
        movie->setKwoid("12");
        movie->setKwoMediaID("34");
        // The XML is optional: a call without any text must leave both identifiers as they are,
        // just like text that cannot be parsed.
        movie->updateConflictWithSyncItemWithXML(c.xml);
        EXPECT_EQ(movie->kwoid(), c.kwoid) << c.xml.value_or("(none)");
        EXPECT_EQ(movie->kwoMediaID(), c.mediaID) << c.xml.value_or("(none)");
    }
}

// The cloud sync first gives a downloaded item its on-line ids, from the item wrapped as the sync wraps it.
TEST_F(MovieXMLWriterTest, PreloadingIdsTakesTheOnlineIdsOfADownloadedItem) {
    // The item also has a title, which lets the test tell reading the identifiers alone from a
    // full load.
    const std::string wrapped =
        "<movieinfo><movielist><movie><bpmovieid>77</bpmovieid><bpmediaid>88</bpmediaid><title>Night Harbor</title>"
        "</movie></movielist></movieinfo>";
    CBMovie* movie = newMovie();
    // The method is called by its selector name, so the test first makes sure that the movie
    // answers to exactly this spelling, colon included.
    ASSERT_TRUE(movie->respondsToSelector("preloadIDsWithXML:"));
    movie->perform("preloadIDsWithXML:", {Value(wrapped)});
    EXPECT_EQ(movie->kwoid(), "77");
    EXPECT_EQ(movie->kwoMediaID(), "88");
    EXPECT_TRUE(movie->isLinked());
    // Only the ids: the rest waits for the load.
    EXPECT_EQ(movie->title(), "Untitled Movie");
    // Nothing usable changes nothing.
    for (const Value& xml : {Value(), Value("not xml"), Value("<movie><bpmovieid>5</bpmovieid></movie>"),
                             Value("<movieinfo><movielist><movie><bpmovieid>-999</bpmovieid></movie></movielist>"
                                   "</movieinfo>")}) {
        // The calls run on the movie that already has 77 and 88. The bare movie element fails for
        // want of its wrapper although its number 5 would be usable, and -999 is refused inside
        // the right wrapper.
        movie->perform("preloadIDsWithXML:", {xml});
        EXPECT_EQ(movie->kwoid(), "77") << xml.stringValue();
        EXPECT_EQ(movie->kwoMediaID(), "88") << xml.stringValue();
    }
}

TEST_F(MovieXMLWriterTest, DiscAndEpisodeElements) {
    CBMovie* movie = newMovie();
    CBDisc* disc = movie->discWithLowestRank();
    disc->setExtraFeatures("\na\nb");
    std::string out;
    // The whole text is compared here, which also shows that a disc without a storage place writes
    // no elements for it. As in the plot, the leading line feed stays and the next one becomes a
    // break.
    disc->exportXMLToString(out);
    EXPECT_EQ(out,
              "<disc><title>Disc 1</title><extrafeatures><![CDATA[\na<br>b]]></extrafeatures>"
              "<features></features></disc>");
    CBEpisode* episode = disc->addNewEpisode();
    episode->setRunningTime(95);
    // The word small stands twice in the path, and both must be replaced by original in the large
    // image address.
    episode->setImageUrl("https://x.org/small/a/small/b.jpg");
    // The export appends, so the string has to be emptied between two exports; otherwise the old
    // element would stay in front and two roots would not parse.
    out.clear();
    episode->exportXMLToString(out);
    auto parsed = XmlDocument::parse(out);
    ASSERT_TRUE(parsed) << out;
    const auto root = parsed.document->root();
    EXPECT_EQ(root.xpathString("string(runtime)"), "95");
    EXPECT_EQ(root.xpath("viewingdate").size(), 2u);
    EXPECT_EQ(root.xpathString("string(largeimage)"), "https://x.org/original/a/original/b.jpg");
    EXPECT_EQ(root.xpath("imdburl").size(), 1u);
    episode->setRunningTime(0);
    out.clear();
    episode->exportXMLToString(out);
    // The search leaves the tag name open at its end, so it also covers runtimeminutes: with a
    // time of 0 neither element may be written.
    EXPECT_EQ(out.find("<runtime"), std::string::npos);
}

// ---- Round trips ----

// For each movie element of a movie list: its top-level children by name (children of one name joined).
std::vector<std::map<std::string, std::string>> movieChildren(const std::string& list) {
    // Children of one name are joined in the order of the document, so a repeated element counts
    // as a single value and a change in any of them is seen.
    std::vector<std::map<std::string, std::string>> movies;
    auto parsed = XmlDocument::parse(list);
    EXPECT_TRUE(parsed) << parsed.error;
    // A text that cannot be parsed is reported and then gives an empty list, so the caller can go
    // on without touching a missing document.
    if (!parsed) return movies;
    for (const auto& movie : parsed.document->xpath("movieinfo/movielist/movie")) {
        std::map<std::string, std::string> children;
        for (const auto& child : movie.childElements()) children[child.name()] += child.serialise();
        movies.push_back(std::move(children));
    }
    return movies;
}

// A database gives the user-defined fields it creates meta keys of its own.
std::string withoutMetaKeys(const std::string& xml) {
    // Every key is replaced by an empty element instead of the whole field being dropped, so
    // names, types and values of the fields are still compared.
    return std::regex_replace(xml, std::regex("<metakey>[^<]*</metakey>"), "<metakey/>");
}

// The names of the elements that differ between the two lists, with the first difference of each.
std::map<std::string, std::string> differences(const std::string& before, const std::string& after) {
    // Movies are matched by their position in the two lists. For each element name only the first
    // differing movie is noted, which keeps the report short when all of them differ in the same
    // way.
    std::map<std::string, std::string> found;
    auto a = movieChildren(before);
    auto b = movieChildren(after);
    EXPECT_EQ(a.size(), b.size());
    // Lists of unequal length have already been reported above; the loop stops at the shorter one
    // so that the rest can still be compared.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        // Names are gathered from both sides, so an element that appears only in the text written
        // again is found as well as one that was lost.
        std::set<std::string> names;
        for (const auto& [name, text] : a[i]) names.insert(name);
        for (const auto& [name, text] : b[i]) names.insert(name);
        for (const std::string& name : names) {
            // Looking up a name that one side lacks gives an empty text, which makes a missing
            // element differ from a present one.
            if (a[i][name] != b[i][name] && !found.count(name))
                found[name] = "written: " + a[i][name] + "\n   read back: " + b[i][name];
        }
    }
    return found;
}

// Adds the way back to the writer tests. A second store is opened as the target, with field
// definitions of its own, and its movies are written again with the same writer.
class MovieXMLRoundTripTest : public MovieXMLWriterTest {
protected:
    void SetUp() override {
        MovieXMLWriterTest::SetUp();
        // The settings the application starts with: without them an import takes no credit at all.
        ASSERT_TRUE(platform::UserDefaults::standard()
                        .registerDefaultsFromFile(std::string(TROVEX_RESOURCES_DIR) + "/Defaults.plist")
                        .ok);
    }

    // The elements whose reader hook the movie does not answer yet: their values cannot come back, so the
    // comparison leaves them out (and says which they are).
    std::set<std::string> readerGaps(CBQueryType type, CBMovie& movie) {
        // Goes through the parsing rows of the query type and collects those whose parse selector
        // the movie does not answer. A type without a list of rows gives no gaps.
        std::set<std::string> gaps;
        for (const std::string& key : registries.xmlParsingForType(type).value_or(std::vector<std::string>{})) {
            CBXMLParsingMetadata row = registries.xmlParsingMetadataForKey(key);
            if (!row.parseSelector || movie.respondsToSelector(*row.parseSelector)) continue;
            std::string element = row.xpath.value_or("");
            // Differences are noted by top-level element, so the path is cut at its first slash:
            // discs/disc/title becomes discs. A path without a slash is kept whole, because substr
            // then runs to the end.
            gaps.insert(element.substr(0, element.find('/')));
        }
        return gaps;
    }

    // knownGaps: elements whose values the readers do not take back yet although their hooks exist; the
    // test fails when one of them comes back, so the list only shrinks.
    void roundTrip(CBQueryType type, const std::function<void(CBMovie&, std::string&)>& write,
                   const std::set<std::string>& byDesign, const std::set<std::string>& knownGaps) {
        // Running times in hours and minutes ("1:35"), as the user may choose.
        ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{2}), "kPreferencesTimeFormatHoursMins"));
        // Five variants and one plain movie are written. They share persons, lookups and the box
        // set, so the reader has to find existing objects again from the second movie on.
        std::vector<CBMovie*> movies;
        for (int variant = 0; variant < 5; ++variant) {
            movies.push_back(richMovie(variant));
            addRoundTripValues(*movies.back());
        }
        // A movie with little more than a title covers the empty elements, which must not come
        // back as values.
        CBMovie* plain = newMovie();
        plain->setTitle("Plain");
        movies.push_back(plain);
        ASSERT_TRUE(context->save(nullptr));
        // The list wrapper is what the comparison and the reading loop expect. The same function
        // later writes the loaded movies, so both texts are built in one way.
        auto writeAll = [write](const std::vector<CBMovie*>& list) {
            std::string out = "<movieinfo><movielist>";
            for (CBMovie* movie : list) write(*movie, out);
            return out + "</movielist></movieinfo>";
        };
        const std::string written = writeAll(movies);

        // An empty database with its own user-defined fields.
        auto target = openStore(type == CBQueryType::ImportFile ? "import.sqlite" : "cloud.sqlite");
        // The target starts without field definitions, so the ones in the XML have to be created
        // during the load. The environment must point here before the first movie is read, or they
        // would be looked up among the source's fields.
        CBUserDefinedFields targetFields;
        CBModelEnvironment::setUserDefinedFields(&targetFields);
        // Set to the same type that is passed to the load below, since the provider and the
        // argument have to agree while the model reads.
        queryType = type;
        auto parsed = XmlDocument::parse(written);
        ASSERT_TRUE(parsed) << parsed.error;
        std::vector<CBMovie*> loaded;
        for (const auto& element : parsed.document->xpath("movieinfo/movielist/movie")) {
            auto object = CBItem::newObjectWithEntityName("Movie", target.get());
            keep.push_back(object);
            auto* movie = dynamic_cast<CBMovie*>(object.get());
            ASSERT_NE(movie, nullptr);
            // As the sync does with a movie it makes for a cloud item: the item's added date is the one.
            if (type == CBQueryType::CloudItem) movie->clearDateAdded();
            // A new movie already has values such as its default title, which would be kept
            // without the override.
            movie->setShouldOverrideExistingValues(true);
            movie->loadFromXMLRootItemNode(element, type);
            target->processPendingChanges();
            loaded.push_back(movie);
        }
        ASSERT_TRUE(target->save(nullptr));
        // Written while the environment still points at the target's fields, because the loaded
        // movies hold their user-defined values under those binding keys. The source's fields are
        // put back right after, before the local object goes out of scope.
        std::string again = writeAll(loaded);
        CBModelEnvironment::setUserDefinedFields(&fields);

        std::set<std::string> hookGaps = readerGaps(type, *loaded.front());
        // The empty database gives the fields it creates meta keys of its own.
        std::map<std::string, std::string> differ = differences(withoutMetaKeys(written), withoutMetaKeys(again));
        // A difference is accepted only when one of three lists explains it: no reader hook, a
        // known gap, or a difference that is meant to be there.
        for (const auto& [name, detail] : differ) {
            if (!hookGaps.count(name) && !knownGaps.count(name) && !byDesign.count(name))
                ADD_FAILURE() << "<" << name << "> does not come back:\n   " << detail;
        }
        // The reverse check: a gap that no longer shows any difference fails the test, so its
        // entry cannot outlive its reason.
        for (const std::string& name : knownGaps)
            if (!differ.count(name)) ADD_FAILURE() << "<" << name << "> comes back now: take it off the known gaps";
        std::string names;
        for (const std::string& name : hookGaps) names += " " + name;
        std::cout << "[ note ] left out until their readers exist:" << names << std::endl;
    }
};

TEST_F(MovieXMLRoundTripTest, TheImportReadsBackWhatTheFileFormWrites) {
    // The import stamps the movies it changes with the time of the import.
    roundTrip(CBQueryType::ImportFile, [](CBMovie& movie, std::string& out) { movie.exportXMLToString(out, false); },
              // The import stamps what it changes with its own time.
              {"lastmodified"}, {});
}

TEST_F(MovieXMLRoundTripTest, TheCloudReaderReadsBackWhatTheCloudFormWrites) {
    // Both lists are empty, so apart from elements without a reader hook every difference fails
    // the test.
    roundTrip(CBQueryType::CloudItem, [](CBMovie& movie, std::string& out) { movie.exportConnectXMLToString(out); }, {},
              {});
}

// The values whose XML does not show whether they came back as they were.
TEST_F(MovieXMLRoundTripTest, TheImportGivesBackLineFeedsRunningTimesAndCrewImages) {
    // The setting must be in place before the export, as it decides how the running time in
    // minutes is written.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{2}), "kPreferencesTimeFormatHoursMins"));
    CBMovie* movie = richMovie(1);
    addRoundTripValues(*movie);
    // Replaces the notes given by the helper with two plain lines, so that only the line feed is
    // under test.
    movie->setNotes("one\ntwo");
    std::string file;
    movie->exportXMLToString(file, false);
    auto parsed = XmlDocument::parse(file);
    ASSERT_TRUE(parsed) << parsed.error;
    // The string function takes the first matching node, which is the first episode of the first
    // disc, the one with 95 minutes.
    EXPECT_EQ(parsed.document->root().xpathString("string(discs/disc/episodes/episode/runtimeminutes)"), "1:35");

    auto target = openStore("import.sqlite");
    CBUserDefinedFields targetFields;
    CBModelEnvironment::setUserDefinedFields(&targetFields);
    queryType = CBQueryType::ImportFile;
    auto object = CBItem::newObjectWithEntityName("Movie", target.get());
    keep.push_back(object);
    auto* loaded = dynamic_cast<CBMovie*>(object.get());
    ASSERT_NE(loaded, nullptr);
    loaded->setShouldOverrideExistingValues(true);
    loaded->loadFromXMLRootItemNode(parsed.document->root(), CBQueryType::ImportFile);
    CBModelEnvironment::setUserDefinedFields(&fields);

    // The tag typed in the plot is gone and the space in front of it has stayed, which is the one
    // expected change to the text.
    EXPECT_EQ(loaded->plot(), "First line\nsecond \nthird & last");
    EXPECT_EQ(loaded->notes(), "one\ntwo");
    ASSERT_NE(loaded->discWithLowestRank(), nullptr);
    EXPECT_EQ(loaded->discWithLowestRank()->extraFeatures(), "Trailer\nMaking of");
    std::vector<int64_t> minutes;
    for (CBDisc* disc : loaded->discsByRank())
        for (CBEpisode* episode : disc->episodesByRank()) {
            minutes.push_back(episode->runningTime());
            EXPECT_EQ(episode->plot(), "Plot\nof it");
        }
    // In disc and episode order: 95 for the changed episode, read back from its hours and minutes,
    // then 42 for the other one and 42 on the second disc.
    EXPECT_EQ(minutes, (std::vector<int64_t>{95, 42, 42}));
    std::map<std::string, std::string> images;
    // Crew and cast go into one map by name. That works because no name checked below occurs in
    // both.
    for (CBCrew* credit : loaded->crewByRank())
        images[credit->creditPerson()->displayName()] = credit->creditPerson()->imageUrl();
    for (CBCast* credit : loaded->castsByRank()) images[credit->actor()->displayName()] = credit->actor()->imageUrl();
    EXPECT_EQ(images["Bo Writer"], "https://img.example.org/crew.jpg?s=1&t=2");
    EXPECT_EQ(images["Cy Actor"], "https://img.example.org/cast.jpg");
    // The submission date is only checked for being there, while the revision must come back as
    // the 3 set by richMovie.
    ASSERT_TRUE(loaded->lastSubmissionDate().has_value());
    EXPECT_EQ(loaded->kwoLastRevision(), 3);
}

// The values whose XML would look the same had the reader changed them in a way both writers hide.
TEST_F(MovieXMLRoundTripTest, EntityLikeTextDatesAndTheMainFormatComeBackAsTheyWere) {
    // Each form reads into a store file of its own, so the second round cannot find persons or
    // formats left by the first.
    struct Form {
        CBQueryType type;
        const char* store;
    } forms[] = {{CBQueryType::ImportFile, "file-values.sqlite"}, {CBQueryType::CloudItem, "cloud-values.sqlite"}};
    for (const Form& form : forms) {
        const bool cloud = form.type == CBQueryType::CloudItem;
        SCOPED_TRACE(cloud ? "cloud form" : "file form");
        // The movie is built anew in every round, in the same source context; named objects and
        // field definitions of the first round are found and used again.
        CBMovie* movie = richMovie(1);
        addRoundTripValues(*movie);
        auto parsed = XmlDocument::parse(cloud ? cloudForm(*movie) : fileForm(*movie));
        ASSERT_TRUE(parsed) << parsed.error;

        auto target = openStore(form.store);
        CBUserDefinedFields targetFields;
        CBModelEnvironment::setUserDefinedFields(&targetFields);
        queryType = form.type;
        auto object = CBItem::newObjectWithEntityName("Movie", target.get());
        keep.push_back(object);
        auto* loaded = dynamic_cast<CBMovie*>(object.get());
        ASSERT_NE(loaded, nullptr);
        loaded->setShouldOverrideExistingValues(true);
        loaded->loadFromXMLRootItemNode(parsed.document->root(), form.type);
        target->processPendingChanges();

        // The title must come back with its entities as text. One decoding too many would turn
        // them into a bracket, an accented letter and an ampersand.
        EXPECT_EQ(loaded->title(), "The Lantern & the \"Moth\" 1 &lt;&#233;&amp;");
        EXPECT_EQ(loaded->notes(), "Box &amp; shelf &lt;3&gt; caf&#233;");
        ASSERT_NE(loaded->primaryFormat(), nullptr);
        EXPECT_EQ(loaded->primaryFormat()->displayName(), "DVD");
        std::vector<std::string> order;
        for (CBLookupItemMovie* format : loaded->formatsInRankOrder()) order.push_back(format->displayName());
        EXPECT_EQ(order, (std::vector<std::string>{"DVD", "VHS", "Blu-ray"}));
        // Characters and user-defined fields are compared for the file form only.
        if (!cloud) {
            std::map<std::string, std::string> characters;
            for (CBCast* credit : loaded->castsByRank())
                characters[credit->actor()->displayName()] = credit->character();
            EXPECT_EQ(characters["Al &amp; &#233;l &lt;x&gt;"], "&quot;Self&quot;");
            auto remark = targetFields.findUserDefinedFieldByFieldName("Remark", target.get());
            auto seenOn = targetFields.findUserDefinedFieldByFieldName("Seen on", target.get());
            ASSERT_TRUE(remark && seenOn);
            EXPECT_EQ(loaded->valueForKey(remark->bindingKey()).stringValue(), "&lt;b&gt; &#233; &amp;");
            // The source's field is found through the fixture's own definitions and context. Its
            // binding key can differ from the target's, so each movie is read with the key from
            // its own side.
            auto original = fields.findUserDefinedFieldByFieldName("Seen on", context.get());
            ASSERT_TRUE(original);
            const std::string date = movie->valueForKey(original->bindingKey()).stringValue();
            // Guards the comparison below: if the typed date had not been understood, both sides
            // could hold the same zero date and still agree.
            EXPECT_NE(date, "00-00-0000");
            EXPECT_EQ(loaded->valueForKey(seenOn->bindingKey()).stringValue(), date);
        }
        CBModelEnvironment::setUserDefinedFields(&fields);
    }
}

// The IMDb rating and the prices come back with their decimals. A form written with a decimal comma would not show
// it here: it reads back, and is written again, the same wrong way.
TEST_F(MovieXMLRoundTripTest, TheRatingAndPricesComeBackWithTheirDecimals) {
    struct Form {
        CBQueryType type;
        const char* store;
    } forms[] = {{CBQueryType::ImportFile, "file-numbers.sqlite"}, {CBQueryType::CloudItem, "cloud-numbers.sqlite"}};
    for (const Form& form : forms) {
        const bool cloud = form.type == CBQueryType::CloudItem;
        SCOPED_TRACE(cloud ? "cloud form" : "file form");
        CBMovie* movie = newMovie();
        // All three values have a fraction, and 1234.56 is also large enough to need a thousands
        // separator in some locales, so number formatting that depends on the locale is likely to
        // show.
        movie->setImdbRating("7.5");
        movie->setPurchasePrice(12.5);
        movie->setCurrentValue(1234.56);
        auto parsed = XmlDocument::parse(cloud ? cloudForm(*movie) : fileForm(*movie));
        ASSERT_TRUE(parsed) << parsed.error;

        auto target = openStore(form.store);
        CBUserDefinedFields targetFields;
        CBModelEnvironment::setUserDefinedFields(&targetFields);
        queryType = form.type;
        auto object = CBItem::newObjectWithEntityName("Movie", target.get());
        keep.push_back(object);
        auto* loaded = dynamic_cast<CBMovie*>(object.get());
        ASSERT_NE(loaded, nullptr);
        loaded->setShouldOverrideExistingValues(true);
        loaded->loadFromXMLRootItemNode(parsed.document->root(), form.type);
        target->processPendingChanges();
        CBModelEnvironment::setUserDefinedFields(&fields);

        EXPECT_EQ(loaded->imdbRating(), "7.5");
        // Prices are compared with the tolerance for doubles, since they have passed through
        // decimal text; the rating is kept as text and must match exactly.
        EXPECT_DOUBLE_EQ(loaded->purchasePrice(), 12.5);
        EXPECT_DOUBLE_EQ(loaded->currentValue(), 1234.56);
    }
}

// The file writes 0 for a movie without a running time; reading it back gives none, not "0 mins". The colour
// comes back from its list id, whatever text an older file carries.
TEST_F(MovieXMLRoundTripTest, AnEmptyRunningTimeAndTheColourComeBackAsTheyWere) {
    // One target store serves all loads of this test, and the environment stays on its fields
    // until the end. That does not disturb the export, since the source movies here have no
    // user-defined values.
    auto target = openStore("runtime.sqlite");
    CBUserDefinedFields targetFields;
    CBModelEnvironment::setUserDefinedFields(&targetFields);
    queryType = CBQueryType::ImportFile;
    // Returns null when the XML cannot be parsed, because ASSERT cannot be used in a lambda that
    // returns a pointer; the callers check the result.
    auto load = [&](const std::string& movieXML) -> CBMovie* {
        auto parsed = XmlDocument::parse(movieXML);
        if (!parsed) return nullptr;
        auto object = CBItem::newObjectWithEntityName("Movie", target.get());
        keep.push_back(object);
        auto* loaded = dynamic_cast<CBMovie*>(object.get());
        loaded->setShouldOverrideExistingValues(true);
        loaded->loadFromXMLRootItemNode(parsed.document->root(), CBQueryType::ImportFile);
        return loaded;
    };
    // No running time, 96 minutes and 1 minute: the last is the smallest real value and must not
    // be taken for the empty one.
    struct Case {
        std::optional<int64_t> runningTime;
        int64_t color;
    } cases[] = {{std::nullopt, 0}, {96, 1}, {1, 0}};
    for (const Case& c : cases) {
        CBMovie* movie = newMovie();
        if (c.runningTime) movie->setRunningTime(*c.runningTime);
        movie->setColor(c.color);
        CBMovie* loaded = load(fileForm(*movie));
        ASSERT_NE(loaded, nullptr);
        // Read by key, because only the stored value tells a missing running time from a time of
        // 0.
        const Value running = loaded->valueForKey("RunningTime");
        if (c.runningTime) {
            EXPECT_EQ(running.integerValue(), *c.runningTime);
        } else {
            EXPECT_TRUE(running.isNull()) << running.description();
        }
        EXPECT_EQ(loaded->color(), c.color);
    }
    // An older file's text for the colour.
    CBMovie* old =
        load("<movie><title>Old</title><runtime>0</runtime><color listid=\"1\">Black &amp; White</color></movie>");
    ASSERT_NE(old, nullptr);
    // The text Black & White is not the one the writer uses, so the colour 1 can only have come
    // from the list id.
    EXPECT_EQ(old->color(), 1);
    EXPECT_TRUE(old->valueForKey("RunningTime").isNull());
    CBModelEnvironment::setUserDefinedFields(&fields);
}

// The same parsed file is loaded twice into one store. The second load must reuse persons and
// pick-list values while giving a complete movie, and must not take anything away from the first
// copy.
TEST_F(MovieXMLRoundTripTest, ImportingAFileTwiceGivesTwoCompleteMovies) {
    CBMovie* movie = richMovie(1);
    addRoundTripValues(*movie);
    ASSERT_TRUE(context->save(nullptr));
    std::string file;
    movie->exportXMLToString(file, false);
    auto parsed = XmlDocument::parse(file);
    ASSERT_TRUE(parsed) << parsed.error;

    auto target = openStore("import.sqlite");
    CBUserDefinedFields targetFields;
    CBModelEnvironment::setUserDefinedFields(&targetFields);
    queryType = CBQueryType::ImportFile;
    std::vector<CBMovie*> loaded;
    for (int round = 0; round < 2; ++round) {
        auto object = CBItem::newObjectWithEntityName("Movie", target.get());
        keep.push_back(object);
        auto* copy = dynamic_cast<CBMovie*>(object.get());
        ASSERT_NE(copy, nullptr);
        copy->setShouldOverrideExistingValues(true);
        copy->loadFromXMLRootItemNode(parsed.document->root(), CBQueryType::ImportFile);
        target->processPendingChanges();
        // Saved after each round, so the second import meets the objects of the first one as
        // stored rows.
        ASSERT_TRUE(target->save(nullptr));
        loaded.push_back(copy);
    }
    CBModelEnvironment::setUserDefinedFields(&fields);

    // Both copies write what the original wrote, the first one also after the second import.
    for (CBMovie* copy : loaded) {
        // The copies are written only after both imports, which is what lets a relation that moved
        // from the first copy to the second show up as a difference.
        std::string again;
        copy->exportXMLToString(again, false);
        // Single movies are wrapped in the list elements because the comparison looks for movies
        // only inside them.
        auto differ = differences(withoutMetaKeys("<movieinfo><movielist>" + file + "</movielist></movieinfo>"),
                                  withoutMetaKeys("<movieinfo><movielist>" + again + "</movielist></movieinfo>"));
        // Its own identifier and import time; both copies join the one box set.
        for (const char* name : {"lastmodified", "id", "boxset", "boxsetrank"}) differ.erase(name);
        for (const auto& [name, detail] : differ) ADD_FAILURE() << "<" << name << "> differs:\n   " << detail;
    }
    // Each person and pick-list value is there once, the names with quotes and wildcards among them.
    for (const char* entity : {"Actor", "CreditPerson", "Loaner", "Format", "Genre"}) {
        platform::FetchRequest request(entity);
        std::vector<ManagedObjectPtr> all = target->executeFetchRequest(request, nullptr);
        std::set<std::string> names;
        for (const ManagedObjectPtr& object : all) names.insert(object->valueForKey("DisplayName").stringValue());
        // The set drops equal names, so a smaller set than the number of stored objects means that
        // some name was made twice.
        EXPECT_EQ(names.size(), all.size()) << entity;
    }
}

}  // namespace
}  // namespace trovex
