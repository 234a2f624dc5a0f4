#include "core/model/CBTypedValues.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/model/CBCollectible.h"
#include "core/model/CBString.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "platform/CurrencyNames.h"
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

bool allDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), isDigit); }

// The first character with a numeric value other than the digits 0 to 9: a digit of another script or width ("２",
// "٣"), a fraction ("½"), a superscript ("²"), a circled or Roman numeral. A reader of 0 to 9 would pass it over
// as a letter and so keep the digits around it as another number ("12½" as 12).
std::optional<char32_t> otherNumeral(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const char32_t cp = platform::Text::nextCodePoint(text, pos);
        if (cp > 0x7f && platform::Text::hasNumericValue(cp)) return cp;
    }
    return std::nullopt;
}

Reading refusedForOtherNumeral(std::string_view text, char32_t numeral) {
    if (platform::Text::isDecimalDigit(numeral)) return refused(quoted(text) + " has a digit other than 0 to 9.");
    return refused(quoted(text) + " has a numeral other than the digits 0 to 9.");
}

// Whether every run of letters in a text that stands around an amount's digits is a currency's symbol or code
// ("kr", "EUR", "US" of "US$"): a letter the amount would pass over ("5k", "1O" with a letter O) is refused.
bool lettersAreCurrency(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        // The run of letters from pos.
        size_t end = pos, next = pos;
        while (end < text.size() && platform::Text::isLetterOrMark(platform::Text::nextCodePoint(text, next)))
            end = next;
        if (end == pos) {
            platform::Text::nextCodePoint(text, pos);
            continue;
        }
        if (!platform::CurrencyNames::isCurrencyLetters(text.substr(pos, end - pos))) return false;
        pos = end;
    }
    return true;
}

