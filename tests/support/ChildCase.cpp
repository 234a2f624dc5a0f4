#include "support/ChildCase.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

extern char** environ;

namespace trovex::testsupport {

int runCaseInChild(const std::string& suiteAndName, const std::vector<std::pair<std::string, std::string>>& env,
                   const std::string& folder, const std::string& log, std::chrono::seconds limit) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(folder) / "child-tmp", ec);
    std::vector<std::pair<std::string, std::string>> changes = env;
    changes.emplace_back("TMPDIR", (fs::path(folder) / "child-tmp").string());
    // A child runs its one case, whichever share of the cases this process runs.
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"})
        changes.emplace_back(name, "");
    // Made before the fork: a child of a program with threads may only call what is safe there until exec.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool changed = false;
        for (const auto& change : changes) changed = changed || name == change.first;
        if (!changed) entries.emplace_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=" + suiteAndName};
    std::vector<char*> arguments;
    for (std::string& arg : args) arguments.push_back(arg.data());
    arguments.push_back(nullptr);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
        if (out >= 0) ::close(out);
        if (in >= 0) ::close(in);
        return -1;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execve(arguments[0], arguments.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(in);
    if (child < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void killSelf() {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

}  // namespace trovex::testsupport
