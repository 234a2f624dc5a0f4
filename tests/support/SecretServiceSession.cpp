#include "support/SecretServiceSession.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "platform/SecretStore.h"

namespace trovex::testsupport {

namespace {

constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";

std::optional<std::string> currentAddress() {
    const char* address = std::getenv(kBusVariable);
    return address ? std::optional<std::string>(address) : std::nullopt;
}

void useAddress(const std::optional<std::string>& address) {
    if (address)
        setenv(kBusVariable, address->c_str(), 1);
    else
        unsetenv(kBusVariable);
    // The next secret-store call connects to the bus named now.
    platform::SecretStore::disconnect();
}

// Run inside the session: unlocks (and so makes) the login keyring, waits until that daemon owns the Secret
// Service's name (it takes it a moment after --unlock returns; a call before then has the bus start a second daemon,
// whose keyring is locked and asks for a password), tells the test the bus address, then waits for the test to
// close its end of stdin.
constexpr const char* kSessionScript =
    "printf %s \"$TROVEX_KEYRING_PASSWORD\" | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
    "&& i=0 && until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
    "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do "
    "i=$((i + 1)); [ $i -lt 1000 ] || break; sleep 0.02; done "
    "&& echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$TROVEX_BUS_FILE.part\" && mv \"$TROVEX_BUS_FILE.part\" "
    "\"$TROVEX_BUS_FILE\"; exec cat >/dev/null";

// Tells the test the bus address and waits, with nothing on the bus but what its service files start.
constexpr const char* kBareSessionScript =
    "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$TROVEX_BUS_FILE.part\" && mv \"$TROVEX_BUS_FILE.part\" "
    "\"$TROVEX_BUS_FILE\"; exec cat >/dev/null";

// The Secret Service's name starts a program that never takes the name and ends when the bus does (its parent,
// the bus daemon or its helper, goes).
constexpr const char* kStalledServiceFile =
    "[D-BUS Service]\n"
    "Name=org.freedesktop.secrets\n"
    "Exec=/bin/sh -c 'p=$PPID; while kill -0 $p 2>/dev/null; do sleep 1; done'\n";

}  // namespace

SecretServiceSession::SecretServiceSession(const std::string& home, const std::string& keyringPassword)
    : previousAddress_(currentAddress()) {
    start(home, kSessionScript, "", keyringPassword);
}

SecretServiceSession::SecretServiceSession(const std::string& home, Stalled) : previousAddress_(currentAddress()) {
    namespace fs = std::filesystem;
    const fs::path services = fs::path(home) / "stalled-services";
    fs::create_directories(services);
    std::ofstream(services / "org.freedesktop.secrets.service") << kStalledServiceFile;
    const std::string config = (fs::path(home) / "stalled-bus.conf").string();
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                             "<servicedir>"
                          << services.string()
                          << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
                             "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                             "</busconfig>\n";
    start(home, kBareSessionScript, config, "");
}

std::unique_ptr<SecretServiceSession> SecretServiceSession::stalled(const std::string& home) {
    return std::unique_ptr<SecretServiceSession>(new SecretServiceSession(home, Stalled{}));
}

void SecretServiceSession::start(const std::string& home, const std::string& script, const std::string& configFile,
                                 const std::string& keyringPassword) {
    namespace fs = std::filesystem;
    fs::create_directories(home);
    const std::string busFile = (fs::path(home) / "bus-address").string();
    fs::remove(busFile);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        error_ = "no pipe";
        return;
    }
    // Made before the fork: the child only calls what is safe there.
    const std::string configArgument = "--config-file=" + configFile;
    session_ = fork();
    if (session_ == 0) {
        dup2(pipeEnds[0], STDIN_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TROVEX_KEYRING_PASSWORD", keyringPassword.c_str(), 1);
        setenv("TROVEX_BUS_FILE", busFile.c_str(), 1);
        if (configFile.empty())
            execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script.c_str(),
                   static_cast<char*>(nullptr));
        else
            execlp("dbus-run-session", "dbus-run-session", configArgument.c_str(), "--", "sh", "-c", script.c_str(),
                   static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[0]);
    holdOpen_ = pipeEnds[1];
    if (session_ < 0) {
        error_ = "no fork";
        return;
    }
    // A generous limit: only a broken set-up reaches it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(busFile) && std::chrono::steady_clock::now() < limit) {
        if (waitpid(session_, nullptr, WNOHANG) == session_) {
            session_ = -1;
            error_ = "dbus-run-session or gnome-keyring-daemon ended (are dbus-daemon and gnome-keyring installed?)";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(busFile);
    std::getline(in, busAddress_);
    if (busAddress_.empty()) {
        error_ = "no bus address";
        return;
    }
    useAddress(busAddress_);
}

namespace {

// The program's shared session once started; the session itself outlives every test.
std::atomic<SecretServiceSession*> sharedSession{nullptr};

}  // namespace

SecretServiceSession& SecretServiceSession::shared() {
    // Left to the end of the process: the pipe then closes, and the session with it.
    static auto* session = [] {
        auto* made = new SecretServiceSession(std::string(std::getenv("HOME")) + "/secret-service");
        sharedSession = made;
        return made;
    }();
    return *session;
}

void SecretServiceSession::forgetSharedPasswords() {
    SecretServiceSession* session = sharedSession;
    if (!session || !session->running()) return;
    // The application's passwords are kept under this schema name (platform/SecretStore.cpp); without attributes
    // every item of it matches.
    static const SecretSchema schema = {"net.trovex.GenericPassword",
                                        SECRET_SCHEMA_NONE,
                                        {{nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    GError* error = nullptr;
    (void)secret_password_clear_sync(&schema, nullptr, &error, nullptr);
    if (error) {
        ADD_FAILURE() << "the test keyring's passwords could not be removed: " << error->message;
        g_error_free(error);
    }
}

SecretServiceSession::~SecretServiceSession() {
    if (running()) useAddress(previousAddress_);
    if (holdOpen_ >= 0) close(holdOpen_);
    if (session_ > 0) waitpid(session_, nullptr, 0);
}

NoSecretService::NoSecretService() : previousAddress_(currentAddress()) {
    useAddress("unix:path=/nonexistent/trovex-no-bus");
}

NoSecretService::~NoSecretService() { useAddress(previousAddress_); }

}  // namespace trovex::testsupport
