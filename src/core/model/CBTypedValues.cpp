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
#include "platform/NumberSymbols.h"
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

// The mark a scanned text holds for the locale's own decimal sign when that is neither "." nor "," ("٫").
constexpr char kPointSign = '\x1d';

// The separators a number is read with: its decimal point ('.', ',' or kPointSign), its grouping separator ('.', ','
// or ' ' for a blank, an apostrophe or a grouping sign of the locale's own) and the size of the groups before the
// last three digits where it is not three (2 in India: "12,34,567"; 0 elsewhere).
struct Separators {
    char point = '.';
    char group = ',';
    int secondary = 0;
};

// The separators of the person's locale.
Separators localeSeparators() {
    const platform::NumberSymbols::Symbols symbols = platform::NumberSymbols::current();
    auto plainMark = [](const std::string& sign) { return sign == "." || sign == ","; };
    Separators separators;
    separators.point = plainMark(symbols.decimal) ? symbols.decimal.front() : kPointSign;
    separators.group = plainMark(symbols.grouping) ? symbols.grouping.front() : ' ';
    separators.secondary = symbols.secondaryGrouping;
    return separators;
}

// The separators where point is the decimal point and the other of "." and "," groups.
Separators withPoint(char point) { return {point, point == ',' ? '.' : ',', 0}; }

// The marks that only set the direction of a text, which a number shown right to left carries ("‏١٢٫٥٠").
bool isDirectionMark(char32_t cp) {
    return cp == U'\u200e' || cp == U'\u200f' || cp == U'\u061c' || (cp >= U'\u202a' && cp <= U'\u202e') ||
           (cp >= U'\u2066' && cp <= U'\u2069');
}

// The full-width digit zero, which an East Asian input method types by default ("１２００"): the digits 0 to 9 in
// another width, the same number.
constexpr char32_t kFullWidthZero = U'\uff10';

// A typed text in the form the readers scan: the locale's own digits and the full-width digits as 0 to 9 ("١٢" as
// "12" in Egypt, "１２" anywhere), its decimal sign as kPointSign and its grouping sign as an apostrophe where they are
// neither "." nor "," nor a blank, the minus sign "−" as "-", and the marks that only set the direction of the text
// dropped.
std::string scanned(std::string_view text) {
    const platform::NumberSymbols::Symbols symbols = platform::NumberSymbols::current();
    const bool ownDigits = symbols.zeroDigit != U'0';
    auto ownSign = [](const std::string& sign) { return sign != "." && sign != "," && !sign.empty(); };
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t cp = platform::Text::nextCodePoint(text, pos);
        const std::string_view piece = text.substr(start, pos - start);
        if (ownDigits && cp >= symbols.zeroDigit && cp <= symbols.zeroDigit + 9)
            out.push_back(static_cast<char>('0' + (cp - symbols.zeroDigit)));
        else if (cp >= kFullWidthZero && cp <= kFullWidthZero + 9)
            out.push_back(static_cast<char>('0' + (cp - kFullWidthZero)));
        else if (isDirectionMark(cp))
            continue;
        else if (cp == U'\u2212')
            out.push_back('-');
        else if (ownSign(symbols.decimal) && piece == symbols.decimal)
            out.push_back(kPointSign);
        else if (ownSign(symbols.grouping) && piece == symbols.grouping && !platform::Text::isWhitespace(cp))
            out.push_back('\'');
        else
            out.append(piece);
    }
    return out;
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

// What a scanned text reads as for its kind: a number's plain form ("-1234.5"), or why it is none.
struct PlainNumber {
    NumberReading::Kind kind = NumberReading::Kind::NotANumber;
    std::string plain;  // for a Number: the sign and digits, "." being the decimal point
};

NumberReading readAmountText(std::string_view text);
std::optional<std::string> plainDecimal(std::string_view text, const Separators& separators);

