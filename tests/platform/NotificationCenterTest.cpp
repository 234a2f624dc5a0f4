/*
 * Covers how a notification center chooses its observers, what happens when the observer list
 * changes during delivery, and on which thread callbacks run. Observers register with an optional
 * name and object filter and are removed by token, by owner, or by owner and name. A plain post
 * calls them at once on the posting thread, while a main-queue post waits until
 * MainQueue::runUntilIdle() is called. The fixture gives each test its own center and a log in
 * which the order of calls can be compared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Thread.h"

using namespace trovex::platform;

namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The thread running the test takes the role of main thread; without this the
        // isMainThread() checks would have no fixed meaning.
        markMainThread();
        // The main queue is shared by the whole process, unlike the center, so it is reset on both
        // sides of each test.
        MainQueue::resetForTesting();
    }
    void TearDown() override { MainQueue::resetForTesting(); }
    NotificationCenter center;
    std::vector<std::string> log;
};

TEST_F(NotificationCenterTest, ObserversAreFilteredByNameAndObjectAndCalledInRegistrationOrder) {
    int owner = 0;
    // No name is given, so this observer hears each post, and being registered first it comes
    // first in each expected log.
    center.addObserver(&owner, [this](const Notification& n) { log.push_back("any:" + n.name); });
    // A null object in the registration means any object, so both status 0 and status 1 arrive
    // here.
    center.addObserverForName("CBDeterminedSyncStatus", Value(),
                              [this](const Notification& n) { log.push_back("status:" + n.object.stringValue()); });
    center.addObserverForName("kPindleScannerMessage", Value("123"), [this](const Notification& n) {
        log.push_back("barcode123:" + n.userInfo.objectForKey("source").stringValue());
    });
    // The filter holds a real zero while the post carries an integer zero. They compare equal, so
    // "zero" is logged for Value(0) but not for Value(1).
    center.addObserverForName("CBDeterminedSyncStatus", Value(0.0),
                              [this](const Notification&) { log.push_back("zero"); });

    struct Case {
        const char* name;
        Value object;
        std::vector<std::string> expected;
    };
    Value::Dictionary info{{"source", Value("phone")}};
    const std::vector<Case> cases = {
        {"CBDeterminedSyncStatus", Value(0), {"any:CBDeterminedSyncStatus", "status:0", "zero"}},
        {"CBDeterminedSyncStatus", Value(1), {"any:CBDeterminedSyncStatus", "status:1"}},
        {"kPindleScannerMessage", Value("123"), {"any:kPindleScannerMessage", "barcode123:phone"}},
        {"kPindleScannerMessage", Value("456"), {"any:kPindleScannerMessage"}},
        {"kShiftKeyPressed", Value(), {"any:kShiftKeyPressed"}},
    };
    for (const auto& c : cases) {
        log.clear();
        center.postNotificationName(c.name, c.object, Value(info));
        EXPECT_EQ(log, c.expected) << c.name << " " << c.object.description();
    }

    // The owner's address identifies the registration, so no token is needed. The observers left
    // over listen for other names, hence the empty log.
    center.removeObserver(&owner);
    log.clear();
    center.postNotificationName("kShiftKeyPressed");
    EXPECT_TRUE(log.empty());
}

TEST_F(NotificationCenterTest, ObserversRemovedOrAddedDuringDeliveryAreHandledSafely) {
    // Declared before the callbacks because these capture them by reference and read them only
    // when a post runs, after the assignments below.
    NotificationCenter::Token second, self;
    center.addObserverForName("x", Value(), [&](const Notification&) {
        log.push_back("first");
        center.removeObserver(second);
        // An observer added during delivery has to wait for the next post, so "added" is missing
        // from the first log.
        center.addObserverForName("x", Value(), [&](const Notification&) { log.push_back("added"); });
    });
    second = center.addObserverForName("x", Value(), [&](const Notification&) { log.push_back("second"); });
    self = center.addObserverForName("x", Value(), [&](const Notification&) {
        log.push_back("self");
        center.removeObserver(self);  // the running callback stays alive until it returns
    });

    // Three observers are registered, but the first removes "second" before its turn, leaving
    // "first" and "self" in the log.
    center.postNotificationName("x");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "self"}));
    log.clear();
    // Now "self" is gone and the observer added last time runs. The first callback adds one more
    // during this post, which again stays silent, so "added" appears once.
    center.postNotificationName("x");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
}

TEST_F(NotificationCenterTest, RemovingByOwnerAndNameLeavesTheRest) {
    int a = 0, b = 0;
    center.addObserver(
        &a, [this](const Notification& n) { log.push_back("a:" + n.name); }, "one");
    center.addObserver(
        &a, [this](const Notification& n) { log.push_back("a:" + n.name); }, "two");
    center.addObserver(
        &b, [this](const Notification& n) { log.push_back("b:" + n.name); }, "one");
    // Only the pair of owner a and name "one" goes: a still hears "two", and b still hears "one".
    center.removeObserverName(&a, "one");
    center.postNotificationName("one");
    center.postNotificationName("two");
    EXPECT_EQ(log, (std::vector<std::string>{"b:one", "a:two"}));
}

TEST_F(NotificationCenterTest, PostingFromManyThreadsDeliversOnThePostingThread) {
    std::atomic<int> delivered{0}, onOtherThread{0};
    center.addObserverForName("tick", Value(), [&](const Notification&) {
        ++delivered;
        if (!isMainThread()) ++onOtherThread;
    });
    constexpr int kThreads = 4, kPosts = 500;
    std::atomic<bool> stop{false};
    // Observers come and go on yet another thread while the posts run.
    std::thread churn([&] {
        // Keeps changing the observer list while it is being read for delivery; its own callback
        // does nothing and so leaves the counts alone.
        while (!stop) {
            auto t = center.addObserverForName("tick", Value(), [](const Notification&) {});
            center.removeObserver(t);
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) center.postNotificationName("tick");
        });
    for (auto& th : posters) th.join();
    // Set after the posters are joined, so the list may keep changing for as long as posts are
    // running.
    stop = true;
    churn.join();
    // 4 threads with 500 posts each must give exactly 2000 calls, with none lost or doubled by the
    // changes to the list.
    EXPECT_EQ(delivered, kThreads * kPosts);
    // The same 2000 calls ran off the main thread, which posts nothing itself here.
    EXPECT_EQ(onOtherThread, kThreads * kPosts);
}

TEST_F(NotificationCenterTest, PostOnMainQueueDeliversLaterOnTheMainThread) {
    std::atomic<bool> onMain{false};
    std::atomic<int> count{0};
    center.addObserverForName("CBQuickSearchImageDownloaded", Value(), [&](const Notification& n) {
        onMain = isMainThread();
        ++count;
        EXPECT_EQ(n.object.integerValue(), 42);
    });
    // Joining at once guarantees that the post has been queued before the next line looks at the
    // count.
    std::thread([&] { center.postNotificationNameOnMainQueue("CBQuickSearchImageDownloaded", Value(42)); }).join();
    EXPECT_EQ(count, 0);
    // Runs the queued delivery on the calling thread, which SetUp() marked as main.
    MainQueue::runUntilIdle();
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(onMain);
}

}  // namespace
