#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// The speed of a record: 0 "N/A", 1 "33", 2 "45", 3 "78", and back; anything else null.
class CBNumberRPMTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Text; }
    bool allowsReverseTransformation() const override { return true; }
    platform::Value transformedValue(const platform::Value& value) const override;
    platform::Value reverseTransformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