// The number a scanned text holds for its kind; shown is the text as typed, which a refusal quotes.
Reading readNumber(Kind kind, std::string_view number, std::string_view shown) {
    switch (kind) {
        case Kind::Whole:
        case Kind::Count: {
            NumberReading whole = readWholeNumber(number);
            // Grouped as the locale groups ("1,500", "1.500" in Germany, "1 500" in France), with no decimal part.
            if (whole.kind != NumberReading::Kind::Number)
                if (const std::optional<std::string> plain = plainDecimal(number, localeSeparators());
                    plain && plain->find('.') == std::string::npos)
                    whole = readWholeNumber(*plain);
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
            const NumberReading amount = readAmountText(number);
            if (amount.kind == NumberReading::Kind::OutOfRange)
                return refused(quoted(shown) + " is too large to be an amount.");
            if (amount.kind != NumberReading::Kind::Number) return noNumber(kind, shown);
            if (amount.negative()) return refused(quoted(shown) + " is negative; it must be 0 or more.");
            return accepted(Value(amount.value));
        }
        case Kind::Decimal:
        case Kind::Rating: {
            const std::optional<std::string> plain = plainDecimal(number, localeSeparators());
            if (!plain) return noNumber(kind, shown);
            return accepted(kind == Kind::Rating ? Value(*plain) : Value(platform::doubleFromText(*plain)));
        }
        default: return {};
    }
}

bool isMark(char c) { return c == '.' || c == ',' || c == kPointSign; }

// A scanned text split around its run of digits: what stands before the first digit, the run (groups of digits
// with single separators between them) and what follows it.
struct NumberRun {
    std::string_view before;
    std::string_view run;
    std::string_view after;
    std::vector<std::string_view> groups;  // the digits of each group
    std::vector<char> marks;               // the separator before each later group: '.', ',', kPointSign or ' '
};

std::optional<NumberRun> numberRun(std::string_view text) {
    const size_t first = static_cast<size_t>(std::find_if(text.begin(), text.end(), isDigit) - text.begin());
    if (first == text.size()) return std::nullopt;
    NumberRun number;
    number.before = text.substr(0, first);
    size_t pos = first;
    while (true) {
        const size_t start = pos;
        while (pos < text.size() && isDigit(text[pos])) ++pos;
        number.groups.push_back(text.substr(start, pos - start));
        if (pos == text.size()) break;
        size_t next = pos + 1;
        const bool mark = isMark(text[pos]);
        if (!mark && !isGroupBlank(text, pos, &next)) break;
        if (next == text.size() || !isDigit(text[next])) break;
        number.marks.push_back(mark ? text[pos] : ' ');
        pos = next;
    }
    number.run = text.substr(first, pos - first);
    number.after = text.substr(pos);
    return number;
}

bool hasDigit(std::string_view text) { return std::any_of(text.begin(), text.end(), isDigit); }

// The plain form of a run's number ("1234.5"), its separators read as the locale means them. The decimal point is
// the locale's own decimal separator standing once ("0.500" is 0.5 where the locale writes "0.5", "1,600" 1.6 where
// it writes "1,6"), a last "." or "," before one or two digits ("12.50" in Germany), or a last one before three that
// a different grouping separator stands before ("1 234.567"); the others group the whole digits, all with the same
// sign, by three after a first group of one to three (and in India by two before the last three). With pointAfter
// the decimal point follows the run ("1.250,"), so every separator in it groups. nullopt for a run that is no number:
// a separator out of place ("1.5,000", "143299,999" where "," groups), or one before three digits that may group
// as well as be the decimal point, the run then meaning two numbers ("1.234" in France or Sweden, "1,234" in
// Switzerland).
std::optional<std::string> plainOfRun(const NumberRun& number, const Separators& separators, bool pointAfter) {
    const std::vector<char>& marks = number.marks;
    const std::vector<std::string_view>& groups = number.groups;
    size_t whole = groups.size();  // the groups before the decimal point
    if (!pointAfter && !marks.empty()) {
        const char last = marks.back();
        const size_t digits = groups.back().size();
        const bool once = std::count(marks.begin(), marks.end(), last) == 1;
        bool point = false;
        if (last == ' ') {
            point = false;
        } else if (once && marks.size() == 1 && groups.front().front() == '0' && last != kPointSign) {
            // No locale writes a group before a leading zero ("0.500", "0,125"): the mark is the decimal point.
            point = true;
        } else if (!once) {
            if (last == kPointSign) return std::nullopt;
        } else if (last == kPointSign || last == separators.point || digits <= 2) {
            point = true;
        } else if (digits > 3) {
            return std::nullopt;
        } else if (last != separators.group) {
            // Neither the locale's decimal nor its grouping separator: the decimal point only after another one.
            if (marks.size() == 1 || marks.front() == last) return std::nullopt;
            point = true;
        }
        if (point) --whole;
    }
    char group = 0;
    for (size_t i = 0; i + 1 < whole; ++i) {
        if (marks[i] == kPointSign || (group && marks[i] != group)) return std::nullopt;
        group = marks[i];
    }
    if (whole < groups.size() && group && group == marks[whole - 1]) return std::nullopt;
    if (whole > 1) {
        // A leading zero starts no group ("0.125.000", "0 500"): the run is two numbers.
        if (groups.front().front() == '0') return std::nullopt;
        bool byThree = groups.front().size() <= 3;
        for (size_t i = 1; i < whole; ++i) byThree = byThree && groups[i].size() == 3;
        bool indian = separators.secondary == 2 && groups.front().size() <= 2 && groups[whole - 1].size() == 3;
        for (size_t i = 1; i + 1 < whole; ++i) indian = indian && groups[i].size() == 2;
        if (!byThree && !indian) return std::nullopt;
    }
    std::string plain;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i == whole) plain.push_back('.');
        plain.append(groups[i]);
    }
    if (pointAfter) plain.push_back('.');
    return plain;
}

