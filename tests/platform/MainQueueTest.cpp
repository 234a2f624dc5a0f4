/*
 * Checks the order in which the main queue runs posted work, timers and end-of-event hooks, and
 * how other threads hand work to it. The queue is shared by the whole process, so the fixture
 * resets it around each test and marks the test's thread as the main one, which then drives the
 * loop. Time stands still until a test moves the test clock, which makes timer order and deadlines
 * exact; the last test alone switches to the real clock. Callbacks mostly append to a log whose
 * order is then compared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "platform/MainQueue.h"
#include "platform/Thread.h"
#include "platform/Timer.h"

using namespace trovex::platform;

namespace {

class MainQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before a test drives the loop, which refuses any thread that is not the main
        // one.
        markMainThread();
        MainQueue::resetForTesting();
        MainQueue::setWakeUpHandler({});
        MainQueue::setTestClock(true);
    }
    void TearDown() override {
        // A handler may capture a test's local variables by reference, and these are gone by now,
        // so it must not be called again.
        MainQueue::setWakeUpHandler({});
        MainQueue::resetForTesting();
    }
    std::vector<std::string> log;
};

TEST_F(MainQueueTest, TimersFireInTimeOrderWithTiesInSchedulingOrder) {
    auto record = [this](std::string s) { return [this, s] { log.push_back(s); }; };
    // Scheduled out of time order on purpose, with b1 and b2 due at the same moment.
    Timer::scheduled(0.3, false, record("c"));
    Timer::scheduled(0.1, false, record("a"));
    Timer::scheduled(0.2, false, record("b1"));
    auto b2 = Timer::scheduled(0.2, false, record("b2"));

    // Running the loop does not move the test clock, so no timer is due yet.
    MainQueue::runUntilIdle();
    EXPECT_TRUE(log.empty());
    MainQueue::advanceTestClock(0.15);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(b2->isValid());
    MainQueue::advanceTestClock(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b1", "b2", "c"}));
    EXPECT_FALSE(b2->isValid());  // a one-shot timer is spent once it fired
    EXPECT_FALSE(MainQueue::nextTimerDeadline().has_value());
}

TEST_F(MainQueueTest, RepeatingTimerKeepsItsRhythmUntilInvalidatedEvenFromItsOwnCallback) {
    int ticks = 0;
    std::shared_ptr<Timer> timer;
    // The callback reads the variable through a reference, because the timer it has to stop is
    // assigned only after the callback is built.
    timer = Timer::scheduled(0.25, true, [&] {
        if (++ticks == 3) timer->invalidate();
    });
    double start = MainQueue::now();
    EXPECT_DOUBLE_EQ(timer->fireDate(), start + 0.25);
    // 0.6 passes the dates 0.25 and 0.5, so there are two ticks and the next date is 0.75, counted
    // from the schedule and not from the time reached.
    MainQueue::advanceTestClock(0.6);
    EXPECT_EQ(ticks, 2);
    EXPECT_DOUBLE_EQ(timer->fireDate(), start + 0.75);
    // Ten more seconds would hold some forty ticks; only the third happens, as it invalidates the
    // timer.
    MainQueue::advanceTestClock(10.0);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(MainQueueTest, CancelledTimerNeverFiresAndDroppingTheHandleDoesNotCancel) {
    bool cancelledFired = false, keptFired = false;
    auto cancelled = Timer::scheduled(0.1, false, [&] { cancelledFired = true; });
    // The queue has to keep the timer alive by itself, since nothing else holds it.
    Timer::scheduled(0.1, false, [&] { keptFired = true; });  // handle dropped at once
    cancelled->invalidate();
    MainQueue::advanceTestClock(1.0);
    EXPECT_FALSE(cancelledFired);
    EXPECT_TRUE(keptFired);
}

TEST_F(MainQueueTest, TimerWithAnIntervalThatIsNotAFiniteNumberIsRefused) {
    const double intervals[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
    for (double interval : intervals) {
        for (bool repeats : {true, false}) {
            SCOPED_TRACE(std::to_string(interval) + (repeats ? " repeating" : " once"));
            int fired = 0;
            std::shared_ptr<Timer> timer;
            timer = Timer::scheduled(interval, repeats, [&] {
                // A timer that is always due would keep even one turn of the loop busy for ever.
                if (++fired == 3) timer->invalidate();
            });
            EXPECT_FALSE(timer->isValid());
            EXPECT_FALSE(MainQueue::nextTimerDeadline().has_value());
            EXPECT_FALSE(MainQueue::hasReadyWork());
            for (int turn = 0; turn < 5; ++turn) MainQueue::processPending();
            EXPECT_EQ(fired, 0);
            // Invalidating a timer that was refused has to be allowed as well.
            timer->invalidate();
        }
    }
    // A finite interval next to them keeps working.
    int ticks = 0;
    auto timer = Timer::scheduled(0.5, true, [&] { ++ticks; });
    // 1.2 passes the dates 0.5 and 1.0, hence two ticks.
    MainQueue::advanceTestClock(1.2);
    EXPECT_EQ(ticks, 2);
    timer->invalidate();
}

TEST_F(MainQueueTest, WorkPostedByATimerRunsBeforeALaterTimer) {
    Timer::scheduled(0.1, false, [this] {
        log.push_back("t1");
        MainQueue::async([this] { log.push_back("work"); });
        Timer::scheduled(0.0, false, [this] { log.push_back("t-zero"); });
    });
    Timer::scheduled(0.2, false, [this] { log.push_back("t2"); });
    // The clock moves 0.5 in a single call, yet the work and the zero timer made at 0.1 run before
    // the timer due at 0.2. Advancing therefore has to stop at each deadline and finish what
    // became ready there before going on.
    MainQueue::advanceTestClock(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"t1", "work", "t-zero", "t2"}));
}

TEST_F(MainQueueTest, PostsFromOtherThreadsRunOnTheMainThreadInEachThreadsOrder) {
    constexpr int kThreads = 4, kPosts = 200;
    // Only tasks on the main thread write to these lists, so they need no lock; the counter is
    // atomic because it would be raised on the wrong threads.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i)
                MainQueue::async([&, t, i] {
                    if (!isMainThread()) ++offMain;
                    seen[t].push_back(i);
                });
        });
    // All 800 posts are queued before the loop runs once.
    for (auto& th : threads) th.join();
    EXPECT_TRUE(MainQueue::hasReadyWork());
    MainQueue::runUntilIdle();
    EXPECT_EQ(offMain, 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kPosts));
        for (int i = 0; i < kPosts; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST_F(MainQueueTest, AsyncNeverRunsAtOnceAndWorkPostedDuringATurnWaitsForTheNext) {
    MainQueue::async([this] {
        log.push_back("first");
        MainQueue::async([this] { log.push_back("second"); });
    });
    EXPECT_TRUE(log.empty());
    // A turn takes only the work that was queued when it began, and its result tells whether
    // anything ran; the third turn finds nothing.
    EXPECT_TRUE(MainQueue::processPending());
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    EXPECT_TRUE(MainQueue::processPending());
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(MainQueue::processPending());
}

TEST_F(MainQueueTest, SyncRunsDirectlyOnTheMainThreadAndWaitsForTheLoopElsewhere) {
    bool direct = false;
    // On the main thread sync has to run the block in place: waiting for the loop would block the
    // very thread that drives it.
    MainQueue::sync([&] { direct = true; });
    EXPECT_TRUE(direct);

    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    std::string error;
    std::thread worker([&] {
        MainQueue::sync([&] { ranOnMain = isMainThread(); });
        try {
            // The exception is thrown on the main thread and must surface from sync in the worker
            // that called it.
            MainQueue::sync([] { throw Exception("Boom", "from the main thread"); });
        } catch (const Exception& e) {
            error = e.name();
        }
        returned = true;
    });
    // The worker is blocked in sync until this thread runs the loop, so joining it first would
    // wait for ever. The plain string error is read only after the join.
    while (!returned) {
        MainQueue::processPending();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(error, "Boom");
}

TEST_F(MainQueueTest, EndOfEventHooksRunAfterTheWorkOfEachTurn) {
    auto id = MainQueue::addEndOfEventHook([this] { log.push_back("end"); });
    MainQueue::async([this] { log.push_back("work"); });
    MainQueue::processPending();
    // The hook runs after this turn too, although no work was posted, which gives the second "end"
    // in the log. After its removal a further turn adds nothing.
    MainQueue::processPending();
    MainQueue::removeEndOfEventHook(id);
    MainQueue::processPending();
    EXPECT_EQ(log, (std::vector<std::string>{"work", "end", "end"}));
}

TEST_F(MainQueueTest, WakeUpHandlerHearsPostsAndTimersFromAnyThread) {
    std::atomic<int> wakes{0};
    MainQueue::setWakeUpHandler([&] { ++wakes; });
    // Joining first makes sure the post has happened before the count is read.
    std::thread([] { MainQueue::async([] {}); }).join();
    EXPECT_EQ(wakes, 1);
    Timer::scheduled(5.0, false, [] {});
    EXPECT_EQ(wakes, 2);
    ASSERT_TRUE(MainQueue::nextTimerDeadline().has_value());
    EXPECT_DOUBLE_EQ(*MainQueue::nextTimerDeadline(), MainQueue::now() + 5.0);
}

TEST_F(MainQueueTest, LoopDrivingRefusesOtherThreads) {
    std::string name;
    // The exception is caught inside the thread, since one that leaves a thread's function ends
    // the process.
    std::thread([&] {
        try {
            MainQueue::runUntilIdle();
        } catch (const Exception& e) {
            name = e.name();
        }
    }).join();
    EXPECT_EQ(name, "IsNotMainThread");
}

TEST_F(MainQueueTest, RunForOnTheRealClockSleepsUntilTimersAndWakesForPosts) {
    MainQueue::setTestClock(false);
    bool fired = false;
    Timer::scheduled(0.02, false, [&] { fired = true; });
    std::atomic<bool> posted{false};
    std::thread worker([&] { MainQueue::async([&] { posted = true; }); });
    double start = MainQueue::now();
    // The run outlasts the 0.02 timer, and the worker may post before or during it; either way the
    // post must be handled before runFor returns.
    MainQueue::runFor(0.1);
    worker.join();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(posted);
    // Only a lower bound is checked, as a busy machine may take longer.
    EXPECT_GE(MainQueue::now() - start, 0.1);
}

}  // namespace
