/*
 * Runs a real prosody process for a test. The constructor writes a configuration into a temporary
 * folder, registers the accounts with prosodyctl, starts the server in the background and polls
 * its port until a connection is accepted. pid_ and port_ carry the outcome: port_ is set last, so
 * a failure at any step leaves isRunning() false. ADD_FAILURE records a failure without leaving
 * the constructor, which is why a return follows each one.
 */
#include "support/XmppServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/LoopbackPort.h"

extern char** environ;

namespace trovex::testsupport {

namespace {

constexpr const char* kProsody = "/usr/bin/prosody";
constexpr const char* kProsodyctl = "/usr/bin/prosodyctl";

// Runs a program with its output thrown away; answers its exit status.
int runQuietly(std::vector<std::string> arguments, pid_t* background = nullptr) {
    // argv holds pointers into the strings of arguments, so that vector must stay unchanged until
    // the spawn; posix_spawn finds the end of the list by the closing null.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be a full path. It returns the error
    // number itself instead of setting errno.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    // A background child is not waited for: the caller gets its pid and has to reap it. The 0 then
    // says only that it was spawned.
    if (background) {
        *background = pid;
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, the same answer as a failed
    // spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The parameter is unsigned char because tolower is undefined for negative values, which a plain
// char can hold.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

bool XmppServer::isInstalled() { return access(kProsody, X_OK) == 0 && access(kProsodyctl, X_OK) == 0; }

XmppServer::XmppServer(const Accounts& accounts, const Accounts& strangers) {
    if (!isInstalled()) {
        ADD_FAILURE() << "prosody is not installed (scripts/install-deps installs it)";
        return;
    }
    const std::string root = folder_.path();
    std::filesystem::create_directories(root + "/data");
    std::filesystem::create_directories(root + "/certs");
    int port = closedLoopbackPort();
    const std::string config = root + "/prosody.cfg.lua";
    {
        // Both streams live in this block, so they are flushed and closed before prosodyctl and
        // prosody read the files.
        std::ofstream out(config);
        // No TLS, no server-to-server, no web: a plain client port on loopback. run_as_root lets the test run as
        // whoever runs it, the superuser included.
        out << "pidfile = \"" << root << "/prosody.pid\"\n"
            << "data_path = \"" << root << "/data\"\n"
            << "certificates = \"" << root << "/certs\"\n"
            << "run_as_root = true\n"
            << "daemonize = false\n"
            << "log = { { levels = { min = \"warn\" }, to = \"file\", filename = \"" << root << "/prosody.log\" } }\n"
            << "interfaces = { \"127.0.0.1\" }\n"
            << "c2s_ports = { " << port << " }\n"
            << "c2s_direct_tls_ports = { }\n"
            << "legacy_ssl_ports = { }\n"
            << "s2s_ports = { }\n"
            << "http_ports = { }\n"
            << "https_ports = { }\n"
            << "c2s_require_encryption = false\n"
            << "allow_unencrypted_plain_auth = true\n"
            << "authentication = \"internal_hashed\"\n"
            << "storage = \"internal\"\n"
            << "modules_enabled = { \"roster\", \"saslauth\", \"disco\", \"groups\", \"presence\", \"ping\" }\n"
            << "modules_disabled = { \"s2s\", \"tls\" }\n"
            << "groups_file = \"" << root << "/groups.txt\"\n"
            << "VirtualHost \"" << kDomain << "\"\n";
        std::ofstream groups(root + "/groups.txt");
        groups << "[Scanner]\n";
        // XMPP compares the user part of an address in lower case, so the group lists it that way.
        // Strangers are registered below but not listed here.
        for (const auto& [user, password] : accounts) groups << lowercase(user) << "@" << kDomain << "\n";
    }
    Accounts everyone = accounts;
    everyone.insert(everyone.end(), strangers.begin(), strangers.end());
    for (const auto& [user, password] : everyone) {
        if (runQuietly({kProsodyctl, "--config", config, "register", user, kDomain, password}) != 0) {
            ADD_FAILURE() << "prosodyctl could not register " << user;
            return;
        }
    }
    // With -F prosody stays in the foreground, so pid_ is the server itself and signals and
    // waitpid reach it.
    if (runQuietly({kProsody, "--config", config, "-F"}, &pid_) != 0) {
        ADD_FAILURE() << "cannot start prosody";
        pid_ = -1;
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!accepts(port)) {
        int status = 0;
        // With WNOHANG waitpid answers 0 while the child runs and its pid once it has ended, so a
        // server that exits early fails the test at once, not after 20 seconds.
        if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "prosody did not start; see " << root << "/prosody.log";
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = port;
}

void XmppServer::stopAnswering() {
    // SIGSTOP cannot be caught or ignored, and the kernel keeps the stopped process's sockets
    // open.
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void XmppServer::answerAgain() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

XmppServer::~XmppServer() {
    if (pid_ <= 0) return;
    // A stopped process acts on SIGTERM only once it is continued, so without SIGCONT first the
    // waitpid below could block for good. SIGCONT does nothing to a server that is running.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    int status = 0;
    // Members are destroyed after this body, so the server has ended before folder_ goes.
    waitpid(pid_, &status, 0);
}

}  // namespace trovex::testsupport
