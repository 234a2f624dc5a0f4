#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace trovex {

// A lock that carries a whole-number condition: lockWhenCondition waits until the lock is free and
// the condition equals the value asked for; unlockWithCondition sets the condition as it frees the
// lock. The document's closing lock uses it to hold closing until the preload thread has ended.
// Any thread may use it; the thread that locked it must unlock it.
class CBConditionLock {
public:
    explicit CBConditionLock(int64_t condition = 0) : condition_(condition) {}
    CBConditionLock(const CBConditionLock&) = delete;
    CBConditionLock& operator=(const CBConditionLock&) = delete;

    // Takes the lock whatever the condition.
    void lock();
    void unlock();
    void lockWhenCondition(int64_t condition);
    void unlockWithCondition(int64_t condition);
    int64_t condition() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool locked_ = false;
    int64_t condition_;
};

}  // namespace trovex
