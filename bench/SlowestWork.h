#pragma once

// The main queue's longest pieces of work, named: while one of these exists, every task, timer callback and
// end-of-event hook the main queue runs is timed and filed under the type of its callable (a lambda's type names
// the function that made it).
#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/MainQueueWorkObserver.h"

namespace trovex::bench {

class SlowestWork {
public:
    SlowestWork() {
        platform::setMainQueueWorkObserver([this](const std::type_info& work, double seconds) {
            if (recording_) record(work, seconds);
        });
    }
    ~SlowestWork() { platform::setMainQueueWorkObserver(nullptr); }
    SlowestWork(const SlowestWork&) = delete;
    SlowestWork& operator=(const SlowestWork&) = delete;

    // Starts naming the work that runs from now on, forgetting what was named before.
    void start() {
        kinds_.clear();
        recording_ = true;
    }

    // Prints the kinds of work whose longest single run took at least `atLeast` seconds, slowest first: its
    // longest run, its runs and their total.
    void print(double atLeast, size_t most = 12) const {
        std::vector<std::pair<std::string, Kind>> rows;
        for (const auto& [type, kind] : kinds_) rows.emplace_back(demangled(type), kind);
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.second.longest > b.second.longest; });
        std::printf("    the longest pieces of work on the main queue (at least %.0f ms):\n", atLeast * 1000);
        size_t shown = 0;
        for (const auto& [name, kind] : rows) {
            if (kind.longest < atLeast || shown++ == most) break;
            std::printf("      %7.2f ms (%zu runs, %.1f ms in all) %s\n", kind.longest * 1000, kind.runs,
                        kind.total * 1000, name.c_str());
        }
        if (shown == 0) std::printf("      none\n");
    }

    // The single longest piece of work since start(): its duration in seconds and its name ("" when none ran).
    std::pair<double, std::string> longest() const {
        std::pair<double, std::string> found{0, ""};
        for (const auto& [type, kind] : kinds_)
            if (kind.longest > found.first) found = {kind.longest, demangled(type)};
        return found;
    }

private:
    struct Kind {
        double longest = 0;
        double total = 0;
        size_t runs = 0;
    };

    void record(const std::type_info& work, double seconds) {
        Kind& kind = kinds_[std::type_index(work)];
        kind.longest = std::max(kind.longest, seconds);
        kind.total += seconds;
        ++kind.runs;
    }

    static std::string demangled(std::type_index type) {
        int status = 0;
        char* text = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
        std::string name = status == 0 && text ? text : type.name();
        std::free(text);
        return name;
    }

    bool recording_ = false;
    std::unordered_map<std::type_index, Kind> kinds_;
};

}  // namespace trovex::bench
