/*
 * Hands queued operations in arrival order to a bounded set of worker threads. addOperation puts
 * work in waiting_ and starts a thread when one is needed; work() moves the front operation to
 * running_, runs it with the mutex released and then signals finished_. mutex_ guards the lists
 * and the queue's two flags, while the flags inside an operation are atomic, so a running main()
 * can read its cancel mark without the queue's lock.
 */
#include "platform/OperationQueue.h"

#include <algorithm>

namespace trovex::platform {

namespace {

class BlockOperation : public QueuedOperation {
public:
    explicit BlockOperation(std::function<void()> fn) : fn_(std::move(fn)) {}
    void main() override {
        if (fn_) fn_();
    }

private:
    std::function<void()> fn_;
};

}  // namespace

std::shared_ptr<QueuedOperation> QueuedOperation::withBlock(std::function<void()> fn) {
    return std::make_shared<BlockOperation>(std::move(fn));
}

OperationQueue::OperationQueue(size_t width) : width_(std::max<size_t>(width, 1)) {}

OperationQueue::~OperationQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& operation : waiting_) operation->cancel();
        for (const auto& operation : running_) operation->cancel();
        waiting_.clear();
        stopping_ = true;
    }
    // Notifying and joining come after the mutex is released, since a worker needs it to see
    // stopping_ and leave.
    wake_.notify_all();
    finished_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void OperationQueue::addOperation(std::shared_ptr<QueuedOperation> operation) {
    if (!operation) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        waiting_.push_back(std::move(operation));
        // A thread is added while operations outnumber threads: with width 3 and one operation
        // running, a second makes 1 < 2 and starts a thread; had the first finished, 1 < 1 fails
        // and the idle thread takes the work.
        if (threads_.size() < width_ && threads_.size() < waiting_.size() + running_.size())
            threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        suspended_ = suspended;
    }
    if (!suspended) wake_.notify_all();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return suspended_;
}

void OperationQueue::cancelAllOperations() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& operation : waiting_) {
            operation->cancel();
            // A waiting operation dropped here never reaches work(), which marks the others
            // finished.
            operation->finished_.store(true);
        }
        waiting_.clear();
        for (const auto& operation : running_) operation->cancel();
    }
    finished_.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return stopping_ || (waiting_.empty() && running_.empty()); });
}

size_t OperationQueue::operationCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size() + running_.size();
}

void OperationQueue::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || (!suspended_ && !waiting_.empty()); });
        if (stopping_) return;
        std::shared_ptr<QueuedOperation> operation = std::move(waiting_.front());
        waiting_.pop_front();
        running_.push_back(operation);
        lock.unlock();
        if (!operation->isCancelled()) operation->main();
        // Set before the operation leaves running_, so that a caller who waited for the queue to
        // empty finds isFinished() true.
        operation->finished_.store(true);
        lock.lock();
        running_.erase(std::find(running_.begin(), running_.end(), operation));
        finished_.notify_all();
    }
}

}  // namespace trovex::platform
