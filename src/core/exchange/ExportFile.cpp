#include "core/exchange/ExportFile.h"

#include "platform/Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trovex {

ExportFile::~ExportFile() { close(); }

bool ExportFile::open(std::string_view path) {
    close();
    path_ = platform::Paths::expandTilde(path);
    length_ = 0;
    error_.clear();
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = "The file \"" + path_ + "\" could not be created: " + std::strerror(errno);
        return false;
    }
    fd_ = fd;
    return true;
}

void ExportFile::adopt(int fd) {
    close();
    fd_ = fd;
    error_.clear();
    length_ = 0;
    if (fd_ >= 0) {
        off_t end = ::lseek(fd_, 0, SEEK_END);
        length_ = end < 0 ? 0 : static_cast<int64_t>(end);
    }
}

void ExportFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ExportFile::write(std::string_view text) {
    if (fd_ < 0) return;
    while (!text.empty()) {
        ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error_.empty()) error_ = "Writing \"" + path_ + "\" failed: " + std::strerror(errno);
            return;
        }
        length_ += n;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace trovex
