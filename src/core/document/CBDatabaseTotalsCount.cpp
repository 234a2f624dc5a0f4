#include "core/document/CBDatabaseTotalsCount.h"

#include <utility>

#include "platform/MainQueue.h"

namespace trovex {

CBDatabaseTotalsCount::CBDatabaseTotalsCount(Work work, Done done) : done_(std::make_shared<Done>(std::move(done))) {
    thread_ = std::thread([this, work = std::move(work), handOver = std::weak_ptr<Done>(done_)]() mutable {
        Rows rows;
        try {
            rows = work(stop_);
        } catch (...) {
            rows = nullptr;  // counted on the main thread instead
        }
        // What the work held (a reader of the store) goes with it, before the rows are handed over.
        work = nullptr;
        if (stop_) return;
        platform::MainQueue::async([handOver, rows = std::move(rows)]() mutable {
            if (std::shared_ptr<Done> done = handOver.lock()) (*done)(std::move(rows));
        });
    });
}

CBDatabaseTotalsCount::~CBDatabaseTotalsCount() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    done_.reset();
}

}  // namespace trovex
