#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/document/CBDocumentInterface.h"
#include "platform/UserDefaults.h"

namespace trovex::documenttest {

// A private settings file per test, inside the test program's private home.
inline std::filesystem::path freshDefaults() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "defaults" /
                                   (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(platform::UserDefaults::resetStandardForTesting(folder.string()).ok);
    return folder;
}

// The open database as the delegate sees it: its own preferences over the user defaults.
class FakeDocument : public CBDocumentInterface {
public:
    explicit FakeDocument(std::string coverDirectory) : coverDirectory_(std::move(coverDirectory)) {}

    platform::Value preferenceForKey(std::string_view key) const override {
        auto it = preferences.find(std::string(key));
        if (it != preferences.end()) return it->second;
        return platform::UserDefaults::standard().objectForKey(key);
    }
    void setPreference(const platform::Value& value, std::string_view key) override {
        if (value.isNull()) {
            preferences.erase(std::string(key));
            platform::UserDefaults::standard().removeObjectForKey(key);
        } else {
            preferences[std::string(key)] = value;
        }
    }
    platform::Value applicationPreferenceForKey(std::string_view key) const override {
        platform::Value v = platform::UserDefaults::standard().objectForKey(key);
        if (!v.isNull()) return v;
        auto it = preferences.find(std::string(key));
        return it != preferences.end() ? it->second : platform::Value();
    }
    void setApplicationPreference(const platform::Value& value, std::string_view key) override {
        if (value.isNull()) {
            preferences.erase(std::string(key));
            platform::UserDefaults::standard().removeObjectForKey(key);
        } else {
            platform::UserDefaults::standard().setObject(value, key);
        }
    }
    std::string internalCoverDirectory() const override { return coverDirectory_; }

    std::map<std::string, platform::Value> preferences;

private:
    std::string coverDirectory_;
};

}  // namespace trovex::documenttest
