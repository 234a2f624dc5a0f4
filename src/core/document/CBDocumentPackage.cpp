#include "core/document/CBDocumentPackage.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "core/document/CBStoreStack.h"
#include "platform/FileAccess.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::CBDocumentPackage {

namespace fs = std::filesystem;

bool existsAt(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool sameLocation(const std::string& a, const std::string& b) {
    auto normal = [](const std::string& path) {
        std::error_code ec;
        fs::path p = fs::weakly_canonical(path, ec);
        std::string text = ec ? fs::path(path).lexically_normal().string() : p.string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return text;
    };
    return normal(a) == normal(b);
}

namespace {

// Whether path is folder or lies inside it, both with their links resolved.
bool holds(const fs::path& folder, const std::string& path) {
    std::error_code ec;
    const fs::path inner = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto f = folder.begin(), p = inner.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == inner.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

bool createDirectory(const std::string& path, std::string* reason) {
    std::string why = "the path is too short";
    auto answer = [&](bool made) {
        if (!made && reason) *reason = why;
        return made;
    };
    if (path.size() < 2) return answer(false);
    // The first failure of making it says why; the checks after it do not.
    auto make = [&path, &why] {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec) why = ec.message();
        std::error_code ignored;
        if (fs::is_directory(path, ignored)) return true;
        if (!ec) why = "something that is not a folder is in the way";
        return false;
    };
    if (make()) return answer(true);
    std::string parent = fs::path(path).parent_path().string();
    if (parent == path || !createDirectory(parent, &why)) return answer(false);
    return answer(make());
}

bool isFreeForPackage(const std::string& target) {
    if (!existsAt(target)) return true;
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(target, ec)) && fs::is_empty(target, ec);
}

void discard(const std::string& target, bool existedBefore) {
    std::error_code ignored;
    if (!existedBefore) {
        fs::remove_all(target, ignored);
        return;
    }
    for (const auto& entry : fs::directory_iterator(target, ignored)) fs::remove_all(entry.path(), ignored);
}

namespace {

std::function<void(const std::string&)>& fileCopiedHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// Copies the plain file from to to, which is made here (nothing there is replaced), with the file's own permission
// bits and group (see FileAccess::takeAccessAsCopyOf): a disk that keeps no modes (FAT) takes the copy all the same. A file
// that cannot be read is left out: false with read set to false and the system's words in why, nothing left at to;
// a failure to write the copy gives false with read true.
bool copyFile(const fs::path& from, const fs::path& to, bool& read, std::string& why) {
    read = false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat seen {};
    if (::fstat(in, &seen) != 0) {
        why = std::strerror(errno);
        ::close(in);
        return false;
    }
    read = true;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, seen.st_mode & 0777);
    if (out < 0) {
        why = std::strerror(errno);
        ::close(in);
        return false;
    }
    platform::FileAccess::takeAccessAsCopyOf(out, seen);
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            read = false;
            why = std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                why = std::strerror(errno);
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok) break;
    }
    if (ok && ::close(out) != 0) {
        why = std::strerror(errno);
        ok = false;
    } else if (!ok) {
        ::close(out);
    }
    ::close(in);
    if (!ok) {
        std::error_code ignored;
        fs::remove(to, ignored);
    }
    return ok;
}

// Gives the folder open at fd the bits and group of the folder at source (see FileAccess::takeAccessAsCopyOf).
void takeAccessOfFolder(int fd, const fs::path& source) {
    struct stat seen {};
    if (::stat(source.c_str(), &seen) == 0) platform::FileAccess::takeAccessAsCopyOf(fd, seen);
}

// Makes the folder to as a copy of the folder from, private until it has from's bits and group; false with the
// system's words.
bool makeFolderAsCopyOf(const fs::path& from, const fs::path& to, std::string& why) {
    if (::mkdir(to.c_str(), 0700) != 0) {
        const int error = errno;
        std::error_code ignored;
        if (error == EEXIST && fs::is_directory(fs::symlink_status(to, ignored))) return true;  // filled as it is
        why = std::strerror(error);
        return false;
    }
    const int fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        takeAccessOfFolder(fd, from);
        ::close(fd);
    }
    return true;
}

