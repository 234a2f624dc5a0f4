#include "core/exchange/ExportFile.h"

#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace trovex {

namespace {

// At most this much of the chosen name goes into the temporary file's name, so that the name with its marker
// stays within what a folder allows (255 bytes); cut at a character's start.
constexpr size_t kNameInTemporary = 180;

std::string shortenedName(const std::string& name) {
    if (name.size() <= kNameInTemporary) return name;
    size_t cut = kNameInTemporary;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

}  // namespace

ExportFile::~ExportFile() { discard(); }

bool ExportFile::open(std::string_view path, Mode mode) {
    discard();
    path_ = platform::Paths::expandTilde(path);
    mode_ = mode;
    length_ = 0;
    error_.clear();
    if (mode == Mode::Beside) return openBeside();
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = "The file \"" + path_ + "\" could not be created: " + std::strerror(errno);
        return false;
    }
    fd_ = fd;
    writing_ = path_;
    return true;
}

bool ExportFile::openBeside() {
    const size_t slash = path_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    struct stat existing {};
    const bool exists = ::stat(path_.c_str(), &existing) == 0;
    if (name.empty() || (exists && S_ISDIR(existing.st_mode))) {
        error_ = "The file \"" + path_ + "\" could not be created: it names a folder.";
        return false;
    }
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string stem = (slash == std::string::npos ? std::string() : folder) + "." + shortenedName(name) +
                             kTemporaryMarker + std::to_string(::getpid()) + "-";
    int fd = -1;
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        writing_ = stem + suffix;
        fd = ::open(writing_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // the umask applies
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error_ = "The file \"" + path_ + "\" could not be created: " + std::strerror(errno);
        writing_.clear();
        return false;
    }
    // The new file takes the place of the earlier one with its access rights.
    if (exists && S_ISREG(existing.st_mode)) (void)::fchmod(fd, existing.st_mode & 07777);
    fd_ = fd;
    return true;
}

void ExportFile::adopt(int fd) {
    discard();
    fd_ = fd;
    mode_ = Mode::InPlace;
    error_.clear();
    length_ = 0;
    writing_ = path_;
    if (fd_ >= 0) {
        off_t end = ::lseek(fd_, 0, SEEK_END);
        length_ = end < 0 ? 0 : static_cast<int64_t>(end);
    }
}

bool ExportFile::commit() {
    if (fd_ < 0) return false;
    if (mode_ == Mode::InPlace) {
        ::close(fd_);
        fd_ = -1;
        return error_.empty();
    }
    auto fail = [&](const char* step) {
        if (error_.empty()) error_ = "Writing \"" + path_ + "\" failed (" + step + "): " + std::strerror(errno);
        discard();
        return false;
    };
    if (!error_.empty()) return fail("write");
    if (::fsync(fd_) != 0) return fail("flush");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fd_ = -1;
        if (error_.empty()) error_ = "Writing \"" + path_ + "\" failed (close): " + std::strerror(errno);
        ::unlink(writing_.c_str());
        return false;
    }
    if (::rename(writing_.c_str(), path_.c_str()) != 0) {
        if (error_.empty()) error_ = "Writing \"" + path_ + "\" failed (rename): " + std::strerror(errno);
        ::unlink(writing_.c_str());
        return false;
    }
    // The rename itself made durable; the file is correct either way, so a failure here is not reported.
    const size_t slash = path_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path_.substr(0, slash + 1);
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

void ExportFile::discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    if (mode_ == Mode::Beside && !writing_.empty()) ::unlink(writing_.c_str());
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
