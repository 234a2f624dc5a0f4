// The whole-collection exchange without its window: documents, transport, proposals, upload and apply.
#include "core/sync/CBConnectExchange.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBWebTraffic.h"
#include "core/model/EscapedStrings.h"
#include "core/support/CBDebugger.h"
#include "platform/Digest.h"
#include "platform/NotificationCenter.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace fs = std::filesystem;

namespace {

constexpr const char* kXMLDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
// The same key names the revision in a database's own preferences and in the user defaults, so
// getRevisionNumber can move the value from one to the other without renaming it.
constexpr const char* kRevisionKey = "kConnectRevisionNumber";

// Appends the characters alone, with no terminating zero, so texts and picture bytes can follow
// one another in one body.
void appendConnectText(std::vector<uint8_t>& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// For the tag "movie" this gives <movieinfo><movielist>…</movielist></movieinfo>, the same nesting
// that kItemXPath walks below data in a reply. The inner text goes in as it stands, so it must
// already be well-formed XML.
std::string wrapped(std::string_view tag, const std::string& inner) {
    const std::string t(tag);
    return "<" + t + "info><" + t + "list>" + inner + "</" + t + "list></" + t + "info>";
}

// Names an item by its sync hash alone. The delete block of the upload and the single-cover
// document both use it, as neither sends the item's other fields.
std::string hashElement(const std::string& hash) {
    const std::string t = CBConnectExchange::kTag;
    // Escaped exactly once: the service reads back the very key stored, even one that looks like an entity.
    return "<" + t + "><hash>" + EscapedStrings::exactlyEscapedXMLString(hash) + "</hash></" + t + ">";
}

}  // namespace

// Covers has no case of its own: it and any number outside the enum answer "uploadcover".
std::string CBConnectExchange::actionForStep(int step) {
    switch (step) {
        case FetchUp: return "fetchup";
        case FetchDown: return "fetchdown";
        case Update: return "update";
        case FetchCoverUp: return "fetchcoverup";
        default: return "uploadcover";
    }
}

// Takes a snapshot, so that the later steps can build documents without going back to the shared
// application and account objects. Without a delegate the name and both addresses stay empty;
// without an account the credentials stay unset.
CBConnectExchange::Identity CBConnectExchange::currentIdentity() {
    Identity identity;
    CBApplication& application = CBApplication::shared();
    identity.appVersion = std::to_string(application.majorNumber()) + "." + std::to_string(application.minorNumber()) +
                          "." + std::to_string(application.buildNumber());
    if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared()) {
        identity.appName = delegate->applicationName();
        identity.url = delegate->connectSyncURL();
        identity.coverURL = delegate->cloudSyncURL();
    }
    identity.credentials = CBAccountManager::sharedManager().credentials();
    return identity;
}

// ---- Documents ----

std::string CBConnectExchange::makeXMLHeaderWithAction(std::string_view action, const Identity& identity) {
    // The action and the version go in unescaped, so an action must be a plain word without XML
    // characters. Without credentials the name and password elements are still written, but empty.
    // The password is never written itself, only its MD5 digest in hex, which needs no escaping.
    std::string header = "<meta><appname>" + EscapedStrings::escapedXMLString(identity.appName) + "</appname>";
    header += "<appversion>" + identity.appVersion + "</appversion><platform>M</platform><os>mac</os><user><name>";
    if (identity.credentials) {
        header += EscapedStrings::escapedXMLString(identity.credentials->name);
        header +=
            "</name><password>" + platform::Digest::MD5DigestHex(std::string_view(identity.credentials->password));
    } else {
        header += "</name><password>";
    }
    header += "</password></user><action>" + std::string(action) + "</action></meta>";
    return header;
}

// A fetch carries no items: the action in the header says what is wanted, and data stays empty.
std::string CBConnectExchange::makeRequestDocument(std::string_view action, const Identity& identity) {
    return std::string(kXMLDeclaration) + "<vantoria>" + makeXMLHeaderWithAction(action, identity) +
           "<data></data></vantoria>";
}

std::optional<std::string> CBConnectExchange::makeUploadCoverXML(const CBConnectSyncItemBase& row,
                                                                 const Identity& identity) {
    // The hash is the only thing that tells the service which item the picture belongs to, so
    // without one there is no document to send.
    if (row.connectHash.empty()) return std::nullopt;
    return std::string(kXMLDeclaration) + "<vantoria>" + makeXMLHeaderWithAction("uploadcover", identity) + "<data>" +
           wrapped(kTag, hashElement(row.connectHash)) + "</data></vantoria>";
}

