/*
 * Keeps string-keyed values in memory as a copy of one property list file. The constructor reads
 * the file once; lookups are then answered from memory, and each change under a non-empty key
 * writes the whole dictionary back through save(). One mutex is held from the change until the
 * write has ended, so changes reach the file in the order they were made.
 */
#include "core/scanners/CBSettingsManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/support/CBDebugger.h"
#include "core/support/NSFileManagerAdditions.h"
#include "platform/PropertyList.h"

namespace trovex {

CBSettingsManager& CBSettingsManager::sharedSettingsManager() {
    // Never deleted, so it can still be used while the program exits. Without an application
    // folder the path is empty and nothing is read or written.
    static CBSettingsManager* manager = new CBSettingsManager(settingsFilePath().value_or(""));
    return *manager;
}

std::optional<std::string> CBSettingsManager::settingsFilePath() {
    std::optional<std::string> folder = NSFileManagerAdditions::applicationSupportDirectory();
    if (!folder) return std::nullopt;
    return *folder + "/settings.plist";
}

CBSettingsManager::CBSettingsManager(std::string filePath) : filePath_(std::move(filePath)) {
    CB_DEBUG("Loading settings from file");
    if (filePath_.empty()) return;
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(filePath_);
    if (read.status == platform::PropertyList::ReadStatus::Ok && read.value.isDictionary())
        dictionary_ = read.value.dictionary();
    if (read.status == platform::PropertyList::ReadStatus::Unreadable) {
        CB_DEBUG("The settings file is left as it is: " + read.error);
        leftUnread_ = read.error;
    }
}

std::optional<std::string> CBSettingsManager::getObjectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = dictionary_.find(key);
    if (found == dictionary_.end() || !found->second.isString()) return std::nullopt;
    return found->second.string();
}

bool CBSettingsManager::setObject(const platform::Value& value, const std::string& key, std::string* failure) {
    // An empty key is ignored and counts as success; the file is not touched.
    if (key.empty()) return true;
    std::lock_guard lock(mutex_);
    if (value.isNull())
        dictionary_.erase(key);
    else
        dictionary_[key] = value;
    return save(failure);
}

// Expects mutex_ to be held by the caller; taking it again here would deadlock.
bool CBSettingsManager::save(std::string* failure) {
    if (filePath_.empty()) {
        CB_DEBUG("Preferences not saved!");
        if (failure) *failure = "There is no application folder to keep it in.";
        return false;
    }
    if (leftUnread_) {
        // It may hold the paired scanner's ID: what this run holds in its place never replaces it.
        CB_DEBUG("Preferences not saved: the file could not be read");
        if (failure)
            *failure = *leftUnread_ +
                       ". It could not be read when the program started, so it is left as it is and changes are "
                       "kept only until the program quits";
        return false;
    }
    // The atomic write keeps the mode of the file it replaces: make sure there is an owner-only one first.
    int fd = ::open(filePath_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    platform::PropertyList::WriteResult written =
        platform::PropertyList::writeToFile(platform::Value(dictionary_), filePath_);
    CB_DEBUG(written.ok() ? "Preferences saved" : "Preferences not saved!");
    if (!written.ok() && failure) *failure = written.error;
    return written.ok();
}

}  // namespace trovex
