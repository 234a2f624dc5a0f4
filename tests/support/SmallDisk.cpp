#include "support/SmallDisk.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace trovex::testsupport {

namespace fs = std::filesystem;

namespace {

// The ext4 request that stops a file system at once, and its flag that flushes neither the journal nor the data.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, uint32_t);
constexpr uint32_t kShutdownWithoutFlush = 2;

// Runs a program (found on PATH) with its output thrown away; true when it ended with status 0.
bool run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    int started = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

SmallDisk::SmallDisk(uint64_t bytes, Kind kind) : kind_(kind) {
    std::string pattern = (fs::temp_directory_path() / "trovex-small-disk-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot make a temporary folder from " + pattern);
    path_ = buffer.data();
    if (kind_ == Kind::Ext4SmallBlocks) {
        image_ = path_ + ".img";
        if (::geteuid() != 0) {
            whyNot_ = "a loop-mounted disk needs the superuser";
        } else {
            int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
            if (fd >= 0) ::close(fd);
            if (!sized)
                whyNot_ = "cannot make the disk image: " + std::string(std::strerror(errno));
            else if (!run({"mkfs.ext4", "-q", "-F", "-b", "1024", "-m", "0", image_}))
                whyNot_ = "mkfs.ext4 could not make an ext4 file system with 1 KiB blocks";
            else if (mountImage())
                return;
        }
    } else {
        std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
            return;
        }
        whyNot_ = "a small disk needs the right to mount a tmpfs here: " + std::string(std::strerror(errno));
    }
    std::error_code ec;
    fs::remove(path_, ec);
    if (!image_.empty()) fs::remove(image_, ec);
    path_.clear();
}

bool SmallDisk::mountImage() {
    if (!run({"mount", "-o", "loop,nosuid,nodev", image_, path_})) {
        whyNot_ = "the disk image could not be loop-mounted (a loop device and the right to mount are needed)";
        return false;
    }
    ::chmod(path_.c_str(), 0777);
    mounted_ = true;
    return true;
}

SmallDisk::~SmallDisk() {
    if (path_.empty()) return;
    // A lazy unmount: a file a failed test left open must not keep the mount (and the folder) behind.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (!image_.empty()) fs::remove(image_, ec);
}

bool SmallDisk::pullOut() {
    if (kind_ != Kind::Ext4SmallBlocks || !mounted_) {
        whyNot_ = "only a mounted ext4 disk can be pulled out";
        return false;
    }
    int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    uint32_t flags = kShutdownWithoutFlush;
    bool stopped = fd >= 0 && ::ioctl(fd, kExt4Shutdown, &flags) == 0;
    if (!stopped) whyNot_ = "the file system could not be stopped: " + std::string(std::strerror(errno));
    if (fd >= 0) ::close(fd);
    if (::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
    mounted_ = false;
    return stopped;
}

bool SmallDisk::putBack() {
    if (kind_ != Kind::Ext4SmallBlocks || mounted_) {
        whyNot_ = "only an ext4 disk that was pulled out can be put back";
        return false;
    }
    // A stick put back is a new device. mount's loop option would find the loop device that the pulled-out file
    // system still holds while a file on it stays open, and hand back that stopped file system; a copy of what
    // reached the image is mounted instead, on a loop device of its own.
    const std::string again = path_ + ".img-" + std::to_string(++putBacks_);
    std::error_code ec;
    fs::copy_file(image_, again, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        whyNot_ = "the disk image could not be copied: " + ec.message();
        fs::remove(again, ec);
        return false;
    }
    fs::remove(image_, ec);
    image_ = again;
    return mountImage();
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
    // Flushed, so that a file system that takes blocks only when it writes counts the filler's blocks as used.
    ::fsync(fd);
    ::close(fd);
}

void SmallDisk::freeFiller() {
    std::error_code ec;
    fs::remove(file(".filler"), ec);
}

}  // namespace trovex::testsupport
