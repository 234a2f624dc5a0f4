#include "support/FailingFlushes.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace trovex::testsupport {

namespace {

struct FlushFailing {
    std::atomic<bool> armed{false};
    std::mutex mutex;
    std::vector<std::string> paths;
    int error = EIO;
    std::chrono::milliseconds delay{0};
    bool inside = true;
    std::atomic<int> failures{0};
};

// Made before any code runs (constant initialisation), so that a flush at any moment of the program, in any thread,
// finds it without a guard; its paths are only looked at while armed.
constinit FlushFailing flushState;

std::string canonicalFlushPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path made = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : made.string();
}

// The error a flush of fd must fail with (and how long it takes first), or 0.
int flushErrorFor(int fd, std::chrono::milliseconds& delay) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return 0;
    const std::string opened(target, size_t(length));
    std::lock_guard lock(flushState.mutex);
    for (const std::string& path : flushState.paths) {
        if (opened == path || (flushState.inside && opened.size() > path.size() &&
                               opened.compare(0, path.size(), path) == 0 && opened[path.size()] == '/')) {
            delay = flushState.delay;
            return flushState.error;
        }
    }
    return 0;
}

using FlushFunction = int (*)(int);

FlushFunction libraryFlush(std::atomic<FlushFunction>& found, const char* name) {
    FlushFunction function = found.load(std::memory_order_acquire);
    if (function) return function;
    function = reinterpret_cast<FlushFunction>(::dlsym(RTLD_NEXT, name));
    if (!function) std::abort();
    found.store(function, std::memory_order_release);
    return function;
}

std::atomic<FlushFunction> libraryFsyncFound{nullptr};
std::atomic<FlushFunction> libraryFdatasyncFound{nullptr};

// Looked up as the program starts, before its threads.
[[maybe_unused]] const bool libraryFlushesAtStart =
    libraryFlush(libraryFsyncFound, "fsync") != nullptr && libraryFlush(libraryFdatasyncFound, "fdatasync") != nullptr;

// -1 with errno set when the flush of fd is to fail; 0 when it goes to the library.
int failedFlush(int fd) {
    if (!flushState.armed.load(std::memory_order_relaxed)) return 0;
    std::chrono::milliseconds delay{0};
    const int error = flushErrorFor(fd, delay);
    if (!error) return 0;
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    flushState.failures.fetch_add(1);
    errno = error;
    return -1;
}

}  // namespace

FailingFlushes::FailingFlushes(std::vector<std::string> paths, int error, std::chrono::milliseconds delay,
                               Scope scope) {
    std::lock_guard lock(flushState.mutex);
    flushState.paths.clear();
    for (const std::string& path : paths) flushState.paths.push_back(canonicalFlushPath(path));
    flushState.error = error;
    flushState.delay = delay;
    flushState.inside = scope == Scope::PathsAndInside;
    flushState.failures = 0;
    flushState.armed = true;
}

FailingFlushes::~FailingFlushes() {
    flushState.armed = false;
    std::lock_guard lock(flushState.mutex);
    flushState.paths.clear();
}

int FailingFlushes::failures() const { return flushState.failures.load(); }

}  // namespace trovex::testsupport

// Stand in front of the C library's fsync() and fdatasync() for the whole test program.
extern "C" int fsync(int fd) {
    using namespace trovex::testsupport;
    if (failedFlush(fd) != 0) return -1;
    return libraryFlush(libraryFsyncFound, "fsync")(fd);
}

extern "C" int fdatasync(int fd) {
    using namespace trovex::testsupport;
    if (failedFlush(fd) != 0) return -1;
    return libraryFlush(libraryFdatasyncFound, "fdatasync")(fd);
}
