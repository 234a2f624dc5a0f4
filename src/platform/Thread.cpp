#include "platform/Thread.h"

#include <atomic>
#include <thread>

namespace trovex::platform {

namespace {
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};
}  // namespace

void markMainThread() { gMainThread.store(std::this_thread::get_id()); }

bool isMainThread() { return gMainThread.load() == std::this_thread::get_id(); }

}  // namespace trovex::platform
