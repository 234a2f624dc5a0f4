#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// A running time in minutes: "1 hr 05 min." when the time format preference is 2, else "65 mins"; null
// gives the empty text.
class CBMinutesHoursTextTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Text; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
