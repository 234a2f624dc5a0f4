/*
 * A value transformer that passes on a text whose integer value is a year from 1000 to 9999 and
 * gives null for the rest; the first staticClassInfo call defines the class.
 */
#include "core/model/CBYearTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBYearTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBYearTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBYearTransformer>(); });
    return info;
}

platform::Value CBYearTransformer::transformedValue(const platform::Value& value) const {
    return CBValueTransformers::textInRange(value, 1000, 9999);
}

}  // namespace trovex
