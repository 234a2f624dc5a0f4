#include "core/model/CBNumberRPMTransformer.h"

#include <iterator>

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

namespace {
constexpr const char* kNames[] = {"N/A", "33", "45", "78"};
}  // namespace

const platform::ClassInfo& CBNumberRPMTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBNumberRPMTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBNumberRPMTransformer>(); });
    return info;
}

platform::Value CBNumberRPMTransformer::transformedValue(const platform::Value& value) const {
    int64_t speed = value.integerValue();
    if (speed < 0 || speed >= static_cast<int64_t>(std::size(kNames))) return platform::Value();
    return platform::Value(kNames[speed]);
}

platform::Value CBNumberRPMTransformer::reverseTransformedValue(const platform::Value& value) const {
    if (!value.isString()) return platform::Value();
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (value.string() == kNames[i]) return platform::Value(static_cast<int64_t>(i));
    return platform::Value();
}

}  // namespace trovex
