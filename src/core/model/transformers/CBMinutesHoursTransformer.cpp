/*
 * Writes a running time in minutes either as hours and minutes, 65 giving "1:05", or as a plain
 * count of minutes. The preference that decides is read on each call and not kept.
 */
#include "core/model/transformers/CBMinutesHoursTransformer.h"

#include "core/model/transformers/CBValueTransformers.h"
#include "platform/UserDefaults.h"

namespace trovex {

const platform::ClassInfo& CBMinutesHoursTransformer::staticClassInfo() {
    static const platform::ClassInfo& info =
        CBValueTransformers::defineClass<CBMinutesHoursTransformer>("CBMinutesHoursTransformer");
    return info;
}

platform::Value CBMinutesHoursTransformer::transformedValue(const platform::Value& value) const {
    // Tested first because null would otherwise convert to 0 and show as a time.
    if (value.isNull()) return platform::Value("");
    int minutes = static_cast<int>(value.integerValue());
    if (platform::UserDefaults::standard().integerForKey(CBValueTransformers::kTimeFormatPreference) == 2)
        return platform::Value(CBValueTransformers::hoursMinutesText(minutes));
    return platform::Value(CBValueTransformers::minutesText(minutes));
}

}  // namespace trovex
