#pragma once

namespace trovex::platform {

// Keeps freed large blocks in the process for reuse instead of handing them back to the system at once. Work
// spread over several threads that each make and drop images of a few megabytes (the phone package's covers)
// otherwise maps, zeroes and unmaps fresh pages for every image, which costs several times the work itself.
// Process-wide; called once at start-up.
void keepFreedLargeBlocks();

// The allocator's setting that asks the kernel for large (2 MB) pages for the heap where the system offers them
// on request. Opening a large collection makes objects for every movie; with 4 KB pages the first touch of that
// memory was a fifth of the opening's time.
inline constexpr const char* kLargeHeapPagesTunable = "glibc.malloc.hugetlb=1";

// The allocator reads its settings only as the process starts: when the environment does not choose the heap's
// page size yet, this adds kLargeHeapPagesTunable to it and starts the same program again in this process, with
// the same arguments (an exec: the process id, open files and parent stay). Returns when the environment already
// chose, when it is so started, or when the program cannot be started again (it then runs as it is). Call it first
// thing in main, before any thread or window exists.
void restartWithLargeHeapPages(char** argv);

// Hands the whole free pages of every thread's heap back to the system, whatever the bounds above keep: for the end
// of a burst of work that made and dropped much on threads of its own (an export's chunks), whose heaps otherwise
// hold that memory as long as the process lives. Takes a few milliseconds.
void releaseFreePages();

}  // namespace trovex::platform
