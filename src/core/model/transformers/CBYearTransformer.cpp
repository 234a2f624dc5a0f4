/*
 * Passes a year text on unchanged when its number lies within the limits set in CBTypedValues and
 * gives null otherwise; textInRange does the checking.
 */
#include "core/model/transformers/CBYearTransformer.h"

#include "core/model/CBTypedValues.h"
#include "core/model/transformers/CBValueTransformers.h"

namespace trovex {

const platform::ClassInfo& CBYearTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = CBValueTransformers::defineClass<CBYearTransformer>("CBYearTransformer");
    return info;
}

platform::Value CBYearTransformer::transformedValue(const platform::Value& value) const {
    return CBValueTransformers::textInRange(value, CBTypedValues::kFirstYear, CBTypedValues::kLastYear);
}

}  // namespace trovex
