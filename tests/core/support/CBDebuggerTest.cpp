/*
 * Drives the shared debug log through its static calls and reads back the file it writes, checking
 * banners, entry format, threading, failed opens, the default path and a swapped file descriptor.
 * The fixture points the log into a temporary folder. The on/off switch, the path override and the
 * shared instance belong to the whole process, so the fixture resets them before and after a test.
 * A test switches the log on, adds entries and matches the text on disk, often after closing the
 * debugger so that the stop banner is there too.
 */
#include "core/support/CBDebugger.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace trovex;

namespace {

class CBDebuggerTest : public testing::Test {
protected:
    void SetUp() override {
        // The shared debugger outlives a test, so it is closed before the path changes. The log
        // starts switched off; a test that wants entries enables it itself.
        CBDebugger::closeSharedDebugger();
        CBDebugger::enableDebugger(false);
        CBDebugger::setLogPathOverride(path_);
    }
    void TearDown() override {
        CBDebugger::closeSharedDebugger();
        CBDebugger::enableDebugger(false);
        CBDebugger::setLogPathOverride(std::nullopt);
    }
    std::string contents() const { return testsupport::readFile(path_); }

    // Order matters: each of these members is built from the one above it. The folder is destroyed
    // after TearDown() has closed the log inside it.
    testsupport::TemporaryFolder folder_{"trovex-debugger"};
    std::filesystem::path dir_ = folder_.path();
    std::string path_ = (dir_ / "Movie Trovex - Debug.txt").string();
};

// Matches the shape of a time such as 2024-01-05 09:30:00, not its value, and is spliced into the
// larger patterns below.
const std::string kStamp = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}";

}  // namespace

TEST_F(CBDebuggerTest, DisabledLogTouchesNoFile) {
    for (int i = 0; i < 10; ++i) CBDebugger::addDebug("dropped");
    CB_DEBUG("dropped too");
    // With the log off there is no instance to hand out, so callers must expect null here.
    EXPECT_EQ(CBDebugger::sharedDebugger(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(CBDebuggerTest, WritesBannerEntriesAndStopBanner) {
    CBDebugger::addDebug("before enabling");  // dropped even though the log is switched on later
    CBDebugger::enableDebugger(true);
    CBDebugger::addDebug("first");
    CB_DEBUG("with location");
    CBDebugger::closeSharedDebugger();
    // regex_match() must cover the whole file, so a stray entry such as "before enabling" fails
    // it. The macro's entry differs from a plain one by the bare file name and the line number in
    // brackets.
    std::regex expected("\n={22} STARTED: " + kStamp + " ={22}\n" + kStamp + ": first\n" + kStamp +
                        ": CBDebuggerTest\\.cpp \\[\\d+\\]: with location\n\n={22} STOPPED: " + kStamp + " ={22}\n");
    EXPECT_TRUE(std::regex_match(contents(), expected)) << contents();

    // After closing, a new entry opens the file again: a second start banner, appended.
    CBDebugger::addDebug("second run");
    std::string s = contents();
    EXPECT_EQ(s.find("before enabling"), std::string::npos);
    // find() gives the first banner and rfind() the last; the positions differ only if there are
    // two. A stop banner before the second start shows that reopening kept the earlier text.
    size_t firstStart = s.find("STARTED"), secondStart = s.rfind("STARTED");
    EXPECT_NE(firstStart, secondStart);
    EXPECT_LT(s.find("STOPPED"), secondStart);
    EXPECT_NE(s.find("second run\n", secondStart), std::string::npos);
}

TEST_F(CBDebuggerTest, EntriesFromManyThreadsArriveWhole) {
    CBDebugger::enableDebugger(true);
    // Thread numbers must stay one digit long, because the pattern below reads them with a single
    // \d.
    constexpr int kThreads = 8, kEntries = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i)
                CBDebugger::addDebug("thread " + std::to_string(t) + " entry " + std::to_string(i) + " " +
                                     std::string(100, 'x'));
        });
    }
    // Joining first puts the 1600 entries in before the log closes; an entry added after the close
    // would open it again.
    for (auto& th : threads) th.join();
    CBDebugger::closeSharedDebugger();

    std::istringstream in(contents());
    std::string line;
    // The run of exactly 100 x makes a torn or interleaved entry fail the match.
    std::regex entry(kStamp + ": thread (\\d) entry (\\d+) x{100}");
    int count = 0;
    // Starting at -1 makes 0 the first number expected from a thread. Together with the final
    // count of 8 * 200 = 1600 this rules out gaps and repeats.
    std::vector<int> lastPerThread(kThreads, -1);
    while (std::getline(in, line)) {
        if (line.empty() || line.find("=====") != std::string::npos) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
        int t = std::stoi(m[1]), i = std::stoi(m[2]);
        EXPECT_EQ(i, lastPerThread[t] + 1);  // each thread's entries keep their order
        lastPerThread[t] = i;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kEntries);
}

