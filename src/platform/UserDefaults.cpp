#include "platform/UserDefaults.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "platform/KeepAside.h"
#include "platform/LockBesideFile.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

namespace trovex::platform {

namespace {

// How long a write waits for the lock beside the file after the last write found it busy.
constexpr std::chrono::milliseconds kWaitAfterABusyLock{500};

// Whether value can be written to a property list (null only as "remove", at the top).
bool isStorable(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
        case Value::Type::Object: return false;
        case Value::Type::Array:
            for (const Value& v : value.array())
                if (!isStorable(v)) return false;
            return true;
        case Value::Type::Dictionary:
            for (const auto& [k, v] : value.dictionary())
                if (!isStorable(v)) return false;
            return true;
        default: return true;
    }
}

bool isNumberOrText(const Value& v) { return v.isNumber() || v.isString(); }

// Creates folder and its missing parents (private to the user, as settings are).
std::string makeFolders(const std::string& folder) {
    if (folder.empty()) return {};
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        partial = folder.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return "Cannot create the folder \"" + partial + "\": " + std::strerror(errno);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "\"" + folder + "\" is not a folder.";
    return {};
}

std::string parentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

namespace {

struct FolderNameSlot {
    std::mutex mutex;
    std::string name;
};

FolderNameSlot& folderNameSlot() {
    static FolderNameSlot slot;
    return slot;
}

std::string programName() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string name = ec ? std::string() : exe.filename().string();
    return name.empty() ? std::string("defaults") : name;
}

}  // namespace

void UserDefaults::setStandardFolderName(std::string name) {
    std::lock_guard lock(folderNameSlot().mutex);
    folderNameSlot().name = std::move(name);
}

std::string UserDefaults::standardFolderName() {
    {
        std::lock_guard lock(folderNameSlot().mutex);
        if (!folderNameSlot().name.empty()) return folderNameSlot().name;
    }
    return programName();
}

std::string UserDefaults::standardFilePath() {
    return Paths::configHome() + "/" + standardFolderName() + "/" + kFileName;
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance(standardFilePath());
    return instance;
}

UserDefaults::Status UserDefaults::resetStandardForTesting(const std::string& folder) {
    UserDefaults& defaults = standard();
    std::lock_guard lock(defaults.mutex_);
    defaults.path_ = folder + "/" + kFileName;
    defaults.registered_.clear();
    defaults.arguments_.clear();
    defaults.loadLocked();
    return defaults.loadStatus_;
}

void UserDefaults::loadLocked() {
    stored_.clear();
    pending_.clear();
    fileIsBad_ = false;
    fileLeftUnread_ = false;
    loadStatus_ = {};
    PropertyList::ReadResult r = PropertyList::readFromFile(path_);
    if (r.status == PropertyList::ReadStatus::NotFound) return;
    if (r.status == PropertyList::ReadStatus::Unreadable) {
        fileLeftUnread_ = true;
        loadStatus_.ok = false;
        loadStatus_.error = r.error + ". The default settings are used instead; the file is left as it is, and " +
                            "nothing is written to it until the program starts again.";
        return;
    }
    std::string problem;
    if (!r.ok())
        problem = r.error;
    else if (!r.value.isDictionary())
        problem = "\"" + path_ + "\" does not hold a dictionary";
    if (problem.empty()) {
        stored_ = r.value.dictionary();
        return;
    }
    fileIsBad_ = true;
    loadStatus_.ok = false;
    loadStatus_.error = "The settings file could not be read (" + problem +
                        "); the default settings are used, and the file will be kept aside as \"" + path_ +
                        ".corrupt-<date>\" when the settings are next saved.";
}

bool UserDefaults::registerDefaults(const Value& dictionary) {
    if (!dictionary.isDictionary()) return false;
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : dictionary.dictionary()) registered_.insert_or_assign(key, value);
    return true;
}

UserDefaults::Status UserDefaults::registerDefaultsFromFile(const std::string& path) {
    PropertyList::ReadResult r = PropertyList::readFromFile(path);
    if (!r.ok()) return {false, r.error};
    if (!registerDefaults(r.value)) return {false, "\"" + path + "\" does not hold a dictionary"};
    return {};
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::shared_lock lock(mutex_);
    if (auto it = arguments_.find(key); it != arguments_.end()) return it->second;
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return {};
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (v.isString()) return v.string();
    if (v.isNumber()) return v.stringValue();
    return std::nullopt;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return isNumberOrText(v) ? v.integerValue() : 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return isNumberOrText(v) ? v.boolValue() : false;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return isNumberOrText(v) ? v.doubleValue() : 0.0;
}

