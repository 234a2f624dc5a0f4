#include "core/moviemodel/CBEpisode.h"

#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCreditRow.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBCrewRoleKeys.h"
#include "core/moviemodel/CBDateText.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieParsing.h"
#include "core/moviemodel/CBRanks.h"
#include "core/support/CBResources.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;

namespace {

std::string sortStringOf(const std::string& year, const std::string& month, const std::string& day) {
    return std::to_string(Value(year).integerValue()) + "-" + std::to_string(Value(month).integerValue()) + "-" +
           std::to_string(Value(day).integerValue());
}

}  // namespace

const platform::ClassInfo& CBEpisode::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBEpisode", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBEpisode>();
            CBMovieParsing::registerEpisodeHooks(c);
            c.getter("firstAirDate", [](const CBEpisode& self) {
                auto d = self.firstAirDate();
                return d ? Value(*d) : Value();
            });
            c.getter("viewingDate", [](const CBEpisode& self) {
                auto d = self.viewingDate();
                return d ? Value(*d) : Value();
            });
            c.getter("firstAirDateString", &CBEpisode::firstAirDateString);
            c.getter("viewingDateString", &CBEpisode::viewingDateString);
            c.getter("firstAirDateSortString", &CBEpisode::firstAirDateSortString);
            c.getter("viewingDateSortString", &CBEpisode::viewingDateSortString);
            c.operation("crewStringWithRoleID:", &CBEpisode::crewStringWithRoleID);
            c.operation("crewStringSortWithRoleID:", &CBEpisode::crewStringSortWithRoleID);
            c.getter("actorsString", &CBEpisode::actorsString);
            c.getter("actorsStringSort", &CBEpisode::actorsStringSort);
            for (const CBCrewRoleKey& role : kCrewRoleKeys) {
                int64_t id = role.roleID;
                c.getter(role.listKey, [id](const CBEpisode& self) { return self.crewStringWithRoleID(id); });
                c.getter(role.sortKey, [id](const CBEpisode& self) { return self.crewStringSortWithRoleID(id); });
            }
            c.getter("discNumber", &CBEpisode::discNumber);
            c.getter("mainParent", [](const CBEpisode& self) -> Value {
                CBMovie* movie = self.mainParent();
                return movie ? Value(movie->as<platform::Object>()) : Value();
            });
            c.getter("children", [](const CBEpisode&) { return Value(); });
            c.getter("childrenCount", [](const CBEpisode&) { return Value(0); });
            c.getter("isLeafNode", [](const CBEpisode&) { return Value(true); });
            c.getter("imageUID", [](const CBEpisode& self) { return self.title(); });
            c.getter("imageTitle", [](const CBEpisode& self) { return self.title(); });
            c.getter("imageRepresentationType", [](const CBEpisode&) { return imageRepresentationType(); });
            c.getter("imageRepresentation", &CBEpisode::imageRepresentation);
            c.operation("removeCastsObject:",
                        [](CBEpisode& self, const Value& v) { self.removeCast(v.objectAs<CBCast>().get()); });
            c.operation("removeCrewObject:",
                        [](CBEpisode& self, const Value& v) { self.removeCrew(v.objectAs<CBCrew>().get()); });
        });
    return info;
}

CB_TO_ONE_DEF(CBEpisode, CBDisc, disc, setDisc, "Disc")
CB_TO_MANY_DEF(CBEpisode, CBCast, casts, "Casts")
CB_TO_MANY_DEF(CBEpisode, CBCrew, crew, "Crew")

void CBEpisode::awakeFromInsert() {
    CBItem::awakeFromInsert();
    if (!insertDefaultsBlocked()) setTitle("Untitled Episode");
}

void CBEpisode::willSave() {
    CBItem::willSave();
    if (!isDeleted() && !disc()) CBRanks::deleteOwned(this);
}

bool CBEpisode::prepareItemForEndEdit() {
    if (!CBItem::prepareItemForEndEdit()) return false;
    for (CBCast* cast : casts()) cast->prepareItemForEndEdit();
    for (CBCrew* credit : crew()) credit->prepareItemForEndEdit();
    return true;
}

