#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"

// The plain records of the cloud sync protocol: what one request or run is sent with, and what the
// service's replies are read into. All are values, safe to copy between threads.
namespace trovex {

struct KWOSyncParameters {
    std::string syncURL;
    std::string username;
    // Plain; only its digest travels, and it is never written to any log. None: an empty <password>.
    std::optional<std::string> password;
    std::optional<platform::Date> lastSyncDate;
    // The cloud update count this database has applied up to; -1: never synchronised.
    int64_t lastUpdateCount = -1;
    std::string xmlTagName = "movie";
    std::string xmlListTagName = "movielist";
    std::string xmlInfoTagName = "movieinfo";
    // The text placed inside <appversion> (the caller passes a nested <appversion> element).
    std::string appVersion;
    int64_t clearCount = 0;
    int64_t dataSetVersion = 6;
    int64_t dataSetUpVersion = 6;

    static KWOSyncParameters syncParametersWithURL(std::string url, std::string username,
                                                   std::optional<std::string> password,
                                                   std::optional<platform::Date> lastSyncDate, int64_t lastUpdateCount,
                                                   std::string xmlTagName, std::string xmlListTagName,
                                                   std::string xmlInfoTagName, std::string appVersion,
                                                   int64_t clearCount, int64_t dataSetVersion,
                                                   int64_t dataSetUpVersion);

    // For logs: every field but the password (and no digest of it).
    std::string description() const;
};

// The outcome of one request.
struct KWOSyncResponse {
    bool isError = false;
    int64_t responseCode = 0;
    std::string responseMessage;

    static KWOSyncResponse responseWithIsError(bool isError, int64_t code, std::string message) {
        return KWOSyncResponse{isError, code, std::move(message)};
    }

    // Texts and link the sync window shows for a server error code; none for codes without them.
    static std::optional<std::string> popupTitleForCoreErrorCode(int64_t code);
    static std::optional<std::string> messageForCoreErrorCode(int64_t code);
    static std::optional<std::string> urlTitleForCoreErrorCode(int64_t code);
    // manualPath fills the help page's path; 103 answers "special_link" (the window offers the account sheet).
    static std::optional<std::string> urlForCoreErrorCode(int64_t code, const std::string& makerSiteBase,
                                                          const std::string& manualPath);
};

// Codes the client gives its own failures.
inline constexpr int64_t kKWOSyncClientErrorCode = 1;
inline constexpr int64_t kKWOSyncCoverErrorCode = 123;
// A run whose uploads may have replaced another computer's changes (kKWOSyncReplacedElsewhereMessage).
inline constexpr int64_t kKWOSyncReplacedElsewhereCode = 11;
inline constexpr const char* kKWOSyncInvalidXMLMessage = "Invalid XML received";
inline constexpr const char* kKWOSyncSpecialLink = "special_link";
// The service went away or never answered: said in the program's words, the transfer's own text goes to the
// debug log.
inline constexpr const char* kKWOSyncUnreachableMessage =
    "KWO Cloud could not be reached, so the sync stopped. This computer's changes are kept and go with the next "
    "sync: please try again later.";
// Followed by the titles and a full stop: the cloud holds no base version of an item, so two computers that send
// the same item at the same moment cannot be merged there, and the later copy takes the place of the earlier. Said
// alike whatever the number of computers of the account.
inline constexpr const char* kKWOSyncReplacedElsewhereMessage =
    "Another computer changed the cloud collection while this one was sending its changes, and these were sent "
    "from this computer without that computer's changes to them, which may now be missing: check them and "
    "make any missing change again: ";
// Follows that warning, then the titles and a full stop, for the movies named because the cloud's counts leave room
// for another computer's change that this one's took the place of, where the cloud no longer holds what this one sent
// to tell whether it did, or where another computer's later change of some movie may as well be what the counts
// show.
inline constexpr const char* kKWOSyncReplacedElsewhereUnsureMessage =
    " Whether another computer's change was lost cannot be told exactly for: ";
// Put in front of the readable part of a reply that is no reply of the service.
inline constexpr const char* kKWOSyncUnreadableReplyMessage = "KWO Cloud sent a reply that could not be read: ";
// Put in front of the status of a reply the service sent as an error (500, 503, …), whatever its body says.
inline constexpr const char* kKWOSyncServerErrorMessage =
    "KWO Cloud answered with an error, so the sync stopped: HTTP ";
// How much of such a reply a person is shown.
inline constexpr size_t kKWOSyncReadableReplyBytes = 512;

struct KWOSyncMeta {
    std::string userID;
    std::string userName;
    std::string action;
    int64_t clearCount = 0;
    int64_t updateCount = 0;
    std::optional<platform::Date> time;
    int64_t chunkHighUSN = 0;
};

struct KWOFastSyncStateData {
    std::optional<platform::Date> time;
    int64_t updateCount = 0;
    std::optional<platform::Date> fullSyncBefore;
    bool isCleared = false;
    std::string userIDString;
    int64_t clearCount = 0;
    int64_t downChunkSize = 0;
    int64_t upChangeChunkSize = 0;
    int64_t upDeleteChunkSize = 0;
    int64_t autoSyncTime = 0;

    static KWOFastSyncStateData initWithXML(const std::string& xml);
};

struct KWOSyncStateData : KWOFastSyncStateData {
    int64_t total = 0;
    int64_t updates = 0;
    int64_t deletes = 0;

    static KWOSyncStateData initWithXML(const std::string& xml);
};

struct KWOSyncCoverInfo {
    std::string coverFront;
    std::string coverFrontLarge;
    int64_t coverFrontFileSize = 0;
    int64_t coverFrontFileSizeLarge = 0;
    std::string coverFrontDefault;
    int64_t coverFrontFileSizeDefault = 0;
    bool coverFrontNeeded = false;
    std::string coverBack;
    std::string coverBackLarge;
    int64_t coverBackFileSize = 0;
    int64_t coverBackFileSizeLarge = 0;
    std::string coverBackDefault;
    int64_t coverBackFileSizeDefault = 0;
    bool coverBackNeeded = false;

    bool hasDefaultCover() const { return coverFrontFileSizeDefault != 0; }
};

// One item of a downloaded chunk; xml is the item's text exactly as the reply carried it.
struct KWOSyncItem {
    std::string xml;
    std::string guid;
    bool isDeleted = false;
    int64_t usn = 0;
};

// The answer of every data-delegate call that changes data.
struct KWOSyncServiceDataDelegateResult {
    bool isSuccess = true;
    int64_t code = 0;
    std::string errorMessage;
    std::string collectibleTitle;

    static KWOSyncServiceDataDelegateResult resultWithSuccess(bool success, int64_t code, std::string message,
                                                              std::string title) {
        return {success, code, std::move(message), std::move(title)};
    }
    static KWOSyncServiceDataDelegateResult resultWithSyncResponse(const KWOSyncResponse& response) {
        return {!response.isError, response.responseCode, response.responseMessage, {}};
    }
};

}  // namespace trovex
