#include "core/model/CBTag.h"

#include "core/model/CBCollectible.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBTag::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBTag", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBTag>();
        });
    return info;
}

CB_TO_MANY_DEF(CBTag, CBCollectible, collectibleList, "Collectibles")

}  // namespace trovex
