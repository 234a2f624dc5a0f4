#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/CBSubsystemSeams.h"
#include "core/sync/CBConnectSyncItem.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SavedChanges.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

class CBCollectible;
class CBDocument;

// What the whole-collection exchange ("Connect") decides without a window: the older request header and
// documents, the transport and the judging of replies, the proposal built from a reply, the upload document,
// the local apply of a download, the group totals, and the single-cover upload of the selected item.
// Everything here is free of windows; what runs on which thread is said per operation.
class CBConnectExchange {
public:
    // The steps, whose reply the window waits for.
    enum Step : int { FetchUp = 0, FetchDown = 1, Update = 2, FetchCoverUp = 3, Covers = 4 };
    static std::string actionForStep(int step);
    // The item path below a reply's root element.
    static constexpr const char* kItemXPath = "data/movieinfo/movielist/movie";
    static constexpr const char* kTag = "movie";
    static constexpr std::string_view kBoundary = "---------------------------7cf29e12c04";
    // Replies larger than this are refused (a whole collection with its notes fits many times).
    static constexpr size_t kMaxReplyBytes = 256 * 1024 * 1024;

    // Who is asking: the application's name and version and the account. Read on the main thread.
    struct Identity {
        std::string appName;
        std::string appVersion;
        std::optional<CBAccountCredentials> credentials;
        std::string url;       // the whole-collection service
        std::string coverURL;  // the cloud sync service, which takes single covers
    };
    static Identity currentIdentity();

    // ---- Documents ----
    static std::string makeXMLHeaderWithAction(std::string_view action, const Identity& identity);
    // The document of a fetch (steps 0, 1, 3).
    static std::string makeRequestDocument(std::string_view action, const Identity& identity);
    // The single-cover document naming the row's item; nullopt without a sync hash.
    static std::optional<std::string> makeUploadCoverXML(const CBConnectSyncItemBase& row, const Identity& identity);
    // "&q=" and the encoded document.
    static std::vector<uint8_t> requestBody(const std::string& document);
    // The cover form: MAX_FILE_SIZE, q, picturefile, with bare line feeds.
    static std::vector<uint8_t> uploadCoverBody(const std::string& document, std::string_view fileName,
                                                std::string_view mimeType, const std::vector<uint8_t>& bytes);
    // By the lower-cased path: ".jpg"/".jpeg", ".gif", ".png"; nullopt for anything else.
    static std::optional<std::string> getImageMimeTypeForPath(std::string_view path);

    // ---- Transport and replies ----
    struct Reply {
        bool received = false;  // bytes arrived
        int64_t errorCode = 0;  // the transport's error code when nothing arrived (-1003 host, -1009 offline)
        std::string errorText;  // the transport's reason, for the debug log
        bool decoded = false;   // the bytes decoded to text
        std::shared_ptr<platform::xml::XmlDocument> document;  // the text parsed as XML
        bool hasResponse = false;                              // /vantoria/response present
        std::string message;
        int64_t isError = 0;
        // Whether the reply is usable: decoded XML with a response that is no error.
        bool ok() const { return document && hasResponse && isError == 0; }
    };
    // The POST of a step's body to the service address, with the step's time-out.
    static platform::net::HttpRequest makeRequest(const std::string& url, int step, const std::vector<uint8_t>& body,
                                                  const std::vector<std::pair<std::string, std::string>>& headers = {});
    // What the progress sheet shows once the reply to a step starts: the step's message, and whether the
    // indicator is indeterminate and full (the reply announces no length) or determinate at 0.
    struct ResponseProgress {
        std::string message;
        bool indeterminate = false;
    };
    static ResponseProgress progressForResponse(int step, int64_t expectedContentLength);
    // Sends a body to the service address on the calling thread (never the main one while a window waits).
    static Reply send(const std::string& url, int step, const std::vector<uint8_t>& body,
                      const std::vector<std::pair<std::string, std::string>>& headers = {});
    static Reply judgeReply(const platform::net::HttpResult& result);
    // A cover address the service gave: fetched only over http(s), within a size bound and a time-out;
    // nullopt when refused or failed, with why in failure as a sentence for the person (an address that is no
    // web address, an error status, no answer in time, a picture past the bound, no bytes, a failed transfer).
    static constexpr size_t kMaxCoverBytes = 16 * 1024 * 1024;
    static std::optional<std::vector<uint8_t>> fetchServerCover(const std::string& address,
                                                                std::string* failure = nullptr);

