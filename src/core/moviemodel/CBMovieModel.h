#pragma once

#include <cstdint>
#include <memory>

#include "platform/store/ManagedObjectModel.h"

namespace trovex {

// The store model of a movie collection: the base entities (see CBModel) and the movie entities: Movie, the
// movie pick lists (Series, Country, Language, AudienceRating, Distributor, Edition, Packaging, Location,
// Layers, TapeSpeed, TapeLabel, Format, Genre, Studio, Region, Subtitle, AudioTrack, ScreenRatio, Extra,
// and the legacy UserLookup1 and UserLookup2), Store and Condition, Feature, StorageDevice, Boxset, Actor,
// CreditPerson, Disc, Episode, Cast, Crew, OnlineLink and LocalLink.
//
// Where one kind is the destination of two relationships each has its own inverse:
//   Movie.Language <-> Language.Movies         Movie.PlotLanguage <-> Language.PlotLanguageMovies
//   Movie.Formats  <-> Format.Movies           Disc.Format        <-> Format.Discs
//   Movie.Store    <-> Store.Movies            Boxset.Store       <-> Store.Boxsets      (Condition alike)
class CBMovieModel {
public:
    // The version every store written with this model records.
    static constexpr int64_t kModelVersion = 9;

    // The finalised model (built once, shared).
    static std::shared_ptr<const platform::ManagedObjectModel> makeModel();
    // Enters every class of the base and movie models into the class table and sets the key paths from
    // an item to its movie ("Movie") and from a pick-list value to its movies ("Movies").
    static void registerClasses();
};

}  // namespace trovex
