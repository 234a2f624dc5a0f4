#include "support/XmppPhone.h"

#include <strophe.h>

#include <chrono>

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
    online->store(true);
}

}  // namespace

XmppPhone::XmppPhone(const std::string& user, const std::string& password, const std::string& domain, int port) {
    thread_ = std::thread([this, jid = user + "@" + domain, password, port] { run(jid, password, port); });
}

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

void XmppPhone::run(std::string jid, std::string password, int port) {
    xmpp_initialize();
    xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
    xmpp_conn_t* conn = xmpp_conn_new(ctx);
    xmpp_conn_set_jid(conn, jid.c_str());
    xmpp_conn_set_pass(conn, password.c_str());
    xmpp_connect_client(conn, "127.0.0.1", static_cast<unsigned short>(port), onConnection, &online_);
    while (!stop_) {
        xmpp_run_once(ctx, 50);
        std::vector<std::pair<std::string, std::string>> outbox;
        {
            std::lock_guard lock(mutex_);
            outbox.swap(outbox_);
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
        for (int i = 0; i < 20 && online_; ++i) xmpp_run_once(ctx, 50);
    }
    xmpp_conn_release(conn);
    xmpp_ctx_free(ctx);
}

}  // namespace trovex::testsupport
