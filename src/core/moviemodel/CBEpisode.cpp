#include "core/moviemodel/CBEpisode.h"

#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDisc.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBEpisode::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBEpisode", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBEpisode>();
        });
    return info;
}

CB_TO_ONE_DEF(CBEpisode, CBDisc, disc, setDisc, "Disc")
CB_TO_MANY_DEF(CBEpisode, CBCast, casts, "Casts")
CB_TO_MANY_DEF(CBEpisode, CBCrew, crew, "Crew")

}  // namespace trovex
