#include "core/moviemodel/CBDateText.h"

#include "core/model/CBDateText.h"
#include "core/model/EscapedStrings.h"
#include "platform/Value.h"

#include <string>
#include <unordered_map>

#include <unicode/locid.h>

namespace trovex::CBDateText {

int64_t integerValue(std::string_view text) { return platform::Value(text).integerValue(); }

namespace {

// The day with 2002, 12 and 10 standing in for a missing year, month and day, so that a partial date
// still gives a month name or a year to show.
std::optional<platform::CalendarDay> filledDay(int64_t y, int64_t m, int64_t d) {
    if (y == 0) y = 2002;
    if (m == 0) m = 12;
    if (d == 0) d = 10;
    return platform::CalendarDay::of(y, m, d);
}

// The shown text of a date's parts. Writing a collection asks for the same few thousand dates over and over,
// and each answer costs a parse and a format, so answers are kept (a bounded number, per thread).
std::optional<std::string> dateText(int64_t y, int64_t m, int64_t d, std::optional<std::string_view> pattern) {
    std::string chosen = (d != 0 && m != 0) ? kLongDatePattern : (m != 0 ? kMonthYearPattern : "y");
    std::string_view used = pattern ? *pattern : std::string_view(chosen);
    std::string key = std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d) + " ";
    key.append(used);
    thread_local std::unordered_map<std::string, std::optional<std::string>> known;
    if (auto it = known.find(key); it != known.end()) return it->second;
    std::optional<std::string> text;
    if (auto shown = filledDay(y, m, d)) text = platform::formatDay(*shown, used);
    if (known.size() >= 20000) known.clear();
    known.emplace(std::move(key), text);
    return text;
}

}  // namespace

std::optional<platform::CalendarDay> dayFromParts(std::string_view year, std::string_view month, std::string_view day) {
    return platform::CalendarDay::of(integerValue(year), integerValue(month), integerValue(day));
}

std::optional<platform::Date> dateFromParts(std::string_view year, std::string_view month, std::string_view day) {
    if (auto whole = dayFromParts(year, month, day)) return platform::startOfLocalDay(*whole);
    return std::nullopt;
}

namespace {

// The person's text of a whole day ("8. September 2024" in German) or of a month ("September 2024"). A list
// asks for the same dates on every repaint, and each answer costs a formatter, so answers are kept per locale (a
// bounded number, per thread).
std::string personsText(const platform::CalendarDay& day, bool wholeDay) {
    std::string key = std::to_string(day.year) + "-" + std::to_string(day.month) + "-" + std::to_string(day.day) +
                      (wholeDay ? " " : " m ") + icu::Locale::getDefault().getName();
    thread_local std::unordered_map<std::string, std::string> known;
    if (auto it = known.find(key); it != known.end()) return it->second;
    std::string text = wholeDay ? longDateString(day) : localizedString(day, kMonthYearPattern);
    if (known.size() >= 20000) known.clear();
    known.emplace(std::move(key), text);
    return text;
}

}  // namespace

std::optional<std::string> displayString(std::string_view year, std::string_view month, std::string_view day) {
    int64_t y = integerValue(year), m = integerValue(month), d = integerValue(day);
    if (y > 0 && m > 0 && d > 0) {
        if (auto whole = dayFromParts(year, month, day)) return personsText(*whole, true);
        return std::string(year);
    }
    if (y > 0 && m > 0) {
        if (auto first = filledDay(y, m, 4)) return personsText(*first, false);
        return std::string(year);
    }
    if (y > 0) return std::string(year);
    return std::nullopt;
}

std::string sortString(std::string_view year, std::string_view month, std::string_view day) {
    return std::to_string(integerValue(year)) + "-" + std::to_string(integerValue(month)) + "-" +
           std::to_string(integerValue(day));
}

namespace {

// The parts of a date appended to out, with "<date>" holding what textOf(y, m, d) answers for a date with a year.
template <typename TextOf>
void appendDateParts(std::string& out, std::string_view year, std::string_view month, std::string_view day,
                     const TextOf& textOf) {
    int64_t y = integerValue(year), m = integerValue(month), d = integerValue(day);
    if (y >= 1) {
        out += "<year>";
        EscapedStrings::appendExactlyEscapedXMLElement(out, "displayname", year);
        out += "</year>";
    }
    if (m > 0) EscapedStrings::appendExactlyEscapedXMLElement(out, "month", month);
    if (d > 0) EscapedStrings::appendExactlyEscapedXMLElement(out, "day", day);
    if (y >= 1) {
        if (std::optional<std::string> text = textOf(y, m, d))
            EscapedStrings::appendExactlyEscapedXMLElement(out, "date", *text);
    }
}

// xmlBody appended to out: an export writes a few dates for each movie.
void appendXMLBody(std::string& out, std::string_view year, std::string_view month, std::string_view day,
                   std::optional<std::string_view> pattern) {
    appendDateParts(out, year, month, day, [&](int64_t y, int64_t m, int64_t d) { return dateText(y, m, d, pattern); });
}

}  // namespace

std::string xmlBody(std::string_view year, std::string_view month, std::string_view day,
                    std::optional<std::string_view> pattern) {
    std::string out;
    appendXMLBody(out, year, month, day, pattern);
    return out;
}

void appendDateElement(std::string& out, std::string_view year, std::string_view month, std::string_view day,
                       std::string_view nodeName) {
    out += '<';
    out += nodeName;
    out += '>';
    appendXMLBody(out, year, month, day, std::nullopt);
    out += "</";
    out += nodeName;
    out += '>';
}

void appendShownDateElement(std::string& out, std::string_view year, std::string_view month, std::string_view day,
                            std::string_view nodeName) {
    out += '<';
    out += nodeName;
    out += '>';
    appendDateParts(out, year, month, day, [&](int64_t, int64_t, int64_t) { return displayString(year, month, day); });
    out += "</";
    out += nodeName;
    out += '>';
}

}  // namespace trovex::CBDateText
