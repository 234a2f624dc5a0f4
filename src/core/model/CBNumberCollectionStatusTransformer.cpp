/*
 * Converts a collection status between its number and its name, with both directions reading one
 * shared table so that they stay inverse to each other.
 */
#include "core/model/CBNumberCollectionStatusTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

namespace {
// The position is the number, so 3 stands for "For Sale". Reordering or inserting in the middle
// would change what existing numbers mean.
constexpr const char* kNames[] = {"Not In Collection", "Wanted", "In Collection", "For Sale", "On Order"};
}  // namespace

const platform::ClassInfo& CBNumberCollectionStatusTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBNumberCollectionStatusTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBNumberCollectionStatusTransformer>(); });
    return info;
}

platform::Value CBNumberCollectionStatusTransformer::transformedValue(const platform::Value& value) const {
    return CBValueTransformers::nameAtIndex(value, kNames);
}

platform::Value CBNumberCollectionStatusTransformer::reverseTransformedValue(const platform::Value& value) const {
    return CBValueTransformers::indexOfName(value, kNames);
}

}  // namespace trovex
