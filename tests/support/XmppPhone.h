#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trovex::testsupport {

// A second XMPP client that plays the phone application: logs in, goes available and sends chat messages.
// Runs libstrophe on its own thread until it goes.
class XmppPhone {
public:
    XmppPhone(const std::string& user, const std::string& password, const std::string& domain, int port);
    ~XmppPhone();
    XmppPhone(const XmppPhone&) = delete;
    XmppPhone& operator=(const XmppPhone&) = delete;

    bool waitUntilOnline(double seconds = 10) const;
    // Sends a chat message to a bare address.
    void send(const std::string& to, const std::string& text);
    // Adds a contact to this account's roster, or removes it, and waits until the server has taken the change
    // (it has then pushed it to the account's other connections). Answers whether it did in time.
    bool changeRoster(const std::string& contact, bool remove, double seconds = 10);

private:
    void run(std::string jid, std::string password, int port);

    std::thread thread_;
    std::atomic<bool> online_{false};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> outbox_;
    std::vector<std::pair<std::string, bool>> rosterChanges_;
    std::atomic<int> rosterChangesSent_{0};
    std::atomic<int> rosterChangesTaken_{0};
};

}  // namespace trovex::testsupport
