#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace trovex {

inline constexpr const char* kPreferencesBuddyID = "kPreferencesBuddyID";

// The small store "settings.plist" in the application folder that keeps the paired phone scanner's ID. Loaded
// once, written whole (owner-only, since the ID is also the link's password) on every change. A file that is there
// but could not be read (a disk error, no permission) is never written by this object: every change fails with
// the reason. Any thread.
class CBSettingsManager {
public:
    static CBSettingsManager& sharedSettingsManager();
    // A store on its own file (tests); an empty path keeps everything in memory.
    explicit CBSettingsManager(std::string filePath);

    std::optional<std::string> getObjectForKey(const std::string& key) const;
    // A null value removes the key. The value is kept in memory either way; false (with the reason in failure)
    // when the file could not be written, so that it is not there at the next start.
    bool setObject(const platform::Value& value, const std::string& key, std::string* failure = nullptr);

    // "<application folder>/settings.plist"; nullopt without an application folder.
    static std::optional<std::string> settingsFilePath();
    const std::string& filePath() const { return filePath_; }

private:
    bool save(std::string* failure);

    std::string filePath_;
    std::optional<std::string> leftUnread_;  // why the file could not be read when loaded
    mutable std::mutex mutex_;
    platform::Value::Dictionary dictionary_;
};

}  // namespace trovex
