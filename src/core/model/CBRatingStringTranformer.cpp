/*
 * Words a rating in English from its integer reading, with separate texts for none and for one
 * star.
 */
#include "core/model/CBRatingStringTranformer.h"

#include <string>

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBRatingStringTranformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBRatingStringTranformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBRatingStringTranformer>(); });
    return info;
}

platform::Value CBRatingStringTranformer::transformedValue(const platform::Value& value) const {
    // Null reads as 0 and so gives "Not Rated".
    int64_t rating = value.integerValue();
    if (rating == 0) return platform::Value("Not Rated");
    if (rating == 1) return platform::Value("1 Star");
    // No range is enforced: 5 gives "5 Stars" and -1 gives "-1 Stars".
    return platform::Value(std::to_string(rating) + " Stars");
}

}  // namespace trovex
