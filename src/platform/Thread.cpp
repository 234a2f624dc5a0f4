/*
 * Remembers which thread counts as the main one, in an atomic so that threads may ask while
 * another marks, and counts the processors open to the caller.
 */
#include "platform/Thread.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace trovex::platform {

namespace {
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};
}  // namespace

void markMainThread() { gMainThread.store(std::this_thread::get_id()); }

bool isMainThread() { return gMainThread.load() == std::this_thread::get_id(); }

unsigned usableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // hardware_concurrency may answer 0 when unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace trovex::platform
