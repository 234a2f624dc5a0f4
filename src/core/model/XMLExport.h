#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Value.h"

// One value rendered as a one-line XML element, for the model's XML writers and the
// exports.
namespace trovex::XMLExport {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// A number as the formatters take it: whole or floating point, kept as given.
class Number {
public:
    template <typename T>
    requires std::is_arithmetic_v<T> Number(T value) {  // NOLINT: implicit on purpose, so any number can be passed
        if constexpr (std::is_floating_point_v<T>) {
            isInteger_ = false;
            real_ = static_cast<double>(value);
        } else {
            integer_ = static_cast<int64_t>(value);
        }
    }

    bool isInteger() const { return isInteger_; }
    int64_t integerValue() const { return isInteger_ ? integer_ : static_cast<int64_t>(real_); }
    double doubleValue() const { return isInteger_ ? static_cast<double>(integer_) : real_; }
    bool boolValue() const { return isInteger_ ? integer_ != 0 : real_ != 0.0; }
    bool isZero() const { return !boolValue(); }
    // The default text form: whole numbers as plain digits, others the shortest text
    // that reads back to the same value ("12.5").
    std::string text() const;

private:
    bool isInteger_ = true;
    int64_t integer_ = 0;
    double real_ = 0.0;
};

// "<tag>12</tag>"
std::string toXML(Number value, std::string_view tag);
// "<tag>Yes</tag>" for a non-zero number, else "<tag>No</tag>".
std::string toXMLYesNo(Number value, std::string_view tag);
// "<tag boolvalue="2">Yes</tag>": the integer value and Yes/No.
std::string toXMLYesNoWithBool(Number value, std::string_view tag);
// "<tag/>" for zero; otherwise the value in the user's current currency format
// (ICU default locale), unescaped.
std::string toXMLCurrency(Number value, std::string_view tag);
// "<tag/>" for zero; otherwise two decimals with a point whatever the locale.
std::string toXMLDecimal(Number value, std::string_view tag);

// "<tag/>" for an empty text; otherwise the text between tags escaped exactly once, so that a reader gets it back
// as typed ("Tom &amp; Jerry" included).
std::string toXML(std::string_view value, std::string_view tag);
// Exact overloads so that plain number literals (0 included) never pick the text form.
inline std::string toXML(int value, std::string_view tag) { return toXML(Number(value), tag); }
inline std::string toXML(int64_t value, std::string_view tag) { return toXML(Number(value), tag); }
inline std::string toXML(double value, std::string_view tag) { return toXML(Number(value), tag); }

// The formatter that a registry row names by its selector ("toXML:", "toXMLYesNo:", "toXMLYesNoWithBool:",
// "toXMLDecimal:", "toXMLCurrency:"), applied to a plain value: a text (only "toXML:" takes one), a number or
// a yes/no. nullopt for a selector no formatter answers and for a value of another kind.
std::optional<std::string> toXMLWithSelector(const platform::Value& value, std::string_view selector,
                                             std::string_view tag);
// Whether a formatter answers the selector.
bool answersSelector(std::string_view selector);

// "<name>" or "<name a="1" b="x">": values in the given order, as given apart from what would
// make the XML unreadable (EscapedStrings::attributeSafeString); values escaped already stay.
std::string xmlStartTag(std::string_view name, const Attributes& attributes = {});
// "</name>"
std::string xmlEndTag(std::string_view name);

}  // namespace trovex::XMLExport
