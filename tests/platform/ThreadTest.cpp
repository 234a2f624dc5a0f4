/*
 * Checks that the starting thread counts as main at first, and that markMainThread moves that role
 * to its latest caller.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <thread>

using namespace trovex::platform;

TEST(Thread, MainThreadIsTheStartingThreadUntilMarked) {
    EXPECT_TRUE(isMainThread());
    bool other = true;
    std::thread([&] { other = isMainThread(); }).join();
    EXPECT_FALSE(other);

    std::thread([] { markMainThread(); }).join();
    EXPECT_FALSE(isMainThread());
    markMainThread();
    EXPECT_TRUE(isMainThread());
}
