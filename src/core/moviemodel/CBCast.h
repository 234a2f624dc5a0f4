#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"

namespace trovex {

class CBActor;
class CBEpisode;
class CBMovie;

// An acting credit (entity "Cast") of a movie or of an episode: the actor, the character and the 1-based
// rank.
class CBCast : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(character, setCharacter, "Character")
    CB_INTEGER_PROPERTY(rank, setRank, "Rank")
    CB_TO_ONE_DECL(CBActor, actor, setActor)
    CB_TO_ONE_DECL(CBMovie, movie, setMovie)
    CB_TO_ONE_DECL(CBEpisode, episode, setEpisode)
};

}  // namespace trovex
