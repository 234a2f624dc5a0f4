#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBLink.h"

namespace trovex {

// A web link of a movie (entity "OnlineLink").
class CBOnlineLink : public CBLink {
    TROVEX_CLASS_INFO
public:
    // "CBOnlineLink (<the link's description>) (Movie: <the movie>)".
    std::string description() const override;
};

}  // namespace trovex
