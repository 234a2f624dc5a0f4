#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/XmppSession.h"

namespace trovex {

// Object: the link status as an integer (see CBXMPP::Status). Posted on the main thread.
inline constexpr const char* kPindleScannerChangeStatus = "kPindleScannerChangeStatus";
// Object: one scanned barcode. Posted on the main thread.
inline constexpr const char* kPindleScannerMessage = "kPindleScannerMessage";
// Where the phone scanner relay is: "host" or "host:port".
inline constexpr const char* kServiceHostScannerRelay = "kServiceHostScannerRelay";

// The phone scanner link: logs in to the relay as "<ID>-buddy" with the paired scanner ID, watches whether the
// phone application is online and turns its chat messages into barcodes. The connection lives on the link's own
// thread, which pumps the traffic, sends the keep-alive, asks a relay it has not heard from for a while for an answer
// (a path can go silent without closing) and retries failed attempts with growing waits; status
// changes and barcodes reach the main thread as notifications. connectXMPP, disconnect and currentStatus may be
// called from any thread.
class CBXMPP {
public:
    enum Status : int { kNotConnected = 0, kConnected = 1, kDisconnected = 2, kServerOnly = 3, kWrongID = 5 };

    struct Relay {
        std::string host;
        uint16_t port = 5222;
    };
    using SessionFactory = std::function<std::unique_ptr<platform::net::XmppSession>()>;
    using IDProvider = std::function<std::optional<std::string>()>;

    static constexpr double kPumpInterval = 1.0;
    static constexpr double kKeepAliveInterval = 60.0;
    // After this long without hearing from the relay the link asks it for an answer; with no answer within
    // kAnswerTimeout the link has gone silent and is shown as disconnected.
    static constexpr double kPingInterval = 3.0;
    static constexpr double kAnswerTimeout = 5.0;
    static constexpr size_t kMaxBarcodeLength = 64;

    static CBXMPP& sharedCBXMPP();
    // The relay named by the user default kServiceHostScannerRelay, else the maker's.
    static Relay configuredRelay();
    static std::optional<Relay> parseRelay(const std::string& text);

    CBXMPP(SessionFactory factory, IDProvider scannerID);
    ~CBXMPP();
    CBXMPP(const CBXMPP&) = delete;
    CBXMPP& operator=(const CBXMPP&) = delete;

    // Strings are UTF-8 whatever the setting; kept so callers read as the rest of the program.
    void config(const std::string&) {}
    // Starts connecting to the relay (nothing while connected or without a scanner ID).
    void connectXMPP(const Relay& relay = configuredRelay());
    // Closes the connection and ends any retrying.
    void disconnect();
    int currentStatus() const { return lastStatus_.load(); }
    // Why the link is down, in words for the person: the relay could not be reached, or the connection ended.
    // Empty while connecting or connected, and after the person's own Disconnect.
    std::string lastProblem() const;

    // Waits before the first, second, … retry of a failed attempt; the last repeats.
    void setRetryDelays(std::vector<double> seconds);

    // A text of letters and digits, at most 64 characters: what a phone sends for a barcode.
    static bool isBarcodeText(const std::string& text);

private:
    void run();
    bool runOneAttempt(std::unique_lock<std::mutex>& lock);
    void waitBeforeRetry(std::unique_lock<std::mutex>& lock, size_t attempt);

    // Session events, on the link thread.
    void onConnected();
    void onDisconnected();
    void onSync(const std::vector<std::string>& roster);
    // A roster change while connected (a phone paired or unpaired): taken as a new roster.
    void onBuddyUpdate(const std::vector<std::string>& roster);
    void onPresence(const std::string& from, bool available);
    void onMessageIn(const std::string& from, const std::string& text);
    // Anything from the relay shows the link carries traffic.
    void heardFromRelay();
    // True when the relay has not answered in time: the link is shown disconnected at once, with the reason.
    bool pingOrNoticeSilence(platform::net::XmppSession& session);
    int statusFromBuddies() const;
    void updateStatus(int status);
    static void postStatus(int status);

    SessionFactory factory_;
    IDProvider scannerID_;
    std::atomic<int> lastStatus_{kNotConnected};

    // The words of lastProblem for the failure of an attempt.
    std::string problemOfFailedAttempt(const platform::net::XmppSession& session) const;
    std::string relayName() const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool connectRequested_ = false;
    bool disconnectRequested_ = false;
    bool stopping_ = false;
    bool connected_ = false;
    Relay relay_;
    std::string problem_;
    std::vector<double> retryDelays_{5, 10, 20, 40, 80, 160, 300};
    std::thread thread_;

    // Link thread only.
    platform::net::XmppSession* session_ = nullptr;
    std::vector<std::string> roster_;
    std::optional<std::vector<std::string>> buddyList_;
    std::chrono::steady_clock::time_point lastHeard_;
    std::optional<std::chrono::steady_clock::time_point> pingSent_;
    bool wentSilent_ = false;
};

}  // namespace trovex
