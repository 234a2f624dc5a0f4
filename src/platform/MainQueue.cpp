#include "platform/MainQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "platform/Exception.h"
#include "platform/MainQueueWorkObserver.h"
#include "platform/Thread.h"
#include "platform/Timer.h"

namespace trovex::platform {

namespace {

struct Hook {
    MainQueue::HookId id;
    std::shared_ptr<const MainQueue::Task> fn;
};

struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;  // set by posts, so a sleeping runFor notices them

    std::deque<MainQueue::Task> tasks;
    std::vector<std::shared_ptr<Timer>> timers;
    uint64_t nextTimerSequence = 1;
    std::vector<Hook> hooks;
    MainQueue::HookId nextHookId = 1;
    std::shared_ptr<const std::function<void()>> wakeUpHandler;

    bool testClock = false;
    double testNow = 0.0;
};

// Never destroyed: timers and posts may arrive from threads that outlive static destruction.
State& state() {
    static State* s = new State;
    return *s;
}

double monotonicSeconds() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

double nowLocked(const State& s) { return s.testClock ? s.testNow : monotonicSeconds(); }

// Calls the wake-up handler outside the lock.
void notifyPosted() {
    State& s = state();
    std::shared_ptr<const std::function<void()>> handler;
    {
        std::lock_guard lock(s.mutex);
        s.woken = true;
        handler = s.wakeUpHandler;
    }
    s.wake.notify_all();
    if (handler && *handler) (*handler)();
}

// Main thread only, like the turns it watches.
MainQueueWorkObserver& workObserver() {
    static MainQueueWorkObserver* observer = new MainQueueWorkObserver;
    return *observer;
}

// Runs fn, reporting its type and duration when a work observer is installed.
template <typename Callable>
void runObserved(const Callable& fn) {
    const MainQueueWorkObserver& observer = workObserver();
    if (!observer) {
        fn();
        return;
    }
    auto start = std::chrono::steady_clock::now();
    fn();
    observer(fn.target_type(), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

void setMainQueueWorkObserver(MainQueueWorkObserver observer) {
    if (!isMainThread()) throw Exception("IsNotMainThread", "setMainQueueWorkObserver must run on the main thread");
    workObserver() = std::move(observer);
}

void MainQueue::requireMainThread(const char* operation) {
    if (!isMainThread()) throw Exception("IsNotMainThread", std::string(operation) + " must run on the main thread");
}

void MainQueue::async(Task fn) {
    if (!fn) return;
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.tasks.push_back(std::move(fn));
    }
    notifyPosted();
}

void MainQueue::sync(Task fn) {
    if (!fn) return;
    if (isMainThread()) {
        fn();
        return;
    }
    // The caller waits, so the work may use its stack; fn and the outcome stay on the caller's side.
    std::promise<void> done;
    std::future<void> result = done.get_future();
    async([&fn, &done] {
        std::exception_ptr error;
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        // Handed over after the handler has let go of the exception, so only the caller holds it.
        if (error)
            done.set_exception(std::move(error));
        else
            done.set_value();
    });
    result.get();
}

MainQueue::HookId MainQueue::addEndOfEventHook(Task fn) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    HookId id = s.nextHookId++;
    s.hooks.push_back({id, std::make_shared<const Task>(std::move(fn))});
    return id;
}

void MainQueue::removeEndOfEventHook(HookId id) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.hooks, [id](const Hook& h) { return h.id == id; });
}

void MainQueue::runEndOfEventHooks() {
    requireMainThread("runEndOfEventHooks");
    State& s = state();
    std::vector<Hook> snapshot;
    {
        std::lock_guard lock(s.mutex);
        snapshot = s.hooks;
    }
    for (const Hook& hook : snapshot) {
        {
            // A hook removed by an earlier one in this pass must not run (its owner may be gone).
            std::lock_guard lock(s.mutex);
            bool present = std::any_of(s.hooks.begin(), s.hooks.end(), [&](const Hook& h) { return h.id == hook.id; });
            if (!present) continue;
        }
        if (*hook.fn) runObserved(*hook.fn);
    }
}

bool MainQueue::processPending() {
    requireMainThread("processPending");
    State& s = state();
    bool didWork = false;

    size_t ready;
    uint64_t sequenceLimit;
    {
        std::lock_guard lock(s.mutex);
        ready = s.tasks.size();
        sequenceLimit = s.nextTimerSequence;
        s.woken = false;
    }
    // Work posted while this turn runs waits for the next turn; a nested turn may take some of ours.
    for (size_t i = 0; i < ready; ++i) {
        Task task;
        {
            std::lock_guard lock(s.mutex);
            if (s.tasks.empty()) break;
            task = std::move(s.tasks.front());
            s.tasks.pop_front();
        }
        runObserved(task);
        didWork = true;
    }

    double turnTime;
    {
        std::lock_guard lock(s.mutex);
        turnTime = nowLocked(s);
    }
    for (;;) {
        std::shared_ptr<const Timer::Callback> fn;
        std::shared_ptr<Timer> timer;
        {
            // The earliest timer due at the turn's time, scheduled before the turn began;
            // rescheduled or retired before it fires.
            std::lock_guard lock(s.mutex);
            for (const auto& t : s.timers) {
                if (!t->valid_ || t->deadline_ > turnTime || t->sequence_ >= sequenceLimit) continue;
                if (!timer || t->deadline_ < timer->deadline_ ||
                    (t->deadline_ == timer->deadline_ && t->sequence_ < timer->sequence_))
                    timer = t;
            }
            if (timer) {
                fn = timer->callback_;
                if (timer->repeats_) {
                    // Keep the rhythm; when behind, skip the fire times already missed.
                    double next = timer->deadline_ + timer->interval_;
                    if (next <= turnTime)
                        next += (std::floor((turnTime - next) / timer->interval_) + 1.0) * timer->interval_;
                    timer->deadline_ = next;
                } else {
                    timer->valid_ = false;
                    timer->callback_.reset();  // `fn` still holds it
                    std::erase(s.timers, timer);
                }
            }
        }
        if (!timer) break;
        if (fn && *fn) runObserved(*fn);
        didWork = true;
    }

    runEndOfEventHooks();
    return didWork;
}

