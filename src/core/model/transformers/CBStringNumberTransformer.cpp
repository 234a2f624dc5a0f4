/*
 * Reads a value as a number by trying cases in order: null, then non-text values, then the two
 * words, then a general parse of the text.
 */
#include "core/model/transformers/CBStringNumberTransformer.h"

#include "core/model/transformers/CBValueTransformers.h"
#include "platform/Text.h"

namespace trovex {

const platform::ClassInfo& CBStringNumberTransformer::staticClassInfo() {
    static const platform::ClassInfo& info =
        CBValueTransformers::defineClass<CBStringNumberTransformer>("CBStringNumberTransformer");
    return info;
}

platform::Value CBStringNumberTransformer::transformedValue(const platform::Value& value) const {
    if (value.isNull()) return platform::Value(0);
    if (!value.isString()) return platform::Value(value.doubleValue());
    std::string lower = platform::Text::toLower(value.string());
    // The words give booleans, not doubles, and must be tested before the text is parsed as a
    // number.
    if (lower == "yes") return platform::Value(true);
    if (lower == "no") return platform::Value(false);
    return platform::Value(platform::doubleFromText(value.string()));
}

}  // namespace trovex
