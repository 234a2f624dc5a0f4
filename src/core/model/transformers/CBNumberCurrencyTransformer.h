#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// A positive amount in the currency style of the current locale; otherwise null.
class CBNumberCurrencyTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Text; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
