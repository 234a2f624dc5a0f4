/*
 * Runs the scanner connection on one thread that is started by the first connect request and then
 * kept. Callers only set flags under mutex_ and signal wake_; run() picks them up, makes attempts
 * and waits between failed ones. During an attempt the session's events come back into the on...
 * methods, which keep the roster and the list of available contacts and derive the status from
 * them. Status changes and accepted barcodes leave through the notification centre's main queue.
 * mutex_ must not be held while the session is pumped, because the event methods take it
 * themselves.
 */
#include "core/scanners/CBXMPP.h"

#include <algorithm>
#include <chrono>

#include "core/scanners/CBSettingsManager.h"
#include "core/support/CBDebugger.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

constexpr const char* kDefaultRelayHost = "xmpp.vantoria.example";
constexpr uint16_t kDefaultRelayPort = 5222;

using Clock = std::chrono::steady_clock;

}  // namespace

CBXMPP& CBXMPP::sharedCBXMPP() {
    static CBXMPP* link = new CBXMPP(platform::net::makeStropheXmppSession, [] {
        // Asked anew for each attempt, so an ID stored later is used without rebuilding the link.
        return CBSettingsManager::sharedSettingsManager().getObjectForKey(kPreferencesBuddyID);
    });
    return *link;
}

std::optional<CBXMPP::Relay> CBXMPP::parseRelay(const std::string& text) {
    Relay relay;
    // "relay.example:5223" gives the host "relay.example" and port 5223. Without a colon substr
    // takes the whole text, and the port stays at its default, 5222.
    size_t colon = text.rfind(':');
    relay.host = text.substr(0, colon);
    if (colon != std::string::npos) {
        std::string port = text.substr(colon + 1);
        // At most five digits keeps stoi from overflowing: the largest text, "99999", is still
        // converted and then refused by the range check. An empty port, as in "host:", is refused
        // too.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        int number = std::stoi(port);
        if (number <= 0 || number > 65535) return std::nullopt;
        relay.port = static_cast<uint16_t>(number);
    }
    if (relay.host.empty() || relay.host.find_first_of("/@ ") != std::string::npos) return std::nullopt;
    return relay;
}

CBXMPP::Relay CBXMPP::configuredRelay() {
    std::optional<std::string> chosen = platform::UserDefaults::standard().stringForKey(kServiceHostScannerRelay);
    if (chosen && !chosen->empty()) {
        if (std::optional<Relay> relay = parseRelay(*chosen)) return *relay;
        CB_DEBUG("XMPP: the relay setting is not a host or host:port; the maker's relay is used");
    }
    return Relay{kDefaultRelayHost, kDefaultRelayPort};
}

CBXMPP::CBXMPP(SessionFactory factory, IDProvider scannerID)
    : factory_(std::move(factory)), scannerID_(std::move(scannerID)) {}

CBXMPP::~CBXMPP() {
    {
        // Set under the mutex so that run() cannot miss it between testing its condition and going
        // to sleep. The lock is released before the join, since the thread needs it to finish.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void CBXMPP::setRetryDelays(std::vector<double> seconds) {
    std::lock_guard lock(mutex_);
    // An empty list is ignored, because waitBeforeRetry() takes the last entry and needs at least
    // one.
    if (!seconds.empty()) retryDelays_ = std::move(seconds);
}

void CBXMPP::connectXMPP(const Relay& relay) {
    std::optional<std::string> id = scannerID_();
    if (!id || id->empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (connected_) return;
        relay_ = relay;
        problem_.clear();
        // The newest request wins: it cancels an earlier disconnect that has not been acted on,
        // and it cuts short a wait between retries. The next attempt reads the new relay_.
        connectRequested_ = true;
        disconnectRequested_ = false;
        // Started once only. run() returns only when the object is being destroyed, so a joinable
        // thread is still serving requests.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void CBXMPP::disconnect() {
    {
        std::lock_guard lock(mutex_);
        connectRequested_ = false;
        // Wakes a retry wait at once; an open connection is closed by the pump loop when it next
        // looks at the flag.
        disconnectRequested_ = true;
        problem_.clear();
    }
    wake_.notify_all();
}

std::string CBXMPP::lastProblem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

std::string CBXMPP::relayName() const { return relay_.host + ":" + std::to_string(relay_.port); }

std::string CBXMPP::problemOfFailedAttempt(const platform::net::XmppSession& session) const {
    using Failure = platform::net::XmppSession::Failure;
    switch (session.failure()) {
        case Failure::LoginRefused: return "The scanner relay " + relayName() + " did not accept the Pindle ID.";
        case Failure::Unreachable:
            return "The scanner relay " + relayName() +
                   " could not be reached. Check the network connection; the program keeps trying.";
        default:
            // A refused connection can end this way too.
            return "The scanner relay " + relayName() +
                   " could not be reached or ended the connection before the log-in. Check the network connection; "
                   "the program keeps trying.";
    }
}

// Holds mutex_ except while it sleeps on wake_ and while runOneAttempt() has it released, so the
// flags can be tested and cleared here without further locking.
void CBXMPP::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || connectRequested_; });
        if (stopping_) return;
        connectRequested_ = false;
        // attempt counts the failures since the request and so selects the next wait; a new round
        // from the outer loop starts again at 0.
        for (size_t attempt = 0; !stopping_ && !disconnectRequested_; ++attempt) {
            if (runOneAttempt(lock)) break;
            waitBeforeRetry(lock, attempt);
            connectRequested_ = false;
        }
        // The disconnect has been carried out. Left set, it would end the next round before its
        // first attempt.
        disconnectRequested_ = false;
    }
}

