#include "support/FailingReads.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace trovex::testsupport {

namespace {

struct Failing {
    std::atomic<bool> armed{false};
    std::mutex mutex;
    std::vector<std::string> files;
    int error = EIO;
    std::atomic<int> failures{0};
    size_t bytesLeft = 0;  // still read as they are before the reads fail; under the mutex
};

// Made before any code runs (constant initialisation), so that a read at any moment of the program, in any thread,
// finds it without a guard; its files are only looked at while armed.
constinit Failing state;

Failing& failing() { return state; }

std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path made = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : made.string();
}

// The error a read of fd must fail with, or 0.
int errorFor(int fd) {
    Failing& state = failing();
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return 0;
    const std::string opened(target, size_t(length));
    std::lock_guard lock(state.mutex);
    for (const std::string& file : state.files)
        if (opened == file) return state.error;
    return 0;
}

using ReadFunction = ssize_t (*)(int, void*, size_t);

std::atomic<ReadFunction> libraryReadFound{nullptr};

ReadFunction libraryRead() {
    ReadFunction found = libraryReadFound.load(std::memory_order_acquire);
    if (found) return found;
    found = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
    if (!found) std::abort();
    libraryReadFound.store(found, std::memory_order_release);
    return found;
}

// Looked up as the program starts, before its threads: a first read in an odd moment (a child just forked) then
// never has to look it up.
[[maybe_unused]] const bool libraryReadAtStart = libraryRead() != nullptr;

}  // namespace

FailingReads::FailingReads(std::vector<std::string> files, int error, size_t bytesFirst) {
    Failing& state = failing();
    std::lock_guard lock(state.mutex);
    state.files.clear();
    for (const std::string& file : files) state.files.push_back(absolute(file));
    state.error = error;
    state.failures = 0;
    state.bytesLeft = bytesFirst;
    state.armed = true;
}

FailingReads::~FailingReads() {
    Failing& state = failing();
    state.armed = false;
    std::lock_guard lock(state.mutex);
    state.files.clear();
}

int FailingReads::failures() const { return failing().failures.load(); }

}  // namespace trovex::testsupport

// Stands in front of the C library's read() for the whole test program.
extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    using namespace trovex::testsupport;
    if (failing().armed.load(std::memory_order_relaxed)) {
        if (const int error = errorFor(fd)) {
            Failing& state = failing();
            size_t allowed = 0;
            {
                std::lock_guard lock(state.mutex);
                allowed = std::min(count, state.bytesLeft);
            }
            if (allowed > 0) {
                const ssize_t got = libraryRead()(fd, buffer, allowed);
                if (got > 0) {
                    std::lock_guard lock(state.mutex);
                    state.bytesLeft -= std::min(state.bytesLeft, size_t(got));
                }
                return got;
            }
            failing().failures.fetch_add(1);
            errno = error;
            return -1;
        }
    }
    return libraryRead()(fd, buffer, count);
}
