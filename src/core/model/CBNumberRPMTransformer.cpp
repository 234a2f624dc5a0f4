/*
 * Converts a record speed between its stored index and its label, using one table for both
 * directions.
 */
#include "core/model/CBNumberRPMTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

namespace {
// The stored value is the position, not the speed: 1 reads as "33", while a stored 33 is out of
// range and gives null.
constexpr const char* kNames[] = {"N/A", "33", "45", "78"};
}  // namespace

const platform::ClassInfo& CBNumberRPMTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBNumberRPMTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBNumberRPMTransformer>(); });
    return info;
}

platform::Value CBNumberRPMTransformer::transformedValue(const platform::Value& value) const {
    return CBValueTransformers::nameAtIndex(value, kNames);
}

platform::Value CBNumberRPMTransformer::reverseTransformedValue(const platform::Value& value) const {
    return CBValueTransformers::indexOfName(value, kNames);
}

}  // namespace trovex
