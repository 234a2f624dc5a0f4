#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// The colour flag of a movie: true gives "Black & White", anything else "Color"; back, "Black & White"
// gives 1, "Color" 0 and any other text null.
class CBNumberColorTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Text; }
    bool allowsReverseTransformation() const override { return true; }
    platform::Value transformedValue(const platform::Value& value) const override;
    platform::Value reverseTransformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
