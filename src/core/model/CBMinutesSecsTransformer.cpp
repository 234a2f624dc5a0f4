/*
 * Turns a number of seconds into display text by borrowing the hours-and-minutes formatter. This
 * works because both pairs of units divide by 60: 125 seconds are 2 minutes 5 seconds, just as 125
 * minutes are 2 hours 5 minutes.
 */
#include "core/model/CBMinutesSecsTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBMinutesSecsTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBMinutesSecsTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBMinutesSecsTransformer>(); });
    return info;
}

platform::Value CBMinutesSecsTransformer::transformedValue(const platform::Value& value) const {
    if (value.isNull()) return platform::Value("");
    // Same layout as hours and minutes, one unit down.
    return platform::Value(CBValueTransformers::hoursMinutesText(static_cast<int>(value.integerValue())));
}

}  // namespace trovex
