/*
 * Gathers the application, version, revision and account details that a request's meta block is
 * built from. Each call reads the current values from the shared delegate, application or seam, so
 * nothing is kept here.
 */
#include "core/online/CBRequestMeta.h"

#include <algorithm>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/model/EscapedStrings.h"
#include "core/support/CBProductNames.h"
#include "platform/Digest.h"

namespace trovex::CBRequestMeta {

std::optional<CBAccountCredentials> account() {
    const auto& seam = CBSubsystemSeams::shared().accountCredentials;
    std::optional<CBAccountCredentials> stored = seam ? seam() : std::nullopt;
    // Only when both are empty does the account count as missing; a name without a password is
    // still returned.
    if (stored && stored->name.empty() && stored->password.empty()) return std::nullopt;
    return stored;
}

std::string applicationName() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    std::string name = delegate ? delegate->applicationName() : std::string(CBProductNames::kApplicationName);
    // The unsigned parameter matters: tolower is undefined for negative char values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

std::string appVersion() {
    const CBApplication& application = CBApplication::shared();
    return std::to_string(application.majorNumber()) + "." + std::to_string(application.minorNumber()) + "." +
           std::to_string(application.buildNumber());
}

std::string revision() {
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    return std::to_string(delegate ? delegate->connectRevision() : 1);
}

std::string userElement() {
    std::optional<CBAccountCredentials> stored = account();
    std::string name = stored ? stored->name : std::string();
    // An empty password stays empty instead of becoming the digest of an empty string. The hex
    // digest needs no XML escaping, unlike the name.
    std::string password =
        stored && !stored->password.empty() ? platform::Digest::MD5DigestHex(stored->password) : std::string();
    return "<user><name>" + EscapedStrings::escapedXMLString(name) + "</name><password>" + password +
           "</password></user>";
}

}  // namespace trovex::CBRequestMeta
