/*
 * Throws when called off the main thread and otherwise returns without doing anything.
 */
#include "core/support/AssertIsMainThread.h"

#include "platform/Exception.h"
#include "platform/Thread.h"

namespace trovex {

void assertIsMainThread() {
    if (!platform::isMainThread()) throw platform::Exception("IsNotMainThread", "Needs to be run in the main thread!");
}

}  // namespace trovex
