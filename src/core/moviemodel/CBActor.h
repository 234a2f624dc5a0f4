#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBPerson.h"

namespace trovex {

class CBCast;

// An actor (entity "Actor"), a person credited in Casts.
class CBActor : public CBPerson {
    TROVEX_CLASS_INFO
public:
    CB_TO_MANY_DECL(CBCast, casts)

    // One for each credit that has a movie plus one for each that has an episode.
    int64_t used() const override;
    UsageCount usageCount() const override { return {"Casts", {"Movie", "Episode"}}; }
    // The movies of its movie credits, each once (episode credits add none).
    platform::Value collectibles() const override;
    std::string description() const override;
};

}  // namespace trovex
