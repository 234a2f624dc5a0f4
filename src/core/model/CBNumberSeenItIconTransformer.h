#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// The seen-it mark of a list row: 1 gives the quick-look icon, anything else null.
class CBNumberSeenItIconTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Text; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
