// The whole program, started as the user starts it (offscreen), with a home of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/document/CBDocument.h"
#include "platform/Allocator.h"
#include "platform/PropertyList.h"
#include "trovex/BuildPaths.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::Value;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::path(std::getenv("HOME")) / "program-home";
        fs::remove_all(home_);
        fs::create_directories(home_ / "Desktop");
    }

    // Starts the program in the test's home, its output going to output.txt there.
    pid_t start() {
        fs::path output = home_ / "output.txt";
        pid_t pid = fork();
        if (pid == 0) {
            setenv("HOME", home_.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
            setenv("XDG_DOCUMENTS_DIR", (home_ / "Documents").c_str(), 1);
            setenv("XDG_DESKTOP_DIR", (home_ / "Desktop").c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("MOVIE_TROVEX_DEBUG_LOG", "1", 1);
            FILE* out = std::freopen(output.c_str(), "a", stdout);
            if (out) dup2(fileno(stdout), STDERR_FILENO);
            execl(TROVEX_PROGRAM_PATH, TROVEX_PROGRAM_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }
    // Waits until ready() holds, asks the program to quit as a logout does (SIGTERM) and answers its exit
    // status.
    int stopWhen(pid_t pid, const std::function<bool()>& ready) {
        fs::path output = home_ / "output.txt";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool wasReady = false;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << "the program ended by itself: " << readFile(output);
                return -1;
            }
            if (ready()) {
                wasReady = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(wasReady) << readFile(output);
        kill(pid, SIGTERM);
        while (std::chrono::steady_clock::now() < deadline + std::chrono::seconds(30)) {
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not quit";
        return -3;
    }
    int runUntil(const std::function<bool()>& ready) { return stopWhen(start(), ready); }

    std::string debugLog() const { return readFile(home_ / "Desktop" / "Movie Trovex - Debug.txt"); }
    Value settings() const {
        return platform::PropertyList::readFromFile((home_ / ".config" / "Movie Trovex" / "defaults.plist").string())
            .value;
    }
    // The program has opened a database this many times.
    std::function<bool()> opened(int times) const {
        return [this, times] { return occurrences(debugLog(), "theURL: ") >= times; };
    }

    fs::path home_;
};

TEST_F(ProgramTest, FirstStartCreatesTheCollectionTheNextReopensItAndQuitWritesEverything) {
    const fs::path package = home_ / "Documents" / "Vantoria" / "Movie Trovex" / "MyCollection.tqbx";

    ASSERT_EQ(runUntil(opened(1)), 0);
    for (const char* item : {"Movie_data", "preferences.plist", "Images"})
        EXPECT_TRUE(fs::exists(package / item)) << item;
    EXPECT_EQ(settings().objectForKey("kPreferencesLastOpenFileURL"),
              Value(CBDocument::fileURLStringForPath(package.string())));
    EXPECT_EQ(settings().objectForKey("kRunCount"), Value(1));
    EXPECT_TRUE(fs::exists(home_ / ".local/share" / "Movie Trovex" / "movie_fieldnames.kwo"));
    std::string log = debugLog();
    size_t terminate = log.find("Application will terminate!");
    ASSERT_NE(terminate, std::string::npos) << log;
    EXPECT_NE(log.rfind("====================== STOPPED:", terminate), std::string::npos);
    EXPECT_NE(log.find("mainWindowDocument closed", terminate), std::string::npos);
    // Opened at launch, stopped at quit, opened again by the quit's own entries.
    EXPECT_EQ(occurrences(log, "====================== STARTED:"), 2);
    EXPECT_EQ(occurrences(log, "====================== STOPPED:"), 1);

    ASSERT_EQ(runUntil(opened(2)), 0);
    EXPECT_EQ(settings().objectForKey("kRunCount"), Value(2));
    EXPECT_EQ(occurrences(debugLog(), "theURL: " + package.string()), 2);
    EXPECT_FALSE(fs::exists(home_ / "Documents" / "MyCollection1.tqbx"));

    // Without its settings the program finds the default place taken and numbers the new collection.
    fs::remove(home_ / ".config" / "Movie Trovex" / "defaults.plist");
    ASSERT_EQ(runUntil(opened(3)), 0);
    EXPECT_TRUE(fs::exists(home_ / "Documents" / "MyCollection1.tqbx" / "Movie_data"));
    EXPECT_EQ(settings().objectForKey("kPreferencesLastOpenFileURL"),
              Value(CBDocument::fileURLStringForPath((home_ / "Documents" / "MyCollection1.tqbx").string())));
}

// The program starts itself again with its heap on large pages (the allocator reads that only at a start) and
// then runs as before.
TEST_F(ProgramTest, TheProgramRunsWithItsHeapOnLargePages) {
    const pid_t pid = start();
    const std::function<bool()> isOpen = opened(1);
    std::string environment;
    auto readEnvironment = [&] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        environment.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return environment.find(std::string("GLIBC_TUNABLES=") + platform::kLargeHeapPagesTunable + '\0') !=
               std::string::npos;
    };
    EXPECT_EQ(stopWhen(pid, [&] { return isOpen() && readEnvironment(); }), 0) << environment;
}

// What the main window keeps at quit reaches the settings: the layout and its divider sizes survive a run,
// the quick-search text does not.
TEST_F(ProgramTest, TheMainWindowKeepsItsLayoutAcrossRunsButNotTheSearchText) {
    ASSERT_EQ(runUntil(opened(1)), 0);
    Value stored = settings();
    ASSERT_TRUE(stored.isDictionary());
    stored.setObjectForKey(Value(int64_t(3)), "kPreferencesWindowLayout");
    stored.setObjectForKey(Value("alien"), "kPreferencesSearchString");
    stored.setObjectForKey(Value(), "kPreferencesLayoutSizes");
    ASSERT_TRUE(
        platform::PropertyList::writeToFile(stored, (home_ / ".config" / "Movie Trovex" / "defaults.plist").string())
            .ok());

    ASSERT_EQ(runUntil(opened(2)), 0);
    Value after = settings();
    EXPECT_EQ(after.objectForKey("kPreferencesWindowLayout"), Value(int64_t(3)));
    EXPECT_TRUE(after.objectForKey("kPreferencesSearchString").isNull());
    // The quit stored the layout's divider fractions after the window had measured them.
    Value sizes = after.objectForKey("kPreferencesLayoutSizes");
    EXPECT_TRUE(sizes.objectForKey("3").isDictionary()) << debugLog();
    EXPECT_TRUE(sizes.objectForKey("3_toggles").isDictionary());
}

// A second start while the first still has the collection open: it tells the user and ends, and the settings,
// the collection and the Documents folder are as the first left them.
TEST_F(ProgramTest, ASecondStartOnTheOpenCollectionSaysSoAndEndsChangingNothing) {
    const fs::path package = home_ / "Documents" / "Vantoria" / "Movie Trovex" / "MyCollection.tqbx";
    ASSERT_EQ(runUntil(opened(1)), 0);
    pid_t first = start();
    auto firstOpened = opened(2);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!firstOpened() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(firstOpened()) << debugLog();
    const Value before = settings();

    int second = stopWhen(start(), [this] {
        return debugLog().find("The collection is open in another Movie Trovex window.") != std::string::npos;
    });
    EXPECT_EQ(second, 0);
    EXPECT_EQ(settings(), before);
    EXPECT_EQ(occurrences(debugLog(), "theURL: "), 2);  // the second opened nothing
    EXPECT_FALSE(fs::exists(home_ / "Documents" / "MyCollection1.tqbx"));

    EXPECT_EQ(stopWhen(first, [] { return true; }), 0);
    EXPECT_EQ(settings().objectForKey("kPreferencesLastOpenFileURL"),
              Value(CBDocument::fileURLStringForPath(package.string())));
}

// On the very first run the collection is remembered as soon as it opens: a second start meanwhile leaves it to
// the first, and after the first is killed the next start opens that collection again instead of a new one.
TEST_F(ProgramTest, AfterASecondStartAndAKillOnTheFirstRunTheFirstCollectionOpensAgain) {
    const fs::path package = home_ / "Documents" / "Vantoria" / "Movie Trovex" / "MyCollection.tqbx";
    const Value packageURL(CBDocument::fileURLStringForPath(package.string()));
    pid_t first = start();
    auto remembered = [&] { return settings().objectForKey("kPreferencesLastOpenFileURL") == packageURL; };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(opened(1)() && remembered()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(remembered()) << debugLog();

    int second = stopWhen(start(), [this] {
        return debugLog().find("The collection is open in another Movie Trovex window.") != std::string::npos;
    });
    EXPECT_EQ(second, 0);

    kill(first, SIGKILL);
    int status = 0;
    waitpid(first, &status, 0);
    ASSERT_EQ(runUntil(opened(2)), 0);
    EXPECT_EQ(occurrences(debugLog(), "theURL: " + package.string()), 2);
    EXPECT_FALSE(fs::exists(home_ / "Documents" / "MyCollection1.tqbx"));
    EXPECT_EQ(settings().objectForKey("kPreferencesLastOpenFileURL"), packageURL);
}

}  // namespace
}  // namespace trovex
