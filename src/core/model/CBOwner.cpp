/*
 * Registers the owner class under CBPerson and defines its list accessor over "Collectibles", the
 * relationship the collectibles getter also reads.
 */
#include "core/model/CBOwner.h"

#include "core/model/CBCollectible.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBOwner::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBOwner", &CBPerson::staticClassInfo(), [](platform::ClassInfo& c) { c.factory<CBOwner>(); });
    return info;
}

CB_TO_MANY_DEF(CBOwner, CBCollectible, collectibleList, "Collectibles")

}  // namespace trovex
