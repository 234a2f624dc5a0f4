#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// A text read as a number: null gives 0, "yes" and "no" (any case) give YES and NO, any other text
// or value gives its decimal value.
class CBStringNumberTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Number; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
