/*
 * Holds the shared work of the value transformers and their entry into the class table. The
 * helpers take a platform::Value or a plain number and give back a value or a text; the ones that
 * return a value answer null for input they refuse, so a transformer can pass the result straight
 * on. Nothing is kept between calls here: number formats are built and icon files looked for each
 * time, so a caller wanting a cached result keeps it itself.
 */
#include "core/model/CBValueTransformers.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "core/support/CBResources.h"
#include "core/model/CBDateShortStringTransformer.h"
#include "core/model/CBDayTransformer.h"
#include "core/model/CBMinutesHoursTextTransformer.h"
#include "core/model/CBMinutesHoursTransformer.h"
#include "core/model/CBMinutesSecsTransformer.h"
#include "core/model/CBMonthTransformer.h"
#include "core/model/CBNumberBoolTransformer.h"
#include "core/model/CBNumberCollectionStatusIconTransformer.h"
#include "core/model/CBNumberCollectionStatusTransformer.h"
#include "core/model/CBNumberColorTransformer.h"
#include "core/model/CBNumberCurrencyTransformer.h"
#include "core/model/CBNumberDecimalTransformer.h"
#include "core/model/CBNumberDollarTransformer.h"
#include "core/model/CBNumberRPMTransformer.h"
#include "core/model/CBNumberReadItIconTransformer.h"
#include "core/model/CBNumberSeenItIconTransformer.h"
#include "core/model/CBRatingStringTranformer.h"
#include "core/model/CBRatingValueArrayTransformer.h"
#include "core/model/CBStringNumberTransformer.h"
#include "core/model/CBSyncChangeNumberTransformer.h"
#include "core/model/CBYearTransformer.h"

namespace trovex {

// Works by side effect: asking for a class's info defines it, as
// CBYearTransformer::staticClassInfo shows, and the returned reference is not needed. A
// transformer missing from this list could not be relied on to be found by name at start-up.
void registerValueTransformers() {
    CBDayTransformer::staticClassInfo();
    CBMonthTransformer::staticClassInfo();
    CBYearTransformer::staticClassInfo();
    CBStringNumberTransformer::staticClassInfo();
    CBRatingStringTranformer::staticClassInfo();
    CBRatingValueArrayTransformer::staticClassInfo();
    CBNumberReadItIconTransformer::staticClassInfo();
    CBNumberSeenItIconTransformer::staticClassInfo();
    CBNumberCollectionStatusIconTransformer::staticClassInfo();
    CBNumberCollectionStatusTransformer::staticClassInfo();
    CBNumberRPMTransformer::staticClassInfo();
    CBNumberDecimalTransformer::staticClassInfo();
    CBNumberCurrencyTransformer::staticClassInfo();
    CBNumberDollarTransformer::staticClassInfo();
    CBNumberBoolTransformer::staticClassInfo();
    CBDateShortStringTransformer::staticClassInfo();
    CBSyncChangeNumberTransformer::staticClassInfo();
    CBMinutesHoursTransformer::staticClassInfo();
    CBMinutesHoursTextTransformer::staticClassInfo();
    CBMinutesSecsTransformer::staticClassInfo();
    CBNumberColorTransformer::staticClassInfo();
}

namespace CBValueTransformers {

// The type is tested first, so a number value is refused even when it lies in range. With limits
// 1000 and 9999, the text "1000" passes and "999" gives null.
platform::Value textInRange(const platform::Value& value, int64_t low, int64_t high) {
    if (!value.isString() || value.string().empty()) return platform::Value();
    int64_t n = value.integerValue();
    if (n < low || n > high) return platform::Value();
    return value;
}

platform::Value iconImage(std::string_view fileName) {
    std::string path = CBResources::iconsFolder() + "/" + std::string(fileName);
    std::error_code ec;
    // The error_code form does not throw, so a missing folder or unreadable path ends as null,
    // like a missing file.
    if (!std::filesystem::is_regular_file(path, ec)) return platform::Value();
    return platform::Value(path);
}

platform::Value makeMarkIcon() {
    // Written before the lookup, so the line appears even when the image turns out to be missing.
    std::fprintf(stderr, "Make icon\n");
    return iconImage("NSQuickLookTemplate.png");
}

platform::Value nameAtIndex(const platform::Value& value, std::span<const char* const> names) {
    int64_t index = value.integerValue();
    // The sign is tested before the cast to size_t, where -1 would become a huge index. With three
    // names, 0 to 2 pass and 3 gives null.
    if (index < 0 || index >= static_cast<int64_t>(names.size())) return platform::Value();
    return platform::Value(names[static_cast<size_t>(index)]);
}

platform::Value indexOfName(const platform::Value& value, std::span<const char* const> names) {
    if (!value.isString()) return platform::Value();
    // The first match wins: if a name stands in the list twice, its lower index is returned.
    for (size_t i = 0; i < names.size(); ++i)
        if (value.string() == names[i]) return platform::Value(static_cast<int64_t>(i));
    return platform::Value();
}

namespace {

std::string formatted(double number, std::string_view localeID, UNumberFormatStyle style) {
    // The ID is copied because icu::Locale needs a null-terminated string, which a string_view
    // does not promise.
    icu::Locale locale = localeID.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeID).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, style, status));
    // A locale or style that ICU cannot serve gives an empty text, not an exception.
    if (U_FAILURE(status) || !format) return {};
    icu::UnicodeString text;
    format->format(number, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string printed(const char* format, int a, int b) {
    char buffer[64];
    // snprintf cuts at the buffer's size. The longer format has ample room: the largest int gives
    // "35791394 hr 07 min.", 19 characters.
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

}  // namespace

std::string decimalText(double number, std::string_view localeID) {
    return formatted(number, localeID, UNUM_DECIMAL);
}

std::string currencyText(double number, std::string_view localeID) {
    return formatted(number, localeID, UNUM_CURRENCY);
}

// C++ division truncates toward zero, as the running-time texts require.
std::string hoursMinutesText(int minutes) { return printed("%i:%02i", minutes / 60, minutes % 60); }

// The remainder is padded to two digits: 125 minutes gives "2 hr 05 min.".
std::string hoursMinutesLongText(int minutes) { return printed("%i hr %02i min.", minutes / 60, minutes % 60); }

std::string minutesText(int minutes) { return std::to_string(minutes) + " mins"; }

}  // namespace CBValueTransformers

}  // namespace trovex
