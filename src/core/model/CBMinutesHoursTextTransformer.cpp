/*
 * Turns a number of minutes into display text, in the long hours-and-minutes form or as minutes
 * alone, depending on a user preference.
 */
#include "core/model/CBMinutesHoursTextTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"
#include "platform/UserDefaults.h"

namespace trovex {

const platform::ClassInfo& CBMinutesHoursTextTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBMinutesHoursTextTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBMinutesHoursTextTransformer>(); });
    return info;
}

platform::Value CBMinutesHoursTextTransformer::transformedValue(const platform::Value& value) const {
    // A missing duration shows as empty text, while a stored 0 goes on to be formatted.
    if (value.isNull()) return platform::Value("");
    int minutes = static_cast<int>(value.integerValue());
    // The preference is read on each conversion, so a change takes effect with the next value
    // converted. Any setting other than 2, including one that matches no known format, gives plain
    // minutes.
    if (platform::UserDefaults::standard().integerForKey(CBValueTransformers::kTimeFormatPreference) == 2)
        return platform::Value(CBValueTransformers::hoursMinutesLongText(minutes));
    return platform::Value(CBValueTransformers::minutesText(minutes));
}

}  // namespace trovex
