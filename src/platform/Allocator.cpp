#include "platform/Allocator.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace trovex::platform {

void keepFreedLargeBlocks() {
    // Blocks up to 32 MB come from the heap (a cover's pixels are a few MB), and up to 128 MB of free heap stay.
    (void)mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    (void)mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

void restartWithLargeHeapPages(char** argv) {
    const char* current = std::getenv("GLIBC_TUNABLES");
    // Chosen already, by this restart or by whoever started the program ("...hugetlb=0" turns it off).
    if (current && std::strstr(current, "glibc.malloc.hugetlb")) return;
    std::string tunables =
        current && *current ? std::string(current) + ":" + kLargeHeapPagesTunable : std::string(kLargeHeapPagesTunable);
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
    (void)execv("/proc/self/exe", argv);
    // Not started again: the variable stays for the programs this one starts, which is harmless.
}

void releaseFreePages() { (void)malloc_trim(0); }

}  // namespace trovex::platform
