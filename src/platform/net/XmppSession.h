#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trovex::platform::net {

// Who logs in where.
struct XmppAccount {
    std::string user;    // local part of the address
    std::string domain;  // the server's domain (the part after "@")
    std::string password;
    std::string host;  // where to connect; the domain when empty
    uint16_t port = 5222;
};

// What a session reports while runOnce turns it. Addresses are bare ("user@domain").
struct XmppSessionEvents {
    std::function<void()> onConnected;                                   // logged in
    std::function<void()> onDisconnected;                                // a logged-in session ended
    std::function<void(const std::vector<std::string>& roster)> onSync;  // the roster arrived
    // The server pushed a change of the roster (a contact added or removed while connected): the whole roster now.
    std::function<void(const std::vector<std::string>& roster)> onBuddyUpdate;
    std::function<void(const std::string& from, bool available)> onPresence;
    std::function<void(const std::string& from, const std::string& text)> onMessageIn;  // a chat message
    std::function<void()> onPingAnswered;  // the server answered the last ping (a refusal counts: it answered)
};

// One XMPP client connection, used from a single thread (the one that turns it). TLS is taken when the server
// offers it, with the certificate verified; a server that is not on this machine must offer it. Nothing of the
// traffic is logged.
class XmppSession {
public:
    enum class State { Idle, Connecting, Connected, Ended };
    enum class Failure { None, Unreachable, LoginRefused, Other };

    virtual ~XmppSession() = default;

    void setEvents(XmppSessionEvents events) { events_ = std::move(events); }
    // Starts logging in; false with failure() set when it cannot even start.
    virtual bool connect(const XmppAccount& account) = 0;
    // Handles the traffic that arrives within timeoutMs and reports what it brings.
    virtual void runOnce(int timeoutMs) = 0;
    virtual State state() const = 0;
    // Why an attempt ended without logging in.
    virtual Failure failure() const = 0;
    virtual std::string failureText() const = 0;

    // Asks the server for a contact's presence.
    virtual void probePresence(const std::string& bareAddress) = 0;
    // The whitespace keep-alive.
    virtual void sendKeepAlive() = 0;
    // Asks the server for an answer (an XMPP ping): a write alone succeeds on a path that no longer carries
    // anything, an answer shows the server still hears us.
    virtual void sendPing() = 0;
    virtual void disconnect() = 0;

protected:
    XmppSessionEvents events_;
};

// A session on libstrophe.
std::unique_ptr<XmppSession> makeStropheXmppSession();

}  // namespace trovex::platform::net
