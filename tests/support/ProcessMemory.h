#pragma once

#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace trovex::testsupport {

// The bytes the C library's allocator has handed out and not had back, over every thread's arena: a test that
// something let go of what it took compares this before and after. Under the address sanitizer, whose allocator
// the C library does not see, it stays unchanged.
inline size_t heapBytesInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// The most memory the process has had resident since the last resetPeakResident (or its start), over all its
// threads: a bound on what a whole flow held at once, windows and their threads included.
inline size_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // in kB
    return 0;
}

// Starts the peak of peakResidentBytes again from what is resident now.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace trovex::testsupport
