#include "platform/Timer.h"

#include <algorithm>
#include <cmath>

#include "platform/MainQueue.h"

namespace trovex::platform {

namespace {
constexpr double kMinimumRepeatInterval = 0.0001;
}

Timer::Timer(Private, double interval, bool repeats, Callback fn)
    : interval_(!std::isfinite(interval) ? interval
                : repeats                ? std::max(interval, kMinimumRepeatInterval)
                                         : std::max(interval, 0.0)),
      repeats_(repeats),
      callback_(std::make_shared<const Callback>(std::move(fn))) {}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback fn) {
    auto timer = std::make_shared<Timer>(Private{}, interval, repeats, std::move(fn));
    if (!std::isfinite(interval)) {
        // No fire time can be computed from it: a NaN deadline would count as due on every turn.
        // Not yet shared, so no lock is needed.
        timer->valid_ = false;
        timer->callback_.reset();
        return timer;
    }
    MainQueue::scheduleTimer(timer);
    return timer;
}

void Timer::invalidate() { MainQueue::invalidateTimer(*this); }

bool Timer::isValid() const { return MainQueue::timerIsValid(*this); }

double Timer::fireDate() const { return MainQueue::timerFireDate(*this); }

}  // namespace trovex::platform
