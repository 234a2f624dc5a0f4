#pragma once

namespace trovex::platform {

// The main thread is the thread that started the process (recorded while static
// objects are initialised), unless markMainThread() names another one: the program
// entry and test set-ups call it from the thread that runs the event loop.
void markMainThread();
bool isMainThread();

// The processors this process may run on (its affinity, as taskset or a container sets it), at least 1: the
// machine's count overstates what a pinned process can run at once.
unsigned usableProcessorCount();

}  // namespace trovex::platform
