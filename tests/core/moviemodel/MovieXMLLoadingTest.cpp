/*
 * Loads small XML elements into movie-model objects through the generic loader and checks, per
 * query type, which fields are replaced, kept, cleared or never read. The tests share one pattern:
 * set starting values on an object in the fixture's store context, load an element under a chosen
 * query type, then read the fields back by getter or key path. The override flag decides in
 * several cases whether a present value gives way. The later tests look objects up by name from
 * XML and count the stored rows, so that a second object made by mistake shows up.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "MovieTestFixture.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/TestFiles.h"

// The movie rows and key lists applied by the generic loader to the movie model: what each query type fills,
// keeps and clears. Parse hooks the movie classes do not answer yet are reported and skipped; these tests
// read the fields that rows fill through setters and pick lists.

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;
using platform::xml::XmlDocument;

// Context, the keep list and the all() lookup come from the base fixture; this class only adds
// short ways to make objects and parse XML. Each helper works in the fixture's one context, so
// objects made by one call are found by later lookups in the same test.
class MovieXMLLoadingTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieXMLLoadingTest() : MovieTestFixture({.folderName = "trovex-movie-loading"}) {}

    // Makes a new object of the entity and returns it as a raw typed pointer. The handle is put
    // into keep so that the raw pointer stays usable after this function returns. The result is
    // null when the entity's class is not a T.
    template <class T>
    T* make(const char* entity) {
        auto object = CBItem::newObjectWithEntityName(entity, context.get());
        keep.push_back(object);
        return dynamic_cast<T*>(object.get());
    }
    // Finds the object by its DisplayName and makes it when there is none, so calling it for each
    // movie with the same name gives the same pick-list object.
    ManagedObjectPtr named(const char* entity, const std::string& name) {
        return CBItem::objectWithEntityName(entity, "DisplayName", Value(name), context.get());
    }
    // Uses EXPECT rather than ASSERT because a function that returns a value cannot use ASSERT.
    // Callers go straight on to root(), so the text passed here has to be well-formed.
    static std::unique_ptr<XmlDocument> parse(const std::string& xml) {
        auto result = XmlDocument::parse(xml);
        EXPECT_TRUE(result) << result.error;
        return std::move(result.document);
    }
};

// One element goes through three query types from the same starting values, so that a difference
// in the outcome can only come from the rows of the query type.
TEST_F(MovieXMLLoadingTest, EachQueryTypeFillsItsOwnKeys) {
    // The element differs from the starting values wherever both have a value: index 7 against 4,
    // Shelf B against Shelf A, year 1999 against 1998. It has no seenwhere element, which is what
    // lets the cloud case show how a missing node is treated.
    const std::string element =
        "<movie><notes>theirs</notes><index>7</index><originaltitle>Their Title</originaltitle>"
        "<chapters>12</chapters><location><displayname>Shelf B</displayname></location><upc>0123</upc>"
        "<mpaarating><displayname>PG</displayname></mpaarating><color listid='2'/><tmdbid>603</tmdbid>"
        "<releasedate><year>1999</year></releasedate><quantity>2</quantity></movie>";
    using Fields = std::map<std::string, Value>;
    // Quantity starts as null, so a 2 afterwards proves that the element was read, and a null
    // proves that it was not.
    const Fields before = {{"Notes", Value("mine")},
                           {"Index", Value(4)},
                           {"TitleOriginal", Value("Orig")},
                           {"Location.DisplayName", Value("Shelf A")},
                           {"SeenWhere", Value("Cinema")},
                           {"MovieReleaseYear", Value("1998")},
                           {"Quantity", Value()}};
    // Each case lists what the movie must hold after the load. A key left out of a list is simply
    // not checked for that type, as with Tmdb, which only the first case names.
    struct Case {
        CBQueryType type;
        Fields after;
    } cases[] = {
        // Adding from the on-line details: the original title's row replaces; notes, index, location,
        // chapters and quantity are not read; the release year is kept.
        {CBQueryType::Add,
         {{"Notes", Value("mine")},
          {"Index", Value(4)},
          {"TitleOriginal", Value("Their Title")},
          {"Chapters", Value()},
          {"Location.DisplayName", Value("Shelf A")},
          {"UPC", Value("0123")},
          {"AudienceRating.DisplayName", Value("PG")},
          {"Color", Value(2)},
          {"Tmdb", Value("603")},
          {"SeenWhere", Value("Cinema")},
          {"MovieReleaseYear", Value("1998")},
          {"Quantity", Value()}}},
        // An imported file: notes, index and location replace; the original title through a keeping row.
        {CBQueryType::ImportFile,
         {{"Notes", Value("theirs")},
          {"Index", Value(7)},
          {"TitleOriginal", Value("Orig")},
          {"Chapters", Value(12)},
          {"Location.DisplayName", Value("Shelf B")},
          {"UPC", Value("0123")},
          {"AudienceRating.DisplayName", Value("PG")},
          {"Color", Value(2)},
          {"SeenWhere", Value("Cinema")},
          {"MovieReleaseYear", Value("1998")},
          {"Quantity", Value(2)}}},
        // A cloud item: missing nodes are applied, so the replacing "seenwhere" row clears the place; the
        // audience rating is read from another element.
        {CBQueryType::CloudItem,
         {{"Notes", Value("theirs")},
          {"Index", Value(7)},
          {"TitleOriginal", Value("Their Title")},
          {"Chapters", Value()},
          {"Location.DisplayName", Value("Shelf B")},
          {"UPC", Value("0123")},
          {"AudienceRating.DisplayName", Value()},
          {"Color", Value()},
          {"SeenWhere", Value()},
          {"MovieReleaseYear", Value("1998")},
          {"Quantity", Value(2)}}},
    };
    // Every case gets a new movie, so values loaded under one query type cannot leak into the
    // next. The trace prints the number of the query type with a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto* movie = make<CBMovie>("Movie");
        for (const auto& [key, value] : before) {
            // Location is a relation: the dotted key works for reading through valueForKeyPath,
            // but setting needs the related object itself. The name is therefore turned into a
            // Location object first and set under the plain key.
            if (key == "Location.DisplayName") {
                movie->setValueForKey(Value(named("Location", value.stringValue())), "Location");
            } else {
                movie->setValueForKey(value, key);
            }
        }
        auto xml = parse(element);
        movie->loadFromXMLRootItemNode(xml->root(), c.type);
        for (const auto& [key, expected] : c.after) {
            // Values are compared as Value objects, so a null expected by the table matches only a
            // field without a value, not a zero or an empty text.
            Value actual = movie->valueForKeyPath(key);
            EXPECT_TRUE(actual.isEqual(expected))
                << key << ": " << actual.description() << " instead of " << expected.description();
        }
    }
    // Pick-list values were found again, not made twice.
    EXPECT_EQ(all("Location").size(), 2u);
    // Three movies start at Shelf A and two loads bring Shelf B, which makes two locations. PG is
    // read in the Add and ImportFile cases only, and both must end at one rating object.
    EXPECT_EQ(all("AudienceRating").size(), 1u);
}

// One episode is loaded several times in a row, so the order of the steps matters: each load
// starts from what the previous one left, and the override flag stays on once it is set.
TEST_F(MovieXMLLoadingTest, EpisodesAndTheSeenItFields) {
    const std::string element =
        "<episode><runtime>45</runtime><firstairdate><year>2004</year><month>9</month><day>22</day></firstairdate>"
        "<sequencenumber>1</sequencenumber><image>http://x/e.jpg</image><link>http://x/e</link>"
        "<imdbnumber>tt0411008</imdbnumber><imdburl>http://imdb/tt0411008</imdburl><movielink>/m/e.mkv</movielink>"
        "<viewingdate><year><displayname>2010</displayname></year><month>13</month><day>3</day></viewingdate>"
        "<seenwhere>Home</seenwhere></episode>";
    auto* episode = make<CBEpisode>("Episode");
    // Set before the load to a value other than the element's 1, so that the check further down
    // can tell a kept number from a loaded one.
    episode->setSequenceNumber("2");
    auto xml = parse(element);
    episode->loadFromXMLRootItemNode(xml->root(), CBQueryType::Episode);
    EXPECT_EQ(episode->runningTime(), 45);
    EXPECT_EQ(episode->firstAirYear(), "2004");
    EXPECT_EQ(episode->firstAirMonth(), "9");
    EXPECT_EQ(episode->firstAirDay(), "22");
    EXPECT_EQ(episode->sequenceNumber(), "2");  // kept
    EXPECT_EQ(episode->imageUrl(), "http://x/e.jpg");
    EXPECT_EQ(episode->url(), "http://x/e");
    EXPECT_EQ(episode->imdbNumber(), "tt0411008");
    EXPECT_EQ(episode->imdbUrl(), "http://imdb/tt0411008");
    EXPECT_EQ(episode->movieUrl(), "/m/e.mkv");
    EXPECT_EQ(episode->viewingYear(), "2010");
    EXPECT_EQ(episode->valueForKey("ViewingMonth").isNull(), true);  // month 13 is no month
    EXPECT_EQ(episode->viewingDay(), "3");
    EXPECT_EQ(episode->seenWhere(), "Home");

    // The seen-it list applies missing nodes: in override mode they clear the viewing date.
    auto none = parse("<episode/>");
    episode->loadFromXMLRootItemNode(none->root(), CBQueryType::SeenIt);
    EXPECT_EQ(episode->viewingYear(), "");  // these rows replace present values even without override
    episode->setViewingYear("2011");
    // With the flag on, the same empty element must leave the viewing fields null. The check above
    // went through the getter, which gives an empty text; the next ones ask for the stored value
    // itself.
    episode->setShouldOverrideExistingValues(true);
    episode->loadFromXMLRootItemNode(none->root(), CBQueryType::SeenIt);
    EXPECT_TRUE(episode->valueForKey("ViewingYear").isNull());
    EXPECT_TRUE(episode->valueForKey("ViewingDay").isNull());
    // The same element under the episode list leaves them: missing nodes are skipped there.
    episode->setViewingYear("2012");
    // The override flag is still on here, so 2012 survives because of the query type alone.
    episode->loadFromXMLRootItemNode(none->root(), CBQueryType::Episode);
    EXPECT_EQ(episode->viewingYear(), "2012");
}

// The insert call makes the disc and loads it from the element in one step, unlike the other
// tests, which make the object first and load it afterwards.
TEST_F(MovieXMLLoadingTest, DiscsAreInsertedFromImportedFiles) {
    auto xml = parse(
        "<disc><title>Disc 1</title><extrafeatures>Commentary</extrafeatures>"
        "<storagedevice><displayname>Binder 3</displayname></storagedevice><storageslot>12</storageslot>"
        "<episodes><episode><title>Pilot</title></episode></episodes></disc>");
    ManagedObjectPtr object =
        CBItem::insertObjectWithEntityName("Disc", xml->root(), CBQueryType::ImportDisc, context.get());
    auto* disc = dynamic_cast<CBDisc*>(object.get());
    // A fatal check, because the lines below use the pointer at once. The same holds for the
    // storage device, whose name is only read after the object is known to exist.
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->extraFeatures(), "Commentary");
    EXPECT_EQ(disc->storageSlot(), "12");
    ASSERT_NE(disc->storageDevice(), nullptr);
    EXPECT_EQ(disc->valueForKeyPath("StorageDevice.DisplayName").stringValue(), "Binder 3");
    // The disc XML carries no identifier, so a number of at least 1 must have been given on
    // insertion.
    EXPECT_GE(disc->uniqueIDValue(), 1);
}

// A stored person or borrower is found again by its name through the query type's exist key, not made twice.
TEST_F(MovieXMLLoadingTest, AStoredPersonOrBorrowerIsFoundByItsExistKey) {
    // The names stand at different depths: under a person element for the actor and the credit,
    // directly under the root for the borrower. The exist key of each query type has to find its
    // own place.
    struct Case {
        const char* entity;
        CBQueryType type;
        const char* xml;
    } cases[] = {
        {"Actor", CBQueryType::PersonWithImage,
         "<actor><person><displayname>Jo Doe</displayname><image>http://x/jo.jpg</image></person></actor>"},
        {"CreditPerson", CBQueryType::Person, "<credit><person><displayname>Al Roe</displayname></person></credit>"},
        {"Loaner", CBQueryType::Loaner, "<loanedto><displayname>Ann Lee</displayname></loanedto>"},
    };
    for (const Case& c : cases) {
        auto xml = parse(c.xml);
        // No object of this entity exists yet in the test, so the first call has to make one. The
        // second call gets the same element and must return that very object.
        ManagedObjectPtr first =
            CBItem::objectWithEntityNameFromXMLElement(c.entity, xml->root(), c.type, context.get());
        ASSERT_NE(first, nullptr) << c.entity;
        ManagedObjectPtr again =
            CBItem::objectWithEntityNameFromXMLElement(c.entity, xml->root(), c.type, context.get());
        EXPECT_EQ(again, first) << c.entity;
        // The count catches an object that was inserted and then left lying in the store although
        // the right one was returned.
        EXPECT_EQ(all(c.entity).size(), 1u) << c.entity;
    }
}

// Covers the lookup by display name, which also loads the rest of the element into the object it
// finds or makes.
TEST_F(MovieXMLLoadingTest, LoanersAndPersonsByDisplayName) {
    auto loanerXML = parse(
        "<loanedto><displayname>Ann Lee</displayname><firstname>Ann</firstname><lastname>Lee</lastname>"
        "<email>ann@old</email><address>1 Main St</address></loanedto>");
    ManagedObjectPtr ann =
        CBItem::objectWithEntityNameFromDisplayName("Loaner", loanerXML->root(), CBQueryType::Loaner, context.get());
    auto* loaner = dynamic_cast<CBLoaner*>(ann.get());
    ASSERT_NE(loaner, nullptr);
    EXPECT_EQ(loaner->firstName(), "Ann");
    EXPECT_EQ(loaner->lastName(), "Lee");
    EXPECT_EQ(loaner->email(), "ann@old");
    EXPECT_EQ(loaner->address(), "1 Main St");
    // The XML has no sort name; it is derived while loading, last name first.
    EXPECT_EQ(loaner->sortName(), "Lee, Ann");

    // Same name in lower case with a new address: the lookup must ignore case, and the stored
    // spelling must stay Ann Lee.
    auto again = parse("<loanedto><displayname>ann lee</displayname><email>ann@new</email></loanedto>");
    EXPECT_EQ(CBItem::objectWithEntityNameFromDisplayName("Loaner", again->root(), CBQueryType::Loaner, context.get()),
              ann);
    EXPECT_EQ(loaner->email(), "ann@old");  // kept without override
    EXPECT_EQ(loaner->displayName(), "Ann Lee");
    // The added last argument turns overriding on, which is the only difference from the call
    // before it; the address now changes from the old to the new one.
    EXPECT_EQ(
        CBItem::objectWithEntityNameFromDisplayName("Loaner", again->root(), CBQueryType::Loaner, context.get(), true),
        ann);
    EXPECT_EQ(loaner->email(), "ann@new");
    EXPECT_EQ(all("Loaner").size(), 1u);

    // Actors: the list with the image reads the picture address, the other does not.
    const char* actorXML =
        "<actor><person><displayname>Jo Doe</displayname><firstname>Jo</firstname><lastname>Doe</lastname>"
        "<image>http://x/jo.jpg</image></person></actor>";
    // Both entities get the same XML with a picture address. Only the query type differs, so an
    // empty address for CreditPerson means that its list has no row for the image.
    struct Case {
        const char* entity;
        CBQueryType type;
        const char* imageUrl;
    } cases[] = {
        {"Actor", CBQueryType::PersonWithImage, "http://x/jo.jpg"},
        {"CreditPerson", CBQueryType::Person, ""},
    };
    for (const Case& c : cases) {
        auto xml = parse(actorXML);
        ManagedObjectPtr person =
            CBItem::objectWithEntityNameFromDisplayName(c.entity, xml->root(), c.type, context.get());
        // Both entities are read through their common base CBPerson, so one loop can check the
        // two.
        auto* p = dynamic_cast<CBPerson*>(person.get());
        ASSERT_NE(p, nullptr) << c.entity;
        EXPECT_EQ(p->displayName(), "Jo Doe") << c.entity;
        EXPECT_EQ(p->sortName(), "Doe, Jo") << c.entity;
        EXPECT_EQ(p->imageUrl(), c.imageUrl) << c.entity;
    }
}

}  // namespace
}  // namespace trovex