std::vector<uint8_t> CBConnectExchange::requestBody(const std::string& document) {
    std::vector<uint8_t> body;
    appendConnectText(body, "&q=");
    appendConnectText(body, CBString::mangledString(document).value_or(""));
    return body;
}

std::vector<uint8_t> CBConnectExchange::uploadCoverBody(const std::string& document, std::string_view fileName,
                                                        std::string_view mimeType, const std::vector<uint8_t>& bytes) {
    const std::string b(kBoundary);
    // Each part opens with two dashes and the boundary, while the Content-Type header set in
    // uploadCover names the boundary without those dashes. An empty line, here two line feeds in a
    // row, ends the headers of a part; dropping one would make the content read as a header.
    std::string head = "--" + b + "\nContent-Disposition: form-data; name=\"MAX_FILE_SIZE\"\n\n1000000\n--" + b +
                       "\nContent-Disposition: form-data; name=\"q\"\n\n" +
                       CBString::mangledString(document).value_or("") + "\n--" + b +
                       "\nContent-Disposition: form-data; name=\"picturefile\"; filename=\"" + std::string(fileName) +
                       "\"\nContent-Type: " + std::string(mimeType) + "\n\n";
    std::vector<uint8_t> body;
    // The 6 is the text around the last boundary: three characters in "\n--" and three in "--\n".
    // With it the reserved size is exact, and the picture is copied into place without the body
    // growing again.
    body.reserve(head.size() + bytes.size() + b.size() + 6);
    appendConnectText(body, head);
    body.insert(body.end(), bytes.begin(), bytes.end());
    appendConnectText(body, "\n--" + b + "--\n");
    return body;
}

std::optional<std::string> CBConnectExchange::getImageMimeTypeForPath(std::string_view path) {
    // The ending is looked for anywhere in the path, and the first test that matches wins:
    // "Front.JPG" gives image/jpeg, and so does "front.jpg.png". ".jpeg" needs its own test
    // because it does not contain ".jpg".
    const std::string lower = platform::Text::toLower(path);
    if (lower.find(".jpg") != std::string::npos || lower.find(".jpeg") != std::string::npos) return "image/jpeg";
    if (lower.find(".gif") != std::string::npos) return "image/gif";
    if (lower.find(".png") != std::string::npos) return "image/png";
    return std::nullopt;
}

// ---- Transport ----

CBConnectExchange::Reply CBConnectExchange::judgeReply(const platform::net::HttpResult& result) {
    // The fields fill in stages: received, decoded, document, hasResponse, then message and
    // isError. Each early return leaves the later ones at their defaults, so a caller can tell how
    // far the reply got. Only ok() says that it can be used.
    Reply reply;
    // No bytes counts as not received, even when the transport reported no error; the code is then
    // kHttpErrorUnknown.
    if (result.body.empty()) {
        reply.errorCode = result.error ? result.error->code : platform::net::kHttpErrorUnknown;
        reply.errorText = result.error ? result.error->message : "empty reply";
        return reply;
    }
    reply.received = true;
    // An error status is no answer, even with the body of one: its "success" would report changes as processed
    // that the service may never have taken.
    const int64_t status = result.response.status;
    // Tested only when the transport itself reported no error, so that a transfer error keeps its
    // own code below. A status of 0 passes, as do 200 to 299; a 404 with an HTML page as its body
    // ends here.
    if (!result.error && status != 0 && (status < 200 || status > 299)) {
        reply.received = false;
        reply.errorCode = platform::net::kHttpErrorBadServerResponse;
        reply.errorText = "The server answered with an error (HTTP " + std::to_string(status) + ")";
        return reply;
    }
    if (result.error) {
        // A cut-off reply is no reply.
        reply.received = false;
        reply.errorCode = result.error->code;
        reply.errorText = result.error->message;
        return reply;
    }
    std::string raw(result.body.begin(), result.body.end());
    // The decoded text has its own bound, kMaxSyncReplyText, apart from the bound on the bytes
    // received. Text that cannot be decoded, or is empty, leaves received true and decoded false.
    std::optional<std::string> text = CBString::unmangledReply(raw, CBString::kMaxSyncReplyText);
    if (!text || text->empty()) return reply;
    reply.decoded = true;
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(*text);
    if (!parsed) {
        CB_DEBUG("Error parsing XML: " + parsed.error);
        return reply;
    }
    // Held by a shared pointer because createSyncItemsFromXML hands the same document to every row
    // it makes.
    reply.document = std::shared_ptr<platform::xml::XmlDocument>(std::move(parsed.document));
    std::vector<platform::xml::XmlNode> responses = reply.document->xpath("/vantoria/response");
    if (responses.empty()) return reply;
    reply.hasResponse = true;
    // Where an element occurs more than once the last one counts, for the response as for its
    // message and iserror. A response without iserror is no error.
    std::vector<platform::xml::XmlNode> messages = responses.back().xpath("message");
    reply.message = messages.empty() ? std::string() : messages.back().text();
    std::vector<platform::xml::XmlNode> errors = responses.back().xpath("iserror");
    reply.isError = errors.empty() ? 0 : platform::integerFromText(errors.back().text());
    return reply;
}

