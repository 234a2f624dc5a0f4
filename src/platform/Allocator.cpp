#include "platform/Allocator.h"

#include <malloc.h>

namespace trovex::platform {

void keepFreedLargeBlocks() {
    // Blocks up to 32 MB come from the heap (a cover's pixels are a few MB), and up to 128 MB of free heap stay.
    (void)mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    (void)mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

void releaseFreePages() { (void)malloc_trim(0); }

}  // namespace trovex::platform
