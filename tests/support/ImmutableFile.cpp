/*
 * Sets the immutable flag on a file through the inode-flag ioctls at construction, and clears it
 * at destruction if setting it worked.
 */
#include "support/ImmutableFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace trovex::testsupport {

ImmutableFile::ImmutableFile(std::string path) : path_(std::move(path)) { set(true); }

ImmutableFile::~ImmutableFile() {
    if (made_) set(false);
}

void ImmutableFile::set(bool on) {
    int fd = ::open(path_.c_str(), O_RDONLY);
    int flags = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        whyNot_ = std::strerror(errno);
    } else {
        // The other flags just read are written back unchanged, since the set call replaces the
        // whole word.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0)
            made_ = on;
        else
            whyNot_ = std::strerror(errno);
    }
    if (fd >= 0) ::close(fd);
}

}  // namespace trovex::testsupport
