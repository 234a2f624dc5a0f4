#pragma once

#include <sys/types.h>

#include <string>

namespace trovex::testsupport {

// Another program that takes the lock on a lock file (flock, as every copy of the program takes it) and never lets
// it go by itself, as one stopped while it held it: a child process that holds it until the object goes (the child
// is then killed) or, at the latest, for a minute, so that a writer that waits without end still ends.
class LockHolder {
public:
    explicit LockHolder(const std::string& lockFile);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Whether the child holds the lock now.
    bool holds() const { return holds_; }

private:
    pid_t child_ = -1;
    bool holds_ = false;
};

}  // namespace trovex::testsupport
