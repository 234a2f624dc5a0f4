#pragma once

#include <functional>
#include <string>

namespace trovex {

class CBAccountManager;
class CBDocument;

// What the account window decides without a window: the fields it shows, its status line and its Login.
class CBMyKwoAccount {
public:
    static constexpr const char* kKeptForThisRunText =
        "No secret store answers on this desktop: the password is kept only until Movie Trovex quits.";
    static constexpr const char* kIncompleteText = "Not logged in: enter your user name and password.";

    explicit CBMyKwoAccount(CBAccountManager& manager) : manager_(manager) {}

    // On load: the manager's credentials in the fields, else the user name the document keeps; the status line
    // says when no secret store answers.
    void awake(const CBDocument* document);
    // Login. connectionOK runs the connection test (showing its alert when it fails) and answers whether the
    // maker's web host answered; only then are the fields stored. Answers whether they were.
    bool login(CBDocument* document, const std::function<bool()>& connectionOK);

    std::string userName;
    std::string password;
    std::string statusText;

private:
    CBAccountManager& manager_;
};

}  // namespace trovex
