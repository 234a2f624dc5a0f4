#pragma once

namespace trovex {

// Stops a caller running on the wrong thread: raises platform::Exception
// "IsNotMainThread" ("Needs to be run in the main thread!") off the main thread.
void assertIsMainThread();

}  // namespace trovex
