#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// A positive amount in US dollars ("$1,234.50"); otherwise null.
class CBNumberDollarTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Text; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