TEST_F(CBDebuggerTest, UnwritableFileLosesEntriesAndRetries) {
    // The parent folder does not exist yet, so the first attempt to open the file fails.
    std::string missingDir = (dir_ / "missing" / "log.txt").string();
    CBDebugger::setLogPathOverride(missingDir);
    CBDebugger::enableDebugger(true);
    CBDebugger::addDebug("lost");  // must not throw
    // Once the folder exists the next entry opens the file, so a failed open is not final. The
    // earlier entry was not held back for later: "lost" must be absent.
    std::filesystem::create_directories(dir_ / "missing");
    CBDebugger::addDebug("kept");
    std::string written = testsupport::readFile(missingDir);
    EXPECT_EQ(written.find("lost"), std::string::npos);
    EXPECT_NE(written.find("kept"), std::string::npos);
}

TEST_F(CBDebuggerTest, DefaultPathIsOnTheDesktopAndEnvironmentSwitch) {
    CBDebugger::setLogPathOverride(std::nullopt);
    // Copied into a string because setenv() may invalidate the pointer from getenv(). An empty
    // copy stands for "not set" when it is put back.
    std::string oldDesk = std::getenv("XDG_DESKTOP_DIR") ? std::getenv("XDG_DESKTOP_DIR") : "";
    ::setenv("XDG_DESKTOP_DIR", "/some/desk", 1);
    CBDebugger::enableDebugger(true);
    // Asking for the instance is enough to learn its path; without an entry no file is opened, so
    // the folder need not exist.
    CBDebugger* d = CBDebugger::sharedDebugger();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->filePath(), "/some/desk/Movie Trovex - Debug.txt");
    if (oldDesk.empty())
        ::unsetenv("XDG_DESKTOP_DIR");
    else
        ::setenv("XDG_DESKTOP_DIR", oldDesk.c_str(), 1);

    ::setenv("MOVIE_TROVEX_DEBUG_LOG", "1", 1);
    EXPECT_TRUE(CBDebugger::requestedByEnvironment());
    ::setenv("MOVIE_TROVEX_DEBUG_LOG", "0", 1);
    EXPECT_FALSE(CBDebugger::requestedByEnvironment());
    ::unsetenv("MOVIE_TROVEX_DEBUG_LOG");
    EXPECT_FALSE(CBDebugger::requestedByEnvironment());
}

// A fresh home folder has no desktop folder yet: the log asked for still lands where the person looks.
TEST_F(CBDebuggerTest, AHomeWithoutADesktopFolderGetsOneForTheLog) {
    CBDebugger::setLogPathOverride(std::nullopt);
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // After the variables are removed these pointers serve only as "was set" flags; the values to
    // put back come from the copies.
    const char* oldDesk = std::getenv("XDG_DESKTOP_DIR");
    const std::string keptDesk = oldDesk ? oldDesk : "";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string keptConfig = oldConfig ? oldConfig : "";
    const std::filesystem::path home = dir_ / "new-home";
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DESKTOP_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    CBDebugger::enableDebugger(true);
    CBDebugger::addDebug("written");
    CBDebugger::closeSharedDebugger();
    ::setenv("HOME", oldHome.c_str(), 1);
    if (oldDesk) ::setenv("XDG_DESKTOP_DIR", keptDesk.c_str(), 1);
    if (oldConfig) ::setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
    EXPECT_NE(testsupport::readFile((home / "Desktop" / "Movie Trovex - Debug.txt").string()).find(": written\n"),
              std::string::npos);
}

TEST_F(CBDebuggerTest, AHandedInFileTakesTheEntriesUntilItIsLetGo) {
    CBDebugger::enableDebugger(true);
    CBDebugger* d = CBDebugger::sharedDebugger();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fileHandler(), -1);  // nothing opened before the first entry
    CBDebugger::addDebug("to the log");
    int logFile = d->fileHandler();
    EXPECT_GE(logFile, 0);

    // Another file, written from its start: entries go to its end, without a banner; the log file is closed.
    std::string otherPath = (dir_ / "other.txt").string();
    std::ofstream(otherPath) << "kept\n";
    // Opened without O_APPEND, so the offset is 0 and a plain write would overwrite "kept". The
    // match below therefore shows that the debugger moves to the end itself.
    int other = ::open(otherPath.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    d->setFileHandler(other);
    EXPECT_EQ(d->fileHandler(), other);
    // fcntl() fails on a closed descriptor. The number cannot have passed to the other file, which
    // was opened while the log was still open.
    EXPECT_EQ(::fcntl(logFile, F_GETFD), -1);
    CBDebugger::addDebug("to the other file");
    std::ifstream in(otherPath);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_TRUE(std::regex_match(ss.str(), std::regex("kept\n" + kStamp + ": to the other file\n"))) << ss.str();

    // Let go: the next entry opens the log again, with a new start banner.
    d->setFileHandler(-1);
    EXPECT_EQ(d->fileHandler(), -1);
    // The debugger owns a descriptor handed to it: letting go closes it, so the test must not
    // close it again.
    EXPECT_EQ(::fcntl(other, F_GETFD), -1);
    CBDebugger::addDebug("back in the log");
    std::string s = contents();
    EXPECT_NE(s.find("STARTED"), s.rfind("STARTED"));
    EXPECT_NE(s.find("back in the log\n", s.rfind("STARTED")), std::string::npos);
    EXPECT_EQ(s.find("to the other file"), std::string::npos);
}
