#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBLookupItem.h"

namespace trovex {

class CBDisc;
class CBMovie;

// A storage device of discs (entity "StorageDevice"); its movies are those of its discs.
class CBStorageDevice : public CBLookupItem {
    TROVEX_CLASS_INFO
public:
    CB_TO_MANY_DECL(CBDisc, discs)

    int64_t used() const override { return static_cast<int64_t>(relatedObjects("Discs").size()); }
    UsageCount usageCount() const override { return {"Discs", {}}; }
    // The movies of its discs (it has no relationship to collectibles of its own).
    platform::Value collectibles() const override;
    std::vector<CBMovie*> movies() const;
    std::string description() const override;
};

}  // namespace trovex
