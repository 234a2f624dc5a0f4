#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBLookupItem.h"

namespace trovex {

class CBDisc;
class CBMovie;

// A disc feature (entity "Feature"), shared by the discs in Discs; its movies are those of its discs.
class CBFeature : public CBLookupItem {
    TROVEX_CLASS_INFO
public:
    CB_TO_MANY_DECL(CBDisc, discs)

    int64_t used() const override { return static_cast<int64_t>(relatedObjects("Discs").size()); }
    UsageCount usageCount() const override { return {"Discs", {}}; }
    // The movies of its discs (it has no relationship to collectibles of its own).
    platform::Value collectibles() const override;
    // The movies of its discs, each once.
    std::vector<CBMovie*> movies() const;
};

}  // namespace trovex
