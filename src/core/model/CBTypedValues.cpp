#include "core/model/CBTypedValues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/model/CBCollectible.h"
#include "core/model/CBString.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/support/CBKwoUtils.h"
#include "platform/Text.h"

namespace trovex::CBTypedValues {

using platform::Value;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

Reading refused(std::string reason) {
    Reading reading;
    reading.state = Reading::State::Refused;
    reading.reason = std::move(reason);
    return reading;
}

Reading accepted(Value value) {
    Reading reading;
    reading.state = Reading::State::Accepted;
    reading.value = std::move(value);
    return reading;
}

// A blank or an apostrophe groups thousands, as the currency reader takes them.
bool isGroupBlank(std::string_view text, size_t pos, size_t* next) {
    *next = pos;
    const char32_t cp = platform::Text::nextCodePoint(text, *next);
    return platform::Text::isWhitespace(cp) || cp == U'\'' || cp == U'\u2019';
}

bool hasMinus(std::string_view text) {
    return text.find('-') != std::string_view::npos || text.find("\u2212") != std::string_view::npos ||
           text.find('(') != std::string_view::npos;
}

// The decimal number in its plain form ("-1250.5"), or nullopt when the text is none.
std::optional<std::string> plainDecimal(std::string_view text, char decimalSeparator) {
    std::string plain = platform::Text::trimWhitespaceAndNewlines(text);
    if (plain.empty()) return std::nullopt;
    const size_t commas = static_cast<size_t>(std::count(plain.begin(), plain.end(), ','));
    if (decimalSeparator == ',' && commas > 0) {
        // "1.250,5": the comma is the decimal point, points before it group thousands.
        const size_t comma = plain.find(',');
        if (commas > 1 || plain.find('.', comma) != std::string::npos) return std::nullopt;
        std::erase(plain, '.');
        plain[plain.find(',')] = '.';
    } else if (commas > 0) {
        // "1,250.5": each comma is followed by three digits and then no digit.
        for (size_t at = plain.find(','); at != std::string::npos; at = plain.find(',', at + 1)) {
            size_t digits = 0;
            while (at + 1 + digits < plain.size() && isDigit(plain[at + 1 + digits])) ++digits;
            if (at == 0 || digits != 3) return std::nullopt;
        }
        std::erase(plain, ',');
    }
    // strtod's own forms ("0x10", "1e3", "inf") are not what a person types as a number.
    if (!std::all_of(plain.begin(), plain.end(), [](char c) { return isDigit(c) || c == '.' || c == '-' || c == '+'; }))
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(plain.c_str(), &end);
    if (end == plain.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    if (plain.front() == '+') plain.erase(0, 1);
    return plain;
}

struct DatePartRange {
    const char* name;
    int64_t high;
};

DatePartRange rangeOf(Kind kind) {
    switch (kind) {
        case Kind::Month: return {"Month", 12};
        case Kind::Day: return {"Day", 31};
        default: return {"Year", 9999};
    }
}

// The whole number a date part's text holds once the blanks of every kind around it are dropped: a sign and
// digits, nothing else. nullopt for any other text.
std::optional<int64_t> datePartNumber(std::string_view text) {
    const std::string trimmed = platform::Text::trimWhitespaceAndNewlines(text);
    std::string_view digits = trimmed;
    const bool minus = !digits.empty() && digits.front() == '-';
    if (minus || (!digits.empty() && digits.front() == '+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
    // Too many digits read as the largest number, which no part takes.
    const int64_t value = platform::integerFromText(digits);
    return minus ? -value : value;
}

// A date part typed in a date box: blank or 0 is no part, a whole number in the part's range is the part, any
// other text is refused (a typo never empties the stored part). number receives the number the text holds.
Reading readDatePartText(Kind kind, std::string_view text, std::optional<int64_t>* number) {
    *number = datePartNumber(text);
    if (!*number) return refused(quoted(text) + " is not a whole number.");
    if (**number == 0) {
        Reading none;
        none.state = Reading::State::NoValue;
        return none;
    }
    const DatePartRange range = rangeOf(kind);
    if (**number < 1 || **number > range.high)
        return refused(std::string(range.name) + " must be in range 1 to " + std::to_string(range.high));
    return accepted(Value(**number));
}

// Without a year, February has the 29 days of a leap year.
int64_t daysInMonth(int64_t month, std::optional<int64_t> year) {
    static constexpr int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month != 2) return kDays[month - 1];
    if (!year) return 29;
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    return leap ? 29 : 28;
}

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

}  // namespace

Reading read(Kind kind, std::string_view text) {
    if (CBString::isBlank(platform::Text::trimWhitespaceAndNewlines(text))) return {};
    switch (kind) {
        case Kind::Whole:
        case Kind::Count: {
            const NumberReading number = readWholeNumber(text);
            if (number.kind != NumberReading::Kind::Number) return refused(quoted(text) + " is not a whole number.");
            if (kind == Kind::Count && number.negative())
                return refused(quoted(text) + " is negative; it must be 0 or more.");
            return accepted(Value(static_cast<int64_t>(number.value)));
        }
        case Kind::Amount: {
            const NumberReading amount = readAmount(text);
            if (amount.kind != NumberReading::Kind::Number) return refused(quoted(text) + " is not an amount.");
            if (amount.negative()) return refused(quoted(text) + " is negative; it must be 0 or more.");
            return accepted(Value(amount.value));
        }
        case Kind::Decimal:
        case Kind::Rating: {
            const std::optional<std::string> plain = plainDecimal(text, localeDecimalSeparator());
            if (!plain) return refused(quoted(text) + " is not a number.");
            return accepted(kind == Kind::Rating ? Value(*plain) : Value(std::strtod(plain->c_str(), nullptr)));
        }
        case Kind::Year:
        case Kind::Month:
        case Kind::Day: {
            std::optional<int64_t> number;
            return readDatePartText(kind, text, &number);
        }
    }
    return {};
}

Reading readDatePart(Kind kind, std::string_view text, const CBCollectible* item, std::string_view key,
                     DateInput input) {
    if (CBString::isBlank(platform::Text::trimWhitespaceAndNewlines(text))) return {};
    std::optional<int64_t> number;
    Reading reading = readDatePartText(kind, text, &number);
    // A year cell keeps reading a text without a leading number as no change, without a word.
    if (input == DateInput::Cell && reading.refused() &&
        platform::integerFromText(platform::Text::trimWhitespaceAndNewlines(text)) == 0) {
        reading = {};
        reading.state = Reading::State::NoValue;
        return reading;
    }
    if (!item || !number || reading.state == Reading::State::NoValue) return reading;
    // A key with a range of its own says so in its own words; a part it accepts still keeps the part's range.
    std::string message;
    if (!item->validateDatePart(Value(std::to_string(*number)), key, &message)) return refused(message);
    return reading;
}

std::optional<std::string> refusalOfDay(std::string_view year, std::string_view month, std::string_view day) {
    // A part that is blank, 0 or refused on its own is none here.
    auto part = [](Kind kind, std::string_view text) -> std::optional<int64_t> {
        const Reading reading = read(kind, text);
        if (!reading.accepted()) return std::nullopt;
        return reading.value.integerValue();
    };
    const std::optional<int64_t> y = part(Kind::Year, year), m = part(Kind::Month, month), d = part(Kind::Day, day);
    if (!d || !m || *d <= daysInMonth(*m, y)) return std::nullopt;
    std::string when = kMonthNames[*m - 1];
    if (y) when += " " + std::to_string(*y);
    return when + " has no day " + std::to_string(*d) + ".";
}

std::string storedText(const Reading& reading) {
    if (!reading.accepted()) return {};
    return reading.value.isString() ? reading.value.stringValue() : std::to_string(reading.value.integerValue());
}

std::optional<Kind> kindOfKey(std::string_view key) {
    static constexpr std::pair<std::string_view, Kind> kKeys[] = {
        {"Index", Kind::Whole},         {"Quantity", Kind::Count},    {"RunningTime", Kind::Count},
        {"imdbVotes", Kind::Count},     {"Chapters", Kind::Count},    {"PurchasePrice", Kind::Amount},
        {"CurrentValue", Kind::Amount}, {"ImdbRating", Kind::Rating},
    };
    for (const auto& [name, kind] : kKeys)
        if (key == name) return kind;
    static constexpr std::string_view kDates[] = {"MovieRelease", "Release", "Purchase", "Viewing", "FirstAir"};
    static constexpr std::pair<std::string_view, Kind> kParts[] = {
        {"Year", Kind::Year}, {"Month", Kind::Month}, {"Day", Kind::Day}};
    for (std::string_view date : kDates)
        for (const auto& [part, kind] : kParts)
            if (key.size() == date.size() + part.size() && key.starts_with(date) && key.ends_with(part)) return kind;
    return std::nullopt;
}

bool isDatePart(Kind kind) { return kind == Kind::Year || kind == Kind::Month || kind == Kind::Day; }

NumberReading readAmount(std::string_view text) {
    NumberReading reading;
    if (CBString::isBlank(text)) return reading;
    reading.kind = NumberReading::Kind::NotANumber;
    const size_t first = static_cast<size_t>(std::find_if(text.begin(), text.end(), isDigit) - text.begin());
    if (first == text.size()) return reading;
    const std::string_view before = text.substr(0, first);
    // ".50" is no amount the run would read as a whole: it would become 50.
    if (before.find_first_of(".,") != std::string_view::npos) return reading;
    // The run: groups of digits with single separators between them.
    std::vector<size_t> groups;  // the digits of each group
    std::vector<bool> marks;     // the separator before each later group is "." or ","
    size_t pos = first;
    while (true) {
        size_t digits = 0;
        while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
        groups.push_back(digits);
        if (pos == text.size()) break;
        size_t next = pos + 1;
        const bool mark = text[pos] == '.' || text[pos] == ',';
        if (!mark && !isGroupBlank(text, pos, &next)) break;
        if (next == text.size() || !isDigit(text[next])) break;
        marks.push_back(mark);
        pos = next;
    }
    const std::string_view after = text.substr(pos);
    if (std::any_of(after.begin(), after.end(), isDigit) || after.find_first_of(".,") != std::string_view::npos)
        return reading;
    // A last "." or "," before one or two digits is the decimal separator; every other separator groups three
    // digits.
    size_t grouped = marks.size();
    if (!marks.empty() && marks.back() && groups.back() <= 2) --grouped;
    for (size_t i = 1; i <= grouped; ++i)
        if (groups[i] != 3) return reading;
    reading.kind = NumberReading::Kind::Number;
    reading.value = CBKwoUtils::parseCurrency(text.substr(first, pos - first));
    if (hasMinus(before) || hasMinus(after)) reading.value = -reading.value;
    return reading;
}

NumberReading readWholeNumber(std::string_view text) {
    NumberReading reading;
    const std::string trimmed = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(text);
    if (trimmed.empty()) return reading;
    reading.kind = NumberReading::Kind::NotANumber;
    std::string_view digits = trimmed;
    const bool minus = digits.front() == '-';
    if (minus || digits.front() == '+') digits.remove_prefix(1);
    // Eighteen digits still fit a 64-bit number.
    if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), isDigit)) return reading;
    reading.kind = NumberReading::Kind::Number;
    reading.value = static_cast<double>(platform::integerFromText(digits));
    if (minus) reading.value = -reading.value;
    return reading;
}

std::optional<double> readPrice(std::string_view text) {
    NumberReading reading = readAmount(text);
    if (reading.kind != NumberReading::Kind::Number) return std::nullopt;
    return reading.value;
}

std::optional<double> readDecimal(std::string_view text, char decimalSeparator) {
    const std::optional<std::string> plain = plainDecimal(text, decimalSeparator);
    if (!plain) return std::nullopt;
    return std::strtod(plain->c_str(), nullptr);
}

std::optional<double> readDecimal(std::string_view text) { return readDecimal(text, localeDecimalSeparator()); }

char localeDecimalSeparator() {
    // "1.5" or "1,5" (or another mark, which is read as neither).
    const std::string shown = CBValueTransformers::decimalText(1.5);
    return shown.size() > 1 && shown[1] == ',' ? ',' : '.';
}

}  // namespace trovex::CBTypedValues
