#include "ScriptedXmppSession.h"

#include <chrono>

namespace trovex::testsupport {

namespace net = platform::net;

class ScriptedXmppSession final : public net::XmppSession {
public:
    explicit ScriptedXmppSession(ScriptedRelay& relay) : relay_(relay) {}

    bool connect(const net::XmppAccount& account) override {
        std::lock_guard lock(relay_.mutex_);
        relay_.accounts_.push_back(account);
        if (!relay_.outcomes_.empty()) {
            outcome_ = relay_.outcomes_.front();
            relay_.outcomes_.pop_front();
        }
        state_ = State::Connecting;
        return true;
    }

    void runOnce(int timeoutMs) override {
        if (state_ == State::Connecting) {
            if (outcome_ == Failure::None) {
                state_ = State::Connected;
                if (events_.onConnected) events_.onConnected();
            } else {
                failure_ = outcome_;
                state_ = State::Ended;
            }
            return;
        }
        std::unique_lock lock(relay_.mutex_);
        relay_.traffic_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return !relay_.pending_.empty() || closing_; });
        if (closing_) {
            lock.unlock();
            end();
            return;
        }
        if (relay_.pending_.empty()) return;
        ScriptedRelay::Event event = std::move(relay_.pending_.front());
        relay_.pending_.pop_front();
        lock.unlock();
        if (!event) {
            end();
            return;
        }
        event(events_);
    }

    State state() const override { return state_; }
    Failure failure() const override { return failure_; }
    std::string failureText() const override {
        return failure_ == Failure::LoginRefused ? "SASL authentication failed." : "relay unreachable";
    }
    void probePresence(const std::string& address) override {
        std::lock_guard lock(relay_.mutex_);
        relay_.probes_.push_back(address);
    }
    void sendKeepAlive() override {}
    // The scripted relay answers every ping, after what was pushed before it.
    void sendPing() override {
        relay_.push([](net::XmppSessionEvents& events) {
            if (events.onPingAnswered) events.onPingAnswered();
        });
    }
    void disconnect() override { closing_ = true; }

private:
    void end() {
        state_ = State::Ended;
        if (events_.onDisconnected) events_.onDisconnected();
    }

    ScriptedRelay& relay_;
    Failure outcome_ = Failure::None;
    Failure failure_ = Failure::None;
    State state_ = State::Idle;
    bool closing_ = false;
};

void ScriptedRelay::scriptAttempts(std::vector<Failure> outcomes) {
    std::lock_guard lock(mutex_);
    outcomes_.assign(outcomes.begin(), outcomes.end());
}

void ScriptedRelay::push(Event event) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(event));
    }
    traffic_.notify_all();
}

void ScriptedRelay::pushRoster(std::vector<std::string> roster) {
    push([roster](net::XmppSessionEvents& events) { events.onSync(roster); });
}

void ScriptedRelay::pushRosterChange(std::vector<std::string> roster) {
    push([roster](net::XmppSessionEvents& events) { events.onBuddyUpdate(roster); });
}

void ScriptedRelay::pushPresence(std::string from, bool available) {
    push([from, available](net::XmppSessionEvents& events) { events.onPresence(from, available); });
}

void ScriptedRelay::pushMessage(std::string from, std::string text) {
    push([from, text](net::XmppSessionEvents& events) { events.onMessageIn(from, text); });
}

void ScriptedRelay::pushClose() { push(nullptr); }

std::unique_ptr<net::XmppSession> ScriptedRelay::makeSession() { return std::make_unique<ScriptedXmppSession>(*this); }

size_t ScriptedRelay::attempts() const {
    std::lock_guard lock(mutex_);
    return accounts_.size();
}

std::vector<net::XmppAccount> ScriptedRelay::accounts() const {
    std::lock_guard lock(mutex_);
    return accounts_;
}

std::vector<std::string> ScriptedRelay::probes() const {
    std::lock_guard lock(mutex_);
    return probes_;
}

}  // namespace trovex::testsupport