platform::net::HttpRequest CBConnectExchange::makeRequest(
    const std::string& url, int step, const std::vector<uint8_t>& body,
    const std::vector<std::pair<std::string, std::string>>& headers) {
    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    request.headers = headers;
    // Fetching the cover list may take 240 seconds, every other step 180.
    request.timeoutSeconds = step == FetchCoverUp ? 240 : 180;
    // The account's name and password digest travel only over https or to this machine.
    request.requireSecureOrLoopback = true;
    request.maxBodyBytes = kMaxReplyBytes;
    return request;
}

CBConnectExchange::ResponseProgress CBConnectExchange::progressForResponse(int step, int64_t expectedContentLength) {
    ResponseProgress progress;
    progress.message = step == Update   ? "Sending changes to KWO Cloud"
                       : step == Covers ? "Sending image data to KWO Cloud"
                                        : "Fetching data from KWO Cloud";
    // A negative length means that the reply announced none. A length of 0 was announced, so the
    // bar stays determinate.
    progress.indeterminate = expectedContentLength < 0;
    return progress;
}

CBConnectExchange::Reply CBConnectExchange::send(const std::string& url, int step, const std::vector<uint8_t>& body,
                                                 const std::vector<std::pair<std::string, std::string>>& headers) {
    CB_DEBUG("Connect request: " + actionForStep(step));
    // Blocks until the reply is in or the time-out has passed. Failures come back inside the Reply
    // and are also logged here, so callers look at received, document or ok().
    Reply reply = judgeReply(platform::net::HttpClient::sendSynchronously(makeRequest(url, step, body, headers)));
    if (!reply.received) CB_DEBUG("ERROR receiving: " + reply.errorText);
    return reply;
}

std::optional<std::vector<uint8_t>> CBConnectExchange::fetchServerCover(const std::string& address,
                                                                        std::string* failure) {
    // Every refusal goes through here, so the log and the caller get the same sentence. The log
    // line comes first because the reason is moved out after it. On success failure is left as the
    // caller set it.
    auto fail = [&](std::string reason) -> std::optional<std::vector<uint8_t>> {
        CB_DEBUG("Cover not downloaded from " + address + ": " + reason);
        if (failure) *failure = std::move(reason);
        return std::nullopt;
    };
    const std::string scheme = platform::Text::toLower(platform::net::HttpClient::scheme(address));
    if ((scheme != "http" && scheme != "https") || platform::net::HttpClient::host(address).empty())
        return fail("KWO Cloud named a picture address that is not a web address: \"" + address + "\".");
    // Unlike makeRequest this does not ask for a secure connection: the request is given no
    // account data, and plain http addresses are accepted.
    platform::net::HttpRequest request;
    request.url = address;
    request.timeoutSeconds = 60;
    request.maxBodyBytes = kMaxCoverBytes;
    platform::net::HttpResult result = platform::net::HttpClient::sendSynchronously(request);
    if (result.error) {
        switch (result.error->code) {
            case platform::net::kHttpErrorTimedOut: return fail("KWO Cloud did not send the picture in time.");
            case platform::net::kHttpErrorResponseTooLarge:
                // The figure follows the constant: 16 * 1024 * 1024 bytes divided by 1024 * 1024
                // reads "16 MB".
                return fail("The picture KWO Cloud sent is larger than " +
                            std::to_string(kMaxCoverBytes / (1024 * 1024)) + " MB.");
            default:
                return fail(
                    "The picture could not be downloaded from KWO Cloud: " +
                    (result.error->message.empty() ? std::string("the transfer failed.") : result.error->message));
        }
    }
    // Only 200 will do here, where judgeReply takes the whole range from 200 to 299: any other
    // status may come with a body that is not the full picture.
    if (result.response.status != 200)
        return fail("KWO Cloud answered the picture request with HTTP status " +
                    std::to_string(result.response.status) + ".");
    if (result.body.empty()) return fail("KWO Cloud sent no picture.");
    return result.body;
}

