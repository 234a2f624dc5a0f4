#include "core/model/CBNumberCollectionStatusTransformer.h"

#include <iterator>

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

namespace {
constexpr const char* kNames[] = {"Not In Collection", "Wanted", "In Collection", "For Sale", "On Order"};
}  // namespace

const platform::ClassInfo& CBNumberCollectionStatusTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBNumberCollectionStatusTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBNumberCollectionStatusTransformer>(); });
    return info;
}

platform::Value CBNumberCollectionStatusTransformer::transformedValue(const platform::Value& value) const {
    int64_t status = value.integerValue();
    if (status < 0 || status >= static_cast<int64_t>(std::size(kNames))) return platform::Value();
    return platform::Value(kNames[status]);
}

platform::Value CBNumberCollectionStatusTransformer::reverseTransformedValue(const platform::Value& value) const {
    if (!value.isString()) return platform::Value();
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (value.string() == kNames[i]) return platform::Value(static_cast<int64_t>(i));
    return platform::Value();
}

}  // namespace trovex
