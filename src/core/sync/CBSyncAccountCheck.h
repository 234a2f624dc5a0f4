#pragma once

#include <string>

#include "core/document/CBMyKwoAccount.h"
#include "core/sync/KWOSyncRecords.h"

namespace trovex {

// Asks the cloud sync service whether a user name and password log in: its fast state request, which the service
// answers with its login error (103) for an account it does not know.
namespace CBSyncAccountCheck {

// The request's parameters without the credentials: the service's address and the program's version (main
// thread: reads the application delegate).
KWOSyncParameters parameters();
// Sends the request with these credentials and waits for the answer; any thread.
CBAccountCheck check(KWOSyncParameters parameters, const std::string& userName, const std::string& password);
// What a reply of the service says of the credentials.
CBAccountCheck verdictOf(const KWOSyncResponse& response);

}  // namespace CBSyncAccountCheck

}  // namespace trovex