// ---- Proposal ----

void CBConnectExchange::sortRows(Rows& rows) {
    // Rows that sortCompare finds equal keep the order in which they were added, so the same reply
    // gives the same list each time.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->sortCompare(*b) < 0; });
}

bool CBConnectExchange::determineCoverDownload(const CBConnectSyncItemBase& row, CBCollectible* local) {
    // A cloud item without a cover address has nothing to fetch.
    if (row.stringFromXMLNodeForXPath("coverfront").empty()) return false;
    const int64_t cloudSize = platform::integerFromText(row.stringFromXMLNodeForXPath("coverfrontfilesize"));
    // A cloud size of 0 tells nothing to compare with, so the cover is fetched whatever is stored
    // here.
    if (cloudSize == 0) return true;
    // Stays 0 without a local item, without a cover path or when the file is gone, so that a cloud
    // cover of ordinary size then counts as different.
    int64_t localSize = 0;
    if (local) {
        std::error_code error;
        std::optional<std::string> file = local->frontCoverImageLocationForUpload();
        if (file && fs::is_regular_file(*file, error)) localSize = static_cast<int64_t>(fs::file_size(*file, error));
    }
    // The extra byte is allowed in one direction only. With a local file of 5000 bytes, cloud
    // sizes 5000 and 5001 count as the same picture, while 4999 and 5002 cause a download.
    return !(cloudSize == localSize || cloudSize == localSize + 1);
}

