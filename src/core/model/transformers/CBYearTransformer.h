#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// A year read as text: a year the edit window takes ("1" to "9999", CBTypedValues::kFirstYear to kLastYear)
// passes unchanged, anything else gives null.
class CBYearTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Number; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
