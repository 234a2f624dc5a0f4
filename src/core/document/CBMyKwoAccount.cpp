#include "core/document/CBMyKwoAccount.h"

#include "core/document/CBAccountManager.h"

namespace trovex {

void CBMyKwoAccount::awake() {
    userName = manager_.kwouserName().value_or("");
    password = manager_.kwopassword().value_or("");
    statusText = manager_.secretStoreAnswers() ? "" : kKeptForThisRunText;
}

bool CBMyKwoAccount::login(CBDocument* document, const std::function<bool()>& connectionOK) {
    if (!connectionOK || !connectionOK()) return false;
    manager_.login(document, userName, password);
    if (!manager_.signedIn())
        statusText = kIncompleteText;
    else
        statusText = "Logged in as " + userName + ".";
    if (manager_.passwordKeptForThisRunOnly()) statusText += std::string(" ") + kKeptForThisRunText;
    return true;
}

}  // namespace trovex
