#include "core/document/CBMyKwoAccount.h"

#include <thread>

#include "core/document/CBAccountManager.h"
#include "platform/MainQueue.h"

namespace trovex {

namespace {

// Work that must not hold up the main thread: the network and the secret store.
void inBackground(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace

CBMyKwoAccount::CBMyKwoAccount(CBAccountManager& manager) : manager_(manager) {}

void CBMyKwoAccount::awake(const CBDocument* document) {
    // Without a secret store the password is gone after a restart, but the stored name still fills its field.
    userName = manager_.kwouserName().value_or(CBAccountManager::storedUserName(document).value_or(""));
    password = manager_.kwopassword().value_or("");
    if (!loggingIn_) statusText.clear();
}

void CBMyKwoAccount::checkSecretStore(std::function<void()> shown) {
    std::weak_ptr<bool> alive = alive_;
    CBAccountManager& manager = manager_;
    const int loginsBefore = loginsStarted_;
    inBackground([this, alive, &manager, loginsBefore, shown = std::move(shown)] {
        const bool answers = manager.secretStoreAnswers();
        platform::MainQueue::async([this, alive, answers, loginsBefore, shown] {
            // A Login started since says what it found itself.
            if (!alive.lock() || loginsStarted_ != loginsBefore) return;
            statusText = answers ? "" : kKeptForThisRunText;
            if (shown) shown();
        });
    });
}

bool CBMyKwoAccount::login(std::function<CBDocument*()> document, LoginSteps steps, std::function<void()> shown) {
    if (loggingIn_) return false;
    loggingIn_ = true;
    ++loginsStarted_;
    statusText = kCheckingText;
    if (shown) shown();

    std::weak_ptr<bool> alive = alive_;
    CBAccountManager& manager = manager_;
    // Runs on the main thread: the status line and its display, while this object lives.
    auto say = [this, alive, shown](std::string text, bool finished) {
        if (!alive.lock()) return;
        statusText = std::move(text);
        if (finished) loggingIn_ = false;
        if (shown) shown();
    };
    inBackground(
        [say, &manager, document = std::move(document), steps = std::move(steps), name = userName, secret = password] {
            if (steps.connectionOK && !steps.connectionOK()) {
                platform::MainQueue::async([say, steps] {
                    // Nothing stored; the fields keep what was typed, and the status line what it said before.
                    say("", true);
                    if (steps.connectionFailed) steps.connectionFailed();
                });
                return;
            }
            // An empty field cannot be a login; it is stored as typed and does not sign in.
            std::string unchecked;
            if (!name.empty() && !secret.empty()) {
                CBAccountCheck check = steps.checkCredentials ? steps.checkCredentials(name, secret) : CBAccountCheck{};
                if (check.verdict == CBAccountCheck::Verdict::Refused) {
                    platform::MainQueue::async([say] { say(kRefusedText, true); });
                    return;
                }
                // The cloud could not say: the login is kept, as the on-line movie database serves it too.
                if (check.verdict == CBAccountCheck::Verdict::Unchecked)
                    unchecked = kNotCheckedText + check.reason + kNotCheckedEnd;
            }
            platform::MainQueue::async([say] { say(kStoringText, false); });
            const platform::SecretStore::Status stored = manager.storeSecret(name, secret);
            platform::MainQueue::async([say, &manager, document, steps, name, secret, stored, unchecked] {
                manager.applyLogin(document ? document() : nullptr, name, secret, stored);
                std::string text = manager.signedIn() ? "Logged in as " + name + "." : std::string(kIncompleteText);
                if (!unchecked.empty()) text += " " + unchecked;
                if (manager.passwordKeptForThisRunOnly()) text += std::string(" ") + kKeptForThisRunText;
                say(text, true);
                if (steps.stored) steps.stored();
            });
        });
    return true;
}

}  // namespace trovex
