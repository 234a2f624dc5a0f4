#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/registry/CBQueryType.h"

namespace trovex {

class CBCollectible;

// What a collectible asks of the on-line database: the item the reply fills or updates (kept alive by the
// request), the query type and the values the search is made from, each absent when the item has none.
// The on-line layer turns it into its search object (CBModelEnvironment::makeSearch).
struct CBSearchRequest {
    std::shared_ptr<CBCollectible> collectible;
    CBQueryType queryType{0};
    std::optional<std::string> title;
    std::optional<std::string> barcode;
    std::optional<std::string> language;
    std::optional<std::string> kwoMediaID;
    std::optional<std::string> kwoMovieID;
};

}  // namespace trovex
