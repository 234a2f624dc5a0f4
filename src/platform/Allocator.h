#pragma once

namespace trovex::platform {

// Keeps freed large blocks in the process for reuse instead of handing them back to the system at once. Work
// spread over several threads that each make and drop images of a few megabytes (the phone package's covers)
// otherwise maps, zeroes and unmaps fresh pages for every image, which costs several times the work itself.
// Process-wide; called once at start-up.
void keepFreedLargeBlocks();

// Hands the whole free pages of every thread's heap back to the system, whatever the bounds above keep: for the end
// of a burst of work that made and dropped much on threads of its own (an export's chunks), whose heaps otherwise
// hold that memory as long as the process lives. Takes a few milliseconds.
void releaseFreePages();

}  // namespace trovex::platform
