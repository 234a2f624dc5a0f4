/*
 * Normalises ISBN text to thirteen digits. ISBN13String cleans the text, picks a case by its
 * length and takes the last digit from ean13CheckDigit, whichever form came in. A refusal is
 * written to standard error and gives nullopt.
 */
#include "platform/ISBN.h"

#include "platform/Text.h"

#include <algorithm>
#include <iostream>

namespace trovex::platform::ISBN {

namespace {

// The format must contain "%@": without it find gives npos and replace throws std::out_of_range.
void systemLog(std::string_view format, std::string_view text) {
    std::string line(format);
    line.replace(line.find("%@"), 2, text);
    std::cerr << line << std::endl;
}

bool allDigits(std::u32string_view text) {
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

// Narrows each code point to one char, so callers run allDigits first.
std::string ascii(std::u32string_view digits) { return std::string(digits.begin(), digits.end()); }

bool hasISBN13Prefix(std::u32string_view digits) {
    return digits.substr(0, 3) == U"978" || digits.substr(0, 3) == U"979";
}

}  // namespace

char ean13CheckDigit(std::string_view twelveDigits) {
    int sum = 0;
    // For "978030640615" the weighted sum is 93, so the check digit is 10 - 3 = 7.
    for (size_t i = 0; i < 12 && i < twelveDigits.size(); ++i) sum += (twelveDigits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    // The outer % 10 turns the 10 that a sum ending in 0 would give into 0.
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::optional<std::string> ISBN13String(std::string_view text) {
    // In UTF-32 the size counts code points, so the length cases below hold for non-ASCII text
    // too.
    std::u32string cleaned = Text::toUtf32(Text::trimWhitespaceAndNewlines(text));
    std::erase(cleaned, U'-');

    std::u32string_view digits(cleaned);
    switch (cleaned.size()) {
        case 9:
        case 10:
            digits = digits.substr(0, 9);  // the ISBN-10 check character is recomputed below
            if (!allDigits(digits)) break;
            {
                // "0-306-40615-2" arrives here as "030640615" and leaves as "9780306406157".
                std::string twelve = "978" + ascii(digits);
                return twelve + ean13CheckDigit(twelve);
            }
        case 12:
        case 13:
            // Checked before the prefix, so that text with letters is reported as non-digits; the
            // break leads to the log line after the switch.
            if (!allDigits(digits)) break;
            if (!hasISBN13Prefix(digits)) {
                systemLog("ISBN string '%@' does not start with 978 or 979", text);
                return std::nullopt;
            }
            {
                std::string twelve = ascii(digits.substr(0, 12));
                std::string result = twelve + ean13CheckDigit(twelve);
                // Only thirteen digits bring a check digit of their own to compare; with twelve,
                // the computed one is simply added.
                if (digits.size() == 13 && result != ascii(digits)) {
                    systemLog("ISBN string '%@' has a wrong check digit", text);
                    return std::nullopt;
                }
                return result;
            }
        default:
            systemLog(cleaned.size() < 9 ? "ISBN string '%@' too short" : "ISBN string '%@' has a wrong length", text);
            return std::nullopt;
    }
    systemLog("ISBN string '%@' contains non-digits", text);
    return std::nullopt;
}

}  // namespace trovex::platform::ISBN
