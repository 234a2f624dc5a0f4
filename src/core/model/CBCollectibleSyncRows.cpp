// The collectible's row in a list of changes (the phone export's change list).
#include "core/model/CBCollectible.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSyncCollectible.h"
#include "core/registry/CBRegistries.h"
#include "platform/NamedOperations.h"

namespace trovex {

void CBCollectible::registerSyncRowOperations(platform::ClassInfo& c) {
    c.getter("generateExportInfo", [](const CBCollectible& self) -> platform::Value {
        std::shared_ptr<CBSyncCollectible> row = self.generateExportInfo();
        // A missing row is passed on as a null Value, not as a Value wrapping an empty pointer.
        return row ? platform::Value(row) : platform::Value();
    });
}

// Fills the row by name: each column title leads to a record whose key path is read on this item
// and whose setter is performed on the row. Null when there are no registries or no row could be
// made.
std::shared_ptr<CBSyncCollectible> CBCollectible::generateExportInfo() const {
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!registries) return nullptr;
    std::shared_ptr<CBSyncCollectible> row = CBSyncCollectible::make(CBModelEnvironment::syncCollectibleClassName());
    if (!row) return nullptr;
    for (const std::string& columnTitle : registries->syncItemColumnTitles()) {
        CBSyncItemMetadata record = registries->syncItemMetadataForKey(columnTitle);
        // The order matters: the setter is tested before it is dereferenced. A column that fails a
        // test is skipped and the others are still filled.
        if (!record.propertyKey || !record.setter || !row->respondsToSelector(*record.setter)) continue;
        // The value is handed over as read, with no null test here.
        row->perform(*record.setter, {valueForKeyPath(*record.propertyKey)});
    }
    return row;
}

}  // namespace trovex
