/*
 * Gives a mark icon for the value 1 and null for every other number, so that 2 shows no mark.
 */
#include "core/model/CBNumberReadItIconTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBNumberReadItIconTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBNumberReadItIconTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBNumberReadItIconTransformer>(); });
    return info;
}

platform::Value CBNumberReadItIconTransformer::transformedValue(const platform::Value& value) const {
    if (value.integerValue() != 1) return platform::Value();
    // The icon is made when the first 1 arrives and then reused for each later call.
    static const platform::Value icon = CBValueTransformers::makeMarkIcon();
    return icon;
}

}  // namespace trovex
