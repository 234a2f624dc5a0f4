#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBLink.h"

namespace trovex {

// A local file link of a movie (entity "LocalLink").
class CBLinkMovie : public CBLink {
    TROVEX_CLASS_INFO
public:
    // The item's copy (a new object of the link's own entity, so web links are copied alike) on the same
    // movie; the movie's copy then moves it over by adding it to its own links.
    static platform::ManagedObjectPtr duplicate(const CBLink& link, platform::ManagedObjectContext* context);
};

}  // namespace trovex
