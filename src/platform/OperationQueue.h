#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trovex::platform {

// One piece of work for an OperationQueue. A subclass supplies main(); a long main() asks isCancelled()
// between its steps and returns early.
class QueuedOperation {
public:
    virtual ~QueuedOperation() = default;
    virtual void main() = 0;

    // An operation cancelled before it starts never runs; a running one sees isCancelled().
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }
    bool isFinished() const { return finished_.load(); }

    // An operation that runs fn.
    static std::shared_ptr<QueuedOperation> withBlock(std::function<void()> fn);

private:
    friend class OperationQueue;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
};

// Runs operations on threads of its own, at most width at a time, in the order they were added. While
// suspended no further operation starts (those running finish). The threads are made on first use and
// end with the queue; destroying the queue cancels what waits and waits for what runs. Every member may be
// called from any thread, except that an operation must not wait for its own queue.
class OperationQueue {
public:
    explicit OperationQueue(size_t width = 1);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    size_t maxConcurrentOperationCount() const { return width_; }

    void addOperation(std::shared_ptr<QueuedOperation> operation);
    void addOperation(std::function<void()> fn) { addOperation(QueuedOperation::withBlock(std::move(fn))); }

    void setSuspended(bool suspended);
    bool isSuspended() const;

    // Cancels every operation added so far: those waiting leave the queue without running.
    void cancelAllOperations();
    // Waits until nothing waits or runs (a suspended queue with waiting operations waits for its resume).
    void waitUntilAllOperationsAreFinished();
    // Operations waiting or running.
    size_t operationCount() const;

private:
    void work();

    const size_t width_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;      // a worker may take an operation, or the queue ends
    std::condition_variable finished_;  // an operation finished or left
    std::deque<std::shared_ptr<QueuedOperation>> waiting_;
    std::vector<std::shared_ptr<QueuedOperation>> running_;
    std::vector<std::thread> threads_;
    bool suspended_ = false;
    bool stopping_ = false;
};

}  // namespace trovex::platform
