#pragma once

// The on-line benchmarks' main loop: the main queue turned until a condition holds, sleeping while nothing is
// posted, with the longest turn measured and the longest pieces of work named; and a libcurl body collector.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "BenchSupport.h"
#include "SlowestWork.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"

namespace trovex::bench {

class MainQueueTurns {
public:
    MainQueueTurns() {
        platform::MainQueue::setWakeUpHandler([this] {
            std::lock_guard lock(mutex_);
            woken_ = true;
            wake_.notify_one();
        });
    }
    ~MainQueueTurns() { platform::MainQueue::setWakeUpHandler(nullptr); }
    MainQueueTurns(const MainQueueTurns&) = delete;
    MainQueueTurns& operator=(const MainQueueTurns&) = delete;

    // Turns the main queue until done() holds; answers the longest turn (s).
    double until(const std::function<bool()>& done) {
        double longest = 0;
        while (!done()) {
            auto start = std::chrono::steady_clock::now();
            bool worked = platform::MainQueue::processPending();
            longest = std::max(longest, seconds(start));
            if (!worked) {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return woken_; });
                woken_ = false;
            }
        }
        return longest;
    }

    // Starts naming the work that runs in later turns, forgetting what was named before.
    void startRecording() { slowest_.start(); }
    // Prints the kinds of work whose longest single run took at least `atLeast` seconds (SlowestWork).
    void printSlowestWork(double atLeast, size_t most = 12) const { slowest_.print(atLeast, most); }

private:
    SlowestWork slowest_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

// Every question answered with its first button, every link panel with OK (the runs' reports, a repeated
// edition added anyway).
struct FirstButtonMessages : CBMessageService {
    int runAlert(const CBAlert&) override { return 0; }
    int32_t runURLMessage(const CBURLMessage&) override { return kURLMessageOK; }
    CBCheckboxAnswer runCheckboxMessage(const CBCheckboxMessage&) override { return {}; }
};

// CURLOPT_WRITEFUNCTION appending to the std::string given as CURLOPT_WRITEDATA.
inline size_t appendBytes(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace trovex::bench
