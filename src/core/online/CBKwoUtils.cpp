/*
 * Turns a price text into a number and strips the query from an image address, both as pure text
 * work without shared state.
 */
#include "core/online/CBKwoUtils.h"

#include "platform/Text.h"

#include <charconv>

namespace trovex {

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double CBKwoUtils::parseCurrency(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        if (c == ',') c = '.';
    }
    if (s.empty()) return 0;

    std::string buffer;
    size_t pos = 0;
    while (pos < s.size()) {
        // White space before each run is skipped.
        while (pos < s.size()) {
            size_t next = pos;
            if (!platform::Text::isWhitespaceOrNewline(platform::Text::nextCodePoint(s, next))) break;
            pos = next;
        }
        if (pos >= s.size()) break;
        size_t end = pos;
        // A point counts only after a digit was taken, so in "Fr. 12,50" the first one is skipped
        // and the runs "12" and ".50" join to 12.5.
        bool allowPoint = !buffer.empty();
        while (end < s.size() && (isAsciiDigit(s[end]) || (allowPoint && s[end] == '.'))) ++end;
        if (end > pos) {
            buffer.append(s, pos, end - pos);
            pos = end;
        } else {
            platform::Text::nextCodePoint(s, pos);  // skip one character
        }
    }

    double value = 0.0;
    // Without a digit the buffer is empty, the conversion fails and value keeps its 0.
    std::from_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return value;
}

std::string CBKwoUtils::processKwoImagePath(std::string_view path) {
    // Read from the back: "a.jpg?w=20" gives "a.jpg".
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == '?') return i > 0 ? std::string(path.substr(0, i)) : std::string(path);
        if (path[i] == '.') return std::string(path);
    }
    return std::string(path);
}

}  // namespace trovex
