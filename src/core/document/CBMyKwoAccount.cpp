#include "core/document/CBMyKwoAccount.h"

#include "core/document/CBAccountManager.h"

namespace trovex {

void CBMyKwoAccount::awake(const CBDocument* document) {
    // Without a secret store the password is gone after a restart, but the stored name still fills its field.
    userName = manager_.kwouserName().value_or(CBAccountManager::storedUserName(document).value_or(""));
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
