/*
 * Checks the current movie model from two sides: as a description, where a hand-written table of
 * attributes and relationships is compared with the entities, and in use, where objects are
 * inserted, linked, saved, deleted and read back. Two of the tests write through one context and
 * read through another opened on the same file, so what they see comes from the store and not from
 * objects in memory. Several expectations depend on rows that come along with an insert, such as a
 * movie's first disc or its identity row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/model/CBItem.h"
#include "core/model/CBItemDelegate.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBPerson.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBLookupItemBoxset.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "platform/NamedOperations.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;

// Each test gets its own folder and file. The members are initialized before SetUp() runs, so in
// the first test the model is built before the classes are registered; creating objects comes
// after both.
class CBMovieModelTest : public ::testing::Test {
protected:
    void SetUp() override { CBMovieModel::registerClasses(); }

    // Builds a new coordinator and context over the same path on each call: the first call in a
    // test creates the file, and later ones find the rows saved there. Tests that open twice put
    // the earlier context in a block of its own, so it is gone before the file is read again.
    std::shared_ptr<ManagedObjectContext> open() {
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
        platform::StoreError error;
        EXPECT_TRUE(coordinator->addStore(path, platform::StoreCreation::IfMissing, &error)) << error.message;
        return std::make_shared<ManagedObjectContext>(coordinator);
    }
    // Checks the error code as well, so that a failed fetch is not taken for an entity without
    // rows.
    static std::vector<ManagedObjectPtr> all(ManagedObjectContext& ctx, const std::string& entity) {
        platform::StoreError error;
        auto found = ctx.executeFetchRequest(platform::FetchRequest(entity), &error);
        EXPECT_EQ(error.code, platform::StoreError::None) << error.message;
        return found;
    }
    // The tests ask for names that are not stored yet and use the result at once, so they count on
    // the lookup creating the missing row. Some callers keep only the raw pointer and rely on the
    // context to keep the object alive.
    static ManagedObjectPtr byName(ManagedObjectContext& ctx, const char* entity, const char* name) {
        return CBItem::objectWithEntityName(entity, "DisplayName", Value(name), &ctx);
    }

    std::shared_ptr<const platform::ManagedObjectModel> model = CBMovieModel::makeModel();
    // Has to come before path, which is built from it during initialization.
    testsupport::TemporaryFolder folder{"trovex-moviemodel"};
    std::string path = folder.file("collection.sqlite");
};

TEST_F(CBMovieModelTest, EveryEntityHasItsClassAndConventions) {
    EXPECT_EQ(model->version(), CBMovieModel::kModelVersion);
    // The exceptions to the rule that an entity has an ItemDelegate relationship. The comparison
    // below works both ways: a listed entity fails if it has the relationship, and an unlisted one
    // fails if it lacks it. A new entity without an identity row has to be added here.
    const std::set<std::string> withoutIdentity{"Item",        "ItemDelegate", "LookupItemDelegate", "PersonDelegate",
                                                "Collectible", "SearchString", "UserDefinedField"};
    // Made from the model alone, with no store behind it; the objects are inserted but not saved.
    auto context = std::make_shared<ManagedObjectContext>(model);
    size_t concrete = 0;
    for (const platform::EntityDescription* e : model->entities()) {
        ASSERT_NE(platform::classNamed(e->className()), nullptr) << e->name();
        EXPECT_EQ(e->hasRelationship("ItemDelegate"), !withoutIdentity.count(e->name())) << e->name();
        // These two are the only entities allowed to stand outside the Item tree.
        if (e->name() != "ItemDelegate" && e->name() != "UserDefinedField") {
            EXPECT_TRUE(e->isKindOfEntity(*model->entity("Item"))) << e->name();
        }
        // Abstract entities have passed the checks on class, identity and ancestry by now, but no
        // object can be made from them.
        if (e->isAbstract()) continue;
        ++concrete;
        auto object = context->insertNewObject(e->name());
        ASSERT_NE(object, nullptr) << e->name();
        // Asks the object itself for its class, so an insert that fell back to some general class
        // would be noticed even though the named class is registered.
        EXPECT_EQ(object->className(), e->className()) << e->name();
        if (e->hasRelationship("ItemDelegate")) {
            EXPECT_NE(object->relatedObject("ItemDelegate"), nullptr) << e->name();
            // The row points back through the relationship named after the entity.
            EXPECT_EQ(object->relatedObject("ItemDelegate")->relatedObject(e->name()), object.get()) << e->name();
        }
        // Name rows follow the same pattern: the row made for a Genre, say, has to lead back to it
        // through a relationship called Genre.
        if (e->hasRelationship("Delegate")) {
            EXPECT_EQ(object->relatedObject("Delegate")->relatedObject(e->name()), object.get()) << e->name();
        }
    }
    // Keeps the loop from passing on a model with next to nothing in it. As a lower bound, it
    // needs no change when entities are added.
    EXPECT_GE(concrete, 40u);
    // Registry names hold: "Series", and the classes of Store, Condition and Feature.
    EXPECT_EQ(model->entity("Series")->className(), "CBLookupItemMovie");
    EXPECT_EQ(model->entity("Store")->className(), "CBLookupItemBoxset");
    EXPECT_EQ(model->entity("Condition")->className(), "CBLookupItemBoxset");
    EXPECT_EQ(model->entity("Feature")->className(), "CBFeature");
}

// What each entity stores: attributes by kind, and relationships written "Name>Destination" (to-one) or
// "Name>>Destination" (to-many), with "/Inverse" where the pairing is a choice of the model.
struct StoredShape {
    const char* entity;
    const char* className;
    // Grouped by type, so that one type covers a whole list of names. The pointers refer to string
    // literals and stay valid for the whole run.
    std::vector<std::pair<platform::AttributeType, std::vector<const char*>>> attributes;
    // "Movies>>Movie/Language", for example, reads as a to-many relationship Movies to the entity
    // Movie, whose inverse is called Language.
    std::vector<const char*> relationships;
};

// Short names for the table below; kDecimal stands for the Double type.
constexpr platform::AttributeType kText = platform::AttributeType::String;
constexpr platform::AttributeType kInteger = platform::AttributeType::Integer;
constexpr platform::AttributeType kDecimal = platform::AttributeType::Double;
constexpr platform::AttributeType kBool = platform::AttributeType::Boolean;
constexpr platform::AttributeType kDate = platform::AttributeType::Date;
constexpr platform::AttributeType kData = platform::AttributeType::Data;

// Lists what has to be there, not all that may be. The test looks up each name given here, so a
// misspelled or removed attribute fails, while one added to the model goes unnoticed until it is
// entered here too. An entry may repeat inherited members, as the movie does with Tags and
// collection.
std::vector<StoredShape> storedShapes() {
    std::vector<StoredShape> shapes = {
        {"ItemDelegate", "CBItemDelegate", {{kInteger, {"UniqueID"}}}, {}},
        {"LookupItemDelegate",
         "CBLookupItemDelegate",
         {{kText, {"DisplayName", "Name", "The", "SortName", "Image", "TemplateImage", "ImageUrl", "URL"}}},
         {}},
        {"PersonDelegate",
         "CBPersonDelegate",
         {{kText,
           {"DisplayName", "The", "SortName", "FirstName", "LastName", "Image", "TemplateImage", "ImageUrl", "URL"}}},
         {}},
        {"Collectible",
         "CBCollectible",
         {{kText,
           {"Title", "TitleSort", "Notes", "KWOID", "ConnectHash", "FrontCover", "BackCover", "PurchaseDay",
            "PurchaseMonth", "PurchaseYear", "userDefinedValuesXML", "UserText1", "UserText2"}},
          {kInteger, {"CollectionStatus", "Index", "KWOLastRevision", "Quantity", "MyRating"}},
          {kDecimal, {"CurrentValue", "PurchasePrice"}},
          {kDate, {"LastEditDate", "LastSubmissionDate"}}},
         {"LastLoan>Loan/CollectibleLast", "LoanHistory>>Loan/CollectibleHistory", "Owner>Owner/Collectibles",
          "Tags>>Tag/Collectibles", "SearchString>SearchString/Collectible", "collection>Collection/kollectibles",
          "UserDefinedLookupItem>>UserDefinedLookupItem/Collectibles"}},
        {"Movie",
         "CBMovie",
         {{kText,
           {"TitleOriginal",
            "TitleExtension",
            "Plot",
            "UPC",
            "ImdbNumber",
            "imdbUrl",
            "ImdbRating",
            "Tmdb",
            "KwoMediaID",
            "SeenWhere",
            "TapeStartingPosition",
            "MovieReleaseDay",
            "MovieReleaseMonth",
            "MovieReleaseYear",
            "ReleaseDay",
            "ReleaseMonth",
            "ReleaseYear",
            "ViewingDay",
            "ViewingMonth",
            "ViewingYear",
            "Backdrop",
            "MoviePoster",
            "PreviewArt"}},
          {kInteger, {"imdbVotes", "RunningTime", "Chapters", "Color", "boxsetRank", "Rated"}},
          {kBool, {"SeenIt", "isTVSeries", "syncFrontCover"}},
          {kData, {"FormatRank"}},
          {kDate, {"dateAdded"}},
          // Inherited from the collectible.
          {kDecimal, {"PurchasePrice"}}},
         {"ItemDelegate>ItemDelegate",
          "Series>Series/Movies",
          "Country>Country",
          "Language>Language/Movies",
          "PlotLanguage>Language/PlotLanguageMovies",
          "AudienceRating>AudienceRating",
          "Distributor>Distributor",
          "Edition>Edition",
          "Packaging>Packaging",
          "Location>Location",
          "Layers>Layers",
          "TapeSpeed>TapeSpeed",
          "TapeLabel>TapeLabel",
          "Store>Store/Movies",
          "Condition>Condition/Movies",
          "UserLookup1>UserLookup1",
          "UserLookup2>UserLookup2",
          "Boxset>Boxset/Movies",
          "Genres>>Genre/Movies",
          "Formats>>Format/Movies",
          "Studios>>Studio",
          "Regions>>Region",
          "Subtitles>>Subtitle",
          "AudioTracks>>AudioTrack",
          "ScreenRatios>>ScreenRatio",
          "Extras>>Extra",
          "Casts>>Cast/Movie",
          "Crew>>Crew/Movie",
          "Discs>>Disc/Movie",
          "LocalLinks>>LocalLink/Movie",
          "OnlineLinks>>OnlineLink/Movie",
          "Tags>>Tag",
          "collection>Collection"}},
        {"SearchString", "CBSearchString", {{kText, {"SearchString"}}}, {"Collectible>Collectible/SearchString"}},
        {"Language",
         "CBLookupItemMovie",
         {},
         {"Movies>>Movie/Language", "PlotLanguageMovies>>Movie/PlotLanguage", "Delegate>LookupItemDelegate"}},
        {"Format", "CBLookupItemMovie", {}, {"Movies>>Movie/Formats", "Discs>>Disc/Format"}},
        {"Store", "CBLookupItemBoxset", {}, {"Movies>>Movie/Store", "Boxsets>>Boxset/Store"}},
        {"Condition", "CBLookupItemBoxset", {}, {"Movies>>Movie/Condition", "Boxsets>>Boxset/Condition"}},
        {"Feature", "CBFeature", {}, {"Discs>>Disc/Features", "Delegate>LookupItemDelegate"}},
        {"StorageDevice", "CBStorageDevice", {}, {"Discs>>Disc/StorageDevice"}},
        {"Boxset",
         "CBBoxset",
         {{kText,
           {"UPC", "Notes", "FrontCover", "BackCover", "PurchaseDay", "PurchaseMonth", "PurchaseYear", "ReleaseDay",
            "ReleaseMonth", "ReleaseYear", "bpMovieID", "bpMediaID"}},
          {kDecimal, {"PurchasePrice", "CurrentValue"}}},
         {"Store>Store/Boxsets", "Condition>Condition/Boxsets", "Movies>>Movie/Boxset", "Delegate>LookupItemDelegate"}},
        // A tag keeps its name on itself: no name row.
        {"Tag", "CBTag", {{kText, {"DisplayName"}}}, {"Collectibles>>Collectible/Tags", "ItemDelegate>ItemDelegate"}},
        {"Owner", "CBOwner", {}, {"Collectibles>>Collectible/Owner", "Delegate>PersonDelegate"}},
        {"Loaner", "CBLoaner", {{kText, {"Email", "Address"}}}, {"Loan>>Loan/Loaner", "Delegate>PersonDelegate"}},
        {"UserDefinedLookupItem",
         "CBUserDefinedLookupItem",
         {{kText, {"FieldMetaKey"}}},
         {"Collectibles>>Collectible/UserDefinedLookupItem", "Delegate>PersonDelegate"}},
        {"Actor", "CBActor", {}, {"Casts>>Cast/Actor", "Delegate>PersonDelegate"}},
        {"CreditPerson", "CBCreditPerson", {}, {"Crew>>Crew/CreditPerson", "Delegate>PersonDelegate"}},
        {"Disc",
         "CBDisc",
         {{kText, {"Title", "StorageSlot", "ExtraFeatures"}}, {kInteger, {"Rank"}}},
         {"Format>Format", "StorageDevice>StorageDevice", "Features>>Feature", "Episodes>>Episode/Disc", "Movie>Movie",
          "ItemDelegate>ItemDelegate"}},
        {"Episode",
         "CBEpisode",
         {{kText,
           {"Title", "SequenceNumber", "SeenWhere", "Plot", "ImdbNumber", "imdbUrl", "ImageUrl", "MovieUrl", "Url",
            "FirstAirDay", "FirstAirMonth", "FirstAirYear", "ViewingDay", "ViewingMonth", "ViewingYear"}},
          {kInteger, {"Rank", "RunningTime"}},
          {kBool, {"SeenIt"}}},
         {"Disc>Disc", "Casts>>Cast/Episode", "Crew>>Crew/Episode"}},
        {"Cast",
         "CBCast",
         {{kText, {"Character"}}, {kInteger, {"Rank"}}},
         {"Actor>Actor", "Movie>Movie", "Episode>Episode"}},
        {"Crew",
         "CBCrew",
         {{kInteger, {"RoleID", "Rank"}}},
         {"CreditPerson>CreditPerson", "Movie>Movie", "Episode>Episode"}},
        {"Loan",
         "CBLoan",
         {{kText, {"Title", "Note"}}, {kDate, {"LoanDate", "DueDate", "ReturnDate"}}},
         {"Loaner>Loaner", "CollectibleLast>Collectible/LastLoan", "CollectibleHistory>Collectible/LoanHistory",
          "ItemDelegate>ItemDelegate"}},
        {"OnlineLink",
         "CBOnlineLink",
         {{kText, {"URL", "Description"}}, {kInteger, {"Rank", "TypeID"}}},
         {"Movie>Movie/OnlineLinks"}},
        {"LocalLink",
         "CBLinkMovie",
         {{kText, {"URL", "Description"}}, {kInteger, {"Rank", "TypeID"}}},
         {"Movie>Movie/LocalLinks"}},
        {"Collection",
         "CBCollection",
         {{kText, {"title", "connectHash"}}, {kInteger, {"rank"}}},
         {"ItemDelegate>ItemDelegate", "kollectibles>>Collectible/collection"}},
        {"UserDefinedField",
         "CBUserDefinedField",
         {{kText, {"FieldName", "FieldTypeString", "MetaKey", "TableViewTypes", "DefaultValue"}},
          {kInteger, {"FieldIndex", "UniqueID"}}},
         {}},
    };
    // The remaining movie pick lists hold their users in Movies, each through the movie's own relationship.
    for (const char* kind : {"Series", "Country", "AudienceRating", "Distributor", "Edition", "Packaging", "Location",
                             "Layers", "TapeSpeed", "TapeLabel", "UserLookup1", "UserLookup2", "Genre", "Studio",
                             "Region", "Subtitle", "AudioTrack", "ScreenRatio", "Extra"}) {
        // These 19 kinds share one shape. Language and Format have entries of their own because
        // the model also uses them for plot languages and discs; Store and Condition have them
        // because box sets use them and their class differs. The inverse is left out of the text,
        // since its name varies: a Genre is reached through Genres, a Country through Country.
        shapes.push_back({kind, "CBLookupItemMovie", {}, {"Movies>>Movie", "Delegate>LookupItemDelegate"}});
    }
    return shapes;
}

// Reads the table in one direction, from the expected names to the model. SCOPED_TRACE adds the
// entity to each failure message, because the messages below name only the member.
TEST_F(CBMovieModelTest, EveryEntityStoresWhatItsRecordNames) {
    for (const StoredShape& shape : storedShapes()) {
        SCOPED_TRACE(shape.entity);
        const platform::EntityDescription* e = model->entity(shape.entity);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->className(), shape.className);
        for (const auto& [type, names] : shape.attributes) {
            for (const char* name : names) {
                const platform::AttributeDescription* a = e->attribute(name);
                // Stops the test if the name is missing, because the description is dereferenced
                // right after.
                ASSERT_NE(a, nullptr) << name;
                // The table is about stored values, so a transient attribute of the same name does
                // not count.
                EXPECT_FALSE(a->transient) << name;
                // Compares the names of the types, so that a failure prints readable words instead
                // of enum values.
                EXPECT_STREQ(platform::attributeTypeName(a->type), platform::attributeTypeName(type)) << name;
            }
        }
        // Taken as a copy, because the text is cut at the slash below.
        for (std::string spec : shape.relationships) {
            std::string inverse;
            // The inverse has to be cut off first, as the destination is later read up to the end
            // of the text. "Owner>Owner/Collectibles" leaves "Owner>Owner" and the inverse
            // "Collectibles".
            if (auto slash = spec.find('/'); slash != std::string::npos) {
                inverse = spec.substr(slash + 1);
                spec.resize(slash);
            }
            const size_t arrow = spec.find('>');
            // In "Tags>>Tag" the arrow is at 4 and takes two characters, so the destination starts
            // at 6. In "Owner>Owner" it is at 5 and takes one, which also leads to 6.
            const bool toMany = spec.compare(arrow, 2, ">>") == 0;
            const std::string name = spec.substr(0, arrow);
            const std::string destination = spec.substr(arrow + (toMany ? 2 : 1));
            const platform::RelationshipDescription* r = e->relationship(name);
            ASSERT_NE(r, nullptr) << name;
            EXPECT_EQ(r->destinationName, destination) << name;
            EXPECT_EQ(r->toMany, toMany) << name;
            // Every relationship has an inverse that leads back to it.
            ASSERT_NE(r->inverse, nullptr) << name;
            EXPECT_EQ(r->inverse->inverse, r) << name;
            // Entries without a slash leave the name of the inverse open; the way there and back
            // has already been checked for them too.
            if (!inverse.empty()) {
                EXPECT_EQ(r->inverseName, inverse) << name;
            }
        }
    }
    // Names the model keeps out of the store: the tag has no name row, the movie kinds no Collectibles.
    EXPECT_FALSE(model->entity("Tag")->hasRelationship("Delegate"));
    EXPECT_FALSE(model->entity("Genre")->hasRelationship("Collectibles"));
    // The storage device is linked to the disc instead, as the Disc entry in the table shows.
    EXPECT_FALSE(model->entity("Movie")->hasRelationship("StorageDevice"));
}

TEST_F(CBMovieModelTest, StoreWithEveryEntitySavesAndReopens) {
    // Carried out of the block below, because these ids are what connects the second half of the
    // test with the objects of the first.
    int64_t movieID = 0;
    int64_t lastMovieID = 0;
    {
        auto ctx = open();
        for (const platform::EntityDescription* e : model->entities()) {
            // Delegate rows belong to another object and are made when that object is inserted, so
            // they are not created on their own here.
            if (e->isAbstract() || e->name() == "ItemDelegate" || e->name() == "LookupItemDelegate" ||
                e->name() == "PersonDelegate") {
                continue;
            }
            auto object = CBItem::newObjectWithEntityName(e->name(), ctx.get());
            ASSERT_NE(object, nullptr) << e->name();
        }
        // The loop has already made one movie, so these are the second and third. The last one
        // created has the highest id, which matters for the check on the next id at the end.
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", ctx.get()));
        auto other = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", ctx.get()));
        // The values cover text, boolean, integer, bytes and date, so each of these types makes
        // the trip through the file.
        movie->setTitle("Alpha");
        movie->setSeenIt(true);
        movie->setRunningTime(97);
        movie->setFormatRank({1, 2, 3});
        movie->setDateAdded(platform::Date::fromTimeIntervalSince1970(1.0e9));
        auto english = dynamic_cast<CBLookupItemMovie*>(byName(*ctx, "Language", "English").get());
        auto french = dynamic_cast<CBLookupItemMovie*>(byName(*ctx, "Language", "French").get());
        movie->setLanguage(english);
        // French is the plot language of one movie and the main language of the other. If the two
        // inverses were mixed up, the counts checked after reopening would change.
        movie->setPlotLanguage(french);
        other->setLanguage(french);
        // Used by two movies and one disc, which lets the test tell the count of movies apart from
        // the list of discs.
        auto dvd = dynamic_cast<CBLookupItemMovie*>(byName(*ctx, "Format", "DVD").get());
        movie->addRelatedObject(dvd, "Formats");
        auto disc = std::dynamic_pointer_cast<CBDisc>(CBItem::newObjectWithEntityName("Disc", ctx.get()));
        disc->setMovie(movie.get());
        disc->setRank(2);  // after the movie's own first disc
        disc->setFormat(dvd);
        other->addRelatedObject(dvd, "Formats");
        auto shop = dynamic_cast<CBLookupItemBoxset*>(byName(*ctx, "Store", "Shop").get());
        auto boxset = dynamic_cast<CBBoxset*>(byName(*ctx, "Boxset", "Trilogy").get());
        movie->setStore(shop);
        boxset->setStore(shop);
        movie->setBoxset(boxset);
        // Linked to the disc only; no movie is told about it directly.
        auto feature = dynamic_cast<CBFeature*>(byName(*ctx, "Feature", "Commentary").get());
        disc->addRelatedObject(feature, "Features");
        movieID = movie->uniqueIDValue();
        lastMovieID = other->uniqueIDValue();
        platform::StoreError error;
        ASSERT_TRUE(ctx->save(&error)) << error.message;
    }
    auto ctx = open();
    // The id is stored on the identity row, so the predicate has to follow the relationship. Ids
    // are counted per entity, which is why the number identifies a movie only together with the
    // entity fetched here.
    auto movies = ctx->executeFetchRequest(
        platform::FetchRequest("Movie", platform::Predicate::parse("ItemDelegate.UniqueID = %d", {Value(movieID)})));
    ASSERT_EQ(movies.size(), 1u);
    auto* movie = dynamic_cast<CBMovie*>(movies.front().get());
    EXPECT_EQ(movie->title(), "Alpha");
    EXPECT_TRUE(movie->seenIt());
    EXPECT_EQ(movie->runningTime(), 97);
    EXPECT_EQ(movie->formatRank(), (platform::Bytes{1, 2, 3}));
    EXPECT_EQ(movie->dateAdded()->timeIntervalSince1970(), 1.0e9);

    // Each use of a shared kind has its own inverse.
    auto* english = movie->language();
    auto* french = movie->plotLanguage();
    ASSERT_NE(english, nullptr);
    ASSERT_NE(french, nullptr);
    EXPECT_EQ(english->displayName(), "English");
    EXPECT_EQ(english->used(), 1);
    EXPECT_EQ(french->used(), 1);  // the other movie's language, not this movie's plot language
    EXPECT_EQ(french->relatedObjects("PlotLanguageMovies").size(), 1u);
    auto* dvd = movie->formats().at(0);
    // Both movies count as users. The disc in this format appears under Discs and does not raise
    // the number.
    EXPECT_EQ(dvd->used(), 2);
    EXPECT_EQ(dvd->relatedObjects("Discs").size(), 1u);
    auto* shop = movie->store();
    EXPECT_EQ(shop->used(), 1);  // box sets are not counted
    EXPECT_EQ(shop->boxsets().size(), 1u);
    EXPECT_EQ(movie->boxset()->used(), 1);
    // One disc came with the movie when it was created, the other was added with rank 2 and has to
    // be the one that discWithHighestRank() picks.
    ASSERT_EQ(movie->discs().size(), 2u);
    auto* disc = movie->discWithHighestRank();
    // Compares pointers: within one context a row is a single object, whichever relationship leads
    // to it.
    EXPECT_EQ(disc->format(), dvd);
    auto* feature = disc->features().at(0);
    EXPECT_EQ(feature->used(), 1);
    // The table gives Feature a relationship to discs but none to movies, so this list has to be
    // worked out through the disc's movie.
    ASSERT_EQ(feature->movies().size(), 1u);
    EXPECT_EQ(feature->movies()[0], movie);
    // The same derived list has to be available by key as well.
    EXPECT_EQ(feature->valueForKey("Movies").array().size(), 1u);

    // Identifiers continue from the stored ones, per entity.
    auto next = CBItem::newObjectWithEntityName("Movie", ctx.get());
    // The context that handed out the earlier ids is gone, so the next number has to be derived
    // from the stored rows.
    EXPECT_EQ(dynamic_cast<CBItem*>(next.get())->uniqueIDValue(), lastMovieID + 1);
    // English is the main language of this movie alone, so the general list of users has one
    // entry, in line with used() above.
    EXPECT_EQ(english->collectibles().array().size(), 1u);
}

// The outcome depends on the kind of link. Discs belong to their movie and go with it, while a
// genre is shared and merely loses the movie from its users.
TEST_F(CBMovieModelTest, DeletingAMovieTakesItsDiscsAndRowsAlong) {
    auto ctx = open();
    auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", ctx.get()));
    auto disc = std::dynamic_pointer_cast<CBDisc>(CBItem::newObjectWithEntityName("Disc", ctx.get()));
    disc->setMovie(movie.get());
    auto genre = byName(*ctx, "Genre", "Drama");
    movie->addRelatedObject(genre.get(), "Genres");
    // Saved before the deletion, so that the test removes rows from the store and does not just
    // discard pending inserts.
    ASSERT_TRUE(ctx->save());
    ctx->deleteObject(*movie);
    ASSERT_TRUE(ctx->save());
    // Covers two discs: the one linked above and the one that came with the movie.
    EXPECT_TRUE(all(*ctx, "Disc").empty());
    EXPECT_EQ(all(*ctx, "Genre").size(), 1u);  // pick-list values stay
    EXPECT_EQ(dynamic_cast<CBLookupItem*>(genre.get())->used(), 0);
    // Only the genre's and its name row's identity rows are left.
    EXPECT_EQ(all(*ctx, "ItemDelegate").size(), 1u);
}

// Casts, crews, discs and links all name their movie in one stored key column: each list read back holds its own
// kind only, in key order, whether read per movie or prefetched for many movies at once (as an export reads).
TEST_F(CBMovieModelTest, ChildrenSharingTheirMovieKeyComeBackInTheirOwnLists) {
    const std::vector<std::string> relationships = {"Casts", "Crew", "Discs", "OnlineLinks", "LocalLinks"};
    // Relationship and entity names differ except for Crew, so creating a child needs this
    // translation.
    const std::map<std::string, std::string> entityOf = {{"Casts", "Cast"},
                                                         {"Crew", "Crew"},
                                                         {"Discs", "Disc"},
                                                         {"OnlineLinks", "OnlineLink"},
                                                         {"LocalLinks", "LocalLink"}};
    using Lists = std::map<int64_t, std::map<std::string, std::vector<int64_t>>>;
    // Works with stored keys, so it is called only after the movies and their children have been
    // saved. A relationship without children leaves no entry at all, on the written side and on
    // the read side alike.
    auto listsOf = [&](const std::vector<ManagedObjectPtr>& movies) {
        Lists lists;
        for (const ManagedObjectPtr& movie : movies)
            for (const std::string& relationship : relationships)
                for (platform::ManagedObject* child : movie->relatedObjects(relationship))
                    lists[movie->savedKey()][relationship].push_back(child->savedKey());
        return lists;
    };
    Lists expected;
    {
        auto ctx = open();
        std::vector<ManagedObjectPtr> movies;
        for (int i = 0; i < 6; ++i) movies.push_back(CBItem::newObjectWithEntityName("Movie", ctx.get()));
        // Made in turns, so the kinds' keys interleave within each movie and across movies.
        for (int round = 0; round < 3; ++round)
            for (size_t m = 0; m < movies.size(); ++m)
                for (size_t r = 0; r < relationships.size(); ++r) {
                    // Over the three rounds, a given movie and relationship produce three
                    // consecutive sums, of which exactly one is divisible by 3, so two children
                    // are made for each pair. For the first movie's Casts the sums are 0, 1 and 2,
                    // and round 0 is skipped. Which round is left out shifts with the movie and
                    // the relationship, and that mixes the order of the keys further.
                    if ((m + r + static_cast<size_t>(round)) % 3 == 0) continue;  // some lists stay short or empty
                    auto child = CBItem::newObjectWithEntityName(entityOf.at(relationships[r]), ctx.get());
                    // Linking from the movie's side also sets the child's own link to the movie
                    // through the inverse, and that link is what the shared key column stores.
                    movies[m]->addRelatedObject(child.get(), relationships[r]);
                }
        platform::StoreError error;
        ASSERT_TRUE(ctx->save(&error)) << error.message;
        // Has to follow the save, because the keys compared later are those of the stored rows.
        expected = listsOf(movies);
        // Puts the expected keys in ascending order, whatever order the children had in memory.
        // The lists read back are deliberately not sorted, so the store has to deliver them in key
        // order by itself.
        for (auto& [movie, lists] : expected)
            for (auto& [relationship, keys] : lists) std::sort(keys.begin(), keys.end());
    }
    // Both ways of reading have to give the same lists. Each pass opens a context of its own, so
    // the second one cannot profit from relationships the first has already loaded.
    for (bool prefetched : {false, true}) {
        SCOPED_TRACE(prefetched ? "prefetched" : "read per movie");
        auto ctx = open();
        std::vector<ManagedObjectPtr> movies = all(*ctx, "Movie");
        ASSERT_EQ(movies.size(), 6u);
        if (prefetched) {
            // The prefetch takes plain pointers; the movies vector keeps the objects alive
            // meanwhile.
            std::vector<platform::ManagedObject*> raw;
            for (const ManagedObjectPtr& movie : movies) raw.push_back(movie.get());
            ctx->prefetchRelationshipKeyPaths(raw, relationships);
        }
        // A child that turned up under the wrong movie or in the list of another kind would add a
        // key there and break the equality.
        EXPECT_EQ(listsOf(movies), expected);
    }
}

}  // namespace
}  // namespace trovex
