/*
 * Describes the movie database's entities, attributes and relationships in code and registers the
 * classes that go with them. makeModel adds the base entities first, then the movie ones, and
 * finalizes the result once for the whole process. A relationship is declared either with relate,
 * which joins both ends in one call, or with addToOne and addToMany, which name the target and the
 * inverse as text and need a matching call on the other entity. Deleting cascades from a movie to
 * its discs, cast, crew and links, and from a disc through its episodes to their cast and crew.
 */
#include "core/moviemodel/CBMovieModel.h"

#include <stdexcept>
#include <string>
#include <tuple>

#include "core/model/CBItem.h"
#include "core/model/CBModel.h"
#include "core/model/CBSchema.h"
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
#include "core/moviemodel/CBStorageDevice.h"
#include "core/moviemodel/CBSyncMovie.h"
#include "core/support/CBProductNames.h"

namespace trovex {

using platform::DeleteRule;
using platform::EntityDescription;
using namespace CBSchema;

namespace {

// One row of the table below: the lookup entity, the movie's relationship to it, and whether a
// movie can hold several. The two names differ where the relationship is a plural, as with Format
// and Formats.
struct PickList {
    const char* entity;
    const char* relationship;  // on Movie
    bool toMany;
};

// The movie pick lists that hold their users in Movies (class CBLookupItemMovie).
const PickList kMoviePickLists[] = {
    {"Series", "Series", false},
    {"Country", "Country", false},
    {"Language", "Language", false},
    {"AudienceRating", "AudienceRating", false},
    {"Distributor", "Distributor", false},
    {"Edition", "Edition", false},
    {"Packaging", "Packaging", false},
    {"Location", "Location", false},
    {"Layers", "Layers", false},
    {"TapeSpeed", "TapeSpeed", false},
    {"TapeLabel", "TapeLabel", false},
    {"UserLookup1", "UserLookup1", false},
    {"UserLookup2", "UserLookup2", false},
    {"Format", "Formats", true},
    {"Genre", "Genres", true},
    {"Studio", "Studios", true},
    {"Region", "Regions", true},
    {"Subtitle", "Subtitles", true},
    {"AudioTrack", "AudioTracks", true},
    {"ScreenRatio", "ScreenRatios", true},
    {"Extra", "Extras", true},
};

// The references to movie and other entities stay in use while more entities are added, so the
// builder must not move those it has already made.
void buildMovieEntities(CBModel& builder) {
    // Names Collectible, which is not added in this function; makeModel therefore calls
    // addBaseEntities first.
    EntityDescription& movie = builder.addItemEntity("Movie", "CBMovie", "Collectible");
    // The migration policies write isTVSeries, dateAdded, boxsetRank and imdbUrl by these names
    // and silently skip a name they do not find, so a rename here has to be made there too.
    addAttributes(movie, {{"TitleOriginal", kText}, {"TitleExtension", kText}, {"Plot", kText},
                          {"UPC", kText},           {"ImdbNumber", kText},     {"imdbUrl", kText},
                          {"ImdbRating", kText},    {"imdbVotes", kInteger},   {"Tmdb", kText},
                          {"KwoMediaID", kText},    {"RunningTime", kInteger}, {"Chapters", kInteger},
                          {"Color", kInteger},      {"SeenIt", kBool},         {"SeenWhere", kText},
                          {"isTVSeries", kBool},    {"syncFrontCover", kBool}, {"boxsetRank", kInteger},
                          {"FormatRank", kData},    {"dateAdded", kDate},      {"TapeStartingPosition", kText},
                          {"Rated", kInteger}});
    // Dates are kept as separate day, month and year texts, so a date may consist of a year alone.
    // CBMovie::datePartKeys lists the same names and has to change with them.
    addTexts(movie,
             {"MovieReleaseDay", "MovieReleaseMonth", "MovieReleaseYear", "ReleaseDay", "ReleaseMonth", "ReleaseYear",
              "ViewingDay", "ViewingMonth", "ViewingYear", "Backdrop", "MoviePoster", "PreviewArt"});
    // A scanned or typed barcode is looked up by its value.
    movie.indexAttribute("UPC");

    for (const PickList& p : kMoviePickLists) {
        EntityDescription& kind = builder.addLookupEntity(p.entity, "CBLookupItemMovie");
        // The lookup's end is to-many in both cases. Genre gives a many-to-many pair, Movie.Genres
        // with Genre.Movies, while Series gives a to-one Movie.Series with Series.Movies.
        relate(p.toMany ? toMany(movie, p.relationship) : toOne(movie, p.relationship), toMany(kind, "Movies"));
        // Wrapped in std::string so that the text is compared; == on two character pointers would
        // compare addresses.
        if (std::string(p.entity) == "Language") {
            // The plot language is a second use of the language list, with an inverse of its own.
            relate(toOne(movie, "PlotLanguage"), toMany(kind, "PlotLanguageMovies"));
        }
        if (std::string(p.entity) == "Format") {
            // Discs have a format as well as movies. The other end is Disc.Format, declared with
            // the Disc entity below, and the two must name each other exactly.
            kind.addToMany("Discs", "Disc", "Format", DeleteRule::Nullify);
        }
    }

    // Store and condition serve movies and box sets, each through its own inverse.
    for (const char* name : {"Store", "Condition"}) {
        EntityDescription& kind = builder.addLookupEntity(name, "CBLookupItemBoxset");
        // The movie's relationship has the same name as the entity, Store or Condition. The same
        // holds for the box set's, whose end is declared further down.
        relate(toMany(kind, "Movies"), toOne(movie, name));
        kind.addToMany("Boxsets", "Boxset", name, DeleteRule::Nullify);
    }

    // Both ends are to-many, here and in Disc.Features: a feature can be on many discs and a disc
    // can have many features.
    builder.addLookupEntity("Feature", "CBFeature").addToMany("Discs", "Disc", "Features", DeleteRule::Nullify);
    builder.addLookupEntity("StorageDevice", "CBStorageDevice")
        .addToMany("Discs", "Disc", "StorageDevice", DeleteRule::Nullify);

    // A lookup entity that also carries data of its own, such as covers, purchase and release
    // dates and prices, apart from those of the movies in it.
    EntityDescription& boxset = builder.addLookupEntity("Boxset", "CBBoxset");
    addAttributes(boxset, {{"UPC", kText},
                           {"Notes", kText},
                           {"FrontCover", kText},
                           {"BackCover", kText},
                           {"PurchaseDay", kText},
                           {"PurchaseMonth", kText},
                           {"PurchaseYear", kText},
                           {"PurchasePrice", kDouble},
                           {"CurrentValue", kDouble},
                           {"ReleaseDay", kText},
                           {"ReleaseMonth", kText},
                           {"ReleaseYear", kText},
                           {"bpMovieID", kText},
                           {"bpMediaID", kText}});
    boxset.indexAttribute("UPC");
    boxset.addToOne("Store", "Store", "Boxsets", DeleteRule::Nullify);
    boxset.addToOne("Condition", "Condition", "Boxsets", DeleteRule::Nullify);
    // To-one on the movie's side, so a movie belongs to one box set at most.
    relate(toMany(boxset, "Movies"), toOne(movie, "Boxset"));

    // An actor is reached through Cast objects and not linked to movies directly. With Nullify,
    // deleting the actor keeps those objects and just clears their Actor.
    builder.addPersonEntity("Actor", "CBActor").addToMany("Casts", "Cast", "Actor", DeleteRule::Nullify);
    builder.addPersonEntity("CreditPerson", "CBCreditPerson")
        .addToMany("Crew", "Crew", "CreditPerson", DeleteRule::Nullify);

    EntityDescription& disc = builder.addItemEntity("Disc", "CBDisc");
    addAttributes(disc, {{"Title", kText}, {"Rank", kInteger}, {"StorageSlot", kText}, {"ExtraFeatures", kText}});
    disc.addToOne("Format", "Format", "Discs", DeleteRule::Nullify);
    disc.addToOne("StorageDevice", "StorageDevice", "Discs", DeleteRule::Nullify);
    disc.addToMany("Features", "Feature", "Discs", DeleteRule::Nullify);
    // Episodes belong to their disc and are deleted with it, whereas the format, storage device
    // and features above are shared and survive.
    disc.addToMany("Episodes", "Episode", "Disc", DeleteRule::Cascade);
    // The cascade stands on the movie's end: deleting a movie deletes its discs, and through the
    // rule above their episodes.
    relate(toOne(disc, "Movie"), toMany(movie, "Discs", DeleteRule::Cascade));
    // The list reads which movies have discs at every reload.
    disc.indexRelationshipByKind("Movie");

    EntityDescription& episode = builder.addItemEntity("Episode", "CBEpisode");
    addAttributes(episode, {{"Title", kText},
                            {"SequenceNumber", kText},
                            {"Rank", kInteger},
                            {"RunningTime", kInteger},
                            {"SeenIt", kBool}});
    addTexts(episode, {"SeenWhere", "Plot", "ImdbNumber", "imdbUrl", "ImageUrl", "MovieUrl", "Url", "FirstAirDay",
                       "FirstAirMonth", "FirstAirYear", "ViewingDay", "ViewingMonth", "ViewingYear"});
    // Nullify in this direction: deleting an episode takes it out of the disc's list and leaves
    // the disc in place.
    episode.addToOne("Disc", "Disc", "Episodes", DeleteRule::Nullify);
    episode.addToMany("Casts", "Cast", "Episode", DeleteRule::Cascade);
    episode.addToMany("Crew", "Crew", "Episode", DeleteRule::Cascade);

    // Joins an actor to a movie or an episode. Character and Rank describe that one appearance, so
    // an actor with parts in two movies has two Cast objects.
    EntityDescription& cast = builder.addItemEntity("Cast", "CBCast");
    addAttributes(cast, {{"Character", kText}, {"Rank", kInteger}});
    cast.addToOne("Actor", "Actor", "Casts", DeleteRule::Nullify);
    relate(toOne(cast, "Movie"), toMany(movie, "Casts", DeleteRule::Cascade));
    cast.addToOne("Episode", "Episode", "Casts", DeleteRule::Nullify);

    // Built like Cast, with RoleID in place of the character and a CreditPerson in place of the
    // actor.
    EntityDescription& crew = builder.addItemEntity("Crew", "CBCrew");
    addAttributes(crew, {{"RoleID", kInteger}, {"Rank", kInteger}});
    crew.addToOne("CreditPerson", "CreditPerson", "Crew", DeleteRule::Nullify);
    relate(toOne(crew, "Movie"), toMany(movie, "Crew", DeleteRule::Cascade));
    crew.addToOne("Episode", "Episode", "Crew", DeleteRule::Nullify);

    // Both kinds of link have the same attributes and differ in entity, class and the movie's
    // relationship, so another kind would take just one more tuple.
    for (auto [entity, className, relationship] : {std::tuple{"OnlineLink", "CBOnlineLink", "OnlineLinks"},
                                                   std::tuple{"LocalLink", "CBLinkMovie", "LocalLinks"}}) {
        EntityDescription& link = builder.addItemEntity(entity, className);
        addAttributes(link, {{"URL", kText}, {"Description", kText}, {"Rank", kInteger}, {"TypeID", kInteger}});
        relate(toOne(link, "Movie"), toMany(movie, relationship, DeleteRule::Cascade));
    }
}

}  // namespace

std::shared_ptr<const platform::ManagedObjectModel> CBMovieModel::makeModel() {
    // Built on the first call and shared by later ones; C++ makes this initialization thread-safe.
    // If the lambda throws, the variable stays uninitialized and the next call tries again. The
    // pointer is to const, so callers cannot alter the shared model.
    static const std::shared_ptr<const platform::ManagedObjectModel> shared = [] {
        auto model = std::make_shared<platform::ManagedObjectModel>(kModelVersion);
        CBModel builder(*model);
        builder.addBaseEntities();
        buildMovieEntities(builder);
        std::string error;
        // Comes after the last entity, because relationships name entities that may be added later
        // than themselves. A failure lies in the declarations above and not in user data, hence a
        // logic_error.
        if (!model->finalize(&error)) throw std::logic_error("The movie model is inconsistent: " + error);
        return std::shared_ptr<const platform::ManagedObjectModel>(std::move(model));
    }();
    return shared;
}

// The results of staticClassInfo are not used; the calls are made for their effect. The base
// model's classes come first.
void CBMovieModel::registerClasses() {
    CBModel::registerClasses();
    CBMovie::staticClassInfo();
    CBLookupItemMovie::staticClassInfo();
    CBLookupItemBoxset::staticClassInfo();
    CBFeature::staticClassInfo();
    CBStorageDevice::staticClassInfo();
    CBBoxset::staticClassInfo();
    CBDisc::staticClassInfo();
    CBEpisode::staticClassInfo();
    CBCast::staticClassInfo();
    CBCrew::staticClassInfo();
    CBActor::staticClassInfo();
    CBCreditPerson::staticClassInfo();
    CBSyncMovie::staticClassInfo();
    // Set on the class and not on one object, so the key paths hold for CBItem as a whole.
    CBItem::setCollectibleKeyPaths(std::string(CBProductNames::kKeyPathForCollectible),
                                   std::string(CBProductNames::kKeyPathForCollectibles));
}

}  // namespace trovex
