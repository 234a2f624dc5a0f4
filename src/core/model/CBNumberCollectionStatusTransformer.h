#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// The name of a collection status (0 Not In Collection, 1 Wanted, 2 In Collection, 3 For Sale, 4 On Order)
// and back; anything else null.
class CBNumberCollectionStatusTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Text; }
    bool allowsReverseTransformation() const override { return true; }
    platform::Value transformedValue(const platform::Value& value) const override;
    platform::Value reverseTransformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
