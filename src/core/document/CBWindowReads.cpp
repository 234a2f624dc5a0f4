/*
 * Finds what was read while a window was up by comparing two lists of the context's read objects,
 * one taken at opening and one at closing. windowOpening keeps the first as bare addresses;
 * windowClosed takes the second, holds on to the objects that are new in it and queues their
 * turning into faults.
 */
#include "core/document/CBWindowReads.h"

#include <algorithm>
#include <utility>

#include "core/document/CBDocument.h"
#include "platform/Allocator.h"
#include "platform/MainQueue.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

void CBWindowReads::windowOpening(CBDocument* document) {
    if (noted_ || !document) return;
    std::shared_ptr<platform::ManagedObjectContext> context = document->openManagedObjectContext();
    // Nothing is noted without a store, so a later call can still do it.
    if (!context || !context->store()) return;
    noted_ = true;
    context_ = context;
    std::vector<platform::ManagedObject*> read = context->readSavedObjects();
    readAtOpening_.assign(read.begin(), read.end());
    std::sort(readAtOpening_.begin(), readAtOpening_.end());
}

void CBWindowReads::windowClosed(bool (*windowStillOpen)()) {
    if (!noted_) return;
    // The state is emptied before anything else, so the same object can serve the window's next
    // opening.
    noted_ = false;
    std::vector<const void*> before = std::exchange(readAtOpening_, {});
    std::shared_ptr<platform::ManagedObjectContext> context = std::exchange(context_, {}).lock();
    if (!context) return;
    // Taken now: what the code that closed the window reads afterwards is its own.
    std::vector<platform::ManagedObjectPtr> read;
    for (platform::ManagedObject* object : context->readSavedObjects())
        if (!std::binary_search(before.begin(), before.end(), static_cast<const void*>(object)))
            read.push_back(std::static_pointer_cast<platform::ManagedObject>(object->self()));
    // Weak, so that the queued work does not keep a closed document's context alive.
    std::weak_ptr<platform::ManagedObjectContext> weak = context;
    platform::MainQueue::async([weak, read = std::move(read), windowStillOpen]() mutable {
        std::shared_ptr<platform::ManagedObjectContext> context = weak.lock();
        if (!context) return;
        std::vector<platform::ManagedObject*> objects;
        objects.reserve(read.size());
        for (const platform::ManagedObjectPtr& object : read) objects.push_back(object.get());
        const size_t turned = context->turnIntoFaults(objects, kFaultBatchSize);
        // These references must go before releaseUnusedObjects, or the objects would still count
        // as held.
        objects.clear();
        read.clear();
        // A window still open may hold objects in ways the context cannot see: they go once it has closed too.
        if (windowStillOpen && windowStillOpen()) return;
        // The release stands first in the condition, so it runs whatever turned is.
        if (context->releaseUnusedObjects() > 0 || turned > 0) platform::releaseFreePages();
    });
}

}  // namespace trovex
