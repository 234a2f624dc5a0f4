#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBPerson.h"
#include "platform/NamedOperations.h"
#include "platform/Value.h"

// What the two credit kinds (cast and crew) answer about their person for the persons tables: the person's
// names, its identifier and the row icons. A credit without a person answers null and ignores writes.
namespace trovex::CBCreditRow {

platform::Value name(const CBPerson* person, std::string_view key);
void setDisplayName(CBPerson* person, std::string_view name);
// Sets FirstName or LastName, then the person's sort name.
void setNamePart(CBPerson* person, std::string_view key, std::string_view value);
platform::Value personUniqueID(const CBPerson* person);
// The name of a person as the lists show it (last name first when the user asks for it).
platform::Value shownName(const CBPerson* person);
// The name to store for a shown name: with kPreferencesShowLastFirstName at 1 the "Last, First" form is put
// back into display order ("First Last"); otherwise the text unchanged.
platform::Value savedName(const platform::Value& shown);
// The row icons: "drag-icon.png" and "edit-inlist-16x16.png" among the application's resources.
platform::Value draggingIcon();
platform::Value editIcon();

// The names of the persons in order, skipping persons without one, joined with "; ".
template <class Credit, class PersonOf>
std::string joinedNames(const std::vector<Credit*>& credits, PersonOf personOf, bool sortNames) {
    std::string out;
    for (const Credit* credit : credits) {
        const CBPerson* person = personOf(credit);
        if (!person) continue;
        // A person without any name is left out, never shown as an empty item.
        bool named =
            !person->nameValue("DisplayName").isNull() || (sortNames && !person->nameValue("SortName").isNull());
        if (!named) continue;
        std::string name = sortNames ? person->theSortName() : person->displayName();
        if (!out.empty()) out += "; ";
        out += name;
    }
    return out;
}

// Key-value coding of the person-row keys, for a credit class whose person is reached by personOf.
template <class C, class F>
void registerPersonRowKeys(platform::ClassInfo& c, F personOf) {
    for (const char* key : {"DisplayName", "FirstName", "LastName", "SortName"}) {
        c.getter(key, [personOf, key](const C& self) { return name(personOf(self), key); });
    }
    c.setter("setDisplayName:", [personOf](C& self, const std::string& v) { setDisplayName(personOf(self), v); });
    c.setter("setFirstName:",
             [personOf](C& self, const std::string& v) { setNamePart(personOf(self), "FirstName", v); });
    c.setter("setLastName:", [personOf](C& self, const std::string& v) { setNamePart(personOf(self), "LastName", v); });
    c.getter("PersonUniqueID", [personOf](const C& self) { return personUniqueID(personOf(self)); });
    c.getter("DraggingIcon", [](const C&) { return draggingIcon(); });
    c.getter("EditIcon", [](const C&) { return editIcon(); });
}

}  // namespace trovex::CBCreditRow
