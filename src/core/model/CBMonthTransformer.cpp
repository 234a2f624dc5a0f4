/*
 * Turns a month value into text by handing it to the shared range helper with the bounds 1 and 12,
 * and registers the class with a factory for making instances.
 */
#include "core/model/CBMonthTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBMonthTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBMonthTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBMonthTransformer>(); });
    return info;
}

platform::Value CBMonthTransformer::transformedValue(const platform::Value& value) const {
    return CBValueTransformers::textInRange(value, 1, 12);
}

}  // namespace trovex
