#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// A list kept as an archive: forward the value's archive (bytes of a property list), reverse the bytes read
// back. Null, and values an archive cannot hold, give null.
class CBRatingValueArrayTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Array; }
    bool allowsReverseTransformation() const override { return true; }
    platform::Value transformedValue(const platform::Value& value) const override;
    platform::Value reverseTransformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
