#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCollectible;

// The row holding an item's searchable text (entity "SearchString"), with a to-one back to the item.
class CBSearchString : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(searchString, setSearchString, "SearchString")
    CB_TO_ONE_DECL(CBCollectible, collectibleItem, setCollectibleItem)
};

}  // namespace trovex
