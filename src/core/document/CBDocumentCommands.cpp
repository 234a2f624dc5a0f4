#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/support/CBDebugger.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

namespace {
// The remover of the quick search's mouse monitor, while one is set. Main thread only.
std::function<void()>& quickSearchMouseEvent() {
    static std::function<void()> remover;
    return remover;
}
}  // namespace

void CBDocument::selectAllItems() {
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.selectAllItems)
        seams.selectAllItems();
    else
        CB_DEBUG("selectAllItems: no main window");
}

void CBDocument::getQuickSearchItemsForArray(std::vector<platform::ManagedObjectPtr>& array) {
    std::shared_ptr<platform::ManagedObjectContext> context = managedObjectContext();
    if (!context) return;
    CBApplicationDelegate* d = delegate();
    // The suggestions stop at their first few matches: the items are read a batch at a time as they are tested,
    // in the same order as every item at once.
    platform::FetchRequest request(d ? d->collectibleEntityName() : std::string("Collectible"));
    request.setFetchBatchSize(kQuickSearchItemBatchSize);
    std::vector<platform::ManagedObjectPtr> all = context->executeFetchRequest(request);
    array.insert(array.end(), all.begin(), all.end());
}

void CBDocument::setQuickSearchMouseEvent(std::function<void()> removeMonitor) {
    // Taken out first: a remover that sets a new monitor must not find itself still stored.
    std::function<void()> previous = std::exchange(quickSearchMouseEvent(), std::move(removeMonitor));
    if (previous) previous();
}

void CBDocument::setQuickSearchPlaceHolderString(const std::string& text) {
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.setQuickSearchPlaceholder) seams.setQuickSearchPlaceholder(text);
}

}  // namespace trovex
