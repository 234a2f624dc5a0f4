#include "platform/FileAccess.h"

#include <unistd.h>

namespace trovex::platform::FileAccess {

namespace {

// Gives fd the group wanted unless it has it already; false when the system refuses.
bool giveGroup(int fd, gid_t wanted) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    if (now.st_gid == wanted) return true;
    return ::fchown(fd, static_cast<uid_t>(-1), wanted) == 0;
}

}  // namespace

void takeAccessOfReplaced(int fd, const struct stat& replaced) {
    // The group first: a change of owner or group clears the set-ID bits, which the mode then gives back. Without
    // that group the file is the writer's group's, which the rights of the replaced file's group are not given.
    mode_t mode = replaced.st_mode & 07777;
    if (!giveGroup(fd, replaced.st_gid)) mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    (void)::fchmod(fd, mode);
}

void takeAccessAsCopyOf(int fd, const struct stat& source) {
    const bool folder = S_ISDIR(source.st_mode);
    mode_t mode = (source.st_mode & (folder ? (S_ISGID | S_ISVTX | 0777) : 0777)) | S_IRUSR | S_IWUSR;
    if (folder) mode |= S_IXUSR;
    if (!giveGroup(fd, source.st_gid)) mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    (void)::fchmod(fd, mode);
}

}  // namespace trovex::platform::FileAccess
