// The application delegate's account commands: the cloud menu item and the account sheet.
#include "core/document/CBAccountManager.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/support/CBDebugger.h"
#include "platform/FileURL.h"

namespace trovex {

// Tests the same stored account name as openConnectSite(), so the title matches the page the
// command opens. Only the presence of a name counts: a stored but empty one would still give the
// "View my collection" title.
std::string CBApplicationDelegate::connectURLMenuItemTitle() const {
    return CBAccountManager::sharedManager().storedAccountName(currentDocument()) ? "View my collection in KWO Cloud"
                                                                                  : "What is KWO Cloud?";
}

void CBApplicationDelegate::openConnectSite() {
    if (std::optional<std::string> userName = CBAccountManager::sharedManager().storedAccountName(currentDocument()))
        openMyConnectSite(*userName);
    else
        openKWOCloudSite();
}

// Does nothing when no site address is configured.
void CBApplicationDelegate::openKWOCloudSite() {
    std::string url = kwoCloudSiteURL();
    if (!url.empty()) openWebPage(url);
}

void CBApplicationDelegate::openMyConnectSite(const std::string& userName) {
    // The user name becomes one path segment: a "/", "?" or "#" typed in it must not change the address.
    std::string url = myConnectSiteURL();
    const std::string segment = platform::FileURL::percentEncoded(userName, "-._~");
    // The name is encoded before it goes in, so the address keeps its own slashes while a name
    // such as "a/b" goes in as "a%2Fb". Only the first "%@" is filled; an address without one
    // opens unchanged.
    if (size_t at = url.find("%@"); at != std::string::npos) url.replace(at, 2, segment);
    openWebPage(url);
}

void CBApplicationDelegate::showMyKWOAccount() {
    // The hook may be unset, so it is tested before the call.
    const auto& sheet = CBSubsystemSeams::shared().showAccountSheet;
    if (sheet)
        sheet();
    else
        CB_DEBUG("No account window: the account sheet is not shown");
}

void CBApplicationDelegate::didEndKwoAccountSheet() {
    const auto& engine = CBSubsystemSeams::shared().cloudSync;
    // An unset hook makes the end of the sheet a no-op.
    if (engine.determineCloudSyncStatus) engine.determineCloudSyncStatus(true, false);
}

}  // namespace trovex