CBConnectExchange::Proposal CBConnectExchange::createSyncItemsFromXML(
    const std::shared_ptr<platform::xml::XmlDocument>& reply, int step,
    const std::shared_ptr<platform::ManagedObjectContext>& context, const Progress& progress) {
    Proposal proposal;
    // The direction also serves as the action of a row found only in the cloud: Up has to equal
    // Remove and Down has to equal Add. Renumbering either pair would turn removals into
    // additions.
    const int direction = step == FetchDown ? CBConnectSyncItem::Down : CBConnectSyncItem::Up;
    const bool down = direction == CBConnectSyncItem::Down;
    // Local items by sync hash. Items without a hash stay out and so get no row in either
    // direction. The main loop takes out each item it matches, and what is left at the end exists
    // only here.
    std::map<std::string, std::shared_ptr<CBCollectible>> byHash;
    for (const platform::ManagedObjectPtr& object : context->objectsOfEntity("Movie")) {
        auto item = std::dynamic_pointer_cast<CBCollectible>(object);
        if (item && !item->connectHash().empty()) byHash[item->connectHash()] = item;
    }
    // A null reply is treated as an empty cloud: with FetchDown every local item that has a hash
    // would then be proposed for removal. Make sure of Reply::ok() before calling.
    std::vector<platform::xml::XmlNode> nodes =
        reply ? reply->root().xpath(kItemXPath) : std::vector<platform::xml::XmlNode>();
    const size_t n = nodes.size();
    // A row gets the item's object ID and not the object, together with the context in which
    // collectible() looks it up. Rows made from one call therefore belong with that context and
    // the thread using it.
    auto make = [&](const std::shared_ptr<CBCollectible>& item, int type, platform::xml::XmlNode node,
                    const std::string& hash) {
        auto row = std::make_shared<CBConnectSyncItem>(
            item ? std::optional<platform::ManagedObjectID>(item->objectID()) : std::nullopt, type, direction, node,
            reply, hash, true);
        row->context = context;
        return row;
    };
    // A total of 0 reports as done instead of dividing by zero. The cloud loop and the local loop
    // each run from near 0 to 1, so the bar fills twice.
    auto report = [&](const std::string& message, size_t done, size_t total) {
        if (progress) progress(message, total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total));
    };

    // The cover list only picks out local items that can send a picture. Cloud entries unknown
    // here are passed over and no Add or Remove rows arise, so this branch returns before the
    // comparison and fills the table columns itself.
    if (step == FetchCoverUp) {
        for (size_t i = 0; i < n; ++i) {
            report("Processing covers " + std::to_string(i + 1) + " out of " + std::to_string(n), i + 1, n);
            std::string hash = nodes[i].xpath("hash").empty() ? "" : nodes[i].xpath("hash").back().text();
            auto found = byHash.find(hash);
            if (hash.empty() || found == byHash.end()) continue;
            auto row = make(found->second, CBConnectSyncItem::UploadCover, nodes[i], hash);
            row->addTableColumnValuesToDict();
            if (row->canUploadCover()) proposal.rows.push_back(row);
        }
        sortRows(proposal.rows);
        return proposal;
    }

    CBConnectSyncItemBase::startDifferenceLog();
    for (size_t i = 0; i < n; ++i) {
        report("Processing KWO Cloud item " + std::to_string(i + 1) + " out of " + std::to_string(n), i + 1, n);
        std::vector<platform::xml::XmlNode> hashes = nodes[i].xpath("hash");
        const std::string hash = hashes.empty() ? "" : hashes.back().text();
        if (hash.empty()) continue;
        auto found = byHash.find(hash);
        if (found != byHash.end()) {
            std::shared_ptr<CBCollectible> item = found->second;
            // Taken out once matched; left in, the item would come up again below as one missing
            // from the cloud, and going down it would be proposed for removal.
            byHash.erase(found);
            auto row = make(item, CBConnectSyncItem::Update, nodes[i], hash);
            // Decided apart from the comparison of the fields: an item whose data agree but whose
            // cover differs is in coverDownloads without being in rows.
            if (down && determineCoverDownload(*row, item.get())) proposal.coverDownloads.push_back(row);
            if (row->compareWithCollectible() != 0) proposal.rows.push_back(row);
        } else {
            // Going up the cloud item is removed from the cloud; going down it is added here.
            auto row = make(nullptr, direction, nodes[i], hash);
            proposal.rows.push_back(row);
            if (down && determineCoverDownload(*row, nullptr)) proposal.coverDownloads.push_back(row);
        }
    }
    size_t i = 0;
    const size_t left = byHash.size();
    // What is left has no partner in the cloud: going down it is proposed for removal here, going
    // up for adding there. The map gives these items in the order of their hashes.
    for (const auto& [hash, item] : byHash) {
        ++i;
        report("Processing local item " + std::to_string(i) + " out of " + std::to_string(left), i, left);
        proposal.rows.push_back(
            make(item, down ? CBConnectSyncItem::Remove : CBConnectSyncItem::Add, platform::xml::XmlNode(), hash));
    }
    // Done in one place for all three kinds of row. A row that is only in coverDownloads gets no
    // table columns, and that list keeps the order of the reply.
    for (const auto& row : proposal.rows) row->addTableColumnValuesToDict();
    sortRows(proposal.rows);
    return proposal;
}

// ---- Carrying out ----

CBConnectExchange::Totals CBConnectExchange::calculateTotals(const Rows& rows) {
    Totals totals;
    for (const auto& row : rows) {
        // The action is used as an index into arrays of four, so anything outside 0 to 3 has to be
        // skipped before it is used.
        if (row->syncType < 0 || row->syncType > 3) continue;
        ++totals.count[static_cast<size_t>(row->syncType)];
        if (row->isChecked) ++totals.checked[static_cast<size_t>(row->syncType)];
    }
    return totals;
}

std::string CBConnectExchange::confirmationPhrase(const Totals& totals) {
    std::string phrase;
    if (totals.checked[CBConnectSyncItem::Update] > 0) phrase += "update & ";
    if (totals.checked[CBConnectSyncItem::Add] > 0) phrase += "add & ";
    if (totals.checked[CBConnectSyncItem::Remove] > 0) phrase += "remove";
    // Cuts the joiner left over when nothing is to be removed: with update and add ticked, "update
    // & add & " (15 characters) becomes "update & add" (12). With nothing ticked the phrase is
    // empty.
    if (phrase.size() >= 3 && phrase.compare(phrase.size() - 3, 3, " & ") == 0) phrase.resize(phrase.size() - 3);
    return phrase;
}

void CBConnectExchange::toggleAll(Rows& rows, int syncType, bool on) {
    for (const auto& row : rows)
        if (row->syncType == syncType) row->isChecked = on;
}

