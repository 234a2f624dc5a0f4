/*
 * Registers the class shared by store and condition values and supplies the columns and keys of
 * its edit list. The lists are static, and getters expose them by name on an instance.
 */
#include "core/moviemodel/CBLookupItemBoxset.h"

#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBLookupItemBoxset::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBLookupItemBoxset", &CBLookupItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBLookupItemBoxset>();
            c.getter("editLookupColumns", [](const CBLookupItemBoxset&) { return editLookupColumns(); });
            c.getter("editLookupKeys", [](const CBLookupItemBoxset&) { return editLookupKeys(); });
        });
    return info;
}

CB_TO_MANY_DEF(CBLookupItemBoxset, CBMovie, movies, "Movies")
CB_TO_MANY_DEF(CBLookupItemBoxset, CBBoxset, boxsets, "Boxsets")

std::vector<std::string> CBLookupItemBoxset::editLookupColumns() {
    return {"Sort Name", "Display Name", "Name", "The", "Used", "ID"};
}

// The first six keys follow the order of the six column titles, such as "used" under "Used";
// change both lists together. Image and TemplateImage come last and have no title.
std::vector<std::string> CBLookupItemBoxset::editLookupKeys() {
    return {"SortName", "DisplayName", "Name", "The", "used", "UniqueID", "Image", "TemplateImage"};
}

}  // namespace trovex
