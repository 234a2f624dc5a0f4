/*
 * Walks the store's "Item" objects and has each one reload its transients, a slice at a time.
 * reloadAllTransients fetches the objects into one shared Reload, begins the progress sheet if one
 * slice is not enough, and runs the first slice itself. reloadChunk then queues itself again until
 * the list is used up, ends the sheet and calls done. The queued closure shares ownership of the
 * Reload, so the objects and the callback outlive the function that started them.
 */
#include "core/document/CBTransientsReload.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/support/CBDebugger.h"
#include "platform/MainQueue.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex::CBTransientsReload {

namespace {

struct Reload {
    std::vector<platform::ManagedObjectPtr> items;
    size_t next = 0;
    size_t chunkSize = kChunkSize;
    bool sheet = false;
    std::function<void()> done;
};

void reloadChunk(const std::shared_ptr<Reload>& reload) {
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    size_t end = std::min(reload->items.size(), reload->next + reload->chunkSize);
    for (; reload->next < end; ++reload->next)
        if (auto* item = dynamic_cast<CBItem*>(reload->items[reload->next].get())) item->reloadTransients();
    // With 1200 items and chunks of 500, the first two passes stop at 500 and 1000 and report
    // about 41.7 and 83.3 percent; the third reaches 1200 and goes on to the end steps.
    if (reload->next < reload->items.size()) {
        if (reload->sheet && seams.setProgress)
            seams.setProgress({{"progress", platform::Value(static_cast<double>(reload->next) * 100.0 /
                                                            static_cast<double>(reload->items.size()))}});
        platform::MainQueue::async([reload] { reloadChunk(reload); });
        return;
    }
    if (reload->sheet && seams.endProgressSheet) seams.endProgressSheet();
    if (reload->done) reload->done();
}

}  // namespace

size_t reloadAllTransients(CBDocument& document, std::function<void()> done, size_t chunkSize) {
    auto reload = std::make_shared<Reload>();
    reload->done = std::move(done);
    // A chunk of 0 would never move next forward, and the reload would queue itself for ever.
    reload->chunkSize = std::max<size_t>(1, chunkSize);
    std::shared_ptr<platform::ManagedObjectContext> context = document.managedObjectContext();
    if (context) {
        platform::StoreError error;
        reload->items = context->executeFetchRequest(platform::FetchRequest("Item"), &error);
        if (error.code != platform::StoreError::None) CB_DEBUG("Reload transients fetch error: " + error.message);
    }
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (reload->items.size() > reload->chunkSize && seams.beginProgressSheet) {
        // Remembered so that the sheet is ended only if it was begun here.
        reload->sheet = true;
        seams.beginProgressSheet("Updating display texts...", nullptr);
    }
    size_t count = reload->items.size();
    // When everything fits in one chunk, or there is no context and so no items, done has already
    // run when this returns.
    reloadChunk(reload);
    return count;
}

}  // namespace trovex::CBTransientsReload
