#include <cinttypes>

#include "core/document/CBMovieDocument.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/transformers/CBMinutesHoursTransformer.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/NumberText.h"

namespace trovex {

std::vector<CBKeyValuePair> CBMovieDocument::databaseTotalsKeyValues() {
    int64_t movies = 0, unique = 0, discs = 0, episodes = 0, rated = 0, priced = 0, valued = 0;
    int64_t runningTime = 0;
    double ratingSum = 0, priceSum = 0, valueSum = 0;
    std::optional<platform::Predicate> inCollection = CBModelEnvironment::collectionPredicate();
    for (const platform::ManagedObjectPtr& object : allRootObjects()) {
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        if (!movie) continue;
        if (inCollection && !inCollection->evaluate(platform::Value(object))) continue;
        const int64_t quantity = movie->quantity();
        movies += quantity;
        unique += 1;
        discs += movie->numberOfDiscs() * quantity;
        // Episodes are counted once whatever the quantity.
        episodes += movie->numberOfEpisodes();
        if (const double rating = static_cast<double>(movie->myRating()); rating > 0) {
            rated += 1;
            ratingSum += rating;
        }
        runningTime += movie->runningTime() * quantity;
        if (const double price = movie->purchasePrice(); price > 0) {
            priced += quantity;
            priceSum += static_cast<double>(quantity) * price;
        }
        if (const double value = movie->currentValue(); value > 0) {
            valued += quantity;
            valueSum += static_cast<double>(quantity) * value;
        }
    }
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

}  // namespace trovex
