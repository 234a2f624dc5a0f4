/*
 * Converts a flag to one of two fixed texts and back, with both directions sharing the same two
 * constants so that a converted value can be read back.
 */
#include "core/model/CBNumberColorTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

namespace {
constexpr const char* kBlackAndWhite = "Black & White";
constexpr const char* kColor = "Color";
}  // namespace

const platform::ClassInfo& CBNumberColorTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBNumberColorTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBNumberColorTransformer>(); });
    return info;
}

platform::Value CBNumberColorTransformer::transformedValue(const platform::Value& value) const {
    return platform::Value(value.boolValue() ? kBlackAndWhite : kColor);
}

platform::Value CBNumberColorTransformer::reverseTransformedValue(const platform::Value& value) const {
    // The text is compared only for a value that holds a string. The match is exact, so "color" in
    // lower case gives null, not 0.
    if (!value.isString()) return platform::Value();
    if (value.string() == kBlackAndWhite) return platform::Value(1);
    if (value.string() == kColor) return platform::Value(0);
    return platform::Value();
}

}  // namespace trovex
