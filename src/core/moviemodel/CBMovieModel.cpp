#include "core/moviemodel/CBMovieModel.h"

#include <stdexcept>
#include <string>
#include <tuple>

#include "core/model/CBItem.h"
#include "core/model/CBModel.h"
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

namespace trovex {

using platform::AttributeType;
using platform::DeleteRule;
using platform::EntityDescription;

namespace {

constexpr AttributeType kText = AttributeType::String;
constexpr AttributeType kInteger = AttributeType::Integer;
constexpr AttributeType kDouble = AttributeType::Double;
constexpr AttributeType kBool = AttributeType::Boolean;
constexpr AttributeType kDate = AttributeType::Date;
constexpr AttributeType kData = AttributeType::Data;

void addTexts(EntityDescription& e, std::initializer_list<const char*> names) {
    for (const char* n : names) e.addAttribute(n, kText);
}

struct PickList {
    const char* entity;
    const char* relationship;  // on Movie
    bool toMany;
};

// The movie pick lists that hold their users in Movies (class CBLookupItemMovie).
const PickList kMoviePickLists[] = {
    {"Series", "Series", false},          {"Country", "Country", false},
    {"Language", "Language", false},      {"AudienceRating", "AudienceRating", false},
    {"Distributor", "Distributor", false}, {"Edition", "Edition", false},
    {"Packaging", "Packaging", false},    {"Location", "Location", false},
    {"Layers", "Layers", false},          {"TapeSpeed", "TapeSpeed", false},
    {"TapeLabel", "TapeLabel", false},    {"UserLookup1", "UserLookup1", false},
    {"UserLookup2", "UserLookup2", false}, {"Format", "Formats", true},
    {"Genre", "Genres", true},            {"Studio", "Studios", true},
    {"Region", "Regions", true},          {"Subtitle", "Subtitles", true},
    {"AudioTrack", "AudioTracks", true},  {"ScreenRatio", "ScreenRatios", true},
    {"Extra", "Extras", true},
};

void buildMovieEntities(CBModel& builder) {
    EntityDescription& movie = builder.addItemEntity("Movie", "CBMovie", "Collectible");
    addTexts(movie, {"TitleOriginal", "TitleExtension", "Plot", "UPC", "ImdbNumber", "imdbUrl", "ImdbRating"});
    movie.addAttribute("imdbVotes", kInteger);
    addTexts(movie, {"Tmdb", "KwoMediaID"});
    movie.addAttribute("RunningTime", kInteger);
    movie.addAttribute("Chapters", kInteger);
    movie.addAttribute("Color", kInteger);
    movie.addAttribute("SeenIt", kBool);
    movie.addAttribute("SeenWhere", kText);
    movie.addAttribute("isTVSeries", kBool);
    movie.addAttribute("syncFrontCover", kBool);
    movie.addAttribute("boxsetRank", kInteger);
    movie.addAttribute("FormatRank", kData);
    movie.addAttribute("dateAdded", kDate);
    movie.addAttribute("TapeStartingPosition", kText);
    movie.addAttribute("Rated", kInteger);
    addTexts(movie, {"MovieReleaseDay", "MovieReleaseMonth", "MovieReleaseYear", "ReleaseDay", "ReleaseMonth",
                     "ReleaseYear", "ViewingDay", "ViewingMonth", "ViewingYear", "Backdrop", "MoviePoster",
                     "PreviewArt"});

    for (const PickList& p : kMoviePickLists) {
        EntityDescription& kind = builder.addLookupEntity(p.entity, "CBLookupItemMovie");
        if (p.toMany) {
            movie.addToMany(p.relationship, p.entity, "Movies", DeleteRule::Nullify);
            kind.addToMany("Movies", "Movie", p.relationship, DeleteRule::Nullify);
        } else {
            movie.addToOne(p.relationship, p.entity, "Movies", DeleteRule::Nullify);
            kind.addToMany("Movies", "Movie", p.relationship, DeleteRule::Nullify);
        }
        if (std::string(p.entity) == "Language") {
            // The plot language is a second use of the language list, with an inverse of its own.
            movie.addToOne("PlotLanguage", "Language", "PlotLanguageMovies", DeleteRule::Nullify);
            kind.addToMany("PlotLanguageMovies", "Movie", "PlotLanguage", DeleteRule::Nullify);
        }
        if (std::string(p.entity) == "Format") {
            kind.addToMany("Discs", "Disc", "Format", DeleteRule::Nullify);
        }
    }

    // Store and condition serve movies and box sets, each through its own inverse.
    for (const char* name : {"Store", "Condition"}) {
        EntityDescription& kind = builder.addLookupEntity(name, "CBLookupItemBoxset");
        kind.addToMany("Movies", "Movie", name, DeleteRule::Nullify);
        kind.addToMany("Boxsets", "Boxset", name, DeleteRule::Nullify);
        movie.addToOne(name, name, "Movies", DeleteRule::Nullify);
    }

    EntityDescription& feature = builder.addLookupEntity("Feature", "CBFeature");
    feature.addToMany("Discs", "Disc", "Features", DeleteRule::Nullify);
    EntityDescription& device = builder.addLookupEntity("StorageDevice", "CBStorageDevice");
    device.addToMany("Discs", "Disc", "StorageDevice", DeleteRule::Nullify);

    EntityDescription& boxset = builder.addLookupEntity("Boxset", "CBBoxset");
    addTexts(boxset, {"UPC", "Notes", "FrontCover", "BackCover", "PurchaseDay", "PurchaseMonth", "PurchaseYear"});
    boxset.addAttribute("PurchasePrice", kDouble);
    boxset.addAttribute("CurrentValue", kDouble);
    addTexts(boxset, {"ReleaseDay", "ReleaseMonth", "ReleaseYear", "bpMovieID", "bpMediaID"});
    boxset.addToOne("Store", "Store", "Boxsets", DeleteRule::Nullify);
    boxset.addToOne("Condition", "Condition", "Boxsets", DeleteRule::Nullify);
    boxset.addToMany("Movies", "Movie", "Boxset", DeleteRule::Nullify);
    movie.addToOne("Boxset", "Boxset", "Movies", DeleteRule::Nullify);

    builder.addPersonEntity("Actor", "CBActor").addToMany("Casts", "Cast", "Actor", DeleteRule::Nullify);
    builder.addPersonEntity("CreditPerson", "CBCreditPerson").addToMany("Crew", "Crew", "CreditPerson", DeleteRule::Nullify);

    EntityDescription& disc = builder.addItemEntity("Disc", "CBDisc");
    disc.addAttribute("Title", kText);
    disc.addAttribute("Rank", kInteger);
    disc.addAttribute("StorageSlot", kText);
    disc.addAttribute("ExtraFeatures", kText);
    disc.addToOne("Format", "Format", "Discs", DeleteRule::Nullify);
    disc.addToOne("StorageDevice", "StorageDevice", "Discs", DeleteRule::Nullify);
    disc.addToMany("Features", "Feature", "Discs", DeleteRule::Nullify);
    disc.addToMany("Episodes", "Episode", "Disc", DeleteRule::Cascade);
    disc.addToOne("Movie", "Movie", "Discs", DeleteRule::Nullify);
    movie.addToMany("Discs", "Disc", "Movie", DeleteRule::Cascade);

    EntityDescription& episode = builder.addItemEntity("Episode", "CBEpisode");
    addTexts(episode, {"Title", "SequenceNumber"});
    episode.addAttribute("Rank", kInteger);
    episode.addAttribute("RunningTime", kInteger);
    episode.addAttribute("SeenIt", kBool);
    addTexts(episode, {"SeenWhere", "Plot", "ImdbNumber", "imdbUrl", "ImageUrl", "MovieUrl", "Url", "FirstAirDay",
                       "FirstAirMonth", "FirstAirYear", "ViewingDay", "ViewingMonth", "ViewingYear"});
    episode.addToOne("Disc", "Disc", "Episodes", DeleteRule::Nullify);
    episode.addToMany("Casts", "Cast", "Episode", DeleteRule::Cascade);
    episode.addToMany("Crew", "Crew", "Episode", DeleteRule::Cascade);

    EntityDescription& cast = builder.addItemEntity("Cast", "CBCast");
    cast.addAttribute("Character", kText);
    cast.addAttribute("Rank", kInteger);
    cast.addToOne("Actor", "Actor", "Casts", DeleteRule::Nullify);
    cast.addToOne("Movie", "Movie", "Casts", DeleteRule::Nullify);
    cast.addToOne("Episode", "Episode", "Casts", DeleteRule::Nullify);
    movie.addToMany("Casts", "Cast", "Movie", DeleteRule::Cascade);

    EntityDescription& crew = builder.addItemEntity("Crew", "CBCrew");
    crew.addAttribute("RoleID", kInteger);
    crew.addAttribute("Rank", kInteger);
    crew.addToOne("CreditPerson", "CreditPerson", "Crew", DeleteRule::Nullify);
    crew.addToOne("Movie", "Movie", "Crew", DeleteRule::Nullify);
    crew.addToOne("Episode", "Episode", "Crew", DeleteRule::Nullify);
    movie.addToMany("Crew", "Crew", "Movie", DeleteRule::Cascade);

    for (auto [entity, className, relationship] :
         {std::tuple{"OnlineLink", "CBOnlineLink", "OnlineLinks"}, std::tuple{"LocalLink", "CBLinkMovie", "LocalLinks"}}) {
        EntityDescription& link = builder.addItemEntity(entity, className);
        addTexts(link, {"URL", "Description"});
        link.addAttribute("Rank", kInteger);
        link.addAttribute("TypeID", kInteger);
        link.addToOne("Movie", "Movie", relationship, DeleteRule::Nullify);
        movie.addToMany(relationship, entity, "Movie", DeleteRule::Cascade);
    }
}

}  // namespace

std::shared_ptr<const platform::ManagedObjectModel> CBMovieModel::makeModel() {
    static const std::shared_ptr<const platform::ManagedObjectModel> shared = [] {
        auto model = std::make_shared<platform::ManagedObjectModel>(kModelVersion);
        CBModel builder(*model);
        builder.addBaseEntities();
        buildMovieEntities(builder);
        std::string error;
        if (!model->finalize(&error)) throw std::logic_error("The movie model is inconsistent: " + error);
        return std::shared_ptr<const platform::ManagedObjectModel>(std::move(model));
    }();
    return shared;
}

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
    CBItem::setCollectibleKeyPaths("Movie", "Movies");
}

}  // namespace trovex
