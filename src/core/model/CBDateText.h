#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CalendarDay.h"
#include "platform/Date.h"

// Dates as the user reads them: in the user's locale, an instant in the local time zone, a day as itself.
// (Fixed-format texts for files use platform::formatDate and platform::formatDay, whose locale does not change.)
namespace trovex::CBDateText {

// The date in the long date style of the user's locale, without the time.
std::string longDateString(const platform::Date& date);
std::string longDateString(const platform::CalendarDay& day);
// The ICU pattern of the long date style of the user's locale ("d. MMMM y" in German).
std::string longDatePattern();
// The date and time in the short date and short time styles of the user's locale.
std::string shortDateTimeString(const platform::Date& date);
// The date with an ICU pattern ("MMMM y"), month and day names in the user's locale.
std::string localizedString(const platform::Date& date, std::string_view pattern);
std::string localizedString(const platform::CalendarDay& day, std::string_view pattern);
// The day, month and year (0 for a part the text does not give) of a date written as the templates write
// one: the long date style, "MMMM y", "d MMMM" or "y" of the user's locale; nullopt for any other text.
struct DateParts {
    int64_t day = 0, month = 0, year = 0;
};
std::optional<DateParts> partsFromLocalizedString(std::string_view text);
// The start of that day in the local time zone (platform::startOfLocalDay); nullopt for a day that does not exist
// (31 February, month 13).
std::optional<platform::Date> localDate(int64_t year, int64_t month, int64_t day);

}  // namespace trovex::CBDateText
