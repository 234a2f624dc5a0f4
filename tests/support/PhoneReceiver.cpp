#include "support/PhoneReceiver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "trovex/BuildPaths.h"

extern char** environ;

namespace trovex::testsupport {

namespace {

// One line from fd within the time; nullopt at a time-out or the end.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout) {
    // Fixed once for the whole line, so bytes that trickle in do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char c;
        // One byte at a time: nothing is kept between calls, so reading past the newline would
        // lose the start of the next report.
        if (read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
}

}  // namespace

PhoneReceiver::PhoneReceiver(const std::string& fault, const std::string& keep) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes for the phone receiver";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lack the close-on-exec flag, so these two ends survive in the child
    // while the originals close.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* configured = std::getenv("TROVEX_PHONE_STANDIN_PATH");
    std::string path = configured && *configured ? configured : TROVEX_PHONE_STANDIN_PATH;
    std::string faultArgument = fault;
    std::string keepArgument = keep;
    std::vector<char*> argv{path.data(), const_cast<char*>("--port"), const_cast<char*>("0"),
                            const_cast<char*>("--fault"), faultArgument.data()};
    if (!keep.empty()) {
        argv.push_back(const_cast<char*>("--keep"));
        argv.push_back(keepArgument.data());
    }
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With this write end still open here, readLine would see no end of file after the child
    // exits.
    close(out[1]);
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << path;
        return;
    }
    std::optional<std::string> line = readLine(stdoutFd_, std::chrono::seconds(10));
    if (!line || std::sscanf(line->c_str(), "listening 127.0.0.1:%d", &port_) != 1) {
        ADD_FAILURE() << "the phone receiver did not start: " << line.value_or("(nothing)");
        // Makes isRunning() answer false, while pid_ stays set so that the destructor still ends
        // the process.
        port_ = 0;
    }
}

PhoneReceiver::~PhoneReceiver() {
    if (stdinFd_ >= 0) close(stdinFd_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (stdoutFd_ >= 0) close(stdoutFd_);
}

std::optional<std::string> PhoneReceiver::nextReport(std::chrono::milliseconds timeout) {
    if (stdoutFd_ < 0) return std::nullopt;
    return readLine(stdoutFd_, timeout);
}

}  // namespace trovex::testsupport
