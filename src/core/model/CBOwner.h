#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBPerson.h"

namespace trovex {

class CBCollectible;

// The owner of items (entity "Owner"), a person; used counts its Collectibles.
class CBOwner : public CBPerson {
    TROVEX_CLASS_INFO
public:
    CB_TO_MANY_DECL(CBCollectible, collectibleList)
    platform::Value collectibles() const override { return valueForKey("Collectibles"); }
};

}  // namespace trovex
