#include "platform/LockBesideFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trovex::platform {

LockBesideFile::LockBesideFile(const std::string& file, unsigned permissions) : lockPath_(file + ".lock") {
    fd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(permissions));
    if (fd_ < 0) {
        failure_ = std::strerror(errno);
        return;
    }
    int locked = 0;
    while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {}
    held_ = locked == 0;
    if (!held_) failure_ = std::strerror(errno);
}

LockBesideFile::~LockBesideFile() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace trovex::platform
