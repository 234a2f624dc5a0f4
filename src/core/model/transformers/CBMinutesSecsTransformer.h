#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// A length in seconds as "m:ss" ("1:05" for 65); null gives the empty text.
class CBMinutesSecsTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Text; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
