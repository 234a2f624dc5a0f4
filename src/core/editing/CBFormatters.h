#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace trovex {

// The text rules of the edit window's formatters and number controls. The window wraps them in its
// validators; each answers what the control shows, accepts or refuses.

// Keeps a text from being emptied (the title fields): an empty text is refused with "Title can't be empty.".
struct CBNoEmptyTextFormatter {
    static std::string stringForObjectValue(const platform::Value& value);
    [[nodiscard]] static std::optional<std::string> objectValueForString(const std::string& text, std::string* error);
};

// A number field whose last digit cannot be deleted: a partial text is valid while it holds a decimal digit.
struct CBNumberFormatter {
    static bool isPartialStringValid(std::string_view text);
};

// Number texts kept as texts: a missing value shows "0"; a partial text may hold digits and ".".
struct CBNumberStringFormatter {
    static std::string stringForObjectValue(const platform::Value& value);
    static std::string objectValueForString(const std::string& text) { return text; }
    static bool isPartialStringValid(std::string_view text);
};

// As CBNumberStringFormatter, with digits only.
struct CBNumberNoSymbolsStringFormatter {
    static std::string stringForObjectValue(const platform::Value& value) {
        return CBNumberStringFormatter::stringForObjectValue(value);
    }
    static std::string objectValueForString(const std::string& text) { return text; }
    static bool isPartialStringValid(std::string_view text);
};

// A table cell that is never left empty: an emptied cell shows "New Field".
struct CBNotEmptyTextFieldCell {
    static std::string textAtEndOfEditing(const std::string& text) { return text.empty() ? "New Field" : text; }
};

// The whole-number field: the number after a change of its text (a text with anything but digits brings the
// last accepted number back), and after a step of the arrow keys (no lower bound).
struct CBNumericTextField {
    static int64_t numberAfterTextChange(std::string_view text, int64_t currentNumber);
    static int64_t numberAfterStep(std::string_view text, bool up);
};

}  // namespace trovex
