#include "core/exchange/ExportFile.h"

#include "platform/FileAccess.h"
#include "platform/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace trovex {

namespace {

constexpr size_t kLongestName = 255;  // what a folder allows for one name, in bytes
constexpr int kMostLinks = 40;        // as the system gives up on a chain of links

// The folder part of path ("." when it has none).
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first bytes of name, at most `most`, cut at a character's start.
std::string shortenedName(const std::string& name, size_t most) {
    if (name.size() <= most) return name;
    size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

bool isMemberOf(gid_t group) {
    if (group == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// Why this process's user may not write what st describes at path; empty when they may. The system decides (with
// whatever access lists say, an unchangeable file, a read-only disk); for the superuser, whom the access bits do not
// stop, they are read as they apply to the owner, the group or the others, so that a file a person marked read-only,
// or another user's, is not replaced behind their back there either.
std::string whyNotWritable(const std::string& path, const struct stat& st, int access) {
    const uid_t user = ::geteuid();
    const bool owner = st.st_uid == user;
    const bool bitAllows = (st.st_mode & (owner ? S_IWUSR : isMemberOf(st.st_gid) ? S_IWGRP : S_IWOTH)) != 0;
    const char* inWords = owner ? "it is read-only" : "it belongs to another user";
    if (user == 0 && !bitAllows) return inWords;
    if (::access(path.c_str(), access) == 0) return {};
    return errno == EACCES && !bitAllows ? std::string(inWords) : std::string(std::strerror(errno));
}

// The file path's symbolic links lead to in the end: path itself when it is none, and a path where nothing is yet
// when the last link leads nowhere. False with why after too many links.
bool followLinks(const std::string& path, std::string& file, std::string& why) {
    file = path;
    for (int hops = 0; hops < kMostLinks; ++hops) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string to(PATH_MAX, '\0');
        const ssize_t length = ::readlink(file.c_str(), to.data(), to.size());
        if (length <= 0) {
            why = std::string("its link cannot be read: ") + std::strerror(errno);
            return false;
        }
        to.resize(static_cast<size_t>(length));
        file = to.front() == '/' ? to : folderOf(file) + "/" + to;
    }
    why = "it leads through too many symbolic links";
    return false;
}

// "<marker><host>-<process>-<16 hex digits>" ends a temporary name; answers the process of a name of this
// computer's, 0 for any other name.
pid_t processOfLeftover(const std::string& name) {
    if (name.empty() || name.front() != '.') return 0;
    const std::string mine = std::string(ExportFile::kTemporaryMarker) + ExportFile::hostName() + "-";
    const size_t at = name.rfind(mine);
    if (at == std::string::npos) return 0;
    const std::string rest = name.substr(at + mine.size());
    const size_t dash = rest.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 10 || rest.size() != dash + 1 + 16) return 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        const auto c = static_cast<unsigned char>(rest[i]);
        if (i < dash ? !std::isdigit(c) : i > dash && !std::isxdigit(c)) return 0;
    }
    const long long process = std::stoll(rest.substr(0, dash));
    return process > 0 && process <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(process) : 0;
}

// Removes from folder the temporary files of this computer's runs whose process has ended (killed half-way, they
// never got to remove them). Another computer's, on a shared folder, are never touched: their processes cannot be
// asked from here.
void removeLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t process = processOfLeftover(name);
        if (process == 0 || process == ::getpid()) continue;
        if (::kill(process, 0) == 0 || errno != ESRCH) continue;  // still running, or not ours to ask
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        (void)::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

}  // namespace

const std::string& ExportFile::hostName() {
    static const std::string host = [] {
        char buffer[256] = {};
        std::string name = ::gethostname(buffer, sizeof buffer - 1) == 0 ? std::string(buffer) : std::string();
        // Only what a file name holds everywhere; a name cut to a sensible length.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
        name = name.substr(0, 64);
        return name.empty() ? std::string("unknown") : name;
    }();
    return host;
}

std::string ExportFile::linkTarget(const std::string& path) {
    std::string file;
    std::string why;
    return followLinks(path, file, why) ? file : path;
}

ExportFile::Target ExportFile::prepareTarget(const std::string& path) {
    Target target;
    std::string why;
    if (!followLinks(path, target.file, why)) {
        target.error = "The file \"" + path + "\" cannot be written: " + why + ".";
        return target;
    }
    const std::string shown =
        "\"" + path + "\"" + (target.file == path ? std::string() : " (a link to \"" + target.file + "\")");
    struct stat st {};
    if (::stat(target.file.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            target.error = "The file " + shown + " could not be created: it names a folder.";
        else if (!S_ISREG(st.st_mode))
            target.error = "The file " + shown + " cannot be replaced: it is not a plain file.";
        else if (why = whyNotWritable(target.file, st, W_OK); !why.empty())
            target.error = "The file " + shown + " cannot be replaced: " + why + ".";
        if (!target.error.empty()) return target;
    }
    const std::string folder = folderOf(target.file);
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0)
        why = errno == ENOENT ? std::string("it does not exist") : std::string(std::strerror(errno));
    else if (!S_ISDIR(folderStat.st_mode))
        why = "it is not a folder";
    else
        why = whyNotWritable(folder, folderStat, W_OK | X_OK);
    if (!why.empty()) {
        target.error =
            "The folder \"" + folder + "\" cannot be written (" + why + "), so " + shown + " cannot be saved in it.";
        return target;
    }
    removeLeftovers(folder);
    return target;
}

ExportFile::~ExportFile() { discard(); }

bool ExportFile::open(std::string_view path, Mode mode) {
    discard();
    path_ = platform::Paths::expandTilde(path);
    target_ = path_;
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
    if (nameOf(path_).empty()) {
        error_ = "The file \"" + path_ + "\" could not be created: it names a folder.";
        return false;
    }
    Target target = prepareTarget(path_);
    if (!target.error.empty()) {
        error_ = target.error;
        return false;
    }
    target_ = target.file;
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string process = std::to_string(::getpid());
    const std::string ending = std::string(kTemporaryMarker) + hostName() + "-" + process + "-";
    // Room for the dot, the ending and the random part within one name.
    const size_t room = kLongestName - 1 - ending.size() - 16;
    const std::string folder = folderOf(target_);
    const std::string stem =
        (folder == "/" ? folder : folder + "/") + "." + shortenedName(nameOf(target_), room) + ending;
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
    // The new file takes the place of the earlier one with its access rights and its group.
    if (exists && S_ISREG(existing.st_mode)) platform::FileAccess::takeAccessOfReplaced(fd, existing);
    fd_ = fd;
    return true;
}

void ExportFile::adopt(int fd) {
    discard();
    fd_ = fd;
    mode_ = Mode::InPlace;
    error_.clear();
    length_ = 0;
    target_ = path_;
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
    if (::rename(writing_.c_str(), target_.c_str()) != 0) {
        if (error_.empty()) error_ = "Writing \"" + path_ + "\" failed (rename): " + std::strerror(errno);
        ::unlink(writing_.c_str());
        return false;
    }
    // The rename itself made durable; the file is correct either way, so a failure here is not reported.
    if (int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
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
