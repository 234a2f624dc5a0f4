#pragma once

#include <functional>
#include <memory>
#include <string>

namespace trovex {

class CBAccountManager;
class CBDocument;

// What the service answered when asked about a user name and password.
struct CBAccountCheck {
    enum class Verdict {
        Accepted,
        Refused,    // the service's login error: wrong user name or password
        Unchecked,  // no answer that says either (unreachable, a server error); reason says which
    };
    Verdict verdict = Verdict::Unchecked;
    std::string reason;
};

// What the account window decides without a window: the fields it shows, its status line and its Login.
class CBMyKwoAccount {
public:
    static constexpr const char* kKeptForThisRunText =
        "No secret store answers on this desktop: the password is kept only until Movie Trovex quits.";
    static constexpr const char* kIncompleteText = "Not logged in: enter your user name and password.";
    static constexpr const char* kCheckingText = "Checking your user name and password with KWO Cloud…";
    static constexpr const char* kStoringText = "Storing the password in the desktop's keyring…";
    static constexpr const char* kRefusedText =
        "KWO Cloud did not accept this user name and password: you are not logged in. Check them and press Login "
        "again.";
    // Follows the signed-in line when the service gave no verdict; then the reason and kNotCheckedEnd.
    static constexpr const char* kNotCheckedText = "The password could not be checked with KWO Cloud (";
    static constexpr const char* kNotCheckedEnd =
        "): it is stored as typed. If KWO Cloud refuses it, the sync window says so.";

    // The steps of a Login that the window supplies.
    struct LoginSteps {
        // Away from the main thread: whether the maker's web host answers.
        std::function<bool()> connectionOK;
        // On the main thread, when it did not: the connection-error alert.
        std::function<void()> connectionFailed;
        // Away from the main thread: what the service says of the user name and password.
        std::function<CBAccountCheck(const std::string& userName, const std::string& password)> checkCredentials;
        // On the main thread, once the credentials are held and stored, whether or not the window is still open.
        std::function<void()> stored;
    };

    explicit CBMyKwoAccount(CBAccountManager& manager);

    // On load: the manager's credentials in the fields, else the user name the document keeps. The secret store is
    // not asked here (see checkSecretStore).
    void awake(const CBDocument* document);
    // Asks away from the main thread whether a secret store answers; on the main thread, the status line says when
    // none does and then shown runs. Nothing runs once this object has gone.
    void checkSecretStore(std::function<void()> shown);

    // Login, away from the main thread so the window keeps answering: the connection test (its alert when it
    // fails; nothing is stored), then, with both fields filled, the service's check of the user name and password
    // (a refusal stores nothing and says so), then the password goes to the secret store and the manager holds the
    // credentials, signed in when both are non-empty. When the service gave no verdict (down, an error page, no
    // answer in time) the credentials are stored all the same, since the on-line movie database uses them too, and
    // the status line says that the password could not be checked. The status line says each step; shown runs on
    // the main thread after each change of it while this object lives. Answers false, starting nothing, while an
    // earlier Login runs. document is asked on the main thread when the credentials are stored.
    bool login(std::function<CBDocument*()> document, LoginSteps steps, std::function<void()> shown);
    bool loggingIn() const { return loggingIn_; }

    std::string userName;
    std::string password;
    std::string statusText;

private:
    CBAccountManager& manager_;
    bool loggingIn_ = false;
    // Counts the Logins started: a secret-store answer older than the last Login leaves its status alone.
    int loginsStarted_ = 0;
    // Gone with this object: work still running then leaves the window alone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace trovex
