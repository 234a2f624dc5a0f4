// Every test program runs with a private home and XDG folders, so no test can read or change
// the settings, collections or logs of the person running the tests. Each test also starts with the
// application's settings and its data folder as the program found them, so no test passes or fails
// because of what an earlier one left there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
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

// After each test, the work it left for the main thread's next turn runs at once, so that it never reaches the test
// that turns the loop next; a message that work shows is a failure of the test that left it. (A document going away
// unclosed, say, tells in a later turn that its settings could not be written.)
class LeftWorkEndsWithItsTest : public ::testing::EmptyTestEventListener {
    class Recorder : public trovex::CBMessageService {
    public:
        std::vector<std::string> told;
        int runAlert(const trovex::CBAlert& alert) override {
            told.push_back("alert: " + alert.message + " " + alert.informativeText);
            return alert.closeAnswerIndex();
        }
        int32_t runURLMessage(const trovex::CBURLMessage& message) override {
            told.push_back("link message: " + message.message);
            return message.closeAnswer();
        }
        trovex::CBCheckboxAnswer runCheckboxMessage(const trovex::CBCheckboxMessage& message) override {
            told.push_back("checkbox question: " + message.message);
            return trovex::CBCheckboxAnswer{0, message.checkboxState};
        }
    };

    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (!trovex::platform::MainQueue::hasReadyWork()) return;
        Recorder recorder;
        trovex::CBMessageService* before = &trovex::CBMessageService::shared();
        trovex::CBMessageService::setShared(&recorder);
        trovex::platform::MainQueue::runUntilIdle();
        trovex::CBMessageService::setShared(before);
        for (const std::string& told : recorder.told)
            ADD_FAILURE() << info.test_suite_name() << "." << info.name()
                          << " left a message for a later turn: " << told;
    }
};

// Appended before main() runs; googletest keeps the listeners it is given before its initialisation.
const bool freshSettingsInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettingsForEachTest);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftWorkEndsWithItsTest);
    return true;
}();

}  // namespace