std::optional<platform::Date> CBEpisode::firstAirDate() const {
    return CBDateText::dateFromParts(firstAirYear(), firstAirMonth(), firstAirDay());
}
std::optional<platform::Date> CBEpisode::viewingDate() const {
    return CBDateText::dateFromParts(viewingYear(), viewingMonth(), viewingDay());
}
std::optional<std::string> CBEpisode::firstAirDateString() const {
    return getDateStringFromYear(valueForKey("FirstAirYear"), valueForKey("FirstAirMonth"), valueForKey("FirstAirDay"));
}
std::optional<std::string> CBEpisode::viewingDateString() const {
    return getDateStringFromYear(valueForKey("ViewingYear"), valueForKey("ViewingMonth"), valueForKey("ViewingDay"));
}
std::string CBEpisode::firstAirDateSortString() const {
    return sortStringOf(firstAirYear(), firstAirMonth(), firstAirDay());
}
std::string CBEpisode::viewingDateSortString() const {
    return sortStringOf(viewingYear(), viewingMonth(), viewingDay());
}

std::vector<CBCast*> CBEpisode::castsByRank() const { return CBRanks::sortedByRank(casts()); }
std::vector<CBCrew*> CBEpisode::crewByRank() const { return CBRanks::sortedByRank(crew()); }

std::string CBEpisode::crewStringWithRoleID(int64_t roleID) const {
    std::vector<CBCrew*> credits;
    for (CBCrew* credit : crewByRank()) {
        if (roleID <= 0 || credit->roleIDValue() == roleID) credits.push_back(credit);
    }
    return CBCreditRow::joinedNames(
        credits, [](const CBCrew* c) -> const CBPerson* { return c->creditPerson(); }, false);
}

std::string CBEpisode::crewStringSortWithRoleID(int64_t roleID) const {
    std::vector<CBCrew*> credits;
    for (CBCrew* credit : crewByRank()) {
        if (roleID <= 0 || credit->roleIDValue() == roleID) credits.push_back(credit);
    }
    return CBCreditRow::joinedNames(
        credits, [](const CBCrew* c) -> const CBPerson* { return c->creditPerson(); }, true);
}

std::string CBEpisode::actorsString() const {
    return CBCreditRow::joinedNames(
        castsByRank(), [](const CBCast* c) -> const CBPerson* { return c->actor(); }, false);
}

std::string CBEpisode::actorsStringSort() const {
    return CBCreditRow::joinedNames(
        castsByRank(), [](const CBCast* c) -> const CBPerson* { return c->actor(); }, true);
}

void CBEpisode::removeCast(CBCast* cast) {
    if (cast && cast->episode() == this) CBRanks::deleteOwned(cast);
}

void CBEpisode::removeCrew(CBCrew* credit) {
    if (credit && credit->episode() == this) CBRanks::deleteOwned(credit);
}

int64_t CBEpisode::discNumber() const { return disc() ? disc()->rank() : 0; }

CBMovie* CBEpisode::mainParent() const { return disc() ? disc()->movie() : nullptr; }

int CBEpisode::compare(const CBEpisode& other) const {
    return rank() < other.rank() ? -1 : (rank() > other.rank() ? 1 : 0);
}

Value CBEpisode::defaultItemSmallIcon() const { return Value(CBResources::resourcePath("episode.png")); }
Value CBEpisode::imageRepresentation() const { return Value(CBResources::resourcePath("episode-large.png")); }

std::string CBEpisode::description() const {
    std::string owner = disc() ? disc()->description() : "(null)";
    return className() + " (" + title() + ") (Disc: " + owner + ")";
}

CBEpisode* CBEpisode::duplicate(const CBEpisode& source, platform::ManagedObjectContext* context) {
    auto copy = std::dynamic_pointer_cast<CBEpisode>(CBItem::duplicate(source, context));
    if (!copy) return nullptr;
    for (CBCast* cast : source.casts()) {
        if (CBCast* credit = CBCast::duplicate(*cast, context)) credit->setEpisode(copy.get());
    }
    for (CBCrew* member : source.crew()) {
        if (CBCrew* credit = CBCrew::duplicate(*member, context)) credit->setEpisode(copy.get());
    }
    copy->setDisc(source.disc());
    copy->setSeenWhere(source.seenWhere());
    copy->loadTransients();
    return copy.get();
}

}  // namespace trovex
