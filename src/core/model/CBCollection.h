#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCollectible;

// One of the named collections a database divides its items into (entity "Collection"): title, order
// and sync hash, and the items in it (kollectibles, the inverse of each item's collection).
class CBCollection : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(title, setTitle, "title")
    CB_INTEGER_PROPERTY(rank, setRank, "rank")
    CB_TEXT_PROPERTY(connectHash, setConnectHash, "connectHash")
    CB_TO_MANY_DECL(CBCollectible, kollectibles)
};

}  // namespace trovex