// One attempt, from logging in to the end of the connection. True when nothing is to be retried: the attempt
// logged in (a connection that ends is not taken up again), the log-in was refused, or the ID is gone.
bool CBXMPP::runOneAttempt(std::unique_lock<std::mutex>& lock) {
    // Called with mutex_ held, so the provider must not call back into a method of this link that
    // locks it.
    std::optional<std::string> id = scannerID_();
    if (!id || id->empty()) return true;
    platform::net::XmppAccount account{*id + "-buddy", relay_.host, *id, relay_.host, relay_.port};
    std::unique_ptr<platform::net::XmppSession> session = factory_();
    // Borrowed: the session belongs to this call, and the pointer is cleared below before the
    // session is destroyed.
    session_ = session.get();
    // Nothing from an earlier connection may carry over: old contacts would count as online, and
    // an old ping or silence mark would affect the new link.
    roster_.clear();
    buddyList_.reset();
    pingSent_.reset();
    wentSilent_ = false;
    session->setEvents({[this] { onConnected(); }, [this] { onDisconnected(); },
                        [this](const std::vector<std::string>& roster) { onSync(roster); },
                        [this](const std::vector<std::string>& roster) { onBuddyUpdate(roster); },
                        [this](const std::string& from, bool available) { onPresence(from, available); },
                        [this](const std::string& from, const std::string& text) { onMessageIn(from, text); },
                        [this] { heardFromRelay(); }});
    // Released for the whole life of the connection, so that callers are not blocked and the event
    // methods can lock it.
    lock.unlock();
    bool loggedIn = false;
    if (session->connect(account)) {
        auto lastKeepAlive = Clock::now();
        bool disconnecting = false;
        using State = platform::net::XmppSession::State;
        while (session->state() == State::Connecting || session->state() == State::Connected) {
            {
                std::lock_guard guard(mutex_);
                // disconnecting makes the request go out once. The loop then keeps pumping until
                // the session itself leaves the connecting and connected states.
                if ((stopping_ || disconnectRequested_) && !disconnecting) {
                    disconnecting = true;
                    session->disconnect();
                }
            }
            session->runOnce(static_cast<int>(kPumpInterval * 1000));
            if (session->state() == State::Connected) {
                loggedIn = true;
                if (Clock::now() - lastKeepAlive >= std::chrono::duration<double>(kKeepAliveInterval)) {
                    session->sendKeepAlive();
                    lastKeepAlive = Clock::now();
                }
                // Tested after the pump, so an answer handled in this round has already cleared
                // pingSent_.
                if (!disconnecting && pingOrNoticeSilence(*session)) {
                    disconnecting = true;
                    session->disconnect();
                }
            }
        }
    }
    // The caller expects the lock back in the state it handed it over.
    lock.lock();
    session_ = nullptr;
    connected_ = false;
    // loggedIn is remembered from the loop because the session's state no longer tells a failed
    // log-in from a connection that worked and then ended.
    if (loggedIn) return true;
    if (stopping_ || disconnectRequested_) return true;
    using Failure = platform::net::XmppSession::Failure;
    CB_DEBUG("Connection failed: " + session->failureText());
    problem_ = problemOfFailedAttempt(*session);
    // Posted directly and not through updateStatus(), so each failed attempt is announced even
    // when the status has not changed. A refused log-in is announced twice, as disconnected and
    // then with its own status.
    postStatus(kDisconnected);
    if (session->failure() == Failure::LoginRefused) {
        postStatus(kWrongID);
        return true;
    }
    return false;
}

void CBXMPP::waitBeforeRetry(std::unique_lock<std::mutex>& lock, size_t attempt) {
    // With the default list attempt 0 waits 5 s and attempt 6 waits 300 s; attempt 9 is held at
    // index 6 and waits 300 s again.
    double seconds = retryDelays_[std::min(attempt, retryDelays_.size() - 1)];
    CB_DEBUG("XMPP: trying to reconnect in " + std::to_string(static_cast<int>(seconds)) + " s");
    // The mutex is released while waiting. A stop, a disconnect or a new connect request ends the
    // wait early.
    wake_.wait_for(lock, std::chrono::duration<double>(seconds),
                   [this] { return stopping_ || disconnectRequested_ || connectRequested_; });
}

