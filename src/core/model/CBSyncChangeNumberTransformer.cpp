/*
 * Maps the change numbers 1, 2 and 3 to the add, update and delete icons, and other numbers to a
 * null value.
 */
#include "core/model/CBSyncChangeNumberTransformer.h"

#include "core/model/CBValueTransformers.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBSyncChangeNumberTransformer::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBSyncChangeNumberTransformer", &platform::ValueTransformer::staticClassInfo(),
        [](platform::ClassInfo& c) { c.factory<CBSyncChangeNumberTransformer>(); });
    return info;
}

platform::Value CBSyncChangeNumberTransformer::transformedValue(const platform::Value& value) const {
    int64_t change = value.integerValue();
    // Keeps the index below within 0 to 2: 3 reads icons[2], while 0 or 4 ends here.
    if (change < 1 || change > 3) return platform::Value();
    // Filled on the first call that passes the range check, then shared by later calls.
    static const platform::Value icons[3] = {CBValueTransformers::iconImage("icon_changes_add.png"),
                                             CBValueTransformers::iconImage("icon_changes_update.png"),
                                             CBValueTransformers::iconImage("icon_changes_delete.png")};
    return icons[change - 1];
}

}  // namespace trovex
