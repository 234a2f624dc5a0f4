#include "support/XmppPhone.h"

#include <strophe.h>

#include <chrono>
#include <string>
#include <thread>

namespace trovex::testsupport {

namespace {

void onConnection(xmpp_conn_t* conn, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* userdata) {
    auto* online = static_cast<std::atomic<bool>*>(userdata);
    if (event != XMPP_CONN_CONNECT) {
        online->store(false);
        return;
    }
    xmpp_stanza_t* presence = xmpp_presence_new(xmpp_conn_get_context(conn));
    xmpp_send(conn, presence);
    xmpp_stanza_release(presence);
    // Set last, so a message from someone who waited for it goes out after the presence.
    online->store(true);
}

}  // namespace

XmppPhone::XmppPhone(const std::string& user, const std::string& password, const std::string& domain, int port) {
    thread_ = std::thread([this, jid = user + "@" + domain, password, port] { run(jid, password, port); });
}

// The join keeps the members alive until the thread, which works on them through this, has ended.
XmppPhone::~XmppPhone() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool XmppPhone::waitUntilOnline(double seconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!online_) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void XmppPhone::send(const std::string& to, const std::string& text) {
    std::lock_guard lock(mutex_);
    outbox_.emplace_back(to, text);
}

bool XmppPhone::changeRoster(const std::string& contact, bool remove, double seconds) {
    int expected = 0;
    {
        std::lock_guard lock(mutex_);
        rosterChanges_.emplace_back(contact, remove);
        // With two changes already sent and this one queued, 2 + 1 = 3 results must have come
        // back. An error answer is not counted, so the wait then ends in false.
        expected = rosterChangesSent_ + static_cast<int>(rosterChanges_.size());
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (rosterChangesTaken_ < expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {

int onRosterChangeTaken(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
    const char* type = xmpp_stanza_get_type(stanza);
    if (type && std::string(type) == "result") ++*static_cast<std::atomic<int>*>(userdata);
    // Zero removes the handler, as each id is answered once.
    return 0;
}

}  // namespace

void XmppPhone::run(std::string jid, std::string password, int port) {
    xmpp_initialize();
    xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
    xmpp_conn_t* conn = xmpp_conn_new(ctx);
    xmpp_conn_set_jid(conn, jid.c_str());
    xmpp_conn_set_pass(conn, password.c_str());
    xmpp_connect_client(conn, "127.0.0.1", static_cast<unsigned short>(port), onConnection, &online_);
    int rosterChangeCount = 0;
    while (!stop_) {
        xmpp_run_once(ctx, 50);
        // The messages are taken before the roster changes but sent after them, so a message
        // queued after a change never overtakes it.
        std::vector<std::pair<std::string, std::string>> outbox;
        {
            std::lock_guard lock(mutex_);
            outbox.swap(outbox_);
        }
        std::vector<std::pair<std::string, bool>> rosterChanges;
        {
            std::lock_guard lock(mutex_);
            rosterChanges.swap(rosterChanges_);
            // Counted under the same lock as the swap, so changeRoster finds each change in
            // exactly one of the two numbers.
            rosterChangesSent_ += static_cast<int>(rosterChanges.size());
        }
        for (const auto& [contact, remove] : rosterChanges) {
            const std::string id = "roster-change-" + std::to_string(++rosterChangeCount);
            xmpp_stanza_t* iq = xmpp_iq_new(ctx, "set", id.c_str());
            xmpp_stanza_t* query = xmpp_stanza_new(ctx);
            xmpp_stanza_set_name(query, "query");
            xmpp_stanza_set_ns(query, XMPP_NS_ROSTER);
            xmpp_stanza_t* item = xmpp_stanza_new(ctx);
            xmpp_stanza_set_name(item, "item");
            xmpp_stanza_set_attribute(item, "jid", contact.c_str());
            if (remove) xmpp_stanza_set_attribute(item, "subscription", "remove");
            xmpp_stanza_add_child(query, item);
            // The parent holds its own reference now, so ours is dropped.
            xmpp_stanza_release(item);
            xmpp_stanza_add_child(iq, query);
            xmpp_stanza_release(query);
            xmpp_id_handler_add(conn, onRosterChangeTaken, id.c_str(), &rosterChangesTaken_);
            xmpp_send(conn, iq);
            xmpp_stanza_release(iq);
        }
        for (const auto& [to, text] : outbox) {
            xmpp_stanza_t* message = xmpp_message_new(ctx, "chat", to.c_str(), nullptr);
            xmpp_message_set_body(message, text.c_str());
            xmpp_send(conn, message);
            xmpp_stanza_release(message);
        }
    }
    if (online_) {
        xmpp_disconnect(conn);
        // Up to 20 turns of 50 ms, about a second, for the closing to reach onConnection, which
        // clears online_.
        for (int i = 0; i < 20 && online_; ++i) xmpp_run_once(ctx, 50);
    }
    xmpp_conn_release(conn);
    xmpp_ctx_free(ctx);
}

}  // namespace trovex::testsupport
