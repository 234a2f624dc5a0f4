/*
 * Runs one XMPP client connection on libstrophe and turns the library's C callbacks into session
 * events. connect prepares a fresh connection with its handlers and starts the attempt; after that
 * the work happens inside runOnce, where the library calls the static handlers with this object as
 * userdata. connectionHandler moves state_ on, and at log-in asks for the roster and announces
 * presence. Addresses are cut to their bare form and folded before they are compared or reported.
 * An attempt that fails before log-in shows only in state() and failure(), without an event.
 */
#include <strophe.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/net/XmppSession.h"

namespace trovex::platform::net {

namespace {

constexpr const char* kRosterQueryID = "roster1";
constexpr const char* kPingNamespace = "urn:xmpp:ping";

// Servers fold the case of both parts of an address; so do we, to compare them.
std::string folded(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for most negative values, which
    // a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string bareAddress(xmpp_ctx_t* ctx, const char* address) {
    if (!address) return {};
    char* bare = xmpp_jid_bare(ctx, address);
    if (!bare) return {};
    std::string text(bare);
    xmpp_free(ctx, bare);
    return folded(text);
}

class StropheXmppSession final : public XmppSession {
public:
    StropheXmppSession() {
        // xmpp_initialize is process-wide, so it runs once however many sessions are made.
        static std::once_flag initialized;
        std::call_once(initialized, [] { xmpp_initialize(); });
        // The library's log carries the whole protocol, the password exchange included: it goes nowhere. Only a
        // refused log-in is read from it, as the library reports that nowhere else.
        log_.handler = &StropheXmppSession::logHandler;
        // The context keeps the pointer to log_, and log_ holds this object's address, so a
        // session must stay where it was built while ctx_ lives.
        log_.userdata = this;
        ctx_ = xmpp_ctx_new(nullptr, &log_);
    }

    ~StropheXmppSession() override {
        // The connection belongs to the context and must go first.
        if (conn_) xmpp_conn_release(conn_);
        if (ctx_) xmpp_ctx_free(ctx_);
    }

    bool connect(const XmppAccount& account) override {
        if (!ctx_) return fail(Failure::Other, "The XMPP library could not start.");
        // A second connect drops the earlier connection, handlers included, which is why they are
        // all added again below.
        if (conn_) xmpp_conn_release(conn_);
        conn_ = xmpp_conn_new(ctx_);
        if (!conn_) return fail(Failure::Other, "The XMPP library could not start.");
        std::string host = account.host.empty() ? account.domain : account.host;
        // Plain text is allowed only to a server on this machine; elsewhere the login needs TLS, and a
        // certificate that does not verify ends the attempt.
        long flags = HttpClient::isLoopbackHost(host) ? 0 : XMPP_CONN_FLAG_MANDATORY_TLS;
        xmpp_conn_set_flags(conn_, flags);
        std::string address = account.user + "@" + account.domain;
        // Kept folded because bareAddress folds too; the push and presence handlers compare the
        // two directly.
        ownAddress_ = folded(address);
        domain_ = account.domain;
        xmpp_conn_set_jid(conn_, address.c_str());
        xmpp_conn_set_pass(conn_, account.password.c_str());
        xmpp_handler_add(conn_, &StropheXmppSession::presenceHandler, nullptr, "presence", nullptr, this);
        xmpp_handler_add(conn_, &StropheXmppSession::messageHandler, nullptr, "message", nullptr, this);
        xmpp_handler_add(conn_, &StropheXmppSession::rosterPushHandler, XMPP_NS_ROSTER, "iq", "set", this);
        roster_.clear();
        failure_ = Failure::None;
        failureText_.clear();
        loginRefused_ = false;
        state_ = State::Connecting;
        std::string connectHost = host == "localhost" ? "127.0.0.1" : host;
        if (xmpp_connect_client(conn_, connectHost.c_str(), account.port, &StropheXmppSession::connectionHandler,
                                this) != XMPP_EOK) {
            state_ = State::Ended;
            return fail(Failure::Unreachable, "Could not connect to " + host + ".");
        }
        return true;
    }

    void runOnce(int timeoutMs) override {
        // An Idle or Ended session returns at once without waiting, so a loop around this must
        // watch state(). timeoutMs is converted to unsigned and must not be negative. Event
        // callbacks run inside this call, with the library still on the stack, so they must not
        // destroy the session.
        if (ctx_ && state_ != State::Ended && state_ != State::Idle)
            xmpp_run_once(ctx_, static_cast<unsigned long>(timeoutMs));
    }

    State state() const override { return state_; }
    Failure failure() const override { return failure_; }
    std::string failureText() const override { return failureText_; }

