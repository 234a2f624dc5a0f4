/*
 * Passes typed text through the range check shared with the month transformer, here with the
 * bounds 1 and 31, so "31" passes and "32" gives null.
 */
#include "core/model/transformers/CBDayTransformer.h"

#include "core/model/transformers/CBValueTransformers.h"

namespace trovex {

const platform::ClassInfo& CBDayTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = CBValueTransformers::defineClass<CBDayTransformer>("CBDayTransformer");
    return info;
}

platform::Value CBDayTransformer::transformedValue(const platform::Value& value) const {
    return CBValueTransformers::textInRange(value, 1, 31);
}

}  // namespace trovex
