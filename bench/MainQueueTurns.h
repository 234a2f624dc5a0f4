#pragma once

// The on-line benchmarks' main loop: the main queue turned until a condition holds, sleeping while nothing is
// posted, with the longest turn measured and the longest pieces of work named; and a libcurl body collector.
#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "BenchSupport.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
#include "platform/MainQueueWorkObserver.h"

namespace trovex::bench {

class MainQueueTurns {
public:
    MainQueueTurns() {
        platform::MainQueue::setWakeUpHandler([this] {
            std::lock_guard lock(mutex_);
            woken_ = true;
            wake_.notify_one();
        });
        platform::setMainQueueWorkObserver([this](const std::type_info& work, double seconds) {
            if (recording_) record(work, seconds);
        });
    }
    ~MainQueueTurns() {
        platform::setMainQueueWorkObserver(nullptr);
        platform::MainQueue::setWakeUpHandler(nullptr);
    }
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
    void startRecording() {
        slowest_.clear();
        recording_ = true;
    }

    // Prints the kinds of work whose longest single run took at least `atLeast` seconds, slowest first: the
    // task, timer or end-of-event hook (its callable's type names the function that made it), its longest
    // run, its runs and their total.
    void printSlowestWork(double atLeast, size_t most = 12) const {
        std::vector<std::pair<std::string, Work>> rows;
        for (const auto& [type, work] : slowest_) rows.emplace_back(demangled(type), work);
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.second.longest > b.second.longest; });
        std::printf("    the longest pieces of work on the main queue (at least %.0f ms):\n", atLeast * 1000);
        size_t shown = 0;
        for (const auto& [name, work] : rows) {
            if (work.longest < atLeast || shown++ == most) break;
            std::printf("      %7.2f ms (%zu runs, %.1f ms in all) %s\n", work.longest * 1000, work.runs,
                        work.total * 1000, name.c_str());
        }
        if (shown == 0) std::printf("      none\n");
    }

private:
    struct Work {
        double longest = 0;
        double total = 0;
        size_t runs = 0;
    };

    void record(const std::type_info& work, double seconds) {
        Work& row = slowest_[std::type_index(work)];
        row.longest = std::max(row.longest, seconds);
        row.total += seconds;
        ++row.runs;
    }

    static std::string demangled(std::type_index type) {
        int status = 0;
        char* text = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
        std::string name = status == 0 && text ? text : type.name();
        std::free(text);
        return name;
    }

    bool recording_ = false;
    std::unordered_map<std::type_index, Work> slowest_;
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
