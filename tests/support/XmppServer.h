#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/TestFiles.h"

namespace trovex::testsupport {

// A real XMPP server (prosody) on a free loopback port for the length of a test, with a temporary
// configuration and data folder under the domain "localhost". Every account it is given belongs to one shared
// roster group, so they all see each other's presence. Ended when this object goes.
class XmppServer {
public:
    using Accounts = std::vector<std::pair<std::string, std::string>>;
    // (user, password) pairs; strangers are registered outside the shared group.
    explicit XmppServer(const Accounts& accounts, const Accounts& strangers = {});
    ~XmppServer();
    XmppServer(const XmppServer&) = delete;
    XmppServer& operator=(const XmppServer&) = delete;

    static constexpr const char* kDomain = "localhost";
    static bool isInstalled();

    bool isRunning() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    // Stops the server process without closing anything: its connections stay open and carry nothing, as a path
    // that goes silent does. answerAgain lets it go on.
    void stopAnswering();
    void answerAgain();
    // The relay setting that reaches this server: its domain and port.
    std::string relay() const { return std::string(kDomain) + ":" + std::to_string(port_); }

private:
    TemporaryFolder folder_{"trovex-xmpp"};
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace trovex::testsupport
