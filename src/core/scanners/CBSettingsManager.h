#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace trovex {

inline constexpr const char* kPreferencesBuddyID = "kPreferencesBuddyID";

// The small store "settings.plist" in the application folder that keeps the paired phone scanner's ID. Loaded
// once, written whole (owner-only, since the ID is also the link's password) on every change. Any thread.
class CBSettingsManager {
public:
    static CBSettingsManager& sharedSettingsManager();
    // A store on its own file (tests); an empty path keeps everything in memory.
    explicit CBSettingsManager(std::string filePath);

    std::optional<std::string> getObjectForKey(const std::string& key) const;
    // A null value removes the key.
    void setObject(const platform::Value& value, const std::string& key);

    // "<application folder>/settings.plist"; nullopt without an application folder.
    static std::optional<std::string> settingsFilePath();
    const std::string& filePath() const { return filePath_; }

private:
    void save();

    std::string filePath_;
    mutable std::mutex mutex_;
    platform::Value::Dictionary dictionary_;
};

}  // namespace trovex
