/*
 * Implements the crew credit: its links to person, movie and episode, its editable person name and
 * its role. The role is stored as an ID; captions are translated through the registries, in one
 * direction by role and in the other by setRole. The key-value entries fetch the installed
 * registries themselves, while the C++ methods take them as a parameter. Name handling is shared
 * with the cast credits through CBCreditRow.
 */
#include "core/moviemodel/CBCrew.h"

#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCreditRow.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBRanks.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;

const platform::ClassInfo& CBCrew::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBCrew", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBCrew>();
            c.getter("Person", [](const CBCrew& self) -> Value {
                return self.creditPerson() ? Value(self.creditPerson()->as<platform::Object>()) : Value();
            });
            CBCreditRow::registerPersonRowKeys<CBCrew>(
                c, [](const CBCrew& self) -> CBPerson* { return self.creditPerson(); });
            c.getter("creditPersonString", &CBCrew::creditPersonString);
            c.setter("setCreditPersonString:", &CBCrew::setCreditPersonString);
            c.getter("saveCrewString", &CBCrew::saveCrewString);
            // The persons tables bind a column to the role; the captions are the application's registries'.
            c.getter("role", [](const CBCrew& self) -> Value {
                // Looked up at each call rather than captured, since this registration runs only
                // once; without registries the role reads as null.
                const CBRegistries* registries = CBModelEnvironment::registries();
                if (!registries) return Value();
                std::optional<std::string> caption = self.role(*registries);
                return caption ? Value(*caption) : Value();
            });
            c.setter("setRole:", [](CBCrew& self, const Value& caption) {
                const CBRegistries* registries = CBModelEnvironment::registries();
                if (!registries) {
                    CB_DEBUG("setRole: no registries are installed; the crew role is left as it is");
                    return;
                }
                // A null caption is treated like an empty one.
                self.setRole(caption.isNull() ? std::string() : caption.stringValue(), *registries);
            });
            c.operation("compareForMerge:", [](const CBCrew& self, const Value& other) {
                auto crew = other.objectAs<CBCrew>();
                return Value(crew != nullptr && self.compareForMerge(*crew));
            });
        });
    return info;
}

CB_TO_ONE_DEF(CBCrew, CBCreditPerson, creditPerson, setCreditPerson, "CreditPerson")
CB_TO_ONE_DEF(CBCrew, CBMovie, movie, setMovie, "Movie")
CB_TO_ONE_DEF(CBCrew, CBEpisode, episode, setEpisode, "Episode")

Value CBCrew::saveCrewString() const { return CBCreditRow::savedName(creditPersonString()); }

// Goes in two steps, from role ID to identifier and from identifier to caption. The result is
// empty when the registries hold no field name for that identifier.
std::optional<std::string> CBCrew::role(const CBRegistries& registries) const {
    std::string metaKey = registries.roleIdentifierForRoleID(roleIDValue());
    return registries.fieldNameMetadataForMetaDataKey(metaKey).fieldName;
}

// The reverse of role: caption to metadata key, then key to role ID. If either lookup finds
// nothing, the stored role ID becomes null, so an unknown caption clears the former role, although
// roleCaption_ keeps the text.
void CBCrew::setRole(const std::string& caption, const CBRegistries& registries) {
    roleCaption_ = caption;
    std::optional<std::string> metaKey = registries.fieldNameMetadataForFieldName(caption).metadataKey;
    std::optional<int64_t> id = metaKey ? registries.roleIDForRole(*metaKey) : std::nullopt;
    // Must be read before the write, because the observer is given the former value.
    Value old = roleID();
    setRoleID(id ? Value(*id) : Value());
    // The primitive write tells no one; the role's observers are told here.
    if (isObservingKeyPath("RoleID")) observeValueForKeyPath("RoleID", *this, old);
    didChangeValueForKey("RoleID");
}

void CBCrew::loadTransients() { setCreditPersonString(CBCreditRow::shownName(creditPerson())); }
void CBCrew::unloadTransients() { setCreditPersonString(Value()); }
// Only a change of the person alters the shown name; a new movie or episode leaves it alone.
void CBCrew::refreshTransientMirroring(std::string_view relationshipKey) {
    if (relationshipKey == "CreditPerson")
        refreshTransientValue(CBCreditRow::shownName(creditPerson()), "creditPersonString");
}

void CBCrew::willSave() {
    CBItem::willSave();
    // A credit is dropped only when both owners are gone, so one that belongs to an episode alone
    // survives the save.
    if (!isDeleted() && !movie() && !episode()) CBRanks::deleteOwned(this);
}

bool CBCrew::compareForMerge(const CBCrew& other) const {
    // The role counts here, so one person credited for two roles on the same movie remains two
    // credits.
    if (creditPerson() != other.creditPerson() || roleIDValue() != other.roleIDValue()) return false;
    if (movie() && movie() == other.movie()) return true;
    // Reached when the movies do not match; the null test keeps two credits without an episode
    // from counting as equal.
    return episode() && episode() == other.episode();
}

std::string CBCrew::description() const {
    std::string person = creditPerson() ? creditPerson()->description() : "(null)";
    // Only the movie is named, so an episode's credit shows "(null)" here.
    std::string owner = movie() ? movie()->title() : "(null)";
    return className() + " " + person + " (Movie: " + owner + ")";
}

// Gives null when the base copy fails or has another class. The relationships are set here, the
// person before loadTransients, which reads it for the edit string. The copy shares the source's
// owner until the caller moves it.
CBCrew* CBCrew::duplicate(const CBCrew& source, platform::ManagedObjectContext* context) {
    auto copy = std::dynamic_pointer_cast<CBCrew>(CBItem::duplicate(source, context));
    if (!copy) return nullptr;
    copy->setCreditPerson(source.creditPerson());
    copy->setEpisode(source.episode());
    copy->setMovie(source.movie());
    copy->loadTransients();
    return copy.get();
}

}  // namespace trovex
