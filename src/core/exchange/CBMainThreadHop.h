#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace trovex {

// How a worker of an import or export hands work to the main thread and waits for it without ever blocking a
// main thread that waits for the worker: once stop() has been called (on the main thread, before it waits for the
// worker), work not yet run is dropped and every waiting or later run() returns at once.
class CBMainThreadHop {
public:
    CBMainThreadHop();

    // Runs fn on the main thread (at once when called there) and waits until it has run. False, with fn not run,
    // when stop() came first.
    bool run(std::function<void()> fn);
    // Queues fn for the main thread without waiting; dropped when stop() comes first.
    void post(std::function<void()> fn);
    void stop();
    bool isStopped() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopped = false;
    };
    // Queues fn for the main thread; done is set once it has run.
    static void queue(const std::shared_ptr<State>& state, const std::shared_ptr<bool>& done, std::function<void()> fn);
    bool wait(const std::shared_ptr<bool>& done);

    std::shared_ptr<State> state_;
};

}  // namespace trovex
