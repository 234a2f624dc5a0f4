#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// A day of the month typed as text: "1" to "31" pass unchanged, anything else gives null.
class CBDayTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Number; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
