/*
 * Registers the search-text entity once, on first use, as a kind of CBItem with its own factory,
 * and defines the accessors linking it to its collectible.
 */
#include "core/model/CBSearchString.h"

#include "core/model/CBCollectible.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBSearchString::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBSearchString", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) { c.factory<CBSearchString>(); });
    return info;
}

CB_TO_ONE_DEF(CBSearchString, CBCollectible, collectibleItem, setCollectibleItem, "Collectible")

}  // namespace trovex
