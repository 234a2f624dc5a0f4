/*
 * Exposes an optional integer ID held in CBStoredValues, with null standing for no ID, and defines
 * the class's runtime info.
 */
#include "core/model/CBItemDelegate.h"

#include "core/model/CBStoredValues.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBItemDelegate::staticClassInfo() {
    // The function-local static makes define run once, on the first call.
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBItemDelegate", &platform::ManagedObject::staticClassInfo(),
                                    [](platform::ClassInfo& c) { c.factory<CBItemDelegate>(); });
    return info;
}

std::optional<int64_t> CBItemDelegate::uniqueID() const {
    const platform::Value& v = CBStoredValues::get(*this, "UniqueID");
    if (v.isNull()) return std::nullopt;
    return v.integerValue();
}

void CBItemDelegate::setUniqueID(std::optional<int64_t> uniqueID) {
    // The key must match the getter's; 0 is stored as a real ID, distinct from nullopt.
    CBStoredValues::set(*this, uniqueID ? platform::Value(*uniqueID) : platform::Value(), "UniqueID");
}

}  // namespace trovex