void MainQueue::runUntilIdle() {
    requireMainThread("runUntilIdle");
    while (processPending()) {}
}

void MainQueue::runFor(double seconds) {
    requireMainThread("runFor");
    if (isTestClock()) {
        advanceTestClock(seconds);
        return;
    }
    State& s = state();
    const double end = now() + std::max(0.0, seconds);
    for (;;) {
        processPending();
        std::unique_lock lock(s.mutex);
        double t = nowLocked(s);
        if (t >= end) break;
        if (!s.tasks.empty()) continue;
        double until = end;
        for (const auto& timer : s.timers)
            if (timer->valid_) until = std::min(until, timer->deadline_);
        if (until <= t) continue;
        s.wake.wait_for(lock, std::chrono::duration<double>(until - t), [&] { return s.woken; });
        s.woken = false;
    }
}

void MainQueue::setWakeUpHandler(std::function<void()> handler) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (handler)
        s.wakeUpHandler = std::make_shared<const std::function<void()>>(std::move(handler));
    else
        s.wakeUpHandler.reset();
}

void MainQueue::wakeUp() { notifyPosted(); }

double MainQueue::now() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return nowLocked(s);
}

std::optional<double> MainQueue::nextTimerDeadline() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::optional<double> earliest;
    for (const auto& t : s.timers)
        if (t->valid_ && (!earliest || t->deadline_ < *earliest)) earliest = t->deadline_;
    return earliest;
}

bool MainQueue::hasReadyWork() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.tasks.empty()) return true;
    double t = nowLocked(s);
    return std::any_of(s.timers.begin(), s.timers.end(),
                       [t](const auto& timer) { return timer->valid_ && timer->deadline_ <= t; });
}

void MainQueue::setTestClock(bool on) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (on == s.testClock) return;
    // The test clock starts at zero, so that steps a test adds up land exactly on the deadlines it expects
    // (from a large starting value, 0.05 + 0.05 may round below 0.1).
    if (on) s.testNow = 0.0;
    s.testClock = on;
}

bool MainQueue::isTestClock() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.testClock;
}

void MainQueue::advanceTestClock(double seconds) {
    requireMainThread("advanceTestClock");
    State& s = state();
    double target;
    {
        std::lock_guard lock(s.mutex);
        if (!s.testClock) throw Exception("TestClockOff", "advanceTestClock needs setTestClock(true)");
        target = s.testNow + std::max(0.0, seconds);
    }
    runUntilIdle();
    for (;;) {
        {
            std::lock_guard lock(s.mutex);
            std::optional<double> earliest;
            for (const auto& t : s.timers)
                if (t->valid_ && (!earliest || t->deadline_ < *earliest)) earliest = t->deadline_;
            if (!earliest || *earliest > target) {
                s.testNow = target;
                break;
            }
            s.testNow = std::max(s.testNow, *earliest);
        }
        runUntilIdle();
    }
    runUntilIdle();
}

void MainQueue::resetForTesting() {
    State& s = state();
    // Work and callbacks are released outside the lock: their captures may post or schedule again.
    std::vector<std::shared_ptr<Timer>> timers;
    std::deque<Task> tasks;
    std::vector<std::shared_ptr<const Timer::Callback>> callbacks;
    {
        std::lock_guard lock(s.mutex);
        tasks.swap(s.tasks);
        timers.swap(s.timers);
        for (auto& t : timers) {
            t->valid_ = false;
            callbacks.push_back(std::move(t->callback_));
        }
        s.testClock = false;
    }
}

void MainQueue::scheduleTimer(const std::shared_ptr<Timer>& timer) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        timer->deadline_ = nowLocked(s) + timer->interval_;
        timer->sequence_ = s.nextTimerSequence++;
        s.timers.push_back(timer);
    }
    notifyPosted();
}

void MainQueue::invalidateTimer(Timer& timer) {
    State& s = state();
    // The callback, and the queue's reference to the timer, are released outside the lock.
    std::shared_ptr<const Timer::Callback> released;
    std::shared_ptr<Timer> queued;
    {
        std::lock_guard lock(s.mutex);
        timer.valid_ = false;
        released = std::move(timer.callback_);
        auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](const auto& t) { return t.get() == &timer; });
        if (it != s.timers.end()) {
            queued = std::move(*it);
            s.timers.erase(it);
        }
    }
}

bool MainQueue::timerIsValid(const Timer& timer) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return timer.valid_;
}

double MainQueue::timerFireDate(const Timer& timer) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return timer.deadline_;
}

}  // namespace trovex::platform
