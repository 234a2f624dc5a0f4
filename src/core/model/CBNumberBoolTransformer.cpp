/*
 * Maps a flag value to the text "Yes" or "No", one way and without state, behind a class record
 * that supplies the factory.
 */
#include "core/model/CBNumberBoolTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBNumberBoolTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBNumberBoolTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBNumberBoolTransformer>(); });
    return info;
}

// Null is tested before boolValue is read, so an absent value gives "No".
platform::Value CBNumberBoolTransformer::transformedValue(const platform::Value& value) const {
    return platform::Value(!value.isNull() && value.boolValue() ? "Yes" : "No");
}

}  // namespace trovex
