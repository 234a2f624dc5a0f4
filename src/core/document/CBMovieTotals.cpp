/*
 * Adds up movies and turns the sums into the ten rows of the database totals. addMovie is the one
 * place where a movie's numbers enter, whether they come from objects or from the store's columns,
 * so both ways of counting follow the same rules. CBMovieTotalsSource handles the second way:
 * ofModel finds the attributes and relationships in the model, and read uses them to count
 * episodes per disc, then discs and episodes per movie, before it goes through the movies
 * themselves.
 */
#include "core/document/CBMovieTotals.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "core/model/transformers/CBMinutesHoursTransformer.h"
#include "platform/NumberText.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

// Two copies of a movie with 3 discs, 10 episodes, a length of 90 and a price of 9.50 add 2
// movies, 1 unique, 6 discs, 10 episodes, a length of 180, and 19.00 over 2 priced copies.
void CBMovieTotals::addMovie(int64_t quantity, int64_t discCount, int64_t episodeCount, int64_t rating, int64_t length,
                             double price, double value) {
    movies += quantity;
    unique += 1;
    discs += discCount * quantity;
    // Episodes are counted once whatever the quantity.
    episodes += episodeCount;
    // A rating of 0 counts as unrated and stays out of the average. Each rated movie weighs once,
    // whatever its quantity, unlike prices and values, which weigh per copy.
    if (const double stars = static_cast<double>(rating); stars > 0) {
        rated += 1;
        ratingSum += stars;
    }
    runningTime += length * quantity;
    // Copies without a price enter neither the sum nor the divisor, so they do not pull the
    // average price down; values work the same way.
    if (price > 0) {
        priced += quantity;
        priceSum += static_cast<double>(quantity) * price;
    }
    if (value > 0) {
        valued += quantity;
        valueSum += static_cast<double>(quantity) * value;
    }
}

std::vector<CBKeyValuePair> CBMovieTotals::keyValues() const {
    // With nothing rated, priced or valued the sum is 0 as well, so dividing by 1 shows 0.00
    // instead of dividing by zero.
    auto divisor = [](int64_t count) { return static_cast<double>(count == 0 ? 1 : count); };
    auto count = [](int64_t n) { return std::to_string(n); };
    CBMinutesHoursTransformer length;
    return {
        {"Number of Movies", count(movies)},
        {"Number of Unique Movies", count(unique)},
        {"Number of Discs", count(discs)},
        {"Number of Episodes", count(episodes)},
        {"Average Rating", platform::fixedText(ratingSum / divisor(rated), 2) + " Stars"},
        {"Total Length", length.transformedValue(platform::Value(runningTime)).stringValue()},
        {"Total Price", platform::fixedText(priceSum, 2)},
        {"Average Price", platform::fixedText(priceSum / divisor(priced), 2)},
        {"Total Value", platform::fixedText(valueSum, 2)},
        {"Average Value", platform::fixedText(valueSum / divisor(valued), 2)},
    };
}

std::optional<CBMovieTotalsSource> CBMovieTotalsSource::ofModel(const platform::EntityDescription& movie) {
    CBMovieTotalsSource source;
    source.movie = &movie;
    source.quantity = movie.attribute("Quantity");
    source.rating = movie.attribute("MyRating");
    source.length = movie.attribute("RunningTime");
    source.price = movie.attribute("PurchasePrice");
    source.value = movie.attribute("CurrentValue");
    source.collection = movie.relationship("collection");
    const platform::RelationshipDescription* discs = movie.relationship("Discs");
    // Counting goes by the to-one side: the inverse of the movie's Discs is the disc's link to its
    // movie, and the inverse of Episodes is the episode's link to its disc.
    source.discMovie = discs && discs->toMany ? discs->inverse : nullptr;
    const platform::RelationshipDescription* episodes =
        discs && discs->destination ? discs->destination->relationship("Episodes") : nullptr;
    source.episodeDisc = episodes && episodes->toMany ? episodes->inverse : nullptr;
    // A transient attribute is not kept in the store, so it could not be read from a column.
    for (const platform::AttributeDescription* attribute :
         {source.quantity, source.rating, source.length, source.price, source.value})
        if (!attribute || attribute->transient) return std::nullopt;
    // The entity test matters to callers: databaseTotalsFromStore and read dereference the entity
    // of discMovie and episodeDisc without checking.
    for (const platform::RelationshipDescription* toOne : {source.collection, source.discMovie, source.episodeDisc})
        if (!toOne || !toOne->isToOne() || !toOne->entity) return std::nullopt;
    return source;
}

std::optional<CBMovieTotals> CBMovieTotalsSource::read(platform::SQLiteStore& store,
                                                       const std::atomic<bool>& stop) const {
    // Held for the whole read. The EndReading guard is declared after the lock, so on every return
    // reading ends first and the mutex is released last; a beginReading that failed is not ended.
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    if (!store.beginReading()) return std::nullopt;
    struct EndReading {
        platform::SQLiteStore& store;
        ~EndReading() { store.endReading(); }
    } endReading{store};
    // Each disc's episodes, then each movie's discs and episodes: counted by the store, grouped by their owner.
    std::unordered_map<int64_t, int64_t> episodesOfDisc, discsOfMovie, episodesOfMovie;
    if (!store.countSetToOneKeysByDestination(*episodeDisc->entity, *episodeDisc,
                                              [&](int64_t disc, int64_t count) { episodesOfDisc[disc] = count; }))
        return std::nullopt;
    // The stop flag is looked at between the reads, not within one, so a stop takes effect once
    // the current read is done.
    if (stop) return std::nullopt;
    if (!store.readSetToOneKeys(*discMovie->entity, *discMovie, [&](int64_t movieKey, int64_t disc) {
            // Needs episodesOfDisc complete, hence the order of the reads. If discs 7 and 8 belong
            // to movie 3 and hold 4 and 6 episodes, movie 3 ends with 2 discs and 10 episodes; a
            // disc without an entry adds no episodes.
            discsOfMovie[movieKey] += 1;
            if (auto it = episodesOfDisc.find(disc); it != episodesOfDisc.end())
                episodesOfMovie[movieKey] += it->second;
        }))
        return std::nullopt;
    if (stop) return std::nullopt;
    // A movie with no discs has no entry in the maps and counts as 0.
    auto countOf = [](const std::unordered_map<int64_t, int64_t>& counts, int64_t key) {
        auto it = counts.find(key);
        return it == counts.end() ? int64_t{0} : it->second;
    };
    // The movies in key order, the order the collection lists its saved movies in.
    CBMovieTotals totals;
    // The row's values come in the order of this list: 0 quantity, 1 rating, 2 length, 3 price, 4
    // value. A change to the list must be matched in the addMovie call below.
    if (!store.readColumns(*movie, {quantity, rating, length, price, value}, {collection},
                           [&](const platform::SQLiteStore::Columns& row) {
                               // Without a collection key every movie counts; with one, the
                               // movie's stored collection key must equal it.
                               if (collectionKey && row.toOneKeys[0] != *collectionKey) return;
                               totals.addMovie(row.values[0].integerValue(), countOf(discsOfMovie, row.primaryKey),
                                               countOf(episodesOfMovie, row.primaryKey), row.values[1].integerValue(),
                                               row.values[2].integerValue(), row.values[3].doubleValue(),
                                               row.values[4].doubleValue());
                           }))
        return std::nullopt;
    if (stop) return std::nullopt;
    return totals;
}

}  // namespace trovex
