/*
 * Passes typed text through the range check shared with the day transformer, here with the bounds
 * 1 and 12, so "12" passes and "13" gives null.
 */
#include "core/model/transformers/CBMonthTransformer.h"

#include "core/model/transformers/CBValueTransformers.h"

namespace trovex {

const platform::ClassInfo& CBMonthTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = CBValueTransformers::defineClass<CBMonthTransformer>("CBMonthTransformer");
    return info;
}

platform::Value CBMonthTransformer::transformedValue(const platform::Value& value) const {
    return CBValueTransformers::textInRange(value, 1, 12);
}

}  // namespace trovex
