#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/document/CBKeyValuePair.h"

namespace trovex {

// One count of the Database Totals on a thread of its own, its rows made and handed over on the main thread
// through the main queue. Letting go of it (on the main thread) stops the count at its next step and waits for the
// thread; rows not handed over by then never are.
class CBDatabaseTotalsCount {
public:
    // Makes the rows from what the count found; called on the main thread, where the display settings are read.
    using Rows = std::function<std::vector<CBKeyValuePair>()>;
    // Runs on the count's thread; answers null when it stopped or could not count.
    using Work = std::function<Rows(const std::atomic<bool>& stop)>;
    // Runs on the main thread with what the work answered.
    using Done = std::function<void(Rows)>;

    CBDatabaseTotalsCount(Work work, Done done);
    ~CBDatabaseTotalsCount();
    CBDatabaseTotalsCount(const CBDatabaseTotalsCount&) = delete;
    CBDatabaseTotalsCount& operator=(const CBDatabaseTotalsCount&) = delete;

private:
    std::atomic<bool> stop_{false};
    // Held here only: the hand-over on the main queue finds it gone once the count is let go.
    std::shared_ptr<Done> done_;
    std::thread thread_;
};

}  // namespace trovex
