/*
 * Enters the value transformers into the class table and holds the number and running-time
 * formatting they share. Registration calls staticClassInfo for its side effect of defining the
 * class and ignores the result. The number texts all go through formatted and differ only in
 * locale, style, fraction digits and rounding; the texts with hours go through printed.
 */
#include "core/model/transformers/CBValueTransformers.h"

#include <cstdio>
#include <memory>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "core/model/transformers/CBDateShortStringTransformer.h"
#include "core/model/transformers/CBDayTransformer.h"
#include "core/model/transformers/CBMinutesHoursTextTransformer.h"
#include "core/model/transformers/CBMinutesHoursTransformer.h"
#include "core/model/transformers/CBMinutesSecsTransformer.h"
#include "core/model/transformers/CBMonthTransformer.h"
#include "core/model/transformers/CBNameTableTransformer.h"
#include "core/model/transformers/CBNumberCurrencyTransformer.h"
#include "core/model/transformers/CBNumberDecimalTransformer.h"
#include "core/model/transformers/CBNumberDollarTransformer.h"
#include "core/model/transformers/CBRatingValueArrayTransformer.h"
#include "core/model/transformers/CBStringNumberTransformer.h"
#include "core/model/transformers/CBYearTransformer.h"

namespace trovex {

void registerValueTransformers() {
    CBDayTransformer::staticClassInfo();
    CBMonthTransformer::staticClassInfo();
    CBYearTransformer::staticClassInfo();
    CBStringNumberTransformer::staticClassInfo();
    CBRatingValueArrayTransformer::staticClassInfo();
    CBNumberDecimalTransformer::staticClassInfo();
    CBNumberCurrencyTransformer::staticClassInfo();
    CBNumberDollarTransformer::staticClassInfo();
    CBDateShortStringTransformer::staticClassInfo();
    CBMinutesHoursTransformer::staticClassInfo();
    CBMinutesHoursTextTransformer::staticClassInfo();
    CBMinutesSecsTransformer::staticClassInfo();
    CBNameTableTransformer::registerClasses();
}

namespace CBValueTransformers {

// The integer serves only the range test, and the caller gets the original text back: with limits
// 1 and 31, "7" passes as "7" and "32" gives null.
platform::Value textInRange(const platform::Value& value, int64_t low, int64_t high) {
    if (!value.isString() || value.string().empty()) return platform::Value();
    int64_t n = value.integerValue();
    if (n < low || n > high) return platform::Value();
    return value;
}

namespace {

// A fractionDigits of -1 leaves the digit counts to the locale's style. Otherwise it is the
// maximum, and also the minimum unless floored is set.
std::string formatted(double number, std::string_view localeID, UNumberFormatStyle style, int fractionDigits = -1,
                      bool floored = false) {
    // icu::Locale takes a null-terminated string, which a string_view does not promise, hence the
    // copy.
    icu::Locale locale = localeID.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeID).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, style, status));
    // An ICU failure shows up as an empty text, not as an error.
    if (U_FAILURE(status) || !format) return {};
    if (fractionDigits >= 0) {
        // A minimum of 0 drops trailing zeros, so a floored 2.5 stays "2.5" where an amount
        // becomes "2.50".
        format->setMinimumFractionDigits(floored ? 0 : fractionDigits);
        format->setMaximumFractionDigits(fractionDigits);
    }
    // Rounding goes toward negative infinity, not toward zero: with two digits -1.234 becomes
    // -1.24.
    if (floored) format->setRoundingMode(icu::NumberFormat::kRoundFloor);
    icu::UnicodeString text;
    format->format(number, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The format must take exactly two ints. snprintf cuts the text at 63 characters, more than either
// format used below can produce.
std::string printed(const char* format, int a, int b) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

}  // namespace

std::string decimalText(double number, std::string_view localeID) { return formatted(number, localeID, UNUM_DECIMAL); }

std::string amountText(double number) { return formatted(number, {}, UNUM_DECIMAL, 2); }

std::string flooredDecimalText(double number) { return formatted(number, {}, UNUM_DECIMAL, 2, true); }

std::string currencyText(double number, std::string_view localeID) {
    return formatted(number, localeID, UNUM_CURRENCY);
}

// C++ division truncates toward zero, as the running-time texts require.
std::string hoursMinutesText(int minutes) { return printed("%i:%02i", minutes / 60, minutes % 60); }

// For 125 minutes, 125 / 60 is 2 and 125 % 60 is 5, giving "2 hr 05 min.".
std::string hoursMinutesLongText(int minutes) { return printed("%i hr %02i min.", minutes / 60, minutes % 60); }

std::string minutesText(int minutes) { return std::to_string(minutes) + " mins"; }

}  // namespace CBValueTransformers

}  // namespace trovex
