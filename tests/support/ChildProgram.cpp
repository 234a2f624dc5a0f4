/*
 * Starts child processes with an edited environment and turns the way they end into one number.
 * The startThisProgram path builds a googletest command line and hands it to startProgram, which
 * forks and execs. The process id it returns then goes to statusIfEnded, waitForProgram or
 * killProgram, which reap the child, so an id must not be used again once one of them has seen it
 * end.
 */
#include "support/ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace trovex::testsupport {

namespace {

// A child ended by SIGKILL (9) gives 137, the same number as one that calls exit(137).
int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

pid_t startProgram(const std::vector<std::string>& argv, const EnvironmentChanges& changes, const std::string& log) {
    if (argv.empty()) return -1;
    // Everything is made before the fork: the child may only call what is safe there until exec.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool changed = false;
        // An inherited entry whose name is changed is left out, so the child never sees the old
        // value beside the new one; with an empty value nothing replaces it.
        for (const auto& change : changes) changed = changed || name == change.first;
        if (!changed) entries.emplace_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers lead into the strings of entries, which must not grow or change from here
    // until the exec.
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arguments;
    for (std::string& arg : args) arguments.push_back(arg.data());
    arguments.push_back(nullptr);
    // The close-on-exec flag keeps these two descriptors out of the new program; the copies dup2
    // makes don't carry it.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
        if (out >= 0) ::close(out);
        if (in >= 0) ::close(in);
        return -1;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    // A failed exec is not reported as -1 here: the child ends with 127, which the caller gets as
    // its exit status.
    if (child == 0) {
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execvpe(arguments[0], arguments.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(in);
    return child < 0 ? -1 : child;
}

pid_t startThisProgram(const std::string& filter, const EnvironmentChanges& changes, const std::string& log,
                       DisabledCases disabled) {
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return -1;
    std::vector<std::string> argv = {program};
    if (disabled == DisabledCases::Run) argv.emplace_back("--gtest_also_run_disabled_tests");
    argv.push_back("--gtest_filter=" + filter);
    // The empty values make startProgram drop the inherited sharding and report variables.
    EnvironmentChanges all = changes;
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
        all.emplace_back(name, "");
    return startProgram(argv, all, log);
}

std::optional<int> statusIfEnded(pid_t child) {
    int status = 0;
    pid_t ended = 0;
    do ended = ::waitpid(child, &status, WNOHANG);
    while (ended < 0 && errno == EINTR);
    if (ended != child) return std::nullopt;
    return exitStatus(status);
}

std::optional<int> waitForProgram(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) return exitStatus(status);
        if (ended < 0 && errno != EINTR) return std::nullopt;
        // Tested after waitpid, so a child that has already ended gives its status even when limit
        // is zero.
        if (std::chrono::steady_clock::now() > deadline) {
            killProgram(child);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void killProgram(pid_t child) {
    ::kill(child, SIGKILL);
    // The blocking wait reaps the killed child, so no zombie stays; an interrupted wait is
    // repeated.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
}

int runProgram(const std::vector<std::string>& argv, const EnvironmentChanges& changes, const std::string& log,
               std::chrono::milliseconds limit) {
    const pid_t child = startProgram(argv, changes, log);
    if (child < 0) return -1;
    // No real status is -1, as exitStatus never answers a negative number.
    return waitForProgram(child, limit).value_or(-1);
}

int runThisProgram(const std::string& filter, const EnvironmentChanges& changes, const std::string& log,
                   DisabledCases disabled, std::chrono::milliseconds limit) {
    const pid_t child = startThisProgram(filter, changes, log, disabled);
    if (child < 0) return -1;
    return waitForProgram(child, limit).value_or(-1);
}

}  // namespace trovex::testsupport