// The plain form of the digits after a decimal point that stands before them (".5", "$.99"); nullopt when the
// separator may as well group them (",123" where "," groups) or the digits hold another separator.
std::optional<std::string> plainAfterLeadingPoint(char mark, const NumberRun& number, const Separators& separators) {
    if (!number.marks.empty()) return std::nullopt;
    const size_t digits = number.groups.front().size();
    if (mark != kPointSign && mark != separators.point && digits > 2) return std::nullopt;
    return "0." + std::string(number.groups.front());
}

// The plain form of a run followed by one separator that is no part of it ("1.250," or "7.5." in a cell, "12.50,"):
// where the separator is the decimal point, every one in the run groups ("1.250," is 1250 where "," is the point); a
// separator that cannot be the point there is dropped ("12.50," is 12.5); one that could be, making the digits
// another number than the run reads as ("1.250," where "." is the point: 1.25 or 1250), leaves the text no number.
std::optional<std::string> plainBeforeMark(char mark, const NumberRun& number, const Separators& separators) {
    const bool localePoint = mark == kPointSign || mark == separators.point;
    const std::optional<std::string> asPoint = plainOfRun(number, localePoint ? separators : withPoint(mark), true);
    const std::optional<std::string> asRead = plainOfRun(number, separators, false);
    if (localePoint) return asPoint ? asPoint : asRead;
    if (asRead && asPoint && platform::doubleFromText(*asRead) != platform::doubleFromText(*asPoint))
        return std::nullopt;
    return asRead;
}

// "-0" is 0: a negative zero would be shown with its sign.
std::string withSign(bool minus, std::string plain) {
    if (minus && plain.find_first_not_of("0.") != std::string::npos) plain.insert(0, "-");
    return plain;
}

// The decimal number a scanned text holds, in its plain form ("-1250.5"): a sign, the number's run, and nothing else
// but a separator that stands before or after the digits (".5", "1.250,"). nullopt when the text is none.
std::optional<std::string> plainDecimal(std::string_view text, const Separators& separators) {
    const std::string trimmed = platform::Text::trimWhitespaceAndNewlines(text);
    std::string_view rest = trimmed;
    if (rest.empty()) return std::nullopt;
    const bool minus = rest.front() == '-';
    if (minus || rest.front() == '+') rest.remove_prefix(1);
    const std::optional<NumberRun> number = numberRun(rest);
    if (!number || number->before.size() > 1 || (number->before.size() == 1 && !isMark(number->before.front())))
        return std::nullopt;
    if (number->after.size() > 1 || (number->after.size() == 1 && !isMark(number->after.front()))) return std::nullopt;
    std::optional<std::string> plain;
    if (!number->before.empty()) {
        if (!number->after.empty()) return std::nullopt;
        plain = plainAfterLeadingPoint(number->before.front(), *number, separators);
    } else if (!number->after.empty()) {
        plain = plainBeforeMark(number->after.front(), *number, separators);
    } else {
        plain = plainOfRun(*number, separators, false);
    }
    if (!plain || !std::isfinite(platform::doubleFromText(*plain))) return std::nullopt;
    return withSign(minus, *plain);
}

