/*
 * Turns numbers into text in two separate ways. transformedValue gives display text in the user's
 * locale and blanks out anything not above zero, while numberToInternalString and
 * internalStringToNumber convert to and from a stored text that ignores the locale. Both
 * stored-form directions build their ICU format through internalFormat, so they agree on symbols
 * and pattern. A failure there is reported as an absent result, not as zero.
 */
#include "core/model/transformers/CBNumberDecimalTransformer.h"

#include <cmath>
#include <memory>

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/fmtable.h>
#include <unicode/parsepos.h>
#include <unicode/unistr.h>

#include "core/model/transformers/CBValueTransformers.h"

namespace trovex {

const platform::ClassInfo& CBNumberDecimalTransformer::staticClassInfo() {
    static const platform::ClassInfo& info =
        CBValueTransformers::defineClass<CBNumberDecimalTransformer>("CBNumberDecimalTransformer");
    return info;
}

platform::Value CBNumberDecimalTransformer::transformedValue(const platform::Value& value) const {
    // The negated test also turns NaN into null, because NaN > 0 is false.
    if (value.isNull() || !(value.doubleValue() > 0)) return platform::Value();
    return platform::Value(CBValueTransformers::decimalText(value.doubleValue()));
}

namespace {

// Decimal style with "," grouping and "." as decimal separator, independent of the user's locale.
std::unique_ptr<icu::DecimalFormat> internalFormat() {
    UErrorCode status = U_ZERO_ERROR;
    auto symbols = std::make_unique<icu::DecimalFormatSymbols>(icu::Locale("en_US"), status);
    if (U_FAILURE(status)) return nullptr;
    symbols->setSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, icu::UnicodeString(u","));
    symbols->setSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, icu::UnicodeString(u"."));
    symbols->setSymbol(icu::DecimalFormatSymbols::kMinusSignSymbol, icu::UnicodeString(u"-"));
    // The format adopts the released symbols and deletes them. The pattern keeps at most three
    // fraction digits, so 1.23456 is stored as "1.235".
    auto format = std::make_unique<icu::DecimalFormat>(icu::UnicodeString(u"#,##0.###"), symbols.release(), status);
    if (U_FAILURE(status)) return nullptr;
    return format;
}

}  // namespace

std::optional<std::string> CBNumberDecimalTransformer::numberToInternalString(const platform::Value& number) {
    // Zero and negative values are real values of a decimal field and must survive a save.
    if (!number.isNumber()) return std::nullopt;
    double d = number.doubleValue();
    // ICU would write infinity and NaN as symbols instead of digits.
    if (!std::isfinite(d)) return std::nullopt;
    std::unique_ptr<icu::DecimalFormat> format = internalFormat();
    if (!format) return std::nullopt;
    icu::UnicodeString text;
    format->format(d, text);
    std::string out;
    text.toUTF8String(out);
    // The pattern groups thousands: 1234.5 is formatted as "1,234.5" and stored as "1234.5".
    std::erase(out, ',');
    // A tiny negative such as -0.0001 rounds to "-0"; zero keeps a single spelling.
    if (out == "-0") out = "0";
    return out;
}

std::optional<platform::Value> CBNumberDecimalTransformer::internalStringToNumber(
    const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::unique_ptr<icu::DecimalFormat> format = internalFormat();
    if (!format) return std::nullopt;
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(*text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    // This overload reports errors through the position, not through a status.
    format->parse(source, result, position);
    // The whole text must be a number: "12abc" is not 12.
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Whole numbers come back as integers and others as doubles: "12" gives an int64_t, "12.5" a
    // double.
    switch (result.getType()) {
        case icu::Formattable::kLong:
        case icu::Formattable::kInt64: return platform::Value(static_cast<int64_t>(result.getInt64(status)));
        default: {
            double d = result.getDouble(status);
            if (U_FAILURE(status)) return std::nullopt;
            return platform::Value(d);
        }
    }
}

}  // namespace trovex