Value UserDefaults::arrayForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isArray() ? v : Value();
}

Value UserDefaults::dictionaryForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isDictionary() ? v : Value();
}

bool UserDefaults::setObject(const Value& value, std::string_view key) {
    if (value.isNull()) {
        removeObjectForKey(key);
        return true;
    }
    if (!isStorable(value)) return false;
    std::lock_guard lock(mutex_);
    stored_.insert_or_assign(std::string(key), value);
    pending_.insert_or_assign(std::string(key), value);
    return true;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto it = stored_.find(key); it != stored_.end()) stored_.erase(it);
    pending_.insert_or_assign(std::string(key), std::nullopt);
}

std::string UserDefaults::moveAsideLocked() {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) return {};  // gone already
    if (KeptAside kept = keepAside(path_, "corrupt"); !kept.ok())
        return "Cannot keep the unreadable settings file \"" + path_ + "\" aside: " + kept.error;
    return {};
}

UserDefaults::Status UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return {};
    // The person's settings may all be in that file still: the defaults this run holds instead never replace it.
    if (fileLeftUnread_)
        return {false, "The settings file \"" + path_ +
                           "\" could not be read when the program started, so the settings of this run are not "
                           "written to it; it is left as it is"};

    if (std::string error = makeFolders(parentFolder(path_)); !error.empty()) return {false, error};
    // Held from reading the file to renaming the new one into place. Where the folder cannot hold the lock file or
    // the file system cannot lock, the file is written as before, unguarded.
    // Another program that holds the lock too long (one stopped while it wrote) gets no say over this one: the file
    // is left as it is and the changes stay pending for the next write. Once it has been waited for in vain, the
    // next writes wait only briefly until one gets the lock, so that a start or a quit is not held up again and
    // again.
    LockBesideFile held(path_, 0600, lockWasBusy_ ? kWaitAfterABusyLock : LockBesideFile::kLongestWait);
    lockWasBusy_ = held.isBusy();
    if (held.isBusy())
        return {false, "Cannot write the settings file \"" + path_ + "\" now: its lock \"" + held.lockPath() +
                           "\" is busy (" + held.failure() + ")"};
    // Start from the file as it is now, so keys changed by another writer are kept.
    Value::Dictionary next = stored_;
    PropertyList::ReadResult r = PropertyList::readFromFile(path_);
    if (r.ok() && r.value.isDictionary()) {
        next = r.value.dictionary();
        for (const auto& [key, change] : pending_) {
            if (change)
                next.insert_or_assign(key, *change);
            else if (auto it = next.find(key); it != next.end())
                next.erase(it);
        }
    } else if (r.status == PropertyList::ReadStatus::Unreadable) {
        // Whole, perhaps, and only unreadable for now: kept as it is, the changes stay pending for the next write.
        return {false, r.error};
    } else if (r.status != PropertyList::ReadStatus::NotFound) {
        fileIsBad_ = true;
    }

    if (fileIsBad_) {
        if (std::string error = moveAsideLocked(); !error.empty()) return {false, error};
        fileIsBad_ = false;
    }
    PropertyList::WriteResult w = PropertyList::writeToFile(Value(next), path_);
    stored_ = std::move(next);
    if (!w.ok()) return {false, w.error};
    pending_.clear();
    return {};
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::shared_lock lock(mutex_);
    Value::Dictionary all = registered_;
    for (const auto& [key, value] : stored_) all.insert_or_assign(key, value);
    for (const auto& [key, value] : arguments_) all.insert_or_assign(key, value);
    return all;
}

void UserDefaults::setArgumentDomain(Value::Dictionary arguments) {
    std::lock_guard lock(mutex_);
    arguments_ = std::move(arguments);
}

Value::Dictionary UserDefaults::argumentDomainFromArguments(int argc, const char* const* argv) {
    Value::Dictionary arguments;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view key = argv[i];
        if (key.size() < 2 || key[0] != '-' || key[1] == '-') continue;
        arguments[std::string(key.substr(1))] = Value(std::string(argv[i + 1]));
        ++i;
    }
    return arguments;
}

UserDefaults::Status UserDefaults::loadStatus() const {
    std::shared_lock lock(mutex_);
    return loadStatus_;
}

bool UserDefaults::isFileLeftUnread() const {
    std::shared_lock lock(mutex_);
    return fileLeftUnread_;
}

std::string UserDefaults::filePath() const {
    std::shared_lock lock(mutex_);
    return path_;
}

}  // namespace trovex::platform
