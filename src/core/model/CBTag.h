#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCollectible;

// A free label of items (entity "Tag"). Unlike pick-list values a tag keeps its DisplayName on itself;
// find-or-create by "DisplayName" addresses that attribute directly.
class CBTag : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(displayName, setDisplayName, "DisplayName")
    CB_TO_MANY_DECL(CBCollectible, collectibleList)
    platform::Value collectibles() const override { return valueForKey("Collectibles"); }
};

}  // namespace trovex
