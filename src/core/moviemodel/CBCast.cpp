#include "core/moviemodel/CBCast.h"

#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBCast::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBCast", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBCast>();
        });
    return info;
}

CB_TO_ONE_DEF(CBCast, CBActor, actor, setActor, "Actor")
CB_TO_ONE_DEF(CBCast, CBMovie, movie, setMovie, "Movie")
CB_TO_ONE_DEF(CBCast, CBEpisode, episode, setEpisode, "Episode")

}  // namespace trovex
