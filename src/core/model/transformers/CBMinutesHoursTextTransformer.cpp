/*
 * Words a running time in minutes in one of two forms, chosen by the time format preference. The
 * preference is read on each call, so a change shows at the next conversion.
 */
#include "core/model/transformers/CBMinutesHoursTextTransformer.h"

#include "core/model/transformers/CBValueTransformers.h"
#include "platform/UserDefaults.h"

namespace trovex {

const platform::ClassInfo& CBMinutesHoursTextTransformer::staticClassInfo() {
    static const platform::ClassInfo& info =
        CBValueTransformers::defineClass<CBMinutesHoursTextTransformer>("CBMinutesHoursTextTransformer");
    return info;
}

platform::Value CBMinutesHoursTextTransformer::transformedValue(const platform::Value& value) const {
    // Null would otherwise read as 0 and be worded as zero minutes.
    if (value.isNull()) return platform::Value("");
    int minutes = static_cast<int>(value.integerValue());
    if (platform::UserDefaults::standard().integerForKey(CBValueTransformers::kTimeFormatPreference) == 2)
        return platform::Value(CBValueTransformers::hoursMinutesLongText(minutes));
    return platform::Value(CBValueTransformers::minutesText(minutes));
}

}  // namespace trovex
