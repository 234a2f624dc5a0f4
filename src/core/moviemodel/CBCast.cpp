/*
 * Implements the acting credit: its key-value names, its links to actor, movie and episode, and
 * its editable actor name. The name is filled from the actor by loadTransients, refreshed when the
 * "Actor" relationship changes, and turned back into display order by saveActorString. Name
 * formatting and the person-row keys come from CBCreditRow, which the crew credits use as well.
 */
#include "core/moviemodel/CBCast.h"

#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCreditRow.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBRanks.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;

const platform::ClassInfo& CBCast::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBCast", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBCast>();
            c.getter("Person", [](const CBCast& self) -> Value {
                return self.actor() ? Value(self.actor()->as<platform::Object>()) : Value();
            });
            CBCreditRow::registerPersonRowKeys<CBCast>(c, [](const CBCast& self) -> CBPerson* { return self.actor(); });
            c.getter("actorString", &CBCast::actorString);
            c.setter("setActorString:", &CBCast::setActorString);
            c.getter("saveActorString", &CBCast::saveActorString);
            c.operation("compareForMerge:", [](const CBCast& self, const Value& other) {
                auto cast = other.objectAs<CBCast>();
                return Value(cast != nullptr && self.compareForMerge(*cast));
            });
        });
    return info;
}

CB_TO_ONE_DEF(CBCast, CBActor, actor, setActor, "Actor")
CB_TO_ONE_DEF(CBCast, CBMovie, movie, setMovie, "Movie")
CB_TO_ONE_DEF(CBCast, CBEpisode, episode, setEpisode, "Episode")

Value CBCast::saveActorString() const { return CBCreditRow::savedName(actorString()); }

void CBCast::loadTransients() { setActorString(CBCreditRow::shownName(actor())); }
void CBCast::unloadTransients() { setActorString(Value()); }
// Other relationships do not affect the shown name, so they are ignored.
void CBCast::refreshTransientMirroring(std::string_view relationshipKey) {
    if (relationshipKey == "Actor") refreshTransientValue(CBCreditRow::shownName(actor()), "actorString");
}

void CBCast::willSave() {
    CBItem::willSave();
    // One remaining owner is enough to keep the credit. The isDeleted test avoids deleting again a
    // credit that is already on its way out.
    if (!isDeleted() && !movie() && !episode()) CBRanks::deleteOwned(this);
}

// Character and rank are not compared. An owner must be set to match, so two credits without a
// movie and an episode are never equal, even with the same actor.
bool CBCast::compareForMerge(const CBCast& other) const {
    if (actor() != other.actor()) return false;
    if (movie() && movie() == other.movie()) return true;
    return episode() && episode() == other.episode();
}

std::string CBCast::description() const {
    std::string actorName = actor() ? actor()->description() : "(null)";
    std::string role = character().empty() ? "(null)" : character();
    return className() + " (" + actorName + " = " + role + ")";
}

// Null when the base copy fails or is not a CBCast. The actor is set before loadTransients, which
// derives the edit string from it. Until the caller moves it, the copy belongs to the source's own
// movie or episode.
CBCast* CBCast::duplicate(const CBCast& source, platform::ManagedObjectContext* context) {
    auto copy = std::dynamic_pointer_cast<CBCast>(CBItem::duplicate(source, context));
    if (!copy) return nullptr;
    copy->setActor(source.actor());
    copy->setEpisode(source.episode());
    copy->setMovie(source.movie());
    copy->loadTransients();
    return copy.get();
}

}  // namespace trovex