// Dashes after a separator write a whole amount ("12,-", "12.– CHF", "12:-" for whole kronor): how many stand at
// pos, 0 when none.
size_t wholeUnitDashes(std::string_view text, size_t pos) {
    size_t end = pos;
    while (end < text.size()) {
        size_t next = end;
        const char32_t cp = platform::Text::nextCodePoint(text, next);
        if (cp != U'-' && cp != U'\u2013' && cp != U'\u2014') break;
        end = next;
    }
    return end - pos;
}

// Whether the code point that ends text is a letter (the dot after it ends a word: "Fr.", "Rs.", "ج.م.").
bool endsWithLetter(std::string_view text) {
    if (text.empty()) return false;
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t pos = start;
    return platform::Text::isLetterOrMark(platform::Text::nextCodePoint(text, pos));
}

// Whether what stands around an amount holds a separator of no abbreviation: a "," anywhere, or a "." after no letter.
bool hasLooseSeparator(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ',' || text[i] == kPointSign) return true;
        if (text[i] == '.' && !endsWithLetter(text.substr(0, i))) return true;
    }
    return false;
}

// An amount in a scanned text: the number's run, and around it a currency (its symbol, letters or code, a word's
// dot after them: "Fr. 12.50"), a minus sign, and after the run a separator followed by dashes for a whole amount
// ("12,-"). A separator right before the digits, after no letter, is their decimal point ("$.99"); one right after
// them is read as plainBeforeMark reads it.
PlainNumber plainAmount(std::string_view text) {
    PlainNumber result;
    const std::optional<NumberRun> number = numberRun(text);
    if (!number) return result;
    std::string_view before = number->before;
    std::string_view after = number->after;
    bool whole = false;
    std::optional<char> trailing;
    if (!after.empty() && (isMark(after.front()) || after.front() == ':')) {
        if (const size_t dashes = wholeUnitDashes(after, 1); dashes > 0) {
            after.remove_prefix(1 + dashes);
            whole = true;
        } else if (after.front() != ':' && (after.size() == 1 || !hasDigit(after))) {
            trailing = after.front();
            after.remove_prefix(1);
        }
    }
    std::optional<char> leading;
    if (!before.empty() && isMark(before.back()) && !endsWithLetter(before.substr(0, before.size() - 1))) {
        leading = before.back();
        before.remove_suffix(1);
    }
    if (hasDigit(after) || hasLooseSeparator(before) || hasLooseSeparator(after)) return result;
    if (!(lettersAreCurrency(before) && lettersAreCurrency(after))) return result;
    const Separators separators = localeSeparators();
    std::optional<std::string> plain;
    if (leading) {
        if (!whole && !trailing) plain = plainAfterLeadingPoint(*leading, *number, separators);
    } else if (whole) {
        plain = plainOfRun(*number, separators, true);
    } else if (trailing) {
        plain = plainBeforeMark(*trailing, *number, separators);
    } else {
        plain = plainOfRun(*number, separators, false);
    }
    if (!plain) return result;
    result.kind = NumberReading::Kind::Number;
    result.plain = withSign(hasMinus(before) || hasMinus(after), *plain);
    return result;
}

// An amount's plain form rounded to whole cents, half a cent away from zero ("12.345" is "12.35"): every file, the
// phone and the cloud carry an amount with two decimals, so a price is kept as they carry it back.
std::string inCents(std::string plain) {
    const size_t point = plain.find('.');
    if (point == std::string::npos || plain.size() - point - 1 <= 2) return plain;
    const bool up = plain[point + 3] >= '5';
    plain.resize(point + 3);
    if (!up) return plain;
    size_t i = plain.size();
    while (i > 0) {
        --i;
        if (plain[i] == '.') continue;
        if (!isDigit(plain[i])) {
            plain.insert(i + 1, "1");
            return plain;
        }
        if (plain[i] != '9') {
            ++plain[i];
            return plain;
        }
        plain[i] = '0';
    }
    return "1" + plain;
}

NumberReading readAmountText(std::string_view text) {
    NumberReading reading;
    if (CBString::isBlank(text)) return reading;
    reading.kind = NumberReading::Kind::NotANumber;
    if (otherNumeral(text)) return reading;
    const PlainNumber amount = plainAmount(text);
    if (amount.kind != NumberReading::Kind::Number) return reading;
    double value = 0;
    const std::string plain = inCents(amount.plain);
    const auto [end, error] =
        std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed);
    // More digits than a double holds: no amount the person could keep.
    if (error == std::errc::result_out_of_range || !std::isfinite(value)) {
        reading.kind = NumberReading::Kind::OutOfRange;
        return reading;
    }
    if (error != std::errc() || end != plain.data() + plain.size()) return reading;
    reading.kind = NumberReading::Kind::Number;
    // Less than half a cent below zero is none, without a sign.
    reading.value = value == 0 ? 0.0 : value;
    return reading;
}

}  // namespace