    void probePresence(const std::string& address) override {
        if (state_ != State::Connected) return;
        xmpp_stanza_t* probe = xmpp_presence_new(ctx_);
        xmpp_stanza_set_type(probe, "probe");
        xmpp_stanza_set_to(probe, address.c_str());
        // xmpp_send does not take over our reference, so each stanza built in this class is
        // released after sending.
        xmpp_send(conn_, probe);
        xmpp_stanza_release(probe);
    }

    void sendKeepAlive() override {
        if (state_ == State::Connected) xmpp_send_raw(conn_, " ", 1);
    }

    void sendPing() override {
        if (state_ != State::Connected) return;
        // The count runs on across reconnects (ping1, ping2 and so on), so no two pings of a
        // session share an id and a late answer cannot set off another ping's handler.
        const std::string id = "ping" + std::to_string(++pings_);
        xmpp_id_handler_add(conn_, &StropheXmppSession::pingHandler, id.c_str(), this);
        xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
        xmpp_stanza_set_to(iq, domain_.c_str());
        xmpp_stanza_t* ping = xmpp_stanza_new(ctx_);
        xmpp_stanza_set_name(ping, "ping");
        xmpp_stanza_set_ns(ping, kPingNamespace);
        xmpp_stanza_add_child(iq, ping);
        xmpp_stanza_release(ping);
        xmpp_send(conn_, iq);
        xmpp_stanza_release(iq);
    }

    void disconnect() override {
        // This only asks for the end: state_ changes when connectionHandler hears of it, so
        // runOnce has to be called until state() is Ended.
        if (conn_ && (state_ == State::Connected || state_ == State::Connecting)) xmpp_disconnect(conn_);
    }

private:
    bool fail(Failure failure, std::string text) {
        failure_ = failure;
        failureText_ = std::move(text);
        return false;
    }

    static void logHandler(void* userdata, xmpp_log_level_t, const char* area, const char* message) {
        auto* self = static_cast<StropheXmppSession*>(userdata);
        // The match depends on the library's wording; if that changes, a refused log-in falls
        // through to Unreachable or Other in connectionHandler. Only a flag is set here, as the
        // attempt is judged when the connection ends.
        if (message && (std::strstr(message, "auth failed") || std::strstr(message, "authentication failed") ||
                        std::strstr(message, "Cannot authenticate")))
            self->loginRefused_ = true;
    }

    static void connectionHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t*,
                                  void* userdata) {
        auto* self = static_cast<StropheXmppSession*>(userdata);
        if (event == XMPP_CONN_CONNECT) {
            self->state_ = State::Connected;
            // The roster is requested before presence is announced, so the server already counts
            // this client as wanting roster pushes when contacts' presence starts to arrive.
            xmpp_id_handler_add(conn, &StropheXmppSession::rosterHandler, kRosterQueryID, self);
            xmpp_stanza_t* iq = xmpp_iq_new(self->ctx_, "get", kRosterQueryID);
            xmpp_stanza_t* query = xmpp_stanza_new(self->ctx_);
            xmpp_stanza_set_name(query, "query");
            xmpp_stanza_set_ns(query, XMPP_NS_ROSTER);
            xmpp_stanza_add_child(iq, query);
            xmpp_stanza_release(query);
            xmpp_send(conn, iq);
            xmpp_stanza_release(iq);
            // Available, so the server passes on the contacts' presence and their messages.
            xmpp_stanza_t* presence = xmpp_presence_new(self->ctx_);
            xmpp_send(conn, presence);
            xmpp_stanza_release(presence);
            if (self->events_.onConnected) self->events_.onConnected();
            return;
        }
        if (event == XMPP_CONN_RAW_CONNECT) return;
        // What remains ends the session. The state before it tells a lost session, reported
        // through onDisconnected with failure() still None, from an attempt that never logged in,
        // which gets a failure and no event.
        State before = self->state_;
        self->state_ = State::Ended;
        if (before == State::Connected) {
            if (self->events_.onDisconnected) self->events_.onDisconnected();
            return;
        }
        // The refusal is checked first, as the event itself does not name it; a non-zero error is
        // taken as an errno value.
        if (self->loginRefused_)
            self->fail(Failure::LoginRefused, "SASL authentication failed.");
        else if (error != 0)
            self->fail(Failure::Unreachable, std::string("Connection failed: ") + std::strerror(error));
        else
            self->fail(Failure::Other, "The server ended the connection before the log-in.");
    }

