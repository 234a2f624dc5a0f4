/*
 * Registers the pick-list value class with the platform's class information and maintains its link
 * to the items that carry it. The named operations forward to the same typed methods that C++
 * callers use.
 */
#include "core/model/CBUserDefinedLookupItem.h"

#include "core/model/CBCollectible.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBUserDefinedLookupItem::staticClassInfo() {
    // The function-local static runs the definition once, on first use, even when threads race for
    // it.
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBUserDefinedLookupItem", &CBPerson::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBUserDefinedLookupItem>();
            c.operation("addItemsObject:",
                        [](CBUserDefinedLookupItem& self, platform::ManagedObject* o) { self.addItemsObject(o); });
            c.operation("removeItemsObject:",
                        [](CBUserDefinedLookupItem& self, platform::ManagedObject* o) { self.removeItemsObject(o); });
        });
    return info;
}

CB_TO_MANY_DEF(CBUserDefinedLookupItem, CBCollectible, collectibleList, "Collectibles")

void CBUserDefinedLookupItem::addItemsObject(platform::ManagedObject* object) {
    // The cast gives null for a null pointer as well as for another class, so both are ignored.
    if (dynamic_cast<CBCollectible*>(object)) addRelatedObject(object, "Collectibles");
}

void CBUserDefinedLookupItem::removeItemsObject(platform::ManagedObject* object) {
    if (dynamic_cast<CBCollectible*>(object)) removeRelatedObject(object, "Collectibles");
}

}  // namespace trovex
