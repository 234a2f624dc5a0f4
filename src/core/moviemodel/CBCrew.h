#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBCreditPerson;
class CBEpisode;
class CBMovie;

// A crew credit (entity "Crew") of a movie or of an episode: the person, the role number (RoleID, read
// and written on the primitive value) and the 1-based rank.
class CBCrew : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_INTEGER_PROPERTY(rank, setRank, "Rank")
    CB_TO_ONE_DECL(CBCreditPerson, creditPerson, setCreditPerson)
    CB_TO_ONE_DECL(CBMovie, movie, setMovie)
    CB_TO_ONE_DECL(CBEpisode, episode, setEpisode)
};

}  // namespace trovex
