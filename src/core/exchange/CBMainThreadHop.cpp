/*
 * Passes closures to the main queue, with run() waiting for the outcome and post() not. Queued
 * closures share ownership of State, so one that outlives the hop still finds its mutex and flag.
 * Each checks the flag just before its work, which is how stop() drops what is still queued.
 */
#include "core/exchange/CBMainThreadHop.h"

#include "platform/MainQueue.h"
#include "platform/Thread.h"

namespace trovex {

CBMainThreadHop::CBMainThreadHop() : state_(std::make_shared<State>()) {}

void CBMainThreadHop::queue(const std::shared_ptr<State>& state, const std::shared_ptr<bool>& done,
                            std::function<void()> fn) {
    platform::MainQueue::async([state, done, fn = std::move(fn)] {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->stopped) return;
        }
        // stop() runs on the main thread too, so it cannot come while fn runs.
        fn();
        std::lock_guard<std::mutex> lock(state->mutex);
        *done = true;
        state->changed.notify_all();
    });
}

bool CBMainThreadHop::run(std::function<void()> fn) {
    // Queueing and waiting here would block the very thread that has to run fn.
    if (platform::isMainThread()) {
        if (isStopped()) return false;
        fn();
        return true;
    }
    auto done = std::make_shared<bool>(false);
    queue(state_, done, std::move(fn));
    return wait(done);
}

bool CBMainThreadHop::wait(const std::shared_ptr<bool>& done) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Stop also ends the wait; done still decides the result, so work finished before the stop
    // counts as run.
    state_->changed.wait(lock, [&] { return *done || state_->stopped; });
    return *done;
}

void CBMainThreadHop::post(std::function<void()> fn) {
    std::shared_ptr<State> state = state_;
    platform::MainQueue::async([state, fn = std::move(fn)] {
        {
            // The lock is released before fn, which may itself call stop() or isStopped().
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->stopped) return;
        }
        fn();
    });
}

void CBMainThreadHop::stop() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopped = true;
    state_->changed.notify_all();
}

bool CBMainThreadHop::isStopped() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->stopped;
}

}  // namespace trovex