std::string CBConnectExchange::makeUploadXML(const Rows& rows, const Identity& identity, const Progress& progress,
                                             std::vector<std::string>* heldBack) {
    const size_t ticked =
        static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r->isChecked; }));
    size_t done = 0;
    // Runs once for each action over all the rows. done lives outside it, so the progress goes on
    // counting across the three blocks instead of starting again.
    auto block = [&](int type) {
        std::string inner;
        for (const auto& row : rows) {
            if (!row->isChecked || row->syncType != type) continue;
            ++done;
            if (progress)
                progress("Generating XML " + std::to_string(done) + " of " + std::to_string(ticked) + " items",
                         static_cast<double>(done) / static_cast<double>(std::max<size_t>(ticked, 1)));
            // A delete needs only the stored hash, as the row of a cloud-only item has no local
            // object to look up. The other actions export the object itself, and a row whose
            // object is no longer found is left out.
            if (type == CBConnectSyncItem::Remove) {
                if (!row->connectHash.empty()) inner += hashElement(row->connectHash);
            } else if (std::shared_ptr<CBCollectible> item = row->collectible()) {
                // A day that cannot be decided here would reach the other computers as a day its writer may not
                // have seen: the movie stays out, and is named.
                if (item->hasUndecidedDays()) {
                    if (heldBack) heldBack->push_back(item->title());
                    continue;
                }
                item->exportConnectXMLToString(inner);
            }
        }
        return wrapped(kTag, inner);
    };
    std::string xml =
        std::string(kXMLDeclaration) + "<vantoria>" + makeXMLHeaderWithAction("update", identity) + "<data>";
    // The blocks run in this order, which is also the order in which the progress counts. A block
    // without rows is still written, with an empty list inside.
    xml += "<updates>" + block(CBConnectSyncItem::Update) + "</updates>";
    xml += "<inserts>" + block(CBConnectSyncItem::Add) + "</inserts>";
    xml += "<deletes>" + block(CBConnectSyncItem::Remove) + "</deletes>";
    xml += "</data></vantoria>";
    return xml;
}

CBConnectExchange::Applied CBConnectExchange::applyDownload(
    Rows& rows, const std::shared_ptr<platform::ManagedObjectContext>& context, const Progress& progress) {
    Applied applied;
    const size_t ticked =
        static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r->isChecked; }));
    size_t done = 0;
    for (const auto& row : rows) {
        if (!row->isChecked) continue;
        ++done;
        if (progress)
            progress("Processing " + std::to_string(done) + " of " + std::to_string(ticked) + " items",
                     static_cast<double>(done) / static_cast<double>(std::max<size_t>(ticked, 1)));
        // The item is looked up only after the row has been processed, since an added row has no
        // local object before that.
        if (row->processIntoLocalCollection(context) && row->syncType == CBConnectSyncItem::Add) {
            std::shared_ptr<CBCollectible> item = row->collectible();
            if (item && item->isLinked()) applied.addedLinkedHashes.push_back(row->connectHash);
        }
    }
    // Listens only during the save and only to this context, so that saves made elsewhere are not
    // taken for this one. The block writes to a local variable by reference, which is why the
    // observer has to go before the function returns.
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    auto token = center.addObserverForName(platform::kManagedObjectContextDidSaveNotification,
                                           context->notificationObject(), [&applied](const platform::Notification& n) {
                                               applied.changes = platform::ManagedObjectContext::savedChangesIn(n);
                                           });
    platform::StoreError error;
    // With nothing to save this counts as saved, and changes stays null because no notification
    // comes.
    applied.saved = !context->hasChanges() || context->save(&error);
    center.removeObserver(token);
    if (!applied.saved) {
        CB_DEBUG("Save error: " + error.message);
        // After a failed save there must be nothing for the main context to merge.
        // addedLinkedHashes is still filled at this point, so look at saved before using it.
        applied.changes.reset();
    }
    return applied;
}

// ---- Revision ----

int64_t CBConnectExchange::getRevisionNumber(CBDocument* document) {
    if (document) {
        // Read before the key is removed below, as the value is still needed for the user defaults
        // and the answer.
        platform::Value stored = document->preferenceForKey(kRevisionKey);
        // Moves a revision kept in the database over to the user defaults, replacing the number
        // there even if that was higher. After that, the user default holds the value.
        if (auto preferences = document->documentPreferences(); preferences && preferences->count(kRevisionKey)) {
            document->removePreferenceForKey(kRevisionKey);
            if (!stored.isNull())
                (void)platform::UserDefaults::standard().setObject(platform::Value(stored.integerValue()),
                                                                   kRevisionKey);
        }
        if (!stored.isNull()) return stored.integerValue();
    }
    return platform::UserDefaults::standard().integerForKey(kRevisionKey);
}

