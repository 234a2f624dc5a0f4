/*
 * Turns a value into a number, or into a boolean when its text is "yes" or "no" in any letter
 * case.
 */
#include "core/model/CBStringNumberTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"
#include "platform/Text.h"

namespace trovex {

const platform::ClassInfo& CBStringNumberTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBStringNumberTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBStringNumberTransformer>(); });
    return info;
}

platform::Value CBStringNumberTransformer::transformedValue(const platform::Value& value) const {
    // Null is answered before the string test, which it would fail too, so it gives 0 without
    // relying on doubleValue.
    if (value.isNull()) return platform::Value(0);
    if (!value.isString()) return platform::Value(value.doubleValue());
    std::string lower = platform::Text::toLower(value.string());
    if (lower == "yes") return platform::Value(true);
    if (lower == "no") return platform::Value(false);
    // "Yes" has returned true by now; text such as "12.5" is parsed as given, not from the lowered
    // copy.
    return platform::Value(platform::doubleFromText(value.string()));
}

}  // namespace trovex
