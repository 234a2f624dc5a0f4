#include "support/CaseInChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include "support/TestFiles.h"

extern char** environ;

namespace trovex::testsupport {

namespace {

constexpr const char* kChildMarker = "TROVEX_CASE_IN_CHILD";

using Clock = std::chrono::steady_clock;

}  // namespace

CaseInChild::CaseInChild(const std::string& testCase,
                         const std::vector<std::pair<std::string, std::string>>& environment, const std::string& log)
    : log_(log) {
    // Everything is made before the fork: a child of a program with threads may only call what is safe there.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        // The child runs its one case, whichever share of the cases this process runs.
        if (name == "GTEST_TOTAL_SHARDS" || name == "GTEST_SHARD_INDEX" || name == "GTEST_SHARD_STATUS_FILE") continue;
        bool given = name == kChildMarker || name == "TMPDIR";
        for (const auto& change : environment) given = given || name == change.first;
        if (!given) entries.emplace_back(text);
    }
    // The child's temporary files (its private home among them) go into a folder of its own, removed with this
    // object: a killed child cannot remove them itself.
    std::string temporary = (std::filesystem::temp_directory_path() / "trovex-child-XXXXXX").string();
    if (::mkdtemp(temporary.data())) temporary_ = temporary;
    if (!temporary_.empty()) entries.push_back("TMPDIR=" + temporary_);
    entries.push_back(std::string(kChildMarker) + "=1");
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{std::filesystem::read_symlink("/proc/self/exe").string(),
                                  "--gtest_also_run_disabled_tests", "--gtest_filter=" + testCase};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
        if (out >= 0) ::close(out);
        if (in >= 0) ::close(in);
        return;
    }
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ::close(out);
    ::close(in);
}

CaseInChild::~CaseInChild() {
    kill();
    std::error_code ignored;
    if (!temporary_.empty()) std::filesystem::remove_all(temporary_, ignored);
}

bool CaseInChild::waitForFile(const std::string& path, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    struct stat info {};
    while (pid_ > 0 && Clock::now() < deadline) {
        if (::lstat(path.c_str(), &info) == 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return ::lstat(path.c_str(), &info) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::optional<int> CaseInChild::wait(std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (pid_ > 0 && Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill();
    return std::nullopt;
}

void CaseInChild::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string CaseInChild::log() const { return readFile(log_); }

bool isChildCase() { return std::getenv(kChildMarker) != nullptr; }

void signalAndWaitForKill(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    // Not for ever: a test that lost track of its child must not leave it behind.
    for (int i = 0; i < 600; ++i) ::sleep(1);
    _exit(3);
}

}  // namespace trovex::testsupport