void CBConnectExchange::raiseRevisionNumber() {
    // Only ever raises: a stored 5 stays when the current revision is 3, and a stored 2 becomes 3.
    // Without a delegate the current revision counts as 1.
    const int64_t current = CBApplicationDelegate::shared() ? CBApplicationDelegate::shared()->connectRevision() : 1;
    if (platform::UserDefaults::standard().integerForKey(kRevisionKey) < current)
        (void)platform::UserDefaults::standard().setObject(platform::Value(current), kRevisionKey);
}

// ---- Single-cover upload ----

bool CBConnectExchange::uploadCover(CBConnectSyncItemBase& row, const Identity& identity, const std::string& document,
                                    const std::optional<std::string>& coverPath) {
    std::shared_ptr<CBCollectible> item = row.collectible();
    if (!item) return false;
    // The path supplies only the file name and the picture type of the form; the picture itself is
    // read separately below. The bytes have no say in the type.
    const std::string path = coverPath ? *coverPath : item->frontCoverImageLocation().value_or("");
    std::vector<uint8_t> bytes =
        (coverPath ? item->getCoverDataForImgPath(path) : item->getCoverData()).value_or(std::vector<uint8_t>());
    // A type the name does not tell is sent as the bytes say, else as JPEG, the service's usual kind.
    std::string type = getImageMimeTypeForPath(path).value_or("image/jpeg");
    std::vector<uint8_t> body = uploadCoverBody(document, fs::path(path).filename().string(), type, bytes);
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "multipart/form-data; boundary=" + std::string(kBoundary)},
        {"Content-Length", std::to_string(body.size())}};
    // Goes to the cover address, not to the whole-collection one that the other steps use.
    Reply reply = send(identity.coverURL, Covers, body, headers);
    // No document means nothing arrived or it could not be decoded or parsed. lastError is left
    // alone then, as the service gave no message to show.
    if (!reply.document) return false;
    if (reply.isError != 0) {
        std::vector<platform::xml::XmlNode> messages = reply.document->xpath("/vantoria/response/message");
        if (!messages.empty()) row.lastError = messages.back().text();
        return false;
    }
    return true;
}

bool CBConnectExchange::uploadCoverForCollectible(CBCollectible& item, std::string* error,
                                                  const std::function<void()>& showAccount,
                                                  const std::optional<std::string>& coverPath) {
    if (!CBAccountManager::sharedManager().signedIn()) {
        if (showAccount) showAccount();
        // Asked again because the person may have signed in meanwhile; this works only if
        // showAccount returns after the account window is done. On this return error is not
        // written, so callers should set it beforehand.
        if (!CBAccountManager::sharedManager().signedIn()) return false;
    }
    // A row made for this one upload, without a cloud node or reply; uploadCover needs from it
    // only the item, the hash and a place for lastError.
    CBConnectSyncItem row(item.objectID(), CBConnectSyncItem::UploadCover, CBConnectSyncItem::Up,
                          platform::xml::XmlNode(), nullptr, item.connectHash(), true);
    // The item's own context, held for the length of this call only.
    row.context = std::shared_ptr<platform::ManagedObjectContext>(std::shared_ptr<void>(), item.managedObjectContext());
    // Read after the account check, so that an account signed in just now is in the document.
    Identity identity = currentIdentity();
    std::optional<std::string> document = makeUploadCoverXML(row, identity);
    bool uploaded = document && uploadCover(row, identity, *document, coverPath);
    // Written on success too, so a text from an earlier attempt does not remain. An item without a
    // sync hash fails with an empty text, as nothing was sent.
    if (error) *error = row.lastError;
    return uploaded;
}

bool CBConnectExchange::uploadCoverOfCollectible(CBCollectible& item, std::string* error,
                                                 const std::function<void()>& showAccount) {
    // A missing location and an empty one are treated alike. This comes before the account check,
    // so nobody is asked to sign in for an item that has no cover to send.
    if (item.frontCoverImageLocation().value_or("").empty()) {
        if (error) *error = "No cover specified";
        return false;
    }
    return uploadCoverForCollectible(item, error, showAccount);
}

}  // namespace trovex
