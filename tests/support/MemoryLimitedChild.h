#pragma once

#include <cstddef>
#include <functional>

namespace trovex::testsupport {

// Runs work in a forked child whose address space may grow by at most extraBytes beyond what it has at the
// fork, and answers whether the child ended normally with work answering true. An allocation past the bound
// fails in the child (std::bad_alloc ends it), so a fault that holds memory without bound shows as false
// instead of taking the machine's memory. Under AddressSanitizer, whose shadow memory a limit would break,
// the child runs without one. The child has only the forking thread: work must not wait on other threads.
bool runWithMemoryLimit(size_t extraBytes, const std::function<bool()>& work);

// Whether runWithMemoryLimit bounds its child: not under AddressSanitizer. A test that needs an allocation to
// fail skips itself where it does not.
bool memoryLimitApplies();

}  // namespace trovex::testsupport