    // Takes the answer to the roster request once: returning 0 removes the handler. An answer that
    // is not a result yields an empty roster, and onSync still fires.
    static int rosterHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
        auto* self = static_cast<StropheXmppSession*>(userdata);
        std::vector<std::string> roster;
        const char* type = xmpp_stanza_get_type(stanza);
        xmpp_stanza_t* query = xmpp_stanza_get_child_by_name(stanza, "query");
        if (type && std::strcmp(type, "result") == 0 && query) {
            for (xmpp_stanza_t* item = xmpp_stanza_get_children(query); item; item = xmpp_stanza_get_next(item)) {
                const char* name = xmpp_stanza_get_name(item);
                if (!name || std::strcmp(name, "item") != 0) continue;
                std::string address = bareAddress(self->ctx_, xmpp_stanza_get_attribute(item, "jid"));
                if (!address.empty()) roster.push_back(address);
            }
        }
        self->roster_ = roster;
        if (self->events_.onSync) self->events_.onSync(roster);
        return 0;
    }

    // A roster push: the server tells of a contact added, changed or removed while connected. Only the server
    // (no sender, or our own bare address) may push; anyone else's "push" is refused and changes nothing.
    static int rosterPushHandler(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata) {
        auto* self = static_cast<StropheXmppSession*>(userdata);
        const char* from = xmpp_stanza_get_from(stanza);
        const char* id = xmpp_stanza_get_id(stanza);
        const bool fromServer = !from || bareAddress(self->ctx_, from) == self->ownAddress_;
        xmpp_stanza_t* reply = xmpp_iq_new(self->ctx_, fromServer ? "result" : "error", id ? id : "push");
        if (from) xmpp_stanza_set_to(reply, from);
        xmpp_send(conn, reply);
        xmpp_stanza_release(reply);
        if (!fromServer) return 1;
        xmpp_stanza_t* query = xmpp_stanza_get_child_by_name(stanza, "query");
        for (xmpp_stanza_t* item = query ? xmpp_stanza_get_children(query) : nullptr; item;
             item = xmpp_stanza_get_next(item)) {
            const char* name = xmpp_stanza_get_name(item);
            if (!name || std::strcmp(name, "item") != 0) continue;
            std::string address = bareAddress(self->ctx_, xmpp_stanza_get_attribute(item, "jid"));
            if (address.empty()) continue;
            // Erasing first keeps one entry per address, whether the push adds, changes or
            // removes. With a@x and b@x held, a change of a@x gives b@x, a@x; a push with
            // subscription "remove" leaves only b@x.
            std::erase(self->roster_, address);
            const char* subscription = xmpp_stanza_get_attribute(item, "subscription");
            if (!subscription || std::strcmp(subscription, "remove") != 0) self->roster_.push_back(address);
        }
        if (self->events_.onBuddyUpdate) self->events_.onBuddyUpdate(self->roster_);
        return 1;
    }

    // Any reply to a ping, a result or an error, came from the server; a handler added per ping is removed by
    // returning 0.
    static int pingHandler(xmpp_conn_t*, xmpp_stanza_t*, void* userdata) {
        auto* self = static_cast<StropheXmppSession*>(userdata);
        if (self->events_.onPingAnswered) self->events_.onPingAnswered();
        return 0;
    }

    static int presenceHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
        auto* self = static_cast<StropheXmppSession*>(userdata);
        const char* type = xmpp_stanza_get_type(stanza);
        // In XMPP a presence without a type means available.
        bool available = !type;
        if (type && std::strcmp(type, "unavailable") != 0) return 1;  // subscriptions, probes, errors
        std::string from = bareAddress(self->ctx_, xmpp_stanza_get_from(stanza));
        if (from.empty() || from == self->ownAddress_) return 1;
        if (self->events_.onPresence) self->events_.onPresence(from, available);
        return 1;
    }

    static int messageHandler(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
        auto* self = static_cast<StropheXmppSession*>(userdata);
        const char* type = xmpp_stanza_get_type(stanza);
        if (type && std::strcmp(type, "error") == 0) return 1;
        // Null for a message without a body, such as a typing notice, which is dropped. Otherwise
        // the text is the library's allocation and is copied before it is freed.
        char* body = xmpp_message_get_body(stanza);
        if (!body) return 1;
        std::string text(body);
        xmpp_free(self->ctx_, body);
        std::string from = bareAddress(self->ctx_, xmpp_stanza_get_from(stanza));
        if (self->events_.onMessageIn) self->events_.onMessageIn(from, text);
        return 1;
    }

    xmpp_log_t log_{};
    xmpp_ctx_t* ctx_ = nullptr;
    xmpp_conn_t* conn_ = nullptr;
    std::string ownAddress_;
    std::string domain_;
    uint64_t pings_ = 0;
    // The roster as the server last gave it, kept up to date by its pushes.
    std::vector<std::string> roster_;
    State state_ = State::Idle;
    Failure failure_ = Failure::None;
    std::string failureText_;
    // Set by logHandler, read when the attempt ends, cleared by connect.
    bool loginRefused_ = false;
};

}  // namespace

std::unique_ptr<XmppSession> makeStropheXmppSession() { return std::make_unique<StropheXmppSession>(); }

}  // namespace trovex::platform::net
