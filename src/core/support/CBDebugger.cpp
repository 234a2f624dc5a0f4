/*
 * Appends time-stamped entries to one text log, and only while logging is switched on. The shared
 * object is made on first use and opens its file with the first entry, so enabling alone creates
 * nothing. One mutex covers the object, its descriptor, the name and the path override; methods
 * ending in Locked expect it to be held already and must not be replaced by their public
 * counterparts, which would lock it twice. The on/off switch is atomic and is read without the
 * mutex.
 */
#include "core/support/CBDebugger.h"

#include "core/support/CBProductNames.h"
#include "platform/DateFormat.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

namespace trovex {

namespace {

std::atomic<bool> gEnabled{false};

// Guards the shared instance, its file and the settings below.
std::mutex& logMutex() {
    // Built on first call, as are the settings below, so logging also works from the initialisers
    // of other static objects.
    static std::mutex m;
    return m;
}

std::unique_ptr<CBDebugger>& sharedInstance() {
    static std::unique_ptr<CBDebugger> instance;
    return instance;
}

std::string& applicationLongName() {
    static std::string name(CBProductNames::kApplicationLongName);
    return name;
}

std::optional<std::string>& pathOverride() {
    static std::optional<std::string> path;
    return path;
}

std::string timeStamp() { return platform::formatDate(platform::Date::now(), "yyyy-MM-dd HH:mm:ss"); }

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        // write may take only part of the text, so the rest is sent in the next round. An
        // interrupted call is repeated; another error gives up with part of the text possibly
        // written.
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string baseName(const char* path) {
    std::string_view p(path ? path : "");
    size_t slash = p.find_last_of('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

}  // namespace

void CBDebugger::enableDebugger(bool enabled) { gEnabled.store(enabled); }

bool CBDebugger::isEnabled() { return gEnabled.load(std::memory_order_relaxed); }

bool CBDebugger::requestedByEnvironment() {
    const char* v = std::getenv(std::string(CBProductNames::kDebugLogEnvironmentVariable).c_str());
    // Exactly "1" counts; an unset variable or another value such as "true" does not.
    return v != nullptr && std::string_view(v) == "1";
}

CBDebugger* CBDebugger::sharedDebugger() {
    std::lock_guard lock(logMutex());
    auto& instance = sharedInstance();
    if (!instance && isEnabled()) instance.reset(new CBDebugger());
    // Switching logging off hides the object but does not destroy it. The pointer handed out
    // becomes invalid after closeSharedDebugger().
    return isEnabled() ? instance.get() : nullptr;
}

void CBDebugger::addDebug(std::string_view text) {
    // Tested before the mutex is taken, so a disabled log costs callers little more than an atomic
    // read.
    if (!isEnabled()) return;
    std::lock_guard lock(logMutex());
    auto& instance = sharedInstance();
    if (!instance) instance.reset(new CBDebugger());
    instance->writeLocked(text);
}

void CBDebugger::addDebugAt(const char* sourceFile, long line, std::string_view message) {
    if (!isEnabled()) return;
    addDebug(baseName(sourceFile) + " [" + std::to_string(line) + "]: " + std::string(message));
}

void CBDebugger::closeSharedDebugger() {
    std::lock_guard lock(logMutex());
    auto& instance = sharedInstance();
    if (!instance) return;
    // Closed explicitly so that the STOPPED line is written; the destructor closes the descriptor
    // without one.
    instance->closeLocked();
    instance.reset();
}

void CBDebugger::setApplicationLongName(std::string name) {
    std::lock_guard lock(logMutex());
    applicationLongName() = std::move(name);
}

void CBDebugger::setLogPathOverride(std::optional<std::string> path) {
    std::lock_guard lock(logMutex());
    pathOverride() = std::move(path);
}

CBDebugger::~CBDebugger() {
    if (fd_ >= 0) ::close(fd_);
}

std::string CBDebugger::filePath() const {
    std::lock_guard lock(logMutex());
    return filePathLocked();
}

std::string CBDebugger::filePathLocked() const {
    // The override is used as the full path, without the name or the desktop folder.
    if (pathOverride()) return *pathOverride();
    return platform::Paths::desktopFolder() + "/" + applicationLongName() + " - Debug.txt";
}

void CBDebugger::writeDebug(std::string_view text) {
    std::lock_guard lock(logMutex());
    writeLocked(text);
}

int CBDebugger::fileHandler() const {
    std::lock_guard lock(logMutex());
    return fd_;
}

void CBDebugger::setFileHandler(int fd) {
    std::lock_guard lock(logMutex());
    // Takes ownership of the descriptor handed in and closes the one it replaces. Passing the same
    // one again must not close it. A negative value leaves no file open, and the next entry opens
    // the log by its path.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd < 0 ? -1 : fd;
}

void CBDebugger::close() {
    std::lock_guard lock(logMutex());
    closeLocked();
}

bool CBDebugger::openLocked() {
    if (fd_ >= 0) return true;
    // Append only: every piece lands at the end of the file, whoever else appends.
    const std::string path = filePathLocked();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Only a missing folder on the default path is made up for; an overridden path has to exist
    // already. If the folder cannot be made, the second open fails and reports it.
    if (fd < 0 && errno == ENOENT && !pathOverride()) {
        // A new account may have no desktop folder yet; the log was asked for, so the folder is made as the
        // desktop would make it.
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (fd < 0) return false;  // the entry is lost; the next one tries again
    fd_ = fd;
    // Written for each file opened here, but not for a descriptor handed in, which skips this
    // through the early return above.
    writeAll(fd_, "\n====================== STARTED: " + timeStamp() + " ======================\n");
    return true;
}

void CBDebugger::writeLocked(std::string_view text) {
    if (!openLocked()) return;
    ::lseek(fd_, 0, SEEK_END);  // a file handed in through setFileHandler may not append by itself
    // The entry is put together first, so that time, text and line break normally go out in a
    // single write.
    writeAll(fd_, timeStamp() + ": " + std::string(text) + "\n");
}

void CBDebugger::closeLocked() {
    if (fd_ < 0) return;
    writeAll(fd_, "\n====================== STOPPED: " + timeStamp() + " ======================\n");
    ::close(fd_);
    // Marks the log as closed: a second close does nothing, and a later entry opens the file again
    // with a new STARTED line.
    fd_ = -1;
}

}  // namespace trovex
