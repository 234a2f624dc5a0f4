#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// A date as the long date text of the current locale of the day it stands for (platform::dayOf: a whole-day date's
// own day, an instant's day in the local time zone); null gives the empty text and a value that is not a date
// gives null.
class CBDateShortStringTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Text; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
