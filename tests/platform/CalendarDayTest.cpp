// Days of the calendar across time zones: the start of a day whose midnight a daylight-saving change skips, and a
// whole day read back the same in every zone. Each case runs in a child process in its zone: formatters keep the
// zone they were made in.
#include "platform/CalendarDay.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/DateFormat.h"
#include "support/TimeZoneChild.h"

namespace trovex::platform {
namespace {

using testsupport::runInTimeZone;

std::string local(const Date& date) { return formatDate(date, "yyyy-MM-dd HH:mm"); }
std::string text(const CalendarDay& day) { return formatDay(day, "yyyy-MM-dd"); }

TEST(CalendarDay, ADayStartsAtItsFirstTimeEvenWhenItsMidnightIsSkipped) {
    struct Case {
        const char* zone;
        CalendarDay day;
        const char* start;
    } cases[] = {
        {"America/Santiago", {2023, 9, 3}, "2023-09-03 01:00"},
        {"America/Havana", {2024, 3, 10}, "2024-03-10 01:00"},
        {"Asia/Beirut", {2024, 3, 31}, "2024-03-31 01:00"},
        {"Europe/Paris", {2024, 3, 31}, "2024-03-31 00:00"},
        // The clock goes back from 00:00 to 23:00 the day before: the day starts once.
        {"America/Santiago", {2024, 4, 7}, "2024-04-07 00:00"},
    };
    for (const Case& c : cases) {
        std::string seen = runInTimeZone(c.zone, [&] {
            Date start = startOfLocalDay(c.day);
            return local(start) + " " + text(dayOf(start)) + " " + local(start.addingTimeInterval(-1));
        });
        std::string dayBefore = text(*CalendarDay::of(c.day.year, c.day.month, c.day.day - 1));
        EXPECT_EQ(seen, std::string(c.start) + " " + text(c.day) + " " + dayBefore + " 23:59") << c.zone;
    }
}

TEST(CalendarDay, AWholeDayIsThatDayInEveryZoneAndAnInstantItsLocalDay) {
    const CalendarDay day{2024, 3, 31};
    // 2024-03-31 23:30 UTC: already 1 April east of Greenwich by an hour or more.
    const Date lateEvening(1711927800.0);
    struct Case {
        const char* zone;
        const char* instantDay;
    } cases[] = {
        {"Pacific/Kiritimati", "2024-04-01"}, {"Pacific/Auckland", "2024-04-01"},
        {"Asia/Tokyo", "2024-04-01"},         {"UTC", "2024-03-31"},
        {"Europe/Berlin", "2024-04-01"},      {"America/Los_Angeles", "2024-03-31"},
        {"Pacific/Pago_Pago", "2024-03-31"},  {"Etc/GMT+12", "2024-03-31"},
    };
    for (const Case& c : cases) {
        std::string seen = runInTimeZone(c.zone, [&] {
            Date whole = wholeDayDate(day);
            Date later = addingCalendarDays(whole, 14);
            return text(dayOf(whole)) + " " + (isWholeDayDate(whole) ? "whole" : "instant") + " " + text(dayOf(later)) +
                   " " + (isWholeDayDate(later) ? "whole" : "instant") + " " + text(dayOf(lateEvening)) + " " +
                   (isWholeDayDate(lateEvening) ? "whole" : "instant");
        });
        EXPECT_EQ(seen, "2024-03-31 whole 2024-04-14 whole " + std::string(c.instantDay) + " instant") << c.zone;
    }
}

// At UTC+12 a local midnight is 12:00:00 UTC of the day before, and so is any whole second a clock or picker
// gives there at that hour: such an instant is the local day it falls on, never the whole day before.
TEST(CalendarDay, AnInstantAtNoonUTCIsItsLocalDayAtUTCPlusTwelve) {
    for (const char* zone : {"Pacific/Fiji", "Pacific/Tarawa", "Asia/Kamchatka", "Pacific/Auckland"}) {
        std::string seen = runInTimeZone(zone, [] {
            const Date midnight = startOfLocalDay({2024, 7, 15});
            const Date inWholeSeconds(std::floor(midnight.timeIntervalSince1970()));
            const Date whole = wholeDayDate({2024, 7, 15});
            return local(midnight) + " " + text(dayOf(midnight)) + " " + text(dayOf(inWholeSeconds)) + " " +
                   (isWholeDayDate(inWholeSeconds) ? "whole" : "instant") + " " + text(dayOf(whole)) + " " +
                   text(dayOf(addingCalendarDays(whole, 1))) + " " +
                   (dayKeptAtNoonUTC(midnight) ? text(*dayKeptAtNoonUTC(midnight)) : "-");
        });
        EXPECT_EQ(seen, "2024-07-15 00:00 2024-07-15 2024-07-15 instant 2024-07-15 2024-07-16 2024-07-14") << zone;
    }
}

TEST(CalendarDay, OnlyDaysTheCalendarHasAreDaysAndTheirYearIsTheOneGiven) {
    EXPECT_TRUE(CalendarDay::of(2024, 2, 29));
    EXPECT_FALSE(CalendarDay::of(2023, 2, 29));
    EXPECT_FALSE(CalendarDay::of(2023, 4, 31));
    EXPECT_FALSE(CalendarDay::of(2023, 13, 1));
    EXPECT_FALSE(CalendarDay::of(0, 3, 9));
    EXPECT_EQ(formatDay(*CalendarDay::of(24, 3, 9), "MMMM d, y"), "March 9, 24");
    EXPECT_EQ(formatDay(*CalendarDay::of(2024, 3, 9), "MMMM d, y"), "March 9, 2024");
}

}  // namespace
}  // namespace trovex::platform
