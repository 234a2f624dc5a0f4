#include "core/moviemodel/CBCrew.h"

#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBCrew::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBCrew", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBCrew>();
        });
    return info;
}

CB_TO_ONE_DEF(CBCrew, CBCreditPerson, creditPerson, setCreditPerson, "CreditPerson")
CB_TO_ONE_DEF(CBCrew, CBMovie, movie, setMovie, "Movie")
CB_TO_ONE_DEF(CBCrew, CBEpisode, episode, setEpisode, "Episode")

}  // namespace trovex
