#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// A year typed as text: "1000" to "9999" pass unchanged, anything else gives null.
class CBYearTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Number; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
