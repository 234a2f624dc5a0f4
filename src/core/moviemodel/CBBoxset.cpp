#include "core/moviemodel/CBBoxset.h"

#include "core/moviemodel/CBLookupItemBoxset.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBBoxset::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBBoxset", &CBLookupItemMovie::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBBoxset>();
        });
    return info;
}

CB_TO_ONE_DEF(CBBoxset, CBLookupItemBoxset, store, setStore, "Store")
CB_TO_ONE_DEF(CBBoxset, CBLookupItemBoxset, condition, setCondition, "Condition")

std::string CBBoxset::description() const {
    return className() + " (" + displayName() + ") (Movies: " + std::to_string(used()) + ")";
}

}  // namespace trovex
