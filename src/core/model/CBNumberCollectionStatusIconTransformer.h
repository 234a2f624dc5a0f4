#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// The icon of a collection status: 0 to 4 give "icon_status_0.png" to "icon_status_4.png", anything else
// null. Like every integer reading here, null counts as 0.
class CBNumberCollectionStatusIconTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Image; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
