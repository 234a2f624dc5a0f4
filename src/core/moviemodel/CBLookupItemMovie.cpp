/*
 * Registers the class of the movie pick list values and extends the inherited edit keys with the
 * value's URL.
 */
#include "core/moviemodel/CBLookupItemMovie.h"

#include "core/moviemodel/CBMovie.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBLookupItemMovie::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBLookupItemMovie", &CBLookupItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBLookupItemMovie>();
            c.getter("editLookupKeys", [](const CBLookupItemMovie&) { return editLookupKeys(); });
        });
    return info;
}

CB_TO_MANY_DEF(CBLookupItemMovie, CBMovie, movies, "Movies")

std::vector<std::string> CBLookupItemMovie::editLookupKeys() {
    // The inherited keys keep their positions because the extra one goes at the end, so a change
    // to the base list carries over here.
    std::vector<std::string> keys = CBLookupItem::editLookupKeys();
    keys.emplace_back("URL");
    return keys;
}

}  // namespace trovex
