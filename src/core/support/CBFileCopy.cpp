#include "core/support/CBFileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/FileAccess.h"

namespace trovex::CBFileCopy {

namespace {

std::error_code copyError() { return {errno, std::generic_category()}; }

// Writes all of data, resuming after short writes and interruptions.
bool writeWholeBuffer(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

std::error_code copyToNewFile(const std::string& source, const std::string& target) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return copyError();
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::error_code error = errno ? copyError() : std::make_error_code(std::errc::invalid_argument);
        ::close(in);
        return error;
    }
    // O_EXCL: a file that appeared under the name meanwhile is someone else's and stays as it is.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0666);
    if (out < 0) {
        std::error_code error = copyError();
        ::close(in);
        return error;
    }
    // As readable as the source, to the same group: a picture copied in a folder a group shares stays the group's.
    platform::FileAccess::takeAccessAsCopyOf(out, info);
    std::error_code error;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            error = copyError();
            break;
        }
        if (got == 0) break;
        if (!writeWholeBuffer(out, buffer.data(), static_cast<size_t>(got))) {
            error = copyError();
            break;
        }
    }
    // A full disk may only show when the written data is handed to it.
    if (::close(out) != 0 && !error) error = copyError();
    ::close(in);
    if (error) ::unlink(target.c_str());
    return error;
}

}  // namespace trovex::CBFileCopy
