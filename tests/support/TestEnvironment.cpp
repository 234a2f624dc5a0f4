// Every test program runs with a private home and XDG folders, so no test can read or change
// the settings, collections or logs of the person running the tests. Each test also starts with the
// application's settings and its data folder as the program found them, so no test passes or fails
// because of what an earlier one left there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/UserDefaults.h"
#include "support/SecretServiceSession.h"

namespace {

struct PrivateHome {
    std::string root;

    PrivateHome() {
        std::string templ = (std::filesystem::temp_directory_path() / "trovex-test-XXXXXX").string();
        if (!mkdtemp(templ.data())) return;
        root = templ;
        auto sub = [&](const char* name) {
            auto p = std::filesystem::path(root) / name;
            std::filesystem::create_directories(p);
            return p.string();
        };
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", sub(".config").c_str(), 1);
        setenv("XDG_DATA_HOME", sub(".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", sub(".cache").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", sub("Documents").c_str(), 1);
        setenv("XDG_DESKTOP_DIR", sub("Desktop").c_str(), 1);
    }

    ~PrivateHome() {
        if (root.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Constructed before main(); the order against other translation units' statics does not matter
// because nothing reads these folders during static initialisation.
PrivateHome privateHome;

// Before each test: the user defaults hold nothing stored or registered and read the program's own settings
// file, which is gone, the data home (where the application support folder lives: field captions, saved
// searches, backups) is empty, and the program's test keyring, once started, holds no password. These belong to
// the whole process, so without this a test saw what the tests before it stored (a default storage device,
// renamed field captions, a signed-out account's item).
class FreshSettingsForEachTest : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        settingsFolder_ = std::filesystem::path(trovex::platform::UserDefaults::standardFilePath()).parent_path();
    }

    void OnTestStart(const ::testing::TestInfo&) override {
        if (privateHome.root.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(settingsFolder_, ec);
        (void)trovex::platform::UserDefaults::resetStandardForTesting(settingsFolder_.string());
        const std::filesystem::path dataHome = std::filesystem::path(privateHome.root) / ".local/share";
        for (const auto& entry : std::filesystem::directory_iterator(dataHome, ec))
            std::filesystem::remove_all(entry.path(), ec);
        trovex::testsupport::SecretServiceSession::forgetSharedPasswords();
    }

    std::filesystem::path settingsFolder_;
};

// Appended before main() runs; googletest keeps the listeners it is given before its initialisation.
const bool freshSettingsInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettingsForEachTest);
    return true;
}();

}  // namespace
