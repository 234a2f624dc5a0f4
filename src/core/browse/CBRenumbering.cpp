#include "core/browse/CBRenumbering.h"

#include <algorithm>

#include "core/browse/CBSortDescriptor.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBModelEnvironment.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex::CBRenumbering {

std::vector<platform::ManagedObjectPtr> renumberRootItems(CBDocument& document, CBApplicationDelegate& delegate,
                                                          const std::vector<platform::SortDescriptor>& order) {
    auto context = document.managedObjectContext();
    if (!context) return {};
    platform::FetchRequest request(delegate.collectibleEntityName(), CBModelEnvironment::collectionPredicate());
    std::vector<platform::ManagedObjectPtr> items = context->executeFetchRequest(request);
    // Nothing to number: the counter keeps pointing past the numbers other collections hold.
    if (items.empty()) return items;
    // In the list's order, where items without a value come last ascending and first descending.
    std::vector<CBSortDescriptor> listOrder(order.begin(), order.end());
    std::vector<platform::ObjectPtr> sorted(items.begin(), items.end());
    CBSortDescriptor::sortObjects(sorted, listOrder);
    for (size_t i = 0; i < sorted.size(); ++i) items[i] = std::static_pointer_cast<platform::ManagedObject>(sorted[i]);
    // Numbers run on from 1 one by one: with automatic numbering off every item would otherwise get the same one.
    int64_t number = 1;
    for (const platform::ManagedObjectPtr& object : items) {
        auto* item = dynamic_cast<CBCollectible*>(object.get());
        if (!item) continue;
        item->setValueForKey(platform::Value(number++), "Index");
        item->updateLastEditDate();
    }
    delegate.setCurrentIndexNumber(number);
    (void)CBFailureAlerts::saveMainContext(document);
    return items;
}

}  // namespace trovex::CBRenumbering
