#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CalendarDay.h"
#include "platform/Date.h"

// The display and XML texts of a date kept as three texts (day, month, year), as the movie, box-set and
// episode writers use them. Years are always calendar years ("y"): a pattern with the week-based year would
// give 30 December 2024 the year 2025.
namespace trovex::CBDateText {

// The integer value of a text: leading white space skipped, an optional sign, the leading digits; 0 without.
int64_t integerValue(std::string_view text);

// The day of the parts when it is one the calendar has (so all three non-zero); otherwise nullopt.
std::optional<platform::CalendarDay> dayFromParts(std::string_view year, std::string_view month, std::string_view day);
// The start of that day in the local time zone (platform::startOfLocalDay); nullopt as dayFromParts.
std::optional<platform::Date> dateFromParts(std::string_view year, std::string_view month, std::string_view day);

// The shown text, in the person's locale: the long date style for a whole date ("8. September 2024" in German),
// "MMMM y" of a month and year, the year text itself for a year alone, nullopt for no year. The year shown is the
// one stored ("24" is the year 24).
std::optional<std::string> displayString(std::string_view year, std::string_view month, std::string_view day);

// "year-month-day" of the integer values without leading zeros ("2004-3-9", "0-0-0").
std::string sortString(std::string_view year, std::string_view month, std::string_view day);

// The body of a date element: "<year><displayname>y</displayname></year>", "<month>", "<day>" for the parts
// above zero, then "<date>" with the shown text (or the given pattern) when there is a year. The parts are
// escaped for XML.
std::string xmlBody(std::string_view year, std::string_view month, std::string_view day,
                    std::optional<std::string_view> pattern = std::nullopt);

// Appends "<nodeName>" body "</nodeName>".
void appendDateElement(std::string& out, std::string_view year, std::string_view month, std::string_view day,
                       std::string_view nodeName);
// As appendDateElement, with the shown text (displayString) in "<date>": the date element the details templates
// read, in the person's locale.
void appendShownDateElement(std::string& out, std::string_view year, std::string_view month, std::string_view day,
                            std::string_view nodeName);

// The fixed pattern of whole dates in the file and cloud forms' "<date>".
inline constexpr const char* kLongDatePattern = "MMMM d, y";
inline constexpr const char* kMonthYearPattern = "MMMM y";

}  // namespace trovex::CBDateText
