/*
 * Tests a user name and password by requesting the fast sync state with them and turning the reply
 * into a verdict: accepted, refused, or unchecked with a reason. The request settings come from
 * the application and its delegate; check receives them by value and adds the login to its own
 * copy.
 */
#include "core/sync/CBSyncAccountCheck.h"

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/sync/KWOSyncService.h"

namespace trovex::CBSyncAccountCheck {

namespace {

constexpr int64_t kLoginFailedCode = 103;
// How much of the service's own message the status line quotes.
constexpr size_t kQuotedMessageLength = 80;

}  // namespace

// Without an application delegate the URL, tag and versions keep their defaults, and the list and
// info names are just the suffixes. A tag "movie" gives "movielist" and "movieinfo".
KWOSyncParameters parameters() {
    KWOSyncParameters p;
    if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared()) {
        p.syncURL = delegate->cloudSyncURL();
        p.xmlTagName = delegate->baseXMLTag();
        p.dataSetVersion = p.dataSetUpVersion = delegate->dataSetVersion();
    }
    const CBApplication& application = CBApplication::shared();
    p.appVersion = "<appversion>" + application.appVersion() + "</appversion>";
    p.xmlListTagName = p.xmlTagName + "list";
    p.xmlInfoTagName = p.xmlTagName + "info";
    return p;
}

// Only the login code counts as a refusal; other errors say nothing about the account and give
// Unchecked.
CBAccountCheck verdictOf(const KWOSyncResponse& response) {
    if (!response.isError) return {CBAccountCheck::Verdict::Accepted, {}};
    if (response.responseCode == kLoginFailedCode) return {CBAccountCheck::Verdict::Refused, {}};
    if (response.responseCode == kKWOSyncClientErrorCode)
        return {CBAccountCheck::Verdict::Unchecked, "it could not be reached or its reply could not be read"};
    // The service's own words, on one short line.
    std::string message = response.responseMessage.substr(0, response.responseMessage.find('\n'));
    if (message.size() > kQuotedMessageLength) message = message.substr(0, kQuotedMessageLength) + "…";
    // Code 500 with "Server busy" on the first line gives "error 500: Server busy"; without a
    // message only "error 500" remains.
    std::string reason = "error " + std::to_string(response.responseCode);
    if (!message.empty()) reason += ": " + message;
    return {CBAccountCheck::Verdict::Unchecked, reason};
}

CBAccountCheck check(KWOSyncParameters parameters, const std::string& userName, const std::string& password) {
    parameters.username = userName;
    parameters.password = password;
    CBAccountCheck verdict;
    // The callback writes to a local variable by reference, so it has to run before this call
    // returns.
    KWOSyncService::getFastSyncStateForParameters(
        parameters, true, [&verdict](const std::optional<KWOFastSyncStateData>&, const KWOSyncResponse& response) {
            verdict = verdictOf(response);
        });
    return verdict;
}

}  // namespace trovex::CBSyncAccountCheck
