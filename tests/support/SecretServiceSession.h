#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

namespace trovex::testsupport {

// A real Secret Service for one test: a private session bus (dbus-run-session) with gnome-keyring-daemon on it,
// its login keyring made and unlocked with a non-empty password (a keyring with a blank password is written
// unencrypted), and its files under home. While it lives the process's session bus is that bus; when it goes
// the bus and the daemon stop and the previous bus address comes back.
class SecretServiceSession {
public:
    explicit SecretServiceSession(const std::string& home, const std::string& keyringPassword = "keyring-test-pass");
    // A private session bus on which the Secret Service's name starts a program that never takes it, as a desktop
    // whose keyring never answers: every call to the service waits until its caller gives up. Only in a process
    // that has not yet talked to a session bus (a death test's child).
    static std::unique_ptr<SecretServiceSession> stalled(const std::string& home);
    // The test program's one session, its files under $HOME/secret-service, started on first use. The process
    // keeps its first session bus connection, so a program uses one session; it ends when the program does.
    static SecretServiceSession& shared();
    // Removes every password the application stored in the shared session's keyring, when that session was
    // started: each test starts with none, as the settings start empty (tests/support/TestEnvironment.cpp).
    static void forgetSharedPasswords();
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    // Whether the bus came up; when not, why in error().
    bool running() const { return !busAddress_.empty(); }
    const std::string& error() const { return error_; }

private:
    struct Stalled {};
    SecretServiceSession(const std::string& home, Stalled);
    // Runs script inside dbus-run-session (with configFile when given) and waits for it to name its bus.
    void start(const std::string& home, const std::string& script, const std::string& configFile,
               const std::string& keyringPassword);

    pid_t session_ = -1;
    int holdOpen_ = -1;  // the session runs until this pipe closes
    std::string busAddress_;
    std::string error_;
    std::optional<std::string> previousAddress_;
};

// While it lives, the process's session bus names a socket nobody listens on, so no Secret Service answers. Only
// in a process that has not yet talked to a session bus (a death test's child).
class NoSecretService {
public:
    NoSecretService();
    ~NoSecretService();
    NoSecretService(const NoSecretService&) = delete;
    NoSecretService& operator=(const NoSecretService&) = delete;

private:
    std::optional<std::string> previousAddress_;
};

}  // namespace trovex::testsupport
