/*
 * Verifies how folder paths are derived from environment variables, the user-dirs.dirs file and
 * defaults under the home folder. The fixture points HOME at a fresh directory and clears the
 * related variables through EnvGuard, so the settings of the machine have no influence. Each test
 * then adds the variables or the file it needs and reads the paths again, which also shows that
 * earlier answers are not kept.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <unistd.h>

using namespace trovex::platform;

namespace {

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    void set(const char* name, std::optional<std::string> value) {
        // Only the first change of a name saves its value; a second set() would otherwise record
        // the test's own value as the original.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // Copied into a string because the pointer from getenv may become invalid once the
            // environment changes. An empty optional records that the variable was not set, which
            // differs from set but empty.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class PathsTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        home_ = std::filesystem::path(testing::TempDir()) / ("paths-home-" + std::to_string(getpid()));
        std::filesystem::create_directories(home_);
        env_.set("HOME", home_.string());
        // These variables would take precedence over the fallbacks under HOME, so they must be
        // absent at the start.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "TMPDIR"})
            env_.set(v, std::nullopt);
    }
    // Removes the files only; the variables come back when env_ is destroyed together with the
    // fixture.
    void TearDown() override { std::filesystem::remove_all(home_); }

    std::filesystem::path home_;
    EnvGuard env_;
};

}  // namespace

TEST_F(PathsTest, FallbacksUnderHome) {
    std::string h = home_.string();
    EXPECT_EQ(Paths::homeFolder(), h);
    EXPECT_EQ(Paths::documentsFolder(), h + "/Documents");
    EXPECT_EQ(Paths::desktopFolder(), h + "/Desktop");
    EXPECT_EQ(Paths::dataHome(), h + "/.local/share");
    EXPECT_EQ(Paths::configHome(), h + "/.config");
    EXPECT_EQ(Paths::temporaryFolder(), "/tmp");
}

TEST_F(PathsTest, UserDirsFileAndEnvironment) {
    std::filesystem::create_directories(home_ / ".config");
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // the paths are read.
    std::ofstream(home_ / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                           "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                           "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n";
    // $HOME inside the quotes is replaced by the home folder, and the trailing slash of
    // "/srv/docs/" is dropped in the next check.
    EXPECT_EQ(Paths::desktopFolder(), home_.string() + "/Schreibtisch");
    EXPECT_EQ(Paths::documentsFolder(), "/srv/docs");

    // Now both sources name a desktop folder, and the variable wins over the file.
    env_.set("XDG_DESKTOP_DIR", "/elsewhere/desk");
    env_.set("XDG_DATA_HOME", "/data/home");
    // A relative path is not accepted for this variable, so the answer stays at the default below
    // HOME.
    env_.set("XDG_CONFIG_HOME", "relative/ignored");
    env_.set("TMPDIR", "/var/tmp/");
    EXPECT_EQ(Paths::desktopFolder(), "/elsewhere/desk");
    EXPECT_EQ(Paths::dataHome(), "/data/home");
    EXPECT_EQ(Paths::configHome(), home_.string() + "/.config");
    EXPECT_EQ(Paths::temporaryFolder(), "/var/tmp");
}

TEST_F(PathsTest, TildeExpansionAndTemporaryFiles) {
    std::string h = home_.string();
    EXPECT_EQ(Paths::expandTilde("~"), h);
    EXPECT_EQ(Paths::expandTilde("~/Desktop/a.txt"), h + "/Desktop/a.txt");
    // The tilde counts only as the first character and only when alone or followed by a slash, so
    // this path and "~other/x" come back unchanged.
    EXPECT_EQ(Paths::expandTilde("/abs/~/x"), "/abs/~/x");
    EXPECT_EQ(Paths::expandTilde("~other/x"), "~other/x");
    EXPECT_EQ(Paths::expandTilde(""), "");

    std::string a = Paths::temporaryFilePath(), b = Paths::temporaryFilePath();
    EXPECT_NE(a, b);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It depends on TMPDIR being cleared in SetUp().
    EXPECT_EQ(a.rfind("/tmp/", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(a));
}
