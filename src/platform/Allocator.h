#pragma once

namespace trovex::platform {

// Keeps freed large blocks in the process for reuse instead of handing them back to the system at once. Work
// spread over several threads that each make and drop images of a few megabytes (the phone package's covers)
// otherwise maps, zeroes and unmaps fresh pages for every image, which costs several times the work itself.
// Process-wide; called once at start-up.
void keepFreedLargeBlocks();

}  // namespace trovex::platform
