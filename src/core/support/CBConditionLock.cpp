/*
 * Makes a lock with a number attached from a flag, a mutex and a condition variable. The mutex is
 * held only while the fields are read or changed, so holding the lock means that locked_ is set.
 */
#include "core/support/CBConditionLock.h"

namespace trovex {

void CBConditionLock::lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return !locked_; });
    locked_ = true;
}

void CBConditionLock::unlock() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        locked_ = false;
    }
    changed_.notify_all();
}

void CBConditionLock::lockWhenCondition(int64_t condition) {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return !locked_ && condition_ == condition; });
    locked_ = true;
}

void CBConditionLock::unlockWithCondition(int64_t condition) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        condition_ = condition;
        locked_ = false;
    }
    // Waiters may want different numbers, so all are woken and each tests its own.
    changed_.notify_all();
}

int64_t CBConditionLock::condition() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return condition_;
}

}  // namespace trovex
