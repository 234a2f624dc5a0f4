#pragma once

#include "platform/ValueTransformer.h"

namespace trovex {

// The icon of a sync change: 1 "icon_changes_add.png", 2 "icon_changes_update.png", 3
// "icon_changes_delete.png"; anything else null.
class CBSyncChangeNumberTransformer : public platform::ValueTransformer {
    TROVEX_CLASS_INFO
public:
    ResultClass transformedValueClass() const override { return ResultClass::Image; }
    platform::Value transformedValue(const platform::Value& value) const override;
};

}  // namespace trovex