// Copies what is at from to to: a folder with everything in it, a link as a link, a file as a file (anything else
// is refused). What cannot be read where it is (a failing or vanished disk) is left out and named in notCopied
// (its name under the package, then why), and the rest is copied all the same. False with the reason only when the
// copy itself cannot be written.
bool copyTree(const fs::path& from, const fs::path& to, const std::string& name, std::vector<std::string>& notCopied,
              std::string& why) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(from, ec);
    if (ec) {
        notCopied.push_back("\"" + name + "\" (" + ec.message() + ")");
        return true;
    }
    if (fs::is_directory(status)) {
        if (!makeFolderAsCopyOf(from, to, why)) return false;
        fs::directory_iterator entries(from, ec);
        if (ec) {
            notCopied.push_back("\"" + name + "\" (" + ec.message() + ")");
            return true;
        }
        for (; entries != fs::directory_iterator(); entries.increment(ec)) {
            const fs::path inner = entries->path();
            if (!copyTree(inner, to / inner.filename(), name + "/" + inner.filename().string(), notCopied, why))
                return false;
        }
        if (ec) notCopied.push_back("what else is in \"" + name + "\" (" + ec.message() + ")");
        return true;
    }
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to, ec);
        if (ec) {
            why = ec.message();
            return false;
        }
        return true;
    }
    if (!fs::is_regular_file(status)) {
        why = "it is neither a file nor a folder";
        return false;
    }
    bool read = false;
    std::string failure;
    if (!copyFile(from, to, read, failure)) {
        if (read) {
            why = failure;
            return false;
        }
        notCopied.push_back("\"" + name + "\" (" + failure + ")");
        return true;
    }
    if (fileCopiedHook()) fileCopiedHook()(to.string());
    return true;
}

