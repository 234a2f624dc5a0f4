/*
 * Fills the parameter record that sync requests are built from, prints it for logs, and turns
 * service error codes into the texts and link of the sync window. The four lookups stand apart
 * from each other and share no state, so they can be called in any order. They cover the same
 * three codes, 101 to 103, and give nothing for any other, which a caller has to expect. A new
 * code needs an entry in each of them to be shown with title, message and link.
 */
#include "core/sync/KWOSyncRecords.h"

#include "core/sync/KWOSyncService.h"
#include "platform/DateFormat.h"

namespace trovex {

// Several neighbouring arguments have the same type, such as the three tag names and the last
// three numbers, so the compiler does not notice a swapped pair. The order is item, list, info.
KWOSyncParameters KWOSyncParameters::syncParametersWithURL(std::string url, std::string username,
                                                           std::optional<std::string> password,
                                                           std::optional<platform::Date> lastSyncDate,
                                                           int64_t lastUpdateCount, std::string xmlTagName,
                                                           std::string xmlListTagName, std::string xmlInfoTagName,
                                                           std::string appVersion, int64_t clearCount,
                                                           int64_t dataSetVersion, int64_t dataSetUpVersion) {
    KWOSyncParameters p;
    p.syncURL = std::move(url);
    p.username = std::move(username);
    p.password = std::move(password);
    p.lastSyncDate = lastSyncDate;
    p.lastUpdateCount = lastUpdateCount;
    p.xmlTagName = std::move(xmlTagName);
    p.xmlListTagName = std::move(xmlListTagName);
    p.xmlInfoTagName = std::move(xmlInfoTagName);
    p.appVersion = std::move(appVersion);
    p.clearCount = clearCount;
    p.dataSetVersion = dataSetVersion;
    p.dataSetUpVersion = dataSetUpVersion;
    return p;
}

std::string KWOSyncParameters::description() const {
    // A missing date is printed as a word, which keeps a first sync recognisable in the log.
    std::string date =
        lastSyncDate ? platform::formatDate(*lastSyncDate, "yyyy-MM-dd HH:mm:ss") : std::string("(never)");
    return "syncURL: " + syncURL + "\nusername: " + username + "\nlastSyncDate: " + date +
           "\nlastUpdateCount: " + std::to_string(lastUpdateCount) + "\nxmlTagName: " + xmlTagName +
           "\nxmlListTagName: " + xmlListTagName + "\nxmlInfoTagName: " + xmlInfoTagName +
           "\nappVersion: " + appVersion + "\nclearCount: " + std::to_string(clearCount) +
           "\ndataSetVersion: " + std::to_string(dataSetVersion) +
           "\ndataSetUpVersion: " + std::to_string(dataSetUpVersion);
}

std::optional<std::string> KWOSyncResponse::popupTitleForCoreErrorCode(int64_t code) {
    switch (code) {
        case 101: return "Invalid XML";
        case 102: return "Invalid Action";
        case 103: return "KWO Login failed";
        default: return std::nullopt;
    }
}

std::optional<std::string> KWOSyncResponse::messageForCoreErrorCode(int64_t code) {
    switch (code) {
        case 101: return "Invalid XML.\nPlease contact KWO Support and let us know what you tried to do.";
        case 102: return "Invalid action.\nPlease contact KWO Support and let us know what you tried to do.";
        case 103:
            return "KWO Cloud refused the login of your account.\nPlease check the user name and password in your "
                   "account settings.";
        default: return std::nullopt;
    }
}

std::optional<std::string> KWOSyncResponse::urlTitleForCoreErrorCode(int64_t code) {
    switch (code) {
        // Both codes share one title because urlForCoreErrorCode sends them to the same help page.
        case 101:
        case 102: return "Contact KWO Support";
        case 103: return "Account Settings…";
        default: return std::nullopt;
    }
}

std::optional<std::string> KWOSyncResponse::urlForCoreErrorCode(int64_t code, const std::string& makerSiteBase,
                                                                const std::string& manualPath) {
    switch (code) {
        // The slashes are added here, so the base and the path should come without them at the
        // joints: base B and path M give B/M/desktop/macos.
        case 101:
        case 102: return makerSiteBase + "/" + manualPath + "/desktop/macos";
        // This is a marker to compare with, not an address to open, and neither argument plays a
        // part in it.
        case 103: return std::string(kKWOSyncSpecialLink);
        default: return std::nullopt;
    }
}

}  // namespace trovex
