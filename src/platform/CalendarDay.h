#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.h"

namespace trovex::platform {

// A day of the calendar: what a person means by a date without a time of day. It is the same day in every time
// zone; it becomes an instant only where one is stored (wholeDayDate) or compared with the clock
// (startOfLocalDay). The year is the one given: 24 is the year 24.
struct CalendarDay {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;

    // The day of those parts; nullopt for one the calendar does not have (31 February, month 13, year 0).
    static std::optional<CalendarDay> of(int64_t year, int64_t month, int64_t day);

    friend constexpr bool operator==(const CalendarDay&, const CalendarDay&) = default;
    friend constexpr auto operator<=>(const CalendarDay&, const CalendarDay&) = default;
};

// The first instant of the day in the local time zone: its midnight, or, on a day whose midnight a
// daylight-saving change skips, the first time the clock shows that day.
Date startOfLocalDay(const CalendarDay& day);

// A day given without a time of day (read from a file, from the cloud), kept where an instant is stored:
// 12:00 UTC of that day and a fraction of a second that no clock reading in whole seconds, milliseconds or
// microseconds has. dayOf reads it back as that day in every time zone, so the day stays when the collection is
// opened in another zone; an instant at 12:00:00 UTC stays an instant.
Date wholeDayDate(const CalendarDay& day);
bool isWholeDayDate(const Date& date);

// The day a date stands for: a whole-day date's own day, any other instant's day in the local time zone.
CalendarDay dayOf(const Date& date);
// The day of an instant in the local time zone, whatever the instant is.
CalendarDay localDayOf(const Date& date);
// The UTC day of a date at exactly 12:00:00 UTC, the form in which whole days were once kept; nullopt for any
// other date.
std::optional<CalendarDay> dayKeptAtNoonUTC(const Date& date);

// The same time of day, days calendar days later in the local time zone: a daylight-saving change in between
// moves neither the day nor the clock time. A whole-day date gives the whole-day date of the later day.
Date addingCalendarDays(const Date& date, int64_t days);

// The day in an ICU pattern ("MMMM d, y", "yyyy-MM-dd"), POSIX locale.
std::string formatDay(const CalendarDay& day, std::string_view pattern);

}  // namespace trovex::platform
