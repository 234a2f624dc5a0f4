// The wire protocol of the cloud sync service: requests, transport and the reading of replies.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "core/model/CBWebTraffic.h"
#include "core/model/EscapedStrings.h"
#include "core/support/CBDebugger.h"
#include "core/sync/KWOSyncReplyReading.h"
#include "core/sync/KWOSyncService.h"
#include "core/sync/KWOXPath.h"
#include "platform/DateFormat.h"
#include "platform/Digest.h"
#include "platform/MainQueue.h"
#include "platform/NumberText.h"
#include "platform/net/HttpClient.h"

namespace trovex {

namespace {

using platform::xml::XmlNode;

// Reads like a number field of the service: leading blanks, a sign and digits; anything else is 0.
int64_t syncInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// The test of parent lets callers chain through nodes that may be absent: a missing meta or user
// element ends as an empty string instead of a call on an empty node.
std::string childText(XmlNode parent, std::string_view name) {
    XmlNode child = parent ? parent.firstChildElement(name) : XmlNode();
    return child ? child.text() : std::string();
}

// An absent element, an empty one and a written 0 all read as 0, so a caller cannot tell them
// apart.
int64_t childInteger(XmlNode parent, std::string_view name) { return syncInteger(childText(parent, name)); }

// An item's sync key; empty when it has none, or several that differ: such an item cannot be matched here.
std::string itemKey(XmlNode item) {
    std::optional<std::string> key;
    // Hashes "A" and "A" give "A", while "A" and "B" give an empty key as soon as the second is
    // read.
    for (XmlNode hash = item ? item.firstChildElement("hash") : XmlNode(); hash;
         hash = hash.nextSiblingElement("hash")) {
        std::string text = hash.text();
        if (key && text != *key) return {};
        key = std::move(text);
    }
    return key.value_or("");
}

// The root <vantoria> of a reply; the document is kept alive by the caller.
XmlNode replyRoot(const platform::xml::XmlParseResult& parsed) { return parsed ? parsed.document->root() : XmlNode(); }

// The name goes in unescaped, so it must already be a valid element name.
std::string tag(std::string_view name) { return "<" + std::string(name) + ">"; }
std::string endTag(std::string_view name) { return "</" + std::string(name) + ">"; }

// Shared by both initWithXML methods. An empty meta is accepted: the counts and sizes become 0,
// the user ID is empty, the dates are absent and isCleared is false.
KWOFastSyncStateData readFastState(XmlNode meta) {
    KWOFastSyncStateData state;
    state.time = KWOSyncService::formatServerDate(childText(meta, "time"));
    state.updateCount = childInteger(meta, "updatecount");
    state.fullSyncBefore = KWOSyncService::formatServerDate(childText(meta, "fullsyncbefore"));
    state.isCleared = childInteger(meta, "iscleared") != 0;
    state.clearCount = childInteger(meta, "clearcount");
    // The ID sits one level deeper, inside the user element, so meta needs its own test before the
    // step down.
    state.userIDString = childText(meta ? meta.firstChildElement("user") : XmlNode(), "id");
    state.downChunkSize = childInteger(meta, "sizechunk");
    state.upChangeChunkSize = childInteger(meta, "sizeupdates");
    state.upDeleteChunkSize = childInteger(meta, "sizedeletes");
    state.autoSyncTime = childInteger(meta, "sizeautosynctime");
    return state;
}

KWOSyncResponse invalidXMLResponse() { return {true, kKWOSyncClientErrorCode, kKWOSyncInvalidXMLMessage}; }

// Transfer failures that mean the service did not answer, or went away while answering.
bool isUnreachable(int64_t code) {
    using namespace platform::net;
    // A code outside this list is not taken as unreachable. readReply then goes by the body, and
    // if that is empty it passes on the transfer's own message.
    switch (code) {
        case kHttpErrorTimedOut:
        case kHttpErrorCannotFindHost:
        case kHttpErrorCannotConnect:
        case kHttpErrorConnectionLost:
        case kHttpErrorSecureConnectionFailed:
        case kHttpErrorUnknown: return true;
        default: return false;
    }
}

// The reply text as the service meant it, and the response it carries (code 1 when it decodes to nothing).
std::pair<std::string, KWOSyncResponse> readReply(const platform::net::HttpResult& result) {
    // This is a view into the body of result, not a copy; the strings handed back are built from
    // it and do not depend on it afterwards.
    std::string_view raw(reinterpret_cast<const char*>(result.body.data()), result.body.size());
    // A body that cannot be decoded and one that decodes to nothing both end as an empty string,
    // and the steps after the next block find out why.
    std::string decoded = raw.empty() ? std::string() : KWOSyncService::unMangleString(raw).value_or("");
    if (!decoded.empty()) {
        // An error status is no answer of the service, even with the body of one (a failing server's or a proxy's
        // copy): nothing in it is applied or booked.
        const int64_t status = result.response.status;
        // Status 0 passes along with the 2xx range, so 200 and 204 go on to be parsed while 302
        // and 503 become errors.
        if (status != 0 && (status < 200 || status > 299)) {
            CB_DEBUG("Sync reply with HTTP status " + std::to_string(status));
            return {std::string(),
                    {true, kKWOSyncClientErrorCode, kKWOSyncServerErrorMessage + std::to_string(status)}};
        }
        return {decoded, KWOSyncService::parseResponse(decoded)};
    }
    // This comes before the look at the raw bytes, so when a connection is lost halfway the person
    // reads that the service is unreachable, not a fragment of its reply.
    if (result.error && isUnreachable(result.error->code)) {
        CB_DEBUG("Sync transfer failed: " + result.error->message);
        return {decoded, {true, kKWOSyncClientErrorCode, kKWOSyncUnreachableMessage}};
    }
    if (raw.empty()) {
        // Without a transfer message there is nothing specific to say, so a fixed text keeps the
        // response message from being empty.
        const bool said = result.error && !result.error->message.empty();
        return {decoded, {true, kKWOSyncClientErrorCode, said ? result.error->message : "Server error"}};
    }
    // An error page or junk: a short readable part for the person (a page's title names its error once), none
    // of the rest anywhere.
    std::string readable = KWOSyncReplyReading::readableTitle(raw, kKWOSyncReadableReplyBytes);
    // The title is tried first, and the rest of the text serves only when no title can be read.
    // Both are held to the same byte limit.
    if (readable.empty()) readable = KWOSyncReplyReading::readablePart(raw, kKWOSyncReadableReplyBytes);
    return {decoded, {true, kKWOSyncClientErrorCode, kKWOSyncUnreadableReplyMessage + readable}};
}

// The common base of queries and cover uploads. Callers add the body and whether the request may
// be repeated, and may replace the timeout, as uploadCover does.
platform::net::HttpRequest syncRequest(const KWOSyncParameters& parameters) {
    platform::net::HttpRequest request;
    request.method = "POST";
    request.url = parameters.syncURL;
    request.timeoutSeconds = KWOSyncService::kRequestTimeout;
    // Every request carries the account's name and password digest.
    request.requireSecureOrLoopback = true;
    request.maxBodyBytes = KWOSyncService::kMaxReplyBytes;
    return request;
}

// A request that changes the cloud (an update or a removal): sent twice, it would be booked twice.
bool changesTheCloud(std::string_view query) {
    // The search relies on the exact spelling that xmlWithMetaAction writes, so a change to the
    // action element there must be made here too. State and chunk requests do not match and stay
    // repeatable.
    return query.find("<action>update</action>") != std::string_view::npos ||
           query.find("<action>delete</action>") != std::string_view::npos;
}

void appendText(std::vector<uint8_t>& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

}  // namespace

// ---- Transport ----

void KWOSyncService::getResultXMLForQuery(const std::string& query, const KWOSyncParameters& parameters,
                                          const Completion& completion) {
    // Blocks the calling thread until the transfer ends and runs completion on that same thread
    // before returning. It sends the query as given; the overload with the synchronous flag cleans
    // it first.
    platform::net::HttpRequest request = syncRequest(parameters);
    // Judged on the plain query, because the action element is looked up as literal text and the
    // body holds the mangled form.
    request.notRepeatable = changesTheCloud(query);
    std::optional<std::string> mangled = mangleString(query);
    appendText(request.body, "q=");
    if (mangled) appendText(request.body, *mangled);
    // A steady clock keeps the logged duration right even if the system time is changed during the
    // transfer.
    auto started = std::chrono::steady_clock::now();
    platform::net::HttpResult result = platform::net::HttpClient::sendSynchronously(request);
    CB_DEBUG("Request time " +
             platform::fixedText(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 6));
    auto [text, response] = readReply(result);
    completion(text, response);
}

void KWOSyncService::getResultXMLForQuery(const std::string& query, bool synchronous,
                                          const KWOSyncParameters& parameters, Completion completion) {
    // Cleaned once, ahead of the branch, so the synchronous and the background path send the same
    // text.
    std::string cleaned = EscapedStrings::validXMLString(query);
    if (synchronous) {
        getResultXMLForQuery(cleaned, parameters, completion);
        return;
    }
    // The thread owns the query, the parameters and the completion, since the caller's references
    // may be gone by the time it runs. It is detached, so nothing waits for it or can stop it.
    std::thread([cleaned = std::move(cleaned), parameters, completion = std::move(completion)] {
        // Capturing by reference works because the blocking overload calls back before it returns,
        // and it relies on MainQueue::sync waiting for its block. Results of a background request
        // therefore arrive on the main queue, those of a synchronous one on the caller's thread.
        getResultXMLForQuery(cleaned, parameters, [&](const std::string& text, const KWOSyncResponse& response) {
            platform::MainQueue::sync([&] { completion(text, response); });
        });
    }).detach();
}

void KWOSyncService::getSyncStateForParameters(
    const KWOSyncParameters& parameters, bool synchronous,
    std::function<void(std::optional<KWOSyncStateData>, const KWOSyncResponse&)> completion) {
    // The callback keeps its own copy of completion, because with a background request it runs
    // after this method has returned.
    getResultXMLForQuery(stateRequest("getsyncstate", parameters), synchronous, parameters,
                         [completion](const std::string& text, const KWOSyncResponse& response) {
                             std::optional<KWOSyncStateData> state;
                             // The state is absent exactly when the response is an error. On
                             // success it is present even if the reply has no meta element, with
                             // its fields at 0 or empty.
                             if (!response.isError) state = KWOSyncStateData::initWithXML(text);
                             completion(state, response);
                         });
}

void KWOSyncService::getFastSyncStateForParameters(
    const KWOSyncParameters& parameters, bool synchronous,
    std::function<void(std::optional<KWOFastSyncStateData>, const KWOSyncResponse&)> completion) {
    // Works like getSyncStateForParameters, but with its own action and without the total, updates
    // and deletes counts in the result.
    getResultXMLForQuery(stateRequest("getfastsyncstate", parameters), synchronous, parameters,
                         [completion](const std::string& text, const KWOSyncResponse& response) {
                             std::optional<KWOFastSyncStateData> state;
                             if (!response.isError) state = KWOFastSyncStateData::initWithXML(text);
                             completion(state, response);
                         });
}

// ---- Requests ----

std::string KWOSyncService::xmlWithMetaAction(std::string_view action, const KWOSyncParameters& parameters, bool up) {
    // Writes the envelope up to and including the opening data tag. Each request builder appends
    // its content and then calls closeXMLTags; without that call the XML is left unclosed.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><vantoria><meta><action>";
    xml += action;
    // The version text is inserted unescaped because it may itself be an element, which escaping
    // would turn into plain text.
    xml += "</action><appversion>" + parameters.appVersion + "</appversion>";
    // Requests that send something to the cloud carry the upload version of the data set, those
    // that only read carry the other one.
    xml += "<datasetversion>" + std::to_string(up ? parameters.dataSetUpVersion : parameters.dataSetVersion) +
           "</datasetversion>";
    xml += "<os>osx</os><user><name>" + escapeXML(parameters.username) + "</name><password>";
    // The hexadecimal digest holds only digits and letters, so unlike the user name it needs no
    // escaping.
    if (parameters.password) xml += platform::Digest::MD5DigestHex(std::string_view(*parameters.password));
    xml += "</password></user></meta><data>";
    return xml;
}

void KWOSyncService::closeXMLTags(std::string& xml) { xml += "</data></vantoria>"; }

std::string KWOSyncService::stateRequest(std::string_view action, const KWOSyncParameters& parameters) {
    std::string xml = xmlWithMetaAction(action, parameters, false);
    // The count is sent as it stands, so a database that was never synchronised asks with -1.
    xml += "<afterusn>" + std::to_string(parameters.lastUpdateCount) + "</afterusn>";
    closeXMLTags(xml);
    return xml;
}

// The starting point is an argument and parameters.lastUpdateCount is not used, so a caller can
// move forward chunk by chunk without changing the parameters.
std::string KWOSyncService::chunkRequest(const KWOSyncParameters& parameters, int64_t afterUSN, int64_t max) {
    std::string xml = xmlWithMetaAction("getsyncchunk", parameters, false);
    xml += "<afterusn>" + std::to_string(afterUSN) + "</afterusn><max>" + std::to_string(max) + "</max>";
    closeXMLTags(xml);
    return xml;
}

std::string KWOSyncService::updateRequest(const KWOSyncParameters& parameters, const std::string& itemCloudXML) {
    std::string xml = xmlWithMetaAction("update", parameters, true);
    // The item text goes in verbatim and must already be well-formed and escaped. With the default
    // names it ends up in movielist inside movieinfo; the movie element itself has to be part of
    // itemCloudXML.
    xml += "<updates>" + tag(parameters.xmlInfoTagName) + tag(parameters.xmlListTagName) + itemCloudXML +
           endTag(parameters.xmlListTagName) + endTag(parameters.xmlInfoTagName) + "</updates>";
    closeXMLTags(xml);
    return xml;
}

std::string KWOSyncService::deleteRequest(const KWOSyncParameters& parameters, const std::vector<std::string>& guids) {
    std::string xml = xmlWithMetaAction("delete", parameters, true);
    xml += "<deletes>" + tag(parameters.xmlInfoTagName) + tag(parameters.xmlListTagName);
    // Each key gets an item element holding only its hash. An empty list still gives a well-formed
    // request with nothing in the list, and a repeated key is written again.
    for (const std::string& guid : guids)
        xml += tag(parameters.xmlTagName) + "<hash>" + escapedKey(guid) + "</hash>" + endTag(parameters.xmlTagName);
    xml += endTag(parameters.xmlListTagName) + endTag(parameters.xmlInfoTagName) + "</deletes>";
    closeXMLTags(xml);
    return xml;
}

std::string KWOSyncService::coverUploadRequest(const KWOSyncParameters& parameters, const std::string& guid,
                                               std::string_view coverType) {
    // Only names the item and the kind of cover. The picture travels beside this envelope as a
    // form part of its own, put together in coverUploadBody.
    std::string xml = xmlWithMetaAction("uploadcover", parameters, true);
    xml += tag(parameters.xmlInfoTagName) + tag(parameters.xmlListTagName) + tag(parameters.xmlTagName);
    xml += "<hash>" + escapedKey(guid) + "</hash><covertype>" + std::string(coverType) + "</covertype>";
    xml += endTag(parameters.xmlTagName) + endTag(parameters.xmlListTagName) + endTag(parameters.xmlInfoTagName);
    closeXMLTags(xml);
    return xml;
}

// ---- Cover upload ----

std::optional<std::string> KWOSyncService::coverMimeType(std::string_view path, const std::vector<uint8_t>& bytes) {
    auto startsWith = [&](std::initializer_list<uint8_t> signature) {
        // The size is tested first so that std::equal cannot read past the end of a short file.
        return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
    };
    // The bytes decide: a large PNG may have been re-encoded as JPEG for the upload.
    if (startsWith({0xFF, 0xD8, 0xFF})) return "image/jpeg";
    // These four bytes open both GIF variants, GIF87a and GIF89a.
    if (startsWith({'G', 'I', 'F', '8'})) return "image/gif";
    if (startsWith({0x89, 'P', 'N', 'G'})) return "image/png";
    // From here on only an empty picture is left. Bytes of an unknown kind are refused even when
    // the path ends in .jpg, so the declared type cannot contradict the content.
    if (!bytes.empty()) return std::nullopt;
    std::string lower(path);
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which the bytes of a non-ASCII path can be.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find(".jpg") != std::string::npos || lower.find(".jpeg") != std::string::npos) return "image/jpeg";
    if (lower.find(".gif") != std::string::npos) return "image/gif";
    if (lower.find(".png") != std::string::npos) return "image/png";
    return std::nullopt;
}

std::string KWOSyncService::coverFormFileName(std::string_view path) {
    // Only the last path component is sent, so the folders of this computer stay out of the
    // request. A path without a slash is used whole.
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string name;
    for (char c : last) {
        // As a signed char, a UTF-8 byte such as 0xC3 would be negative, fall below 0x20 and be
        // replaced. Unsigned, it is kept.
        unsigned char u = static_cast<unsigned char>(c);
        // The name is placed between quotes in a header line, where a quote or a line break would
        // end the value early. A file called a"b.jpg is sent as a_b.jpg.
        name += (c == '"' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    return name;
}

std::vector<uint8_t> KWOSyncService::coverUploadBody(const std::string& mangledEnvelope, std::string_view fileName,
                                                     std::string_view mimeType, const std::vector<uint8_t>& bytes) {
    // Must be the same constant that uploadCover names in the Content-Type header, or the receiver
    // cannot find the parts.
    std::string boundary(kCoverBoundary);
    std::vector<uint8_t> body;
    // The 400 is room for the boundaries and part headers. It only saves reallocations: a longer
    // file name still fits, as the vector grows.
    body.reserve(bytes.size() + mangledEnvelope.size() + 400);
    appendText(body, "--" + boundary + "\n");
    // The empty line made by the second line break separates a part's headers from its content.
    appendText(body, "Content-Disposition: form-data; name=\"q\"\n\n");
    appendText(body, mangledEnvelope + "\n");
    appendText(body, "--" + boundary + "\n");
    appendText(body,
               "Content-Disposition: form-data; name=\"picturefile\"; filename=\"" + std::string(fileName) + "\"\n");
    appendText(body, "Content-Type: " + std::string(mimeType) + "\n\n");
    body.insert(body.end(), bytes.begin(), bytes.end());
    // The leading line break belongs to the boundary, not to the picture, and the two closing
    // dashes mark the end of the form.
    appendText(body, "\n--" + boundary + "--\n");
    return body;
}

std::pair<std::string, KWOSyncResponse> KWOSyncService::uploadCover(const KWOSyncParameters& parameters,
                                                                    const std::string& guid, std::string_view coverType,
                                                                    std::string_view path,
                                                                    const std::vector<uint8_t>& bytes) {
    std::optional<std::string> mimeType = coverMimeType(path, bytes);
    // Returned before anything is sent, with a code of its own that tells this local refusal from
    // a failed transfer.
    if (!mimeType) return {std::string(), {true, kKWOSyncCoverErrorCode, "Invalid mime type for current image"}};
    // This path does not go through the overload that cleans queries, so the envelope is cleaned
    // here, before it is mangled.
    std::string envelope = EscapedStrings::validXMLString(coverUploadRequest(parameters, guid, coverType));
    platform::net::HttpRequest request = syncRequest(parameters);
    request.timeoutSeconds = 60;
    // Set by hand, since changesTheCloud is not asked here and its two actions do not include
    // uploadcover.
    request.notRepeatable = true;
    request.body = coverUploadBody(mangleString(envelope).value_or(""), coverFormFileName(path), *mimeType, bytes);
    // Filled in after the body, whose final size is needed for Content-Length.
    request.headers = {{"Content-Type", "multipart/form-data; boundary=" + std::string(kCoverBoundary)},
                       {"Content-Length", std::to_string(request.body.size())}};
    // Judged as every other reply: an error status or no answer is no cover received, whatever the body says.
    return readReply(platform::net::HttpClient::sendSynchronously(request));
}

// Accepts https with any host, but plain http only on the host and port of the sync service. With
// a service on port 8080, an http cover on the same host passes at port 8080 and is refused at
// port 80.
bool KWOSyncService::isAllowedCoverURL(std::string_view url, std::string_view syncURL) {
    using platform::net::HttpClient;
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    // Schemes and host names do not depend on case, so both are lowered before they are compared.
    std::string scheme = lower(HttpClient::scheme(url));
    if (scheme == "https") return !HttpClient::host(url).empty();
    return scheme == "http" && !HttpClient::host(url).empty() &&
           lower(HttpClient::host(url)) == lower(HttpClient::host(syncURL)) &&
           HttpClient::port(url) == HttpClient::port(syncURL);
}

std::optional<std::vector<uint8_t>> KWOSyncService::fetchServerCover(const std::string& url,
                                                                     const KWOSyncParameters& parameters) {
    // Checked before any connection is made, because the address is handed in from outside this
    // method.
    if (!isAllowedCoverURL(url, parameters.syncURL)) {
        CB_DEBUG("Cover address refused: " + url);
        return std::nullopt;
    }
    // Built afresh instead of through syncRequest: a cover download carries neither the account
    // name nor the password digest, and it has a timeout and size limit of its own.
    platform::net::HttpRequest request;
    request.url = url;
    request.timeoutSeconds = kCoverTimeout;
    request.maxBodyBytes = kMaxCoverBytes;
    platform::net::HttpResult result = platform::net::HttpClient::sendSynchronously(request);
    // Only a plain 200 with content counts. Every failure gives the same empty result, so the
    // caller learns that there is no cover but not why.
    if (result.error || result.response.status != 200 || result.body.empty()) return std::nullopt;
    return result.body;
}

// ---- Replies ----

KWOSyncResponse KWOSyncService::parseResponse(const std::string& xml) {
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(xml);
    XmlNode response = replyRoot(parsed) ? replyRoot(parsed).firstChildElement("response") : XmlNode();
    // Without this test a missing response element would pass as a success, because an absent
    // iserror reads as 0.
    if (!response) return invalidXMLResponse();
    return {childInteger(response, "iserror") != 0, childInteger(response, "code"), childText(response, "message")};
}

// Reports no failure of its own: text that does not parse or has no meta gives a record of zeros
// and empty strings. Whether the reply is valid has to be learned from parseResponse.
KWOSyncMeta KWOSyncService::parseMeta(const std::string& xml) {
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(xml);
    XmlNode meta = replyRoot(parsed) ? replyRoot(parsed).firstChildElement("meta") : XmlNode();
    KWOSyncMeta result;
    XmlNode user = meta ? meta.firstChildElement("user") : XmlNode();
    result.userID = childText(user, "id");
    result.userName = childText(user, "name");
    result.action = childText(meta, "action");
    result.clearCount = childInteger(meta, "clearcount");
    result.updateCount = childInteger(meta, "updatecount");
    result.time = formatServerDate(childText(meta, "time"));
    result.chunkHighUSN = childInteger(meta, "chunkhighusn");
    return result;
}

KWOFastSyncStateData KWOFastSyncStateData::initWithXML(const std::string& xml) {
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(xml);
    return readFastState(replyRoot(parsed) ? replyRoot(parsed).firstChildElement("meta") : XmlNode());
}

KWOSyncStateData KWOSyncStateData::initWithXML(const std::string& xml) {
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(xml);
    XmlNode meta = replyRoot(parsed) ? replyRoot(parsed).firstChildElement("meta") : XmlNode();
    KWOSyncStateData state;
    // Assigns only the inherited part, so the fields common to both states are read in one place
    // and the three counts are added after it.
    static_cast<KWOFastSyncStateData&>(state) = readFastState(meta);
    state.total = childInteger(meta, "total");
    state.updates = childInteger(meta, "updates");
    state.deletes = childInteger(meta, "deletes");
    return state;
}

KWOSyncCoverInfo KWOSyncService::parseCoverInfo(const std::string& xml, const KWOSyncParameters& parameters) {
    platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(xml);
    // With the default names the path is data/movieinfo/movielist/movie. Only the first match is
    // read, which fits a request about one item.
    XmlNode item = KWOXPath::firstNodeForXPath(
        "data/" + parameters.xmlInfoTagName + "/" + parameters.xmlListTagName + "/" + parameters.xmlTagName,
        replyRoot(parsed));
    KWOSyncCoverInfo info;
    // A reply without the item gives empty addresses, sizes of 0 and both needed flags false.
    if (!item) return info;
    info.coverFront = childText(item, "coverfront");
    info.coverFrontLarge = childText(item, "coverfrontlarge");
    info.coverFrontFileSize = childInteger(item, "coverfrontfilesize");
    info.coverFrontFileSizeLarge = childInteger(item, "coverfrontfilesizelarge");
    info.coverFrontDefault = childText(item, "coverfrontdefault");
    info.coverFrontFileSizeDefault = childInteger(item, "coverfrontfilesizedefault");
    info.coverFrontNeeded = childInteger(item, "coverfrontneeded") != 0;
    info.coverBack = childText(item, "coverback");
    info.coverBackLarge = childText(item, "coverbacklarge");
    info.coverBackFileSize = childInteger(item, "coverbackfilesize");
    info.coverBackFileSizeLarge = childInteger(item, "coverbackfilesizelarge");
    info.coverBackDefault = childText(item, "coverbackdefault");
    info.coverBackFileSizeDefault = childInteger(item, "coverbackfilesizedefault");
    info.coverBackNeeded = childInteger(item, "coverbackneeded") != 0;
    return info;
}

std::vector<KWOSyncItem> KWOSyncService::cutChunkItems(const std::string& xml, std::string_view tagName) {
    std::vector<KWOSyncItem> items;
    // The items are cut out of the raw text instead of being written back from a parsed tree,
    // which keeps each one character for character as received.
    for (auto [begin, end] : KWOSyncReplyReading::elementSpans(xml, tagName)) {
        KWOSyncItem item;
        // The end of a span is exclusive: begin 10 and end 25 give 15 characters.
        item.xml = xml.substr(begin, end - begin);
        platform::xml::XmlParseResult parsed = platform::xml::XmlDocument::parse(item.xml);
        // Each piece is parsed as a document of its own, so the root here is the item element and
        // its fields are direct children.
        XmlNode root = replyRoot(parsed);
        item.guid = itemKey(root);
        item.usn = childInteger(root, "usn");
        item.isDeleted = childInteger(root, "deleted") != 0;
        // A piece that does not parse is kept too, with an empty guid and usn 0, so the result has
        // one entry for each span.
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<platform::Date> KWOSyncService::formatServerDate(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // One formatter per thread: it is built only once there, and replies read on background
    // threads do not share it with the main thread.
    thread_local platform::DateFormatter formatter("yyyy-MM-dd HH:mm:ss");
    return formatter.parse(text);
}

std::vector<std::vector<std::string>> KWOSyncService::splitArray(const std::vector<std::string>& list,
                                                                 int64_t maxSize) {
    std::vector<std::vector<std::string>> chunks;
    // A size of 0 would keep the loop at the same index forever. The result is then empty even for
    // a filled list, so a caller must not take it to mean that there was nothing to split.
    if (maxSize < 1) return chunks;
    for (size_t i = 0; i < list.size(); i += static_cast<size_t>(maxSize)) {
        // Shortens the last chunk to what is left: five entries with a size of 2 become chunks of
        // 2, 2 and 1.
        size_t stop = std::min(list.size(), i + static_cast<size_t>(maxSize));
        chunks.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(i),
                            list.begin() + static_cast<std::ptrdiff_t>(stop));
    }
    return chunks;
}

std::string KWOSyncService::escapeXML(std::string_view text) { return EscapedStrings::escapedXMLString(text); }

// Item keys take this route and the user name takes escapeXML; the two call different escaping
// functions and should not be swapped.
std::string KWOSyncService::escapedKey(std::string_view key) { return EscapedStrings::exactlyEscapedXMLString(key); }

std::optional<std::string> KWOSyncService::mangleString(std::string_view text) { return CBString::mangledString(text); }

std::optional<std::string> KWOSyncService::unMangleString(std::string_view text) {
    return CBString::unmangledReply(text, CBString::kMaxSyncReplyText);
}

}  // namespace trovex
