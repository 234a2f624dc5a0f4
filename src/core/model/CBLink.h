#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCollectible;

// The base of the two link kinds: a web address or a file path of a movie, with its description, its
// position among the movie's links of the same kind and its type number.
class CBLink : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(url, setUrl, "URL")
    CB_TEXT_PROPERTY(linkDescription, setLinkDescription, "Description")
    CB_INTEGER_PROPERTY(rank, setRank, "Rank")
    CB_INTEGER_PROPERTY(typeID, setTypeID, "TypeID")
    CB_TO_ONE_DECL(CBCollectible, movie, setMovie)
};

}  // namespace trovex
