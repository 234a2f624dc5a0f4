#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// "Yes" for a present value whose boolean value is true, "No" for anything else.
class CBNumberBoolTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Image; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