Reading read(Kind kind, std::string_view typed) {
    if (CBString::isBlank(platform::Text::trimWhitespaceAndNewlines(typed))) return {};
    const std::string text = scanned(typed);
    if (const std::optional<char32_t> numeral = otherNumeral(text)) return refusedForOtherNumeral(typed, *numeral);
    switch (kind) {
        case Kind::Whole:
        case Kind::Count:
        case Kind::Amount:
        case Kind::Decimal:
        case Kind::Rating: return readNumber(kind, text, typed);
        case Kind::Year:
        case Kind::Month:
        case Kind::Day: {
            std::optional<int64_t> number;
            Reading reading = readDatePartText(kind, text, &number);
            if (reading.refused() && !number) reading.reason = quoted(typed) + " is not a whole number.";
            return reading;
        }
    }
    return {};
}

Reading readDatePart(Kind kind, std::string_view typed, const CBCollectible* item, std::string_view key,
                     DateInput input) {
    if (CBString::isBlank(platform::Text::trimWhitespaceAndNewlines(typed))) return {};
    const std::string text = scanned(typed);
    if (const std::optional<char32_t> numeral = otherNumeral(text)) return refusedForOtherNumeral(typed, *numeral);
    std::optional<int64_t> number;
    Reading reading = readDatePartText(kind, text, &number);
    if (reading.refused() && !number) reading.reason = quoted(typed) + " is not a whole number.";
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
    // A price or decimal cell reads as its box: an amount with its currency around it, a decimal number alone.
    if (kind == Kind::Amount || kind == Kind::Decimal || kind == Kind::Rating) return read(kind, typed);
    const std::string text = scanned(platform::Text::trimWhitespaceAndNewlines(typed));
    if (CBString::isBlank(text)) return {};
    if (const std::optional<char32_t> numeral = otherNumeral(text)) return refusedForOtherNumeral(typed, *numeral);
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
        // What the box takes, the cell takes as the box reads it ("1,500" grouped as the locale groups).
        if (const Reading whole = readNumber(kind, rest, typed); whole.accepted()) return whole;
    }
    std::string number;
    if (rest.front() == '-' || rest.front() == '+') {
        number.push_back(rest.front());
        rest.remove_prefix(1);
    }
    size_t digits = 0;
    while (digits < rest.size() && isDigit(rest[digits])) ++digits;
    if (digits == 0) {
        // No digits at all: a date part that is none, as "0" is.
        if (isDatePart(kind) && !hasDigit(text)) {
            Reading none;
            none.state = Reading::State::NoValue;
            return none;
        }
        return noNumber(kind, typed);
    }
    // A minus sign after the digits ("12-") would be lost: the box refuses the text, and so does the cell.
    if (hasDigit(rest.substr(digits)) || (!isDatePart(kind) && rest.substr(digits).find('-') != std::string::npos))
        return noNumber(kind, typed);
    number.append(rest.substr(0, digits));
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

NumberReading readAmount(std::string_view text) {
    return CBString::isBlank(text) ? NumberReading{} : readAmountText(scanned(text));
}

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
    const std::string scan = scanned(text);
    if (otherNumeral(scan)) return std::nullopt;
    const std::optional<std::string> plain = plainDecimal(scan, withPoint(decimalSeparator));
    if (!plain) return std::nullopt;
    return platform::doubleFromText(*plain);
}

std::optional<double> readDecimal(std::string_view text) {
    const std::string scan = scanned(text);
    if (otherNumeral(scan)) return std::nullopt;
    const std::optional<std::string> plain = plainDecimal(scan, localeSeparators());
    if (!plain) return std::nullopt;
    return platform::doubleFromText(*plain);
}

char localeDecimalSeparator() {
    // "1.5" or "1,5" (or another mark, which is read as neither).
    const std::string shown = CBValueTransformers::decimalText(1.5);
    return shown.size() > 1 && shown[1] == ',' ? ',' : '.';
}

}  // namespace trovex::CBTypedValues
