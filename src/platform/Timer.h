#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace trovex::platform {

// A one-shot or repeating timer that fires on the main thread through MainQueue.
//
// The queue keeps a scheduled timer alive until it is invalidated or, for a one-shot timer, has fired;
// dropping the returned handle does not cancel it. An owner whose callback captures the owner must
// invalidate the timer before it goes away. A repeating timer that falls behind fires once and then
// keeps to its original rhythm, skipping the missed fire times.
class Timer {
    struct Private {};

public:
    using Callback = std::function<void()>;

    // Schedules fn to run after `interval` seconds (and every `interval` seconds after that when
    // `repeats`). Callable from any thread. A repeating interval is at least 0.1 ms. An interval that
    // is not a finite number (NaN, infinite) is refused: the timer answered is already invalid and
    // never fires.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback fn);

    // Stops the timer; it never fires again. Callable from any thread and from its own callback.
    void invalidate();
    bool isValid() const;

    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // The next fire time on MainQueue's clock.
    double fireDate() const;

    Timer(Private, double interval, bool repeats, Callback fn);

private:
    friend class MainQueue;

    const double interval_;
    const bool repeats_;
    // Guarded by the queue's lock.
    std::shared_ptr<const Callback> callback_;
    double deadline_ = 0.0;
    uint64_t sequence_ = 0;
    bool valid_ = true;
};

}  // namespace trovex::platform
