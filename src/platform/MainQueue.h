#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace trovex::platform {

// The main thread's work queue and timer loop.
//
// Any thread may post work (`async`, `sync`) and schedule timers (Timer.h); the work and the timers
// run on the main thread, in posting order, whenever the main thread turns the loop. One turn
// (`processPending`) runs the work that was ready when the turn began, fires the timers that were due
// then (earliest first, ties in scheduling order) and finally runs the end-of-event hooks, which is
// where the undo manager closes its group of the event.
//
// Two drivers share this queue: tests turn it themselves (`runUntilIdle`, `runFor`, the test clock),
// and the window layer's event loop calls `processPending` whenever the wake-up handler asks it to and
// after each of its own events (`runEndOfEventHooks` when nothing else is due), arming a timer for
// `nextTimerDeadline`. Turning the loop from inside a task (a modal loop) is allowed.
//
// Everything that turns the loop must be called on the main thread (see Thread.h); otherwise it raises
// the exception "IsNotMainThread".
class Timer;

class MainQueue {
public:
    using Task = std::function<void()>;
    using HookId = uint64_t;

    // Queues fn to run on the main thread during a later turn; never runs it at once.
    static void async(Task fn);
    // Runs fn on the main thread and waits for it: directly when already there, else queued.
    // An exception thrown by fn reaches the caller. The main thread must be turning the loop,
    // or the caller waits for ever.
    static void sync(Task fn);

    // Callbacks that run at the end of every turn of the loop, in the order they were added.
    static HookId addEndOfEventHook(Task fn);
    static void removeEndOfEventHook(HookId id);
    static void runEndOfEventHooks();

    // One turn of the loop (see above). Answers whether any work ran or any timer fired.
    static bool processPending();
    // Turns the loop until no work is ready and no timer is due; does not wait for later timers.
    static void runUntilIdle();
    // Turns the loop for this many seconds, sleeping while nothing is due. Under the test clock it
    // advances the test clock instead (see advanceTestClock) and returns without sleeping.
    static void runFor(double seconds);

    // Called (on the posting thread) whenever work is posted, a timer is scheduled or wakeUp() is
    // asked for, so that an outside event loop can schedule a call of processPending. It must be
    // safe to call from any thread. An empty function removes it.
    static void setWakeUpHandler(std::function<void()> handler);
    static void wakeUp();

    // Seconds on this queue's clock (monotonic, or the test clock when that is on).
    static double now();
    // The fire time of the earliest scheduled timer, on the same clock; none without timers.
    static std::optional<double> nextTimerDeadline();
    static bool hasReadyWork();

    // The test clock: while on, time moves only through advanceTestClock (or runFor). Switching it on
    // starts it at the current time, so timers already scheduled keep their distance.
    static void setTestClock(bool on);
    static bool isTestClock();
    // Moves the test clock forward, stopping at each timer's fire time on the way to fire it (and to run
    // the work it posts), so timers fire in time order; ends with the loop idle at the new time.
    static void advanceTestClock(double seconds);

    // For tests: drops queued work, invalidates every timer and turns the test clock off.
    // End-of-event hooks and the wake-up handler stay.
    static void resetForTesting();

private:
    friend class Timer;
    static void requireMainThread(const char* operation);
    static void scheduleTimer(const std::shared_ptr<Timer>& timer);
    static void invalidateTimer(Timer& timer);
    static bool timerIsValid(const Timer& timer);
    static double timerFireDate(const Timer& timer);
};

}  // namespace trovex::platform
