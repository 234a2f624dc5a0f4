#pragma once

#include <string>

namespace trovex::platform {

// A lock on "<file>.lock" beside a file, across every running copy of the program, held while the object lives:
// writers that each hold it from reading the file to writing it back never lay their changes over a file another
// has replaced meanwhile. The system lets it go when its holder ends, however it ends.
class LockBesideFile {
public:
    // Makes the lock file when it is missing (with permissions, as open's mode) and waits for its lock.
    LockBesideFile(const std::string& file, unsigned permissions);
    ~LockBesideFile();
    LockBesideFile(const LockBesideFile&) = delete;
    LockBesideFile& operator=(const LockBesideFile&) = delete;

    const std::string& lockPath() const { return lockPath_; }
    // Whether the lock file could be opened (or made); whether its lock is held (a file system that cannot lock
    // opens it and holds none).
    bool isOpen() const { return fd_ >= 0; }
    bool isHeld() const { return held_; }
    // The system's words for what failed, opening or locking; empty when the lock is held.
    const std::string& failure() const { return failure_; }

private:
    std::string lockPath_;
    int fd_ = -1;
    bool held_ = false;
    std::string failure_;
};

}  // namespace trovex::platform
