#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/Value.h"
#include "platform/store/EntityMigrationPolicy.h"
#include "platform/store/MigrationManager.h"

namespace trovex {

// The movie fields that newer model versions added and that a migration computes from the old movie: whether
// it is a TV series, the date it was added, its rank in its box set and its IMDb address. Each policy runs the
// plain relationship step first and answers its result; the computations read the destination's source object
// (the first the manager names for the mapping "MovieToMovie" or "EpisodeToEpisode").

// Version 7 to 8: isTVSeries, dateAdded, boxsetRank.
class CBMovieToMoviev7tov8Policy : public platform::EntityMigrationPolicy {
public:
    [[nodiscard]] bool createRelationshipsForDestinationInstance(platform::ManagedObject& destination,
                                                                 const platform::EntityMapping& mapping,
                                                                 platform::MigrationManager& manager,
                                                                 platform::StoreError* error) override;
};

// Version 7 to 9: isTVSeries, dateAdded, boxsetRank, imdbUrl.
class CBMovieToMoviev7tov9Policy : public platform::EntityMigrationPolicy {
public:
    [[nodiscard]] bool createRelationshipsForDestinationInstance(platform::ManagedObject& destination,
                                                                 const platform::EntityMapping& mapping,
                                                                 platform::MigrationManager& manager,
                                                                 platform::StoreError* error) override;
};

// Version 8 to 9: imdbUrl.
class CBMovieToMoviev8tov9Policy : public platform::EntityMigrationPolicy {
public:
    [[nodiscard]] bool createRelationshipsForDestinationInstance(platform::ManagedObject& destination,
                                                                 const platform::EntityMapping& mapping,
                                                                 platform::MigrationManager& manager,
                                                                 platform::StoreError* error) override;
};

// Episodes, version 8 to 9: imdbUrl.
class CBEpisodeToEpisodev8tov9Policy : public platform::EntityMigrationPolicy {
public:
    [[nodiscard]] bool createRelationshipsForDestinationInstance(platform::ManagedObject& destination,
                                                                 const platform::EntityMapping& mapping,
                                                                 platform::MigrationManager& manager,
                                                                 platform::StoreError* error) override;
};

namespace CBMovieMigration {

// The computations, on the old object's values.
// Purchase date from year, month and day texts in the local calendar (month and day 1 when null); nullopt
// when there is no year or the date cannot be made.
std::optional<platform::Date> purchaseDate(const platform::Value& year, const platform::Value& month,
                                           const platform::Value& day);
// The rank in the box set: release year minus 1900 when that is 0..117, else 118.
int64_t boxsetRank(const platform::Value& movieReleaseYear);
// The IMDb title page of the number; nullopt for an empty number or one whose value is not above 0.
std::optional<std::string> imdbUrl(const platform::Value& imdbNumber);

}  // namespace CBMovieMigration

}  // namespace trovex
