/*
 * Decides what a control shows and which typed texts it takes, with stateless checks that count
 * only the characters 0 to 9 as digits. The two string formatters and the number field share one
 * test of the whole text.
 */
#include "core/editing/CBFormatters.h"

#include <algorithm>

#include "platform/Value.h"

namespace trovex {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool onlyOf(std::string_view text, bool withPoint) {
    // An empty text passes, so a field can be cleared; with the point allowed, "1.2.3" passes too,
    // as points are not counted.
    return std::all_of(text.begin(), text.end(), [withPoint](char c) { return isDigit(c) || (withPoint && c == '.'); });
}

}  // namespace

std::string CBNoEmptyTextFormatter::stringForObjectValue(const platform::Value& value) {
    return value.isNull() ? std::string() : value.stringValue();
}

std::optional<std::string> CBNoEmptyTextFormatter::objectValueForString(const std::string& text, std::string* error) {
    if (!text.empty()) return text;
    if (error) *error = "Title can't be empty.";
    return std::nullopt;
}

bool CBNumberFormatter::isPartialStringValid(std::string_view text) {
    // One digit anywhere is enough: "a1" passes, "abc" and an empty text do not.
    return std::any_of(text.begin(), text.end(), isDigit);
}

std::string CBNumberStringFormatter::stringForObjectValue(const platform::Value& value) {
    return value.isNull() ? std::string("0") : value.stringValue();
}

bool CBNumberStringFormatter::isPartialStringValid(std::string_view text) { return onlyOf(text, true); }

bool CBNumberNoSymbolsStringFormatter::isPartialStringValid(std::string_view text) { return onlyOf(text, false); }

int64_t CBNumericTextField::numberAfterTextChange(std::string_view text, int64_t currentNumber) {
    // With 7 as the current number, "12a" answers 7.
    if (!onlyOf(text, false)) return currentNumber;
    return platform::integerFromText(text);
}

int64_t CBNumericTextField::numberAfterStep(std::string_view text, bool up) {
    return platform::integerFromText(text) + (up ? 1 : -1);
}

}  // namespace trovex
