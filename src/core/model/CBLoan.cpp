#include "core/model/CBLoan.h"

#include "core/model/CBCollectible.h"
#include "core/model/CBLoaner.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBLoan::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBLoan", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBLoan>();
        });
    return info;
}

CB_TO_ONE_DEF(CBLoan, CBLoaner, loaner, setLoaner, "Loaner")
CB_TO_ONE_DEF(CBLoan, CBCollectible, collectibleLast, setCollectibleLast, "CollectibleLast")
CB_TO_ONE_DEF(CBLoan, CBCollectible, collectibleHistory, setCollectibleHistory, "CollectibleHistory")

}  // namespace trovex
