/*
 * Writes a length in seconds by handing it to the hours and minutes layout: 65 splits into 1 and
 * 05 whichever unit is meant. Null is answered first, since it would otherwise count as 0.
 */
#include "core/model/transformers/CBMinutesSecsTransformer.h"

#include "core/model/transformers/CBValueTransformers.h"

namespace trovex {

const platform::ClassInfo& CBMinutesSecsTransformer::staticClassInfo() {
    static const platform::ClassInfo& info =
        CBValueTransformers::defineClass<CBMinutesSecsTransformer>("CBMinutesSecsTransformer");
    return info;
}

platform::Value CBMinutesSecsTransformer::transformedValue(const platform::Value& value) const {
    if (value.isNull()) return platform::Value("");
    // Same layout as hours and minutes, one unit down.
    return platform::Value(CBValueTransformers::hoursMinutesText(static_cast<int>(value.integerValue())));
}

}  // namespace trovex
