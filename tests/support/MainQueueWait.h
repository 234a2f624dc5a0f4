#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/MainQueue.h"

namespace trovex::testsupport {

// Turns the main queue until condition holds or the wall-clock deadline passes; answers the condition.
// Waits for work from other threads (transfers, servers) without a fixed sleep.
inline bool waitUntil(const std::function<bool()>& condition, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        if (!platform::MainQueue::processPending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace trovex::testsupport
