#include "support/MemoryLimitedChild.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

// Present only when the address sanitizer's runtime is linked in.
extern "C" void __asan_init() __attribute__((weak));

namespace trovex::testsupport {

namespace {

// The address sanitizer reserves terabytes of address space, so a limit on it cannot be set. Asked at run time:
// the test code itself may be built without the sanitizer while the program links its runtime.
bool addressSanitizerRuns() { return &__asan_init != nullptr; }

size_t currentAddressSpace() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long pages = 0;
    int read = std::fscanf(statm, "%lu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

bool runWithMemoryLimit(size_t extraBytes, const std::function<bool()>& work) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (!addressSanitizerRuns()) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = currentAddressSpace() + extraBytes;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        }
        bool ok = false;
        try {
            ok = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "memory-limited child: %s\n", e.what());
        }
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool memoryLimitApplies() { return !addressSanitizerRuns(); }

}  // namespace trovex::testsupport
