#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "core/support/CBConditionLock.h"

namespace trovex {

// The background preload of one open database: a single thread that holds the closing lock while its work
// runs, so that closing can wait for it; and the stop request the work looks at between its steps.
class CBPreloadThread {
public:
    CBPreloadThread() = default;
    ~CBPreloadThread() { stop(); }
    CBPreloadThread(const CBPreloadThread&) = delete;
    CBPreloadThread& operator=(const CBPreloadThread&) = delete;

    // Runs work on the thread; only the first call starts one. An exception of work ends it (logged).
    void start(std::function<void()> work);
    bool started() const { return started_; }
    // Waits until the work has ended; at once when none was started. The closing lock is left at
    // condition 0, so a second wait does not block.
    void waitUntilDone();

    // Asks the work to stop and waits for the thread to end.
    void stop();

    bool shouldStop() const { return shouldStop_.load(); }
    void setShouldStop(bool stop) { shouldStop_.store(stop); }

private:
    CBConditionLock closingLock_{1};
    std::atomic<bool> shouldStop_{false};
    bool started_ = false;
    std::thread thread_;
};

}  // namespace trovex
