#pragma once

#include <functional>
#include <typeinfo>

namespace trovex::platform {

// For measuring the main queue's turns (benchmarks): called on the main thread after each task, each timer's
// callback and each end-of-event hook that MainQueue runs, with the type of the callable (a lambda's type names
// the function that made it) and its duration in seconds. Empty by default; an empty function removes it.
using MainQueueWorkObserver = std::function<void(const std::type_info& work, double seconds)>;
void setMainQueueWorkObserver(MainQueueWorkObserver observer);

}  // namespace trovex::platform
