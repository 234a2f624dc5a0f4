/*
 * Answers the person columns of cast and crew rows from the credit's person, tolerating a null
 * person throughout. shownName and savedName are counterparts: one gives the list form, the other
 * turns an edited list form back into the form to store.
 */
#include "core/moviemodel/CBCreditRow.h"

#include <vector>

#include "core/support/CBResources.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace trovex::CBCreditRow {

using platform::Value;

Value name(const CBPerson* person, std::string_view key) { return person ? person->nameValue(key) : Value(); }

void setDisplayName(CBPerson* person, std::string_view name) {
    if (person) person->setDisplayName(name);
}

void setNamePart(CBPerson* person, std::string_view key, std::string_view value) {
    if (!person) return;
    person->setNameValue(Value(value), key);
    // Runs after the name part is written, so that the sort name is derived from the new value.
    person->updateSortName();
}

Value personUniqueID(const CBPerson* person) {
    if (!person) return Value();
    std::optional<int64_t> id = person->uniqueID();
    // The identifier is handed out as decimal text; a person without one gives null rather than
    // "0".
    return id ? Value(std::to_string(*id)) : Value();
}

Value shownName(const CBPerson* person) { return person ? Value(person->displayNameOrFirstLastName()) : Value(); }

Value savedName(const Value& shown) {
    if (!shown.isString()) return shown;
    if (platform::UserDefaults::standard().integerForKey("kPreferencesShowLastFirstName") != 1) return shown;
    // "Roe, Jane" -> "Jane Roe": the parts separated by ", " in reverse order, joined with blanks.
    const std::string& text = shown.string();
    std::vector<std::string> parts;
    size_t start = 0;
    // For "Roe, Jane" the separator is found at 3, "Roe" is stored and the search goes on at 5;
    // the rest, "Jane", is added after the loop. Text without a separator is a single part and
    // comes out unchanged.
    for (size_t found; (found = text.find(", ", start)) != std::string::npos; start = found + 2) {
        parts.push_back(text.substr(start, found - start));
    }
    parts.push_back(text.substr(start));
    std::string joined;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        // No blank is added while the result is empty, so "Roe, " gives "Roe" without a leading
        // blank.
        if (!joined.empty()) joined += ' ';
        joined += *it;
    }
    return Value(joined);
}

Value draggingIcon() { return Value(CBResources::resourcePath("drag-icon.png")); }
Value editIcon() { return Value(CBResources::resourcePath("edit-inlist-16x16.png")); }

}  // namespace trovex::CBCreditRow
