#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBLookupItem.h"

namespace trovex {

class CBMovie;

// A value of one of the movie pick lists (series, country, language, format, genre ...): its users are the
// movies in Movies.
class CBLookupItemMovie : public CBLookupItem {
    TROVEX_CLASS_INFO
public:
    CB_TO_MANY_DECL(CBMovie, movies)

    platform::Value collectibles() const override { return valueForKey("Movies"); }
    int64_t used() const override { return static_cast<int64_t>(relatedObjects("Movies").size()); }
    UsageCount usageCount() const override { return {"Movies", {}}; }
    std::string description() const override { return displayName(); }
    static std::vector<std::string> editLookupKeys();
};

}  // namespace trovex
