#include "support/SmallDisk.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace trovex::testsupport {

namespace fs = std::filesystem;

SmallDisk::SmallDisk(uint64_t bytes) {
    std::string pattern = (fs::temp_directory_path() / "trovex-small-disk-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot make a temporary folder from " + pattern);
    path_ = buffer.data();
    std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        whyNot_ = "a small disk needs the right to mount a tmpfs here: " + std::string(std::strerror(errno));
        std::error_code ec;
        fs::remove(path_, ec);
        path_.clear();
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    if (path_.empty()) return;
    // A lazy unmount: a file a failed test left open must not keep the mount (and the folder) behind.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string SmallDisk::file(const std::string& name) const { return path_ + "/" + name; }

uint64_t SmallDisk::freeBytes() const {
    struct statvfs info {};
    if (path_.empty() || ::statvfs(path_.c_str(), &info) != 0) return 0;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

void SmallDisk::fillLeaving(uint64_t bytes) {
    if (!mounted_) throw std::logic_error("fillLeaving on a small disk that is not mounted");
    std::string filler = file(".filler");
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0) throw std::runtime_error("cannot open the filler: " + std::string(std::strerror(errno)));
    struct stat st {};
    ::fstat(fd, &st);
    uint64_t have = static_cast<uint64_t>(st.st_size);
    uint64_t free = freeBytes();
    uint64_t target = free > bytes ? have + (free - bytes) : (have > bytes - free ? have - (bytes - free) : 0);
    if (target < have) {
        ::ftruncate(fd, static_cast<off_t>(target));
    } else if (target > have) {
        // Written, not sparse: tmpfs counts only the pages a file really holds.
        std::vector<char> block(64 * 1024, 'x');
        ::lseek(fd, 0, SEEK_END);
        uint64_t left = target - have;
        while (left > 0) {
            size_t n = left < block.size() ? static_cast<size_t>(left) : block.size();
            ssize_t wrote = ::write(fd, block.data(), n);
            if (wrote <= 0) break;  // full already
            left -= static_cast<uint64_t>(wrote);
        }
    }
    ::close(fd);
}

void SmallDisk::freeFiller() {
    std::error_code ec;
    fs::remove(file(".filler"), ec);
}

}  // namespace trovex::testsupport
