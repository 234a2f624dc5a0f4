#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBLookupItem.h"

namespace trovex {

class CBBoxset;
class CBMovie;

// A store or condition value (entities "Store" and "Condition"), shared by movies and box sets; only the
// movies count as its users.
class CBLookupItemBoxset : public CBLookupItem {
    TROVEX_CLASS_INFO
public:
    CB_TO_MANY_DECL(CBMovie, movies)
    CB_TO_MANY_DECL(CBBoxset, boxsets)

    // The users are the movies in Movies; the box sets that share the value are not counted.
    platform::Value collectibles() const override { return valueForKey("Movies"); }
    int64_t used() const override { return static_cast<int64_t>(relatedObjects("Movies").size()); }
    UsageCount usageCount() const override { return {"Movies", {}}; }
    static std::vector<std::string> editLookupColumns();
    static std::vector<std::string> editLookupKeys();
};

}  // namespace trovex
