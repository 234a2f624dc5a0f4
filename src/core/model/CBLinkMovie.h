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
};

}  // namespace trovex