    // ---- Proposal ----
    using Rows = std::vector<std::shared_ptr<CBConnectSyncItem>>;
    struct Proposal {
        Rows rows;
        Rows coverDownloads;
    };
    // progress(message, done fraction); any thread. The context is the caller's (made for this step).
    using Progress = std::function<void(const std::string& message, double fraction)>;
    static Proposal createSyncItemsFromXML(const std::shared_ptr<platform::xml::XmlDocument>& reply, int step,
                                           const std::shared_ptr<platform::ManagedObjectContext>& context,
                                           const Progress& progress);
    static void sortRows(Rows& rows);
    // Whether the cloud cover of a down row is to be fetched: it has an address and its size differs from the
    // local file's by more than a byte.
    static bool determineCoverDownload(const CBConnectSyncItemBase& row, CBCollectible* local);

    // ---- Carrying out ----
    struct Totals {
        std::array<int, 4> count{};
        std::array<int, 4> checked{};
        int tickedTotal() const { return checked[0] + checked[1] + checked[2] + checked[3]; }
    };
    static Totals calculateTotals(const Rows& rows);
    // "update & add & remove" by the groups with ticked rows.
    static std::string confirmationPhrase(const Totals& totals);
    // Ticks or unticks every row of an action.
    static void toggleAll(Rows& rows, int syncType, bool on);
    // The update document: updates (ticked action-2 rows), inserts (action 1), deletes (action 0), read in the
    // rows' context (one made for this step). A movie with a day that cannot be decided here
    // (CBCollectible::hasUndecidedDays) is left out, its title added to heldBack when given.
    static std::string makeUploadXML(const Rows& rows, const Identity& identity, const Progress& progress,
                                     std::vector<std::string>* heldBack = nullptr);
    // Applies the ticked down rows in that context and saves it; answers the sync hashes of added items that
    // are linked to the on-line database. False in saved when the save failed (the reason is logged).
    struct Applied {
        bool saved = false;
        std::vector<std::string> addedLinkedHashes;
        // What the save changed, for the main context to merge on the main thread; null when nothing was saved.
        std::shared_ptr<const platform::SavedChanges> changes;
    };
    static Applied applyDownload(Rows& rows, const std::shared_ptr<platform::ManagedObjectContext>& context,
                                 const Progress& progress);

    // ---- Revision ----
    // The stored revision: the database's preference first (then taken out of it), else the user default.
    static int64_t getRevisionNumber(CBDocument* document);
    static void raiseRevisionNumber();

    // ---- Single-cover upload (main thread, synchronous) ----
    // The row's upload: false with lastError set to the service's message when it refuses.
    // The picture sent is the item's front cover, or the file at coverPath when one is given (the edit window
    // sends the picture it shows).
    static bool uploadCover(CBConnectSyncItemBase& row, const Identity& identity, const std::string& document,
                            const std::optional<std::string>& coverPath = std::nullopt);
    // Account check, row, document, upload; false with the reason in error ("" when there is none to give).
    // showAccount is asked to open the account window when the account is not signed in.
    static bool uploadCoverForCollectible(CBCollectible& item, std::string* error,
                                          const std::function<void()>& showAccount,
                                          const std::optional<std::string>& coverPath = std::nullopt);
    // The collectible's own check first: "No cover specified" without a front cover.
    static bool uploadCoverOfCollectible(CBCollectible& item, std::string* error,
                                         const std::function<void()>& showAccount);
};

}  // namespace trovex
