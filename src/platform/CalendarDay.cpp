#include "platform/CalendarDay.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "platform/DateFormat.h"

namespace trovex::platform {

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kNoon = 43200;
// A whole day is kept a little after 12:00 UTC: at a fraction of a second that no clock in whole seconds,
// milliseconds or microseconds gives, so an instant that falls on 12:00:00 UTC (local midnight at UTC+12, a
// time picked in the loan editor) is never taken for a whole day. A power of two, so that it is exact in a
// double for every year the calendar takes.
constexpr double kWholeDayMark = 1.0 / 128;

UDate icuDate(const Date& date) { return static_cast<UDate>(date.timeIntervalSince1970() * 1000.0); }

// A calendar in UTC, where every day has its midnight and its noon. Kept per thread: the formatters of every
// day shown ask for it.
icu::GregorianCalendar* utcCalendar() {
    thread_local std::unique_ptr<icu::GregorianCalendar> calendar = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), status);
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return calendar.get();
}

// A calendar in the local time zone.
std::unique_ptr<icu::GregorianCalendar> localCalendar() {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

CalendarDay dayOfCalendar(const icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    CalendarDay day;
    day.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    day.month = calendar.get(UCAL_MONTH, status) + 1;
    day.day = calendar.get(UCAL_DATE, status);
    return day;
}

std::optional<Date> utcTime(const CalendarDay& day, int32_t hour) {
    icu::GregorianCalendar* calendar = utcCalendar();
    if (!calendar) return std::nullopt;
    calendar->setLenient(false);
    calendar->clear();
    calendar->set(day.year, day.month - 1, day.day, hour, 0, 0);
    UErrorCode status = U_ZERO_ERROR;
    UDate when = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date(when / 1000.0);
}

bool isNoonUTC(const Date& date) { return std::fmod(date.timeIntervalSince1970() - kNoon, kSecondsPerDay) == 0.0; }

CalendarDay utcDayOf(const Date& date) {
    icu::GregorianCalendar* calendar = utcCalendar();
    if (!calendar) return {};
    UErrorCode status = U_ZERO_ERROR;
    // Whole milliseconds: the calendar reads the instant's day, which the mark does not change.
    calendar->setTime(std::floor(icuDate(date)), status);
    return dayOfCalendar(*calendar);
}

int32_t clampedDays(int64_t days) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(days, std::numeric_limits<int32_t>::min() / 2, std::numeric_limits<int32_t>::max() / 2));
}

}  // namespace

std::optional<CalendarDay> CalendarDay::of(int64_t year, int64_t month, int64_t day) {
    // The calendar refuses a day its month lacks; the bounds keep the parts inside its integer range.
    if (year < 1 || year > 999999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    CalendarDay candidate{static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day)};
    if (!utcTime(candidate, 12)) return std::nullopt;
    return candidate;
}

Date startOfLocalDay(const CalendarDay& day) {
    std::unique_ptr<icu::GregorianCalendar> calendar = localCalendar();
    if (!calendar) return wholeDayDate(day);
    // Lenient, so that a skipped midnight gives the first time after the change; a midnight the clock shows
    // twice gives the first of the two.
    calendar->setLenient(true);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->clear();
    calendar->set(day.year, day.month - 1, day.day, 0, 0, 0);
    UErrorCode status = U_ZERO_ERROR;
    UDate when = calendar->getTime(status);
    if (U_FAILURE(status)) return wholeDayDate(day);
    return Date(when / 1000.0);
}

Date wholeDayDate(const CalendarDay& day) {
    if (std::optional<Date> noon = utcTime(day, 12)) return noon->addingTimeInterval(kWholeDayMark);
    return Date();
}

bool isWholeDayDate(const Date& date) {
    return std::fmod(date.timeIntervalSince1970() - kWholeDayMark - kNoon, kSecondsPerDay) == 0.0;
}

CalendarDay localDayOf(const Date& date) {
    std::unique_ptr<icu::GregorianCalendar> calendar = localCalendar();
    if (!calendar) return {};
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(icuDate(date), status);
    return dayOfCalendar(*calendar);
}

CalendarDay dayOf(const Date& date) { return isWholeDayDate(date) ? utcDayOf(date) : localDayOf(date); }

std::optional<CalendarDay> dayKeptAtNoonUTC(const Date& date) {
    if (!isNoonUTC(date)) return std::nullopt;
    return utcDayOf(date);
}

Date addingCalendarDays(const Date& date, int64_t days) {
    if (isWholeDayDate(date)) {
        icu::GregorianCalendar* calendar = utcCalendar();
        if (!calendar) return date;
        UErrorCode status = U_ZERO_ERROR;
        calendar->setLenient(true);
        calendar->setTime(icuDate(date.addingTimeInterval(-kWholeDayMark)), status);
        calendar->add(UCAL_DATE, clampedDays(days), status);
        UDate when = calendar->getTime(status);
        return U_FAILURE(status) ? date : Date(when / 1000.0 + kWholeDayMark);
    }
    std::unique_ptr<icu::GregorianCalendar> calendar = localCalendar();
    if (!calendar) return date;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(icuDate(date), status);
    // Adding days keeps the clock time across a change of the zone's offset.
    calendar->add(UCAL_DATE, clampedDays(days), status);
    UDate when = calendar->getTime(status);
    return U_FAILURE(status) ? date : Date(when / 1000.0);
}

std::string formatDay(const CalendarDay& day, std::string_view pattern) {
    thread_local std::map<std::string, DateFormatter, std::less<>> formatters;
    auto it = formatters.find(pattern);
    if (it == formatters.end())
        it = formatters.emplace(std::string(pattern), DateFormatter(pattern, {.timeZone = "UTC"})).first;
    std::optional<Date> noon = utcTime(day, 12);
    return noon ? it->second.format(*noon) : std::string();
}

}  // namespace trovex::platform
