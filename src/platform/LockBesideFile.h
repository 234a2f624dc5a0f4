#pragma once

#include <chrono>
#include <string>

namespace trovex::platform {

// A lock on "<file>.lock" beside a file, across every running copy of the program, held while the object lives:
// writers that each hold it from reading the file to writing it back never lay their changes over a file another
// has replaced meanwhile. The system lets it go when its holder ends, however it ends.
class LockBesideFile {
public:
    // How long a writer waits for another holder to let the lock go: a program that stopped while it held the
    // lock must not keep every other one waiting for ever.
    static constexpr std::chrono::seconds kLongestWait{5};

    // Makes the lock file when it is missing (with permissions, as open's mode) and waits for its lock, at most
    // longestWait. The wait is ended by a timer's real-time signal to the waiting thread (SIGRTMIN + 7, whose
    // handler, installed at the first wait, does nothing).
    LockBesideFile(const std::string& file, unsigned permissions, std::chrono::milliseconds longestWait = kLongestWait);
    ~LockBesideFile();
    LockBesideFile(const LockBesideFile&) = delete;
    LockBesideFile& operator=(const LockBesideFile&) = delete;

    const std::string& lockPath() const { return lockPath_; }
    // Whether the lock file could be opened (or made); whether its lock is held (a file system that cannot lock
    // opens it and holds none).
    bool isOpen() const { return fd_ >= 0; }
    bool isHeld() const { return held_; }
    // Whether another holder kept the lock through the whole wait: the caller then goes on without its write and
    // says so.
    bool isBusy() const { return busy_; }
    // The system's words for what failed, opening or locking (for a busy lock, how long it was waited for);
    // empty when the lock is held.
    const std::string& failure() const { return failure_; }

private:
    std::string lockPath_;
    int fd_ = -1;
    bool held_ = false;
    bool busy_ = false;
    std::string failure_;
};

}  // namespace trovex::platform
