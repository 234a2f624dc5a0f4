#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// A rating as words: 0 "Not Rated", 1 "1 Star", any other n "n Stars". (The class name is spelt as the
// registries name it.)
class CBRatingStringTranformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Text; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
