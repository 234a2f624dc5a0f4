#include "platform/KeepAside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace trovex::platform {

namespace {

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return stamp;
}

// Renames from to to unless something is at to: 0, else the error (EEXIST when to is taken).
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system that cannot rename without replacing: a second name made (which fails when taken), then
    // the first one dropped.
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0 ? 0 : errno;
    if (errno == EEXIST || errno == ENOENT) return errno;
    // Nor hard links (FAT): a look first, then the rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

KeptAside keepAside(const std::string& path, std::string_view label) {
    const std::string base = path + "." + std::string(label) + "-" + utcStamp();
    KeptAside kept;
    std::string target = base;
    for (int n = 1;; ++n) {
        const int error = renameWithoutReplacing(path, target);
        if (error == 0) {
            kept.path = target;
            return kept;
        }
        if (error != EEXIST || n > 10000) {
            kept.error = "\"" + path + "\" could not be moved to \"" + target + "\": " + std::strerror(error);
            return kept;
        }
        target = base + "-" + std::to_string(n);
    }
}

}  // namespace trovex::platform