// The longest name a folder holds, in bytes.
constexpr size_t kLongestName = 255;
// The part of the name of a folder a copy of a package is built in that the package's name gives: as much of that
// name as leaves room for the dot, the kind (".saving-" or ".making-") and the 16 random digits, cut at the start of
// a character.
std::string nameInCopyFolder(const fs::path& target) {
    std::string name = target.filename().string();
    const size_t room = kLongestName - 1 - std::strlen(".saving-") - 16;
    if (name.size() <= room) return name;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// The start of the names of the folders a copy of a package to target is built in beside it.
std::string pendingPrefix(const fs::path& target) { return "." + nameInCopyFolder(target) + ".saving-"; }
// The same while the folder is being made, before it is locked.
std::string makingPrefix(const fs::path& target) { return "." + nameInCopyFolder(target) + ".making-"; }

// Whether name is that of a folder a copy of a package is (or was) built in: "." + the package's name + kind + 16
// hexadecimal digits (of any kind when kind is null).
bool isCopyFolderName(const std::string& name, const char* kind = nullptr) {
    for (const char* k : {".saving-", ".making-"}) {
        if (kind && std::strcmp(kind, k) != 0) continue;
        const size_t at = name.rfind(k);
        if (!name.starts_with(".") || at == std::string::npos || at <= 1 || name.size() != at + std::strlen(k) + 16)
            continue;
        const std::string digits = name.substr(at + std::strlen(k));
        if (std::all_of(digits.begin(), digits.end(),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            return true;
    }
    return false;
}

bool isCopyUnderWay(const std::string& name) { return isCopyFolderName(name); }

// target with its trailing separators taken off, so that its file name is the package's name.
fs::path withoutTrailingSeparators(const std::string& target) {
    std::string text = target;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// Removes what copies of packages that were cut short (a killed program) left in the folder target goes into,
// whatever name they were meant for: each copy's folder is locked while it is built (the system lets the lock go
// when its holder ends, however it ends), so an unlocked one is left over. Only folders named as this program names
// them are looked at (a link or a file of such a name stays); a folder of a copy under way in another running copy
// of the program stays.
void removeLeftOvers(const fs::path& target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    std::vector<fs::path> leftOver;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code kind;
        if (!isCopyFolderName(name) || !entry.is_directory(kind) || entry.is_symlink(kind)) continue;
        if (isCopyFolderName(name, ".making-")) {
            // Killed before it was locked: it is still empty (only an empty folder is removed); one being made now
            // fails its rename and says so.
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
            continue;
        }
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) leftOver.push_back(entry.path());
        ::close(fd);
    }
    for (const fs::path& path : leftOver) fs::remove_all(path, ec);
}

std::string randomSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return suffix;
}

// Brings the folder's entry (and what is written) to the disk; a failure leaves it to the system.
void flushFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void setFileCopiedHookForTesting(std::function<void(const std::string& path)> hook) {
    fileCopiedHook() = std::move(hook);
}

bool write(const std::string& target, const CBStoreStack* source, const std::string& storeName,
           const std::optional<std::string>& oldPackage, std::string* reason, const std::string& leaveOut,
           std::vector<std::string>* notCopied) {
    std::vector<std::string> leftOut;
    bool existed = existsAt(target);
    std::string why;
    if (!createDirectory(target, &why)) {
        *reason = "its folder could not be made: " + why;
        return false;
    }
    // The new package is as open as the old one, before anything goes into it.
    if (oldPackage) {
        if (const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            takeAccessOfFolder(fd, *oldPackage);
            ::close(fd);
        }
    }
    if (source && !source->copyStore((fs::path(target) / storeName).string(), &why)) {
        discard(target, existed);
        *reason = "the store could not be copied into it: " + why;
        return false;
    }
    // The other contents of the old package come along as copies; the old package keeps them.
    auto done = [&] {
        if (notCopied) *notCopied = std::move(leftOut);
        return true;
    };
    std::error_code ec;
    if (!oldPackage) return done();
    fs::directory_iterator entries(*oldPackage, ec);
    if (ec) {
        // The package folder is gone (moved, removed, its disk away) or cannot be read: the store came from the open
        // connection, and what else the folder held is named as not copied.
        leftOut.push_back("the other contents of \"" + *oldPackage + "\", its folder \"Images\" among them (" +
                          ec.message() + ")");
        return done();
    }
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        const fs::directory_entry& entry = *entries;
        std::string name = entry.path().filename().string();
        // A new package inside the old one must not be copied into itself.
        // Nor is a copy being built beside a new place inside it, this one's or another's.
        if (CBStoreStack::isStoreFile(name, storeName) || sameLocation(entry.path().string(), target) ||
            (!leaveOut.empty() && sameLocation(entry.path().string(), leaveOut)) || isCopyUnderWay(name))
            continue;
        // A part of the package that is a link (an "Images" folder kept on another disk) is copied as what it
        // leads to: the link itself would leave the copy using the old package's files, or none when it is
        // relative. A link that leads nowhere brings nothing. Links inside such a part are copied as links.
        fs::path from = entry.path();
        std::error_code linkError;
        if (entry.is_symlink(linkError)) {
            from = fs::canonical(entry.path(), linkError);
            if (linkError) continue;
            if (holds(from, target) || (!leaveOut.empty() && holds(from, leaveOut))) {
                discard(target, existed);
                *reason = "\"" + name + "\" leads to " + from.string() + ", which holds the new place itself";
                return false;
            }
        }
        std::string copyError;
        if (!copyTree(from, fs::path(target) / name, name, leftOut, copyError)) {
            discard(target, existed);
            *reason = "\"" + name + "\" could not be copied into it: " + copyError;
            return false;
        }
    }
    if (ec) leftOut.push_back("what else is in \"" + *oldPackage + "\" (" + ec.message() + ")");
    return done();
}

// ---- A package built beside its place ----

std::unique_ptr<PendingPackage> PendingPackage::begin(const std::string& target, std::string* reason) {
    const fs::path place = withoutTrailingSeparators(target);
    const fs::path folder = place.parent_path().empty() ? fs::path(".") : place.parent_path();
    removeLeftOvers(place);
    std::string why;
    if (!createDirectory(folder.string(), &why)) {
        *reason = "the folder " + folder.string() + " could not be made: " + why;
        return nullptr;
    }
    // Made under a name that no other copy removes until it is locked, then given the name it is built under.
    const std::string suffix = randomSuffix();
    const fs::path making = folder / (makingPrefix(place) + suffix);
    const fs::path pending = folder / (pendingPrefix(place) + suffix);
    std::error_code ec;
    if (!fs::create_directory(making, ec)) {
        *reason = "a folder for the copy could not be made beside it: " + (ec ? ec.message() : "it exists already");
        return nullptr;
    }
    const int fd = ::open(making.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making.c_str(), pending.c_str()) != 0) {
        *reason = "a folder for the copy could not be made ready beside it: " + std::string(std::strerror(errno));
        if (fd >= 0) ::close(fd);
        std::error_code ignored;
        fs::remove_all(making, ignored);
        return nullptr;
    }
    return std::unique_ptr<PendingPackage>(new PendingPackage(place.string(), pending.string(), fd));
}

