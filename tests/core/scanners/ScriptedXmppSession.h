#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/XmppSession.h"

namespace trovex::testsupport {

// A relay the test scripts: how each connection attempt ends and what the server sends once logged in.
// Sessions it makes run on the link's thread; the test pushes traffic from the main thread.
class ScriptedRelay {
public:
    using Failure = platform::net::XmppSession::Failure;
    using Event = std::function<void(platform::net::XmppSessionEvents& events)>;

    // Outcomes of the next attempts, in order; Failure::None logs in. When they run out, attempts log in.
    void scriptAttempts(std::vector<Failure> outcomes);
    void push(Event event);
    void pushRoster(std::vector<std::string> roster);
    // A roster change pushed while connected: the whole roster after it.
    void pushRosterChange(std::vector<std::string> roster);
    void pushPresence(std::string from, bool available);
    void pushMessage(std::string from, std::string text);
    // The server ends the connection.
    void pushClose();

    std::unique_ptr<platform::net::XmppSession> makeSession();

    size_t attempts() const;
    std::vector<platform::net::XmppAccount> accounts() const;
    std::vector<std::string> probes() const;

private:
    friend class ScriptedXmppSession;
    mutable std::mutex mutex_;
    std::condition_variable traffic_;
    std::deque<Failure> outcomes_;
    std::deque<Event> pending_;
    std::vector<platform::net::XmppAccount> accounts_;
    std::vector<std::string> probes_;
};

}  // namespace trovex::testsupport
