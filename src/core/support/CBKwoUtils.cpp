#include "core/support/CBKwoUtils.h"

#include "platform/Text.h"

#include <charconv>

namespace trovex {

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A blank or an apostrophe ("1'234", Swiss "1’234") groups thousands.
bool isGroupSeparator(char32_t cp) { return platform::Text::isWhitespace(cp) || cp == U'\'' || cp == U'\u2019'; }

}  // namespace

double CBKwoUtils::parseCurrency(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && !isAsciiDigit(text[pos])) ++pos;
    if (pos == text.size()) return 0;

    // The run: digits, with single separators ("." "," a blank or an apostrophe) between digits.
    std::string digits;
    bool lastSeparatorIsMark = false;  // the run's last separator is "." or ","
    size_t digitsBeforeLastSeparator = 0;
    while (true) {
        while (pos < text.size() && isAsciiDigit(text[pos])) digits.push_back(text[pos++]);
        if (pos == text.size()) break;
        size_t next = pos;
        bool mark = text[pos] == '.' || text[pos] == ',';
        if (mark)
            ++next;
        else if (!isGroupSeparator(platform::Text::nextCodePoint(text, next)))
            break;
        if (next == text.size() || !isAsciiDigit(text[next])) break;
        lastSeparatorIsMark = mark;
        digitsBeforeLastSeparator = digits.size();
        pos = next;
    }

    // A last "." or "," with one or two digits after it is the decimal separator; every other
    // separator groups thousands ("1,000", "1.234,56", "1 234,56", "1'234.50").
    size_t fraction = digits.size() - digitsBeforeLastSeparator;
    if (lastSeparatorIsMark && (fraction == 1 || fraction == 2)) digits.insert(digitsBeforeLastSeparator, 1, '.');
    double value = 0.0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    return value;
}

std::string CBKwoUtils::processKwoImagePath(std::string_view path) {
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == '?') return i > 0 ? std::string(path.substr(0, i)) : std::string(path);
        if (path[i] == '.') return std::string(path);
    }
    return std::string(path);
}

}  // namespace trovex
