// Saves whose store write runs on another thread while the context's thread goes on.
#include "platform/store/ManagedObjectContextWriteBehind.h"

namespace trovex::platform {

bool ManagedObjectContext::saveWritingBehind(StoreError* error) {
    (void)endWriteBehind();
    if (!store_ || parent_ || !unwritten_.empty()) return save(error);
    if (!hasChanges()) return true;
    std::vector<ManagedObjectPtr> told;
    PendingChanges changes;
    if (!prepareSave(told, changes, error)) return false;
    auto job = std::make_unique<WriteBehind>();
    std::vector<ManagedObject*> keyedBefore;
    {
        std::lock_guard<std::recursive_mutex> lock(store_->mutex());
        keyedBefore = keyInsertions(changes);
        auto write = std::make_shared<StoreWrite>(planStoreWrite(changes));
        write->takeCopies();
        job->write = std::move(write);
    }
    job->thread = std::thread([job = job.get(), store = store_] { job->run(*store); });
    {
        // From the moment the transaction is open every read of the store waits for the write: only then are
        // the objects told they are saved.
        std::unique_lock<std::mutex> lock(job->mutex);
        job->changed.wait(lock, [&job] { return job->began; });
    }
    if (!job->begunOk) {
        job->thread.join();
        unkeyInsertions(changes, keyedBefore);
        if (error) *error = job->error;
        return false;
    }
    writeBehind_ = std::move(job);
    writeBehind_->written = adoptSavedState(changes, std::move(told));
    return true;
}

bool ManagedObjectContext::endWriteBehind(StoreError* error) {
    if (!writeBehind_) return true;
    std::unique_ptr<WriteBehind> job = std::move(writeBehind_);
    job->thread.join();
    if (job->stored) return true;
    unwritten_.push_back(job->write);
    if (error) *error = job->error;
    return false;
}

}  // namespace trovex::platform
