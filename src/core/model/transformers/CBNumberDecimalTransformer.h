#pragma once

#include <optional>
#include <string>

#include "platform/ValueTransformer.h"

namespace trovex {

// A positive number in the decimal style of the current locale; 0, negative or null give null, so an
// unset value shows as empty. Also the stored form of user-defined decimal fields, which must read the
// same in every locale.
class CBNumberDecimalTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Text; }
    platform::Value transformedValue(const platform::Value& value) const override;

    // The stored text of a number: decimal style with "." as decimal separator and no grouping
    // (1234.5 gives "1234.5"), whatever the user's locale. Zero and negative numbers are stored too;
    // only an absent (null or non-number) or non-finite value gives nullopt.
    static std::optional<std::string> numberToInternalString(const platform::Value& number);
    // The number of a stored text ("," grouping, "." decimal separator); nullopt for an empty, absent or
    // unparsable text.
    static std::optional<platform::Value> internalStringToNumber(const std::optional<std::string>& text);
};

}  // namespace trovex
