/*
 * Tests the width limit, start order, suspension, cancellation and destruction of an operation
 * queue. Operations are added either as callables or as QueuedOperation subclasses that poll
 * isCancelled(). To avoid depending on timing, the tests hold an operation at a gate or spin on an
 * atomic flag until it is known to be running, and only then cancel or destroy the queue. Results
 * are read after the queue has been waited for.
 */
#include "platform/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace trovex::platform;

namespace {

// A gate the test opens; operations wait at it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    // Announces the arrival before blocking, so that waitForWaiting() can tell that the operation
    // has started. One condition variable serves both directions, which is why notify_all is used:
    // a single wake-up could reach the wrong waiter.
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        changed.notify_all();
        // The wait releases the mutex while blocked, and its condition covers spurious wake-ups as
        // well as a gate that is already open.
        changed.wait(lock, [this] { return open; });
        --waiting;
    }
    // Call this before openGate(): once the gate is open, pass() lowers the count again and n may
    // not be reached.
    void waitForWaiting(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return waiting >= n; });
    }
    void openGate() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

}  // namespace

TEST(OperationQueue, RunsInOrderAndNeverWiderThanItsWidth) {
    for (size_t width : {size_t{1}, size_t{3}}) {
        OperationQueue queue(width);
        std::mutex mutex;
        std::vector<int> order;
        std::atomic<int> running{0};
        std::atomic<int> widest{0};
        for (int i = 0; i < 40; ++i) {
            queue.addOperation([&, i] {
                int now = ++running;
                int seen = widest.load();
                // Raises the maximum without a lock. A failed exchange reloads seen, so the loop
                // ends when this thread's value is stored or another has stored one at least as
                // high.
                while (now > seen && !widest.compare_exchange_weak(seen, now)) {}
                // Gives other operations a chance to overlap with this one while it is counted as
                // running.
                std::this_thread::yield();
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    order.push_back(i);
                }
                --running;
            });
        }
        // Needed before the results are read, and before the scope ends: the operations refer to
        // locals that are destroyed earlier than the queue.
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(order.size(), 40u);
        // An upper bound only, since scheduling may never bring three operations together.
        EXPECT_LE(widest.load(), static_cast<int>(width));
        // With wider queues two operations may reach the mutex in either order, so the order is
        // checked for width 1 alone.
        if (width == 1) {
            for (int i = 0; i < 40; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
        }
        EXPECT_EQ(queue.operationCount(), 0u);
    }
}

TEST(OperationQueue, ASuspendedQueueStartsNothingUntilResumed) {
    OperationQueue queue(2);
    queue.setSuspended(true);
    std::atomic<int> ran{0};
    for (int i = 0; i < 5; ++i) queue.addOperation([&] { ++ran; });
    // Operations that have not started count too.
    EXPECT_EQ(queue.operationCount(), 5u);
    EXPECT_EQ(ran.load(), 0);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 5);
}

TEST(OperationQueue, CancelAllDropsWaitingWorkAndTellsTheRunningOne) {
    OperationQueue queue(1);
    Gate gate;
    std::atomic<bool> sawCancel{false};
    std::atomic<int> later{0};
    struct Watching : QueuedOperation {
        Gate& gate;
        std::atomic<bool>& sawCancel;
        Watching(Gate& g, std::atomic<bool>& s) : gate(g), sawCancel(s) {}
        void main() override {
            gate.pass();
            // Read after the gate opens, and the test cancels before opening it, so the flag must
            // be true by then.
            sawCancel = isCancelled();
        }
    };
    auto watching = std::make_shared<Watching>(gate, sawCancel);
    queue.addOperation(watching);
    for (int i = 0; i < 3; ++i) queue.addOperation([&] { ++later; });
    // Without this wait the cancellation could come before the operation starts, and it might be
    // dropped like the waiting ones.
    gate.waitForWaiting(1);
    // The single place is taken by the operation at the gate, so the three others are still
    // waiting and are dropped.
    queue.cancelAllOperations();
    gate.openGate();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_TRUE(watching->isFinished());
    EXPECT_EQ(later.load(), 0);
    // The queue takes new work afterwards.
    queue.addOperation([&] { ++later; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(later.load(), 1);
}

TEST(OperationQueue, DestroyingTheQueueCancelsAndWaitsForTheRunningOperation) {
    // Runs until it is told it is cancelled.
    struct UntilCancelled : QueuedOperation {
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        void main() override {
            started = true;
            while (!isCancelled()) std::this_thread::yield();
            finished = true;
        }
    };
    auto running = std::make_shared<UntilCancelled>();
    std::atomic<int> waitingRan{0};
    {
        // The queue lives in this block alone; its destructor at the closing brace has to cancel
        // the running operation, which would otherwise loop for ever.
        OperationQueue queue(1);
        queue.addOperation(running);
        // Width 1 keeps this one waiting behind the running operation, so it must never run.
        queue.addOperation([&] { ++waitingRan; });
        while (!running->started) std::this_thread::yield();
    }
    EXPECT_TRUE(running->finished.load());
    EXPECT_TRUE(running->isFinished());
    EXPECT_EQ(waitingRan.load(), 0);
}