// The decimal number in its plain form ("-1250.5"), or nullopt when the text is none. A grouping separator
// stands only between whole digits, after one to three digits and before three ("1,250.5", "1.250,5"); one out
// of place ("-,123", "1.5,000", "143299,999") makes the text no number, as it would read as another.
std::optional<std::string> plainDecimal(std::string_view text, char decimalSeparator) {
    const std::string trimmed = platform::Text::trimWhitespaceAndNewlines(text);
    std::string_view rest = trimmed;
    if (rest.empty()) return std::nullopt;
    std::string plain;
    if (rest.front() == '-' || rest.front() == '+') {
        if (rest.front() == '-') plain.push_back('-');
        rest.remove_prefix(1);
    }
    // "1.250,5" where the locale writes a decimal comma; else "," only groups and "." is the point.
    const bool commaPoint = decimalSeparator == ',' && rest.find(',') != std::string_view::npos;
    const char point = commaPoint ? ',' : '.';
    const char group = commaPoint ? '.' : ',';
    const size_t at = rest.find(point);
    const std::string_view whole = rest.substr(0, at);
    const std::string_view fraction = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    if (!allDigits(fraction)) return std::nullopt;  // a second point or a group after the point
    if (whole.find(group) != std::string_view::npos) {
        size_t start = 0;
        for (size_t end = whole.find(group);; start = end + 1, end = whole.find(group, start)) {
            const std::string_view digits = whole.substr(start, end == std::string_view::npos ? end : end - start);
            const bool first = start == 0;
            if (digits.empty() || digits.size() > 3 || (!first && digits.size() != 3) || !allDigits(digits))
                return std::nullopt;
            plain.append(digits);
            if (end == std::string_view::npos) break;
        }
    } else {
        if (!allDigits(whole)) return std::nullopt;
        plain.append(whole);
    }
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (at != std::string_view::npos) plain.append(".").append(fraction);
    const double value = platform::doubleFromText(plain);
    if (!std::isfinite(value)) return std::nullopt;
    // "-0" is 0: a negative zero would be shown with its sign.
    if (value == 0 && plain.front() == '-') plain.erase(0, 1);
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
        default: return {"Year", kLastYear};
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

// The running times, counts and whole numbers are shown and exported as 32-bit numbers.
constexpr int64_t kWholeLow = std::numeric_limits<int32_t>::min();
constexpr int64_t kWholeHigh = std::numeric_limits<int32_t>::max();

// A text that holds no number of the kind.
Reading noNumber(Kind kind, std::string_view shown) {
    switch (kind) {
        case Kind::Amount: return refused(quoted(shown) + " is not an amount.");
        case Kind::Decimal:
        case Kind::Rating: return refused(quoted(shown) + " is not a number.");
        default: return refused(quoted(shown) + " is not a whole number.");
    }
}

// Which letters may stand around an amount's digits: a box takes a currency's symbol or code only, a list cell any
// word after its leading number.
enum class Letters { Currency, Any };
NumberReading readAmountText(std::string_view text, Letters letters);

// The number a text holds for its kind; shown is the text as typed, which a refusal quotes.
Reading readNumber(Kind kind, std::string_view number, std::string_view shown, Letters letters = Letters::Currency) {
    switch (kind) {
        case Kind::Whole:
        case Kind::Count: {
            const NumberReading whole = readWholeNumber(number);
            if (whole.kind != NumberReading::Kind::Number) return noNumber(kind, shown);
            if (kind == Kind::Count && whole.negative())
                return refused(quoted(shown) + " is negative; it must be 0 or more.");
            if (kind == Kind::Count && whole.value > static_cast<double>(kWholeHigh))
                return refused(quoted(shown) + " is too large; it must be " + std::to_string(kWholeHigh) + " or less.");
            if (whole.value < static_cast<double>(kWholeLow) || whole.value > static_cast<double>(kWholeHigh))
                return refused(quoted(shown) + " is out of range; it must be from " + std::to_string(kWholeLow) +
                               " to " + std::to_string(kWholeHigh) + ".");
            return accepted(Value(static_cast<int64_t>(whole.value)));
        }
        case Kind::Amount: {
            const NumberReading amount = readAmountText(number, letters);
            if (amount.kind == NumberReading::Kind::OutOfRange)
                return refused(quoted(shown) + " is too large to be an amount.");
            if (amount.kind != NumberReading::Kind::Number) return noNumber(kind, shown);
            if (amount.negative()) return refused(quoted(shown) + " is negative; it must be 0 or more.");
            return accepted(Value(amount.value));
        }
        case Kind::Decimal:
        case Kind::Rating: {
            const std::optional<std::string> plain = plainDecimal(number, localeDecimalSeparator());
            if (!plain) return noNumber(kind, shown);
            return accepted(kind == Kind::Rating ? Value(*plain) : Value(platform::doubleFromText(*plain)));
        }
        default: return {};
    }
}

// An amount's text split around its run of digits: what stands before the first digit, the run (groups of digits
// with single separators between them) and what follows it.
struct AmountRun {
    std::string_view before;
    std::string_view run;
    std::string_view after;
    std::vector<std::string_view> groups;  // the digits of each group
    std::vector<char> marks;               // the separator before each later group: '.', ',' or ' ' for a blank
};

std::optional<AmountRun> amountRun(std::string_view text) {
    const size_t first = static_cast<size_t>(std::find_if(text.begin(), text.end(), isDigit) - text.begin());
    if (first == text.size()) return std::nullopt;
    AmountRun amount;
    amount.before = text.substr(0, first);
    size_t pos = first;
    while (true) {
        const size_t start = pos;
        while (pos < text.size() && isDigit(text[pos])) ++pos;
        amount.groups.push_back(text.substr(start, pos - start));
        if (pos == text.size()) break;
        size_t next = pos + 1;
        const bool mark = text[pos] == '.' || text[pos] == ',';
        if (!mark && !isGroupBlank(text, pos, &next)) break;
        if (next == text.size() || !isDigit(text[next])) break;
        amount.marks.push_back(mark ? text[pos] : ' ');
        pos = next;
    }
    amount.run = text.substr(first, pos - first);
    amount.after = text.substr(pos);
    return amount;
}

bool hasDigit(std::string_view text) { return std::any_of(text.begin(), text.end(), isDigit); }

// The run's value: a last "." or "," before one or two digits is the decimal separator, and so is the locale's
// own decimal separator, standing once before three digits ("0.500" where the locale writes "0.5"); every other
// separator groups three digits.
NumberReading amountValue(const AmountRun& amount) {
    NumberReading reading;
    reading.kind = NumberReading::Kind::NotANumber;
    size_t grouped = amount.marks.size();
    if (!amount.marks.empty() && amount.marks.back() != ' ') {
        const char last = amount.marks.back();
        const size_t digits = amount.groups.back().size();
        const bool once = std::count(amount.marks.begin(), amount.marks.end(), last) == 1;
        if (digits <= 2 || (digits == 3 && once && last == localeDecimalSeparator())) --grouped;
    }
    // A first group of more than three digits is no grouping: "143299,999" may be meant as 143299.999.
    if (grouped > 0 && amount.groups.front().size() > 3) return reading;
    std::string plain;
    for (size_t i = 0; i < amount.groups.size(); ++i) {
        if (i > 0 && i <= grouped && amount.groups[i].size() != 3) return reading;
        if (i > grouped) plain.push_back('.');
        plain.append(amount.groups[i]);
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed);
    // More digits than a double holds: no amount the person could keep.
    if (error == std::errc::result_out_of_range || !std::isfinite(value)) {
        reading.kind = NumberReading::Kind::OutOfRange;
        return reading;
    }
    if (error != std::errc() || end != plain.data() + plain.size()) return reading;
    reading.kind = NumberReading::Kind::Number;
    // No sign for zero: "-0.00" is stored and shown as 0.
    reading.value = value != 0 && (hasMinus(amount.before) || hasMinus(amount.after)) ? -value : value;
    return reading;
}

NumberReading readAmountText(std::string_view text, Letters letters) {
    NumberReading reading;
    if (CBString::isBlank(text)) return reading;
    reading.kind = NumberReading::Kind::NotANumber;
    if (otherNumeral(text)) return reading;
    const std::optional<AmountRun> amount = amountRun(text);
    if (!amount) return reading;
    // ".50" is no amount the run would read as a whole: it would become 50.
    if (amount->before.find_first_of(".,") != std::string_view::npos) return reading;
    if (hasDigit(amount->after) || amount->after.find_first_of(".,") != std::string_view::npos) return reading;
    if (letters == Letters::Currency && !(lettersAreCurrency(amount->before) && lettersAreCurrency(amount->after)))
        return reading;
    return amountValue(*amount);
}

// The run's digits as a whole amount when the separator that follows it is its decimal point ("1.250," where ","
// is the point): every separator in the run then groups three digits. nullopt when the run cannot be read so.
std::optional<double> wholeBeforePoint(const AmountRun& amount, char point) {
    if (std::find(amount.marks.begin(), amount.marks.end(), point) != amount.marks.end()) return std::nullopt;
    if (!amount.marks.empty() && amount.groups.front().size() > 3) return std::nullopt;
    std::string digits;
    for (size_t i = 0; i < amount.groups.size(); ++i) {
        if (i > 0 && amount.groups[i].size() != 3) return std::nullopt;
        digits.append(amount.groups[i]);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The value of a decimal number's plain form ("1250.", "-1.25").
double plainValue(const std::string& plain) {
    double value = 0;
    std::from_chars(plain.data(), plain.data() + plain.size(), value);
    return value;
}

}  // namespace

Reading read(Kind kind, std::string_view text) {
    if (CBString::isBlank(platform::Text::trimWhitespaceAndNewlines(text))) return {};
    if (const std::optional<char32_t> numeral = otherNumeral(text)) return refusedForOtherNumeral(text, *numeral);
    switch (kind) {
        case Kind::Whole:
        case Kind::Count:
        case Kind::Amount:
        case Kind::Decimal:
        case Kind::Rating: return readNumber(kind, text, text);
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
    if (const std::optional<char32_t> numeral = otherNumeral(text)) return refusedForOtherNumeral(text, *numeral);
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

namespace {

bool isPartLeft(const EditedPart& part) {
    return !part.cleared && CBString::isBlank(platform::Text::trimWhitespaceAndNewlines(part.typed));
}

}  // namespace

bool isDateEdited(const EditedPart& year, const EditedPart& month, const EditedPart& day) {
    return !isPartLeft(year) || !isPartLeft(month) || !isPartLeft(day);
}

std::optional<std::string> refusalOfEditedDay(const EditedPart& year, const EditedPart& month, const EditedPart& day) {
    if (!isDateEdited(year, month, day)) return std::nullopt;
    auto kept = [&](const EditedPart& part) {
        return part.cleared ? std::string_view() : isPartLeft(part) ? part.own : part.typed;
    };
    return refusalOfDay(kept(year), kept(month), kept(day));
}

Reading readLeading(Kind kind, std::string_view typed, const CBCollectible* item, std::string_view key) {
    const std::string text = platform::Text::trimWhitespaceAndNewlines(typed);
    if (CBString::isBlank(text)) return {};
    if (const std::optional<char32_t> numeral = otherNumeral(text)) return refusedForOtherNumeral(typed, *numeral);
    if (kind == Kind::Amount) {
        const std::optional<AmountRun> amount = amountRun(text);
        if (!amount || hasDigit(amount->after)) return noNumber(kind, typed);
        // A currency stands around the amount; a separator right before its digits, after no letter, is its
        // decimal point ("$.99"), not one of a word ("Rs.5").
        std::string number(amount->before);
        const bool pointFirst =
            !number.empty() && (number.back() == '.' || number.back() == ',') &&
            (number.size() == 1 || !std::isalpha(static_cast<unsigned char>(number[number.size() - 2])));
        if (pointFirst) number.insert(number.size() - 1, "0");
        number.append(amount->run);
        // "12,-" is twelve whole units: the dashes after the separator stand for no cents, not for a minus.
        std::string_view after = amount->after;
        if (!after.empty() && (after.front() == '.' || after.front() == ',')) {
            const size_t dashes = std::min(after.find_first_not_of('-', 1), after.size());
            if (dashes > 1) after.remove_prefix(dashes);
        }
        for (char c : after)
            if (c != '.' && c != ',') number.push_back(c);
        const Reading reading = readNumber(kind, number, typed, Letters::Any);
        // A separator right after the digits that may be their decimal point is refused, as the box refuses it,
        // rather than dropped: "1.250," is 1250 where "," is the point and 1.25 where "." is. One that cannot be
        // ("12.50,") is dropped.
        const std::string_view next = amount->after.substr(0, 1);
        if (reading.accepted() && (next == "." || next == ",")) {
            const std::optional<double> whole = wholeBeforePoint(*amount, next.front());
            if (whole && *whole != reading.value.doubleValue()) return noNumber(kind, typed);
        }
        return reading;
    }
    const bool decimals = kind == Kind::Decimal || kind == Kind::Rating;
    auto isPart = [decimals](char c) { return isDigit(c) || (decimals && (c == '.' || c == ',')); };
    std::string_view rest = text;
    // A number column drops a currency sign in front of the number ("$95"), as an amount does.
    if (kind == Kind::Whole || kind == Kind::Count) {
        size_t next = 0;
        if (platform::Text::isCurrencySymbol(platform::Text::nextCodePoint(rest, next))) {
            rest.remove_prefix(next);
            while (!rest.empty()) {
                size_t after = 0;
                if (!platform::Text::isWhitespace(platform::Text::nextCodePoint(rest, after))) break;
                rest.remove_prefix(after);
            }
            if (rest.empty()) return noNumber(kind, typed);
        }
    }
    std::string number;
    if (rest.front() == '-' || rest.front() == '+') {
        number.push_back(rest.front());
        rest.remove_prefix(1);
    }
    size_t length = 0;
    while (length < rest.size() && isPart(rest[length])) ++length;
    const size_t withSeparators = length;
    // A separator after the last digit is no part of the number ("7.5." is 7.5).
    while (length > 0 && !isDigit(rest[length - 1])) --length;
    if (length == 0) {
        // No digits at all: a date part that is none, as "0" is.
        if (isDatePart(kind) && !hasDigit(text)) {
            Reading none;
            none.state = Reading::State::NoValue;
            return none;
        }
        return noNumber(kind, typed);
    }
    if (hasDigit(rest.substr(length))) return noNumber(kind, typed);
    // Yet the separator right after the digits still tells which one is the decimal point, as it does in a box:
    // "1.250," is 1250 where "," is the point. Where the box refuses it there and it could still be the decimal
    // point, making the digits another number ("1.250," where "." is the point), the text is refused rather than
    // read either way; one that cannot be ("7.5.") is dropped.
    if (decimals && withSeparators > length) {
        const std::string withSeparator = number + std::string(rest.substr(0, length + 1));
        if (plainDecimal(withSeparator, localeDecimalSeparator())) {
            ++length;
        } else if (const std::optional<std::string> asPoint = plainDecimal(withSeparator, rest[length])) {
            const std::optional<std::string> asRead =
                plainDecimal(number + std::string(rest.substr(0, length)), localeDecimalSeparator());
            if (asRead && plainValue(*asPoint) != plainValue(*asRead)) return noNumber(kind, typed);
        }
    }
    number.append(rest.substr(0, length));
    if (isDatePart(kind)) return readDatePart(kind, number, item, key, DateInput::Cell);
    return readNumber(kind, number, typed);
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

NumberReading readAmount(std::string_view text) { return readAmountText(text, Letters::Currency); }

NumberReading readWholeNumber(std::string_view text) {
    NumberReading reading;
    const std::string trimmed = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(text);
    if (trimmed.empty()) return reading;
    reading.kind = NumberReading::Kind::NotANumber;
    std::string_view digits = trimmed;
    const bool minus = digits.front() == '-';
    if (minus || digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return reading;
    reading.kind = NumberReading::Kind::Number;
    // Exact up to 2^53, which is far beyond any whole number kept; a longer one is only compared with its range.
    reading.value = platform::doubleFromText(digits);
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
    return platform::doubleFromText(*plain);
}

std::optional<double> readDecimal(std::string_view text) { return readDecimal(text, localeDecimalSeparator()); }

char localeDecimalSeparator() {
    // "1.5" or "1,5" (or another mark, which is read as neither).
    const std::string shown = CBValueTransformers::decimalText(1.5);
    return shown.size() > 1 && shown[1] == ',' ? ',' : '.';
}

}  // namespace trovex::CBTypedValues
