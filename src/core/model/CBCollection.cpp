#include "core/model/CBCollection.h"

#include "core/model/CBCollectible.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBCollection::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBCollection", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBCollection>();
        });
    return info;
}

CB_TO_MANY_DEF(CBCollection, CBCollectible, kollectibles, "kollectibles")

}  // namespace trovex
