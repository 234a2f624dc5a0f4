#pragma once

#include <malloc.h>

#include <cstddef>

namespace trovex::testsupport {

// The bytes the C library's allocator has handed out and not had back, over every thread's arena: a test that
// something let go of what it took compares this before and after. Under the address sanitizer, whose allocator
// the C library does not see, it stays unchanged.
inline size_t heapBytesInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

}  // namespace trovex::testsupport
