/*
 * Turns dates into text in the user's locale and reads such text back into day, month and year,
 * using ICU. Instants are formatted in the default time zone, while whole days go through
 * formattedDay, which pins the formatter to GMT. Parsing also works in GMT and tries a fixed
 * series of forms until one fits the whole text. Formatters are built anew for each call, so no
 * state is shared between calls here.
 */
#include "core/model/CBDateText.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace trovex::CBDateText {

using platform::Date;

namespace {

std::string fromUnicode(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU counts milliseconds since 1970 where Date gives seconds, so 1.5 becomes 1500.
UDate icuDate(const Date& date) { return static_cast<UDate>(date.timeIntervalSince1970() * 1000.0); }

// A day is shown by formatting its whole-day instant in UTC: the day is the same in every zone, and a day whose
// local midnight does not exist has one there.
std::string formattedDay(icu::DateFormat* format, const platform::CalendarDay& day) {
    // Callers pass the result of a formatter creation unchecked, so a null formatter ends here as
    // an empty text.
    if (!format) return {};
    format->setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString text;
    format->format(icuDate(platform::wholeDayDate(day)), text);
    return fromUnicode(text);
}

std::unique_ptr<icu::SimpleDateFormat> patternFormat(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    // The length is passed along because a string_view need not end in a zero byte.
    icu::UnicodeString p =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    auto format = std::make_unique<icu::SimpleDateFormat>(p, icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return nullptr;
    return format;
}

}  // namespace

std::string longDateString(const Date& date) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong));
    if (!format) return {};
    icu::UnicodeString text;
    format->format(icuDate(date), text);
    return fromUnicode(text);
}

std::string longDateString(const platform::CalendarDay& day) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong));
    return formattedDay(format.get(), day);
}

std::string longDatePattern() {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong));
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    // Only a SimpleDateFormat can give its pattern. A null or different formatter gets this fixed
    // English-order pattern, so the result is not empty.
    if (!simple) return "MMMM d, y";
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return fromUnicode(pattern);
}

std::string shortDateTimeString(const Date& date) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort));
    if (!format) return {};
    icu::UnicodeString text;
    format->format(icuDate(date), text);
    return fromUnicode(text);
}

std::string localizedString(const Date& date, std::string_view pattern) {
    std::unique_ptr<icu::SimpleDateFormat> format = patternFormat(pattern);
    if (!format) return {};
    icu::UnicodeString text;
    format->format(icuDate(date), text);
    return fromUnicode(text);
}

std::string localizedString(const platform::CalendarDay& day, std::string_view pattern) {
    return formattedDay(patternFormat(pattern).get(), day);
}

std::optional<DateParts> partsFromLocalizedString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    struct Form {
        std::unique_ptr<icu::DateFormat> format;
        bool day, month;
    };
    auto pattern = [](const char* p) -> std::unique_ptr<icu::DateFormat> {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(p), icu::Locale::getDefault(), status);
        if (U_FAILURE(status)) return nullptr;
        return format;
    };
    // The first form that fits wins. In an English locale "March 2020" fails the long style, which
    // wants a day, then fits "MMMM y" and gives day 0, month 3, year 2020. The flags say which
    // parts a form supplies, and the year is decided by position below, so keep "d MMMM" at index
    // 2 when changing this list.
    Form forms[] = {
        {std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(icu::DateFormat::kLong)), true, true},
        {pattern("MMMM y"), false, true},
        {pattern("d MMMM"), true, true},
        {pattern("y"), false, false}};
    for (Form& form : forms) {
        if (!form.format) continue;
        // A lenient parser would roll 31 February over into March instead of rejecting it.
        form.format->setLenient(false);
        // Read in UTC, where every day has its midnight.
        form.format->setTimeZone(*icu::TimeZone::getGMT());
        icu::ParsePosition position(0);
        UDate when = form.format->parse(source, position);
        // The whole text must be the date.
        if (position.getErrorIndex() >= 0 || position.getIndex() != source.length()) continue;
        UErrorCode status = U_ZERO_ERROR;
        icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), status);
        if (U_FAILURE(status)) return std::nullopt;
        calendar.setTime(when, status);
        DateParts parts;
        // "d MMMM" carries no year, and the calendar would report a default one as if it had been
        // read. The year stays 0 for that form.
        bool hasYear = &form != &forms[2];
        if (form.day) parts.day = calendar.get(UCAL_DATE, status);
        // ICU numbers months from 0, so March comes back as 2 and is stored as 3. This leaves 0
        // free to mean a month that was not given.
        if (form.month) parts.month = calendar.get(UCAL_MONTH, status) + 1;
        if (hasYear) parts.year = calendar.get(UCAL_YEAR, status);
        if (U_FAILURE(status)) continue;
        return parts;
    }
    return std::nullopt;
}

std::optional<Date> localDate(int64_t year, int64_t month, int64_t day) {
    // The day is checked before it is converted, so 31 February ends as nullopt and is not shifted
    // to a neighbouring day. Parts left at 0 by the parser need filling in by the caller first, as
    // there is no month 0 or day 0.
    if (std::optional<platform::CalendarDay> whole = platform::CalendarDay::of(year, month, day))
        return platform::startOfLocalDay(*whole);
    return std::nullopt;
}

}  // namespace trovex::CBDateText
