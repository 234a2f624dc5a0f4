/*
 * Gives a value as the text of a day of the month by passing it to the shared range helper with
 * the bounds 1 and 31.
 */
#include "core/model/CBDayTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBDayTransformer::staticClassInfo() {
    // The static reference makes define run once, at the first call.
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBDayTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBDayTransformer>(); });
    return info;
}

platform::Value CBDayTransformer::transformedValue(const platform::Value& value) const {
    return CBValueTransformers::textInRange(value, 1, 31);
}

}  // namespace trovex
