#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/document/CBKeyValuePair.h"

namespace trovex {

namespace platform {
struct AttributeDescription;
class EntityDescription;
class SQLiteStore;
struct RelationshipDescription;
}  // namespace platform

// The sums behind the Database Totals rows, added up one movie at a time in the collection's order (the doubles
// are summed in that order, so the same movies always give the same cents).
struct CBMovieTotals {
    int64_t movies = 0, unique = 0, discs = 0, episodes = 0, rated = 0, priced = 0, valued = 0;
    int64_t runningTime = 0;
    double ratingSum = 0, priceSum = 0, valueSum = 0;

    // One movie: its copies, its discs and their episodes, and its stored rating, length, price and value.
    void addMovie(int64_t quantity, int64_t discCount, int64_t episodeCount, int64_t rating, int64_t length,
                  double price, double value);
    // The ten rows, formatted.
    std::vector<CBKeyValuePair> keyValues() const;
};

// Where the totals are read from in a store: the movies' columns, their discs and the discs' episodes, and the
// collection they are counted in. Made on the main thread from the model; read on any thread.
struct CBMovieTotalsSource {
    const platform::EntityDescription* movie = nullptr;
    const platform::AttributeDescription* quantity = nullptr;
    const platform::AttributeDescription* rating = nullptr;
    const platform::AttributeDescription* length = nullptr;
    const platform::AttributeDescription* price = nullptr;
    const platform::AttributeDescription* value = nullptr;
    const platform::RelationshipDescription* collection = nullptr;
    const platform::RelationshipDescription* discMovie = nullptr;
    const platform::RelationshipDescription* episodeDisc = nullptr;
    // Only the movies of the collection with this key count; every movie without it.
    std::optional<int64_t> collectionKey;

    // The source of a movie model; nullopt where the model lacks a column the totals read.
    static std::optional<CBMovieTotalsSource> ofModel(const platform::EntityDescription& movie);
    // The totals of what store has committed, in one read at one moment, without making any object; nullopt where
    // the store cannot be read or stop was set between the reads.
    std::optional<CBMovieTotals> read(platform::SQLiteStore& store, const std::atomic<bool>& stop) const;
};

}  // namespace trovex