bool CBXMPP::pingOrNoticeSilence(platform::net::XmppSession& session) {
    const auto now = Clock::now();
    // One ping is outstanding at a time. If nothing is heard from second 0 on, the ping goes out
    // at the first check from second 3, and the link is given up at the first check at least 5 s
    // after that, so at second 8 or later.
    if (pingSent_) {
        if (now - *pingSent_ < std::chrono::duration<double>(kAnswerTimeout)) return false;
        CB_DEBUG("XMPP: the relay stopped answering");
        {
            std::lock_guard lock(mutex_);
            // Set before the session is closed, so that onDisconnected() keeps the reason given
            // here. Clearing connected_ lets connectXMPP() accept a new request while the old
            // connection is still closing.
            wentSilent_ = true;
            connected_ = false;
            problem_ = "The scanner relay " + relayName() +
                       " stopped answering: barcodes sent now would not arrive. Press Connect to connect again.";
        }
        updateStatus(kDisconnected);
        return true;
    }
    if (now - lastHeard_ >= std::chrono::duration<double>(kPingInterval)) {
        session.sendPing();
        pingSent_ = now;
    }
    return false;
}

// ---- Session events (link thread) ----

void CBXMPP::heardFromRelay() {
    lastHeard_ = Clock::now();
    // Whatever is heard settles the open ping, not just a reply to it; a busy link therefore needs
    // no pings.
    pingSent_.reset();
}

void CBXMPP::onConnected() {
    CB_DEBUG("XMPP: logged in");
    heardFromRelay();
    {
        std::lock_guard lock(mutex_);
        connected_ = true;
        problem_.clear();
    }
    // The roster list was reset for this attempt, so until a roster and an available contact
    // arrive this is kServerOnly.
    updateStatus(statusFromBuddies());
}

void CBXMPP::onDisconnected() {
    CB_DEBUG("XMPP: disconnected");
    {
        std::lock_guard lock(mutex_);
        connected_ = false;
        // An end the person did not ask for is not taken up again by itself.
        if (!disconnectRequested_ && !stopping_ && !wentSilent_)
            problem_ = "The connection to the scanner relay " + relayName() + " ended. Press Connect to connect again.";
    }
    updateStatus(kDisconnected);
}

void CBXMPP::onSync(const std::vector<std::string>& roster) {
    heardFromRelay();
    roster_ = roster;
    // An empty list differs from an unset one: from here on presences are counted.
    buddyList_.emplace();
    for (const std::string& contact : roster_)
        if (session_) session_->probePresence(contact);
    updateStatus(statusFromBuddies());
}

void CBXMPP::onBuddyUpdate(const std::vector<std::string>& roster) {
    CB_DEBUG("XMPP: roster changed");
    // The list of who is online starts again with the new roster, each contact asked for its presence.
    onSync(roster);
}

void CBXMPP::onPresence(const std::string& from, bool available) {
    heardFromRelay();
    // Before the roster has arrived nobody is counted.
    if (!buddyList_) return;
    // A sender is listed once however often it says it is available.
    if (available) {
        if (std::find(buddyList_->begin(), buddyList_->end(), from) == buddyList_->end()) buddyList_->push_back(from);
    } else {
        std::erase(*buddyList_, from);
    }
    updateStatus(statusFromBuddies());
}

void CBXMPP::onMessageIn(const std::string& from, const std::string& text) {
    heardFromRelay();
    if (text.empty()) return;
    // The sender must equal a roster entry exactly. With no roster yet, every message is dropped.
    if (std::find(roster_.begin(), roster_.end(), from) == roster_.end()) {
        CB_DEBUG("XMPP: dropped a message from outside the roster");
        return;
    }
    // The phone ends a barcode with a line break that is not part of it; a barcode sent without one is whole.
    std::string barcode = text;
    // The order matters: "ABC123\r\n" loses the line feed first and then the carriage return. Only
    // one of each is removed, and any further break makes the text fail the test below.
    if (barcode.ends_with('\n')) barcode.pop_back();
    if (barcode.ends_with('\r')) barcode.pop_back();
    if (!isBarcodeText(barcode)) {
        CB_DEBUG("XMPP: dropped a message that is not a barcode");
        return;
    }
    platform::NotificationCenter::defaultCenter().postNotificationNameOnMainQueue(kPindleScannerMessage,
                                                                                  platform::Value(barcode));
}

// The length is counted in bytes. Explicit ranges keep the answer independent of the locale and
// refuse every byte of a multi-byte UTF-8 character, as well as spaces and hyphens.
bool CBXMPP::isBarcodeText(const std::string& text) {
    if (text.empty() || text.size() > kMaxBarcodeLength) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

int CBXMPP::statusFromBuddies() const { return buddyList_ && !buddyList_->empty() ? kConnected : kServerOnly; }

void CBXMPP::updateStatus(int status) {
    // A link that went silent stays shown as disconnected while it is closed, whatever arrives late.
    if (wentSilent_ && status != kDisconnected) return;
    // exchange stores the new status and returns the old one in a single step, so a repeated
    // status posts nothing.
    if (lastStatus_.exchange(status) == status) return;
    CB_DEBUG("XMPP: status " + std::to_string(status));
    postStatus(status);
}

void CBXMPP::postStatus(int status) {
    platform::NotificationCenter::defaultCenter().postNotificationNameOnMainQueue(
        kPindleScannerChangeStatus, platform::Value(static_cast<int64_t>(status)));
}

}  // namespace trovex
