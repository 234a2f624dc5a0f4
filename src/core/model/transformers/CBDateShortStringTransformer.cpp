#include "core/model/transformers/CBDateShortStringTransformer.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>
#include <memory>

#include "core/model/transformers/CBValueTransformers.h"

namespace trovex {

const platform::ClassInfo& CBDateShortStringTransformer::staticClassInfo() {
    static const platform::ClassInfo& info =
        CBValueTransformers::defineClass<CBDateShortStringTransformer>("CBDateShortStringTransformer");
    return info;
}

platform::Value CBDateShortStringTransformer::transformedValue(const platform::Value& value) const {
    if (value.isNull()) return platform::Value("");
    if (!value.isDate()) return platform::Value();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong));
    if (!format) return platform::Value();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(value.date().timeIntervalSince1970() * 1000.0), text);
    (void)status;
    std::string out;
    text.toUTF8String(out);
    return platform::Value(out);
}

}  // namespace trovex
