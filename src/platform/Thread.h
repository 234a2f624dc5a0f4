#pragma once

namespace trovex::platform {

// The main thread is the thread that started the process (recorded while static
// objects are initialised), unless markMainThread() names another one: the program
// entry and test set-ups call it from the thread that runs the event loop.
void markMainThread();
bool isMainThread();

}  // namespace trovex::platform
