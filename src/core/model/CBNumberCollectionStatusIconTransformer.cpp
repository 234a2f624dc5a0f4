/*
 * Picks an icon by a status number, using the number directly as an index into a fixed table of
 * five images.
 */
#include "core/model/CBNumberCollectionStatusIconTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBNumberCollectionStatusIconTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBNumberCollectionStatusIconTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBNumberCollectionStatusIconTransformer>(); });
    return info;
}

platform::Value CBNumberCollectionStatusIconTransformer::transformedValue(const platform::Value& value) const {
    int64_t status = value.integerValue();
    // The range test must come before the lookup: -1 or 5 would index outside the five entries,
    // and gives null instead.
    if (status < 0 || status > 4) return platform::Value();
    // The table is built on the first call with a status in range and then kept, so later calls
    // load no images.
    static const platform::Value icons[5] = {
        CBValueTransformers::iconImage("icon_status_0.png"), CBValueTransformers::iconImage("icon_status_1.png"),
        CBValueTransformers::iconImage("icon_status_2.png"), CBValueTransformers::iconImage("icon_status_3.png"),
        CBValueTransformers::iconImage("icon_status_4.png")};
    return icons[status];
}

}  // namespace trovex
