/*
 * Gives a mark icon when the integer reading is exactly 1 and null otherwise, so 0 and 2 both
 * leave the mark out.
 */
#include "core/model/CBNumberSeenItIconTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBNumberSeenItIconTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBNumberSeenItIconTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBNumberSeenItIconTransformer>(); });
    return info;
}

platform::Value CBNumberSeenItIconTransformer::transformedValue(const platform::Value& value) const {
    if (value.integerValue() != 1) return platform::Value();
    // Made once, on the first marked value, and shared by later calls.
    static const platform::Value icon = CBValueTransformers::makeMarkIcon();
    return icon;
}

}  // namespace trovex