PendingPackage::PendingPackage(std::string target, std::string path, int lock)
    : target_(std::move(target)), path_(std::move(path)), lock_(lock) {}

PendingPackage::~PendingPackage() {
    if (!inPlace_) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    if (lock_ >= 0) ::close(lock_);
}

bool PendingPackage::putInPlace(std::string* reason) {
    // Everything of the copy is on the disk before its name is.
    if (::syncfs(lock_) != 0) {
        *reason = "the copy could not be written out: " + std::string(std::strerror(errno));
        return false;
    }
    int renamed = -1;
    if (existsAt(target_)) {
        // An empty folder waits there (a free place, see isFreeForPackage): the copy takes its place, or fails
        // when something was put into it meanwhile.
        renamed = ::rename(path_.c_str(), target_.c_str());
    } else {
        renamed = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS) && !existsAt(target_))
            renamed = ::rename(path_.c_str(), target_.c_str());
    }
    if (renamed != 0) {
        *reason = "the copy could not take its place: " + std::string(std::strerror(errno));
        return false;
    }
    inPlace_ = true;
    flushFolder(fs::path(target_).parent_path().empty() ? fs::path(".") : fs::path(target_).parent_path());
    return true;
}

void removeStoreSideFiles(const std::string& storePath) {
    for (const std::string& file : platform::SQLiteStore::filesOfStoreAt(storePath)) {
        if (file == storePath) continue;
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

namespace {

std::string restoringPath(const std::string& storePath) { return storePath + ".restoring"; }

// Copies the file source to a new file target and brings it to the disk; false with the system's words for what
// failed (a full disk is "No space left on device", not a stream's "Input/output error"). The new file takes the
// bits and group of the file it is to replace (replaced); without one it is its owner's alone.
bool copyFileToDisk(const std::string& source, const std::string& target, const struct stat* replaced,
                    std::string* reason) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *reason = "it cannot be read: " + std::string(std::strerror(errno));
        return false;
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        *reason = "it cannot be written: " + std::string(std::strerror(errno));
        ::close(in);
        return false;
    }
    if (replaced) platform::FileAccess::takeAccessOfReplaced(out, *replaced);
    std::string failure;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = "it could not be read: " + std::string(std::strerror(errno));
            break;
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got && failure.empty();) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0)
                failure = "it could not be written: " + std::string(std::strerror(errno));
            else
                done += put;
        }
        if (!failure.empty()) break;
    }
    if (failure.empty() && ::fsync(out) != 0) failure = "it could not be written: " + std::string(std::strerror(errno));
    if (::close(out) != 0 && failure.empty()) failure = "it could not be written: " + std::string(std::strerror(errno));
    ::close(in);
    if (failure.empty()) return true;
    *reason = failure;
    return false;
}

}  // namespace

void removeUnfinishedRestore(const std::string& storePath) {
    std::error_code ignored;
    fs::remove(restoringPath(storePath), ignored);
}

bool replaceStoreFile(const std::string& storePath, const std::string& source,
                      const platform::SQLiteStore::ModelForVersion& models, std::string* reason) {
    std::string temporary = restoringPath(storePath);
    std::error_code ec;
    fs::remove(temporary, ec);
    ec.clear();
    std::string why;
    // The restored store is open to whom the store it replaces was open (a private one stays private, a shared one
    // stays the group's).
    struct stat replaced {};
    const bool storeSeen = ::stat(storePath.c_str(), &replaced) == 0;
    if (!copyFileToDisk(source, temporary, storeSeen ? &replaced : nullptr, &why)) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        *reason = "the backup " + source + " could not be copied into the database, as " + why;
        return false;
    }
    platform::StoreError storeError;
    if (!platform::SQLiteStore::checkStoreAt(temporary, models, &storeError)) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        *reason = "the backup " + source + " is not a sound store: " + storeError.message;
        return false;
    }
    fs::rename(temporary, storePath, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        *reason = "the backup could not take the place of " + storePath + ": " + ec.message();
        return false;
    }
    // A journal of the replaced store must never be applied to the new one.
    removeStoreSideFiles(storePath);
    return true;
}

}  // namespace trovex::CBDocumentPackage
