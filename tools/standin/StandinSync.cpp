/*
 * Answers two movie-collection protocols over HTTP from one in-memory set of items, with XML
 * replies and faults played on demand. A request's body is unpacked into its XML and optional
 * cover bytes, recorded through the hooks, matched to a fault, checked for login, dispatched by
 * its action, and answered through the hooks again. Both protocols share the items, the update
 * count and the mutex. Every change raises the count and stamps the item with it, and that stamp
 * is how the sync protocol finds what changed after a given point. Deleted items stay behind as
 * markers, so that removals can be reported too.
 */
#include "StandinSync.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "core/model/CBWebTraffic.h"
#include "core/model/EscapedStrings.h"
#include "platform/Digest.h"
#include "platform/image/ImageCodec.h"
#include "platform/xml/XmlDocument.h"

namespace trovex::standin {

namespace {

using trovex::EscapedStrings::escapedXMLString;
using trovex::platform::xml::XmlDocument;
using trovex::platform::xml::XmlNode;

// The text goes in as it is, so that ready markup can be nested; a caller with plain text has to
// escape it first.
std::string element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}
std::string element(const std::string& name, int64_t value) { return element(name, std::to_string(value)); }

std::string responseBlock(bool isError, int code, const std::string& message) {
    return "<response>" + element("iserror", isError ? 1 : 0) + element("code", code) +
           element("message", escapedXMLString(message)) + "</response>";
}

std::string document(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria>" + inner + "</vantoria>";
}

std::string errorReply(int code, const std::string& message) { return document(responseBlock(true, code, message)); }

// The XPath string() of several nodes is the text of the first, and of no node the empty string,
// so an absent element and an empty one look the same to callers.
std::string pathText(const XmlDocument& doc, const std::string& path) {
    return doc.xpathString("string(" + path + ")").value_or("");
}

// Absent or non-numeric text gives 0, so a request without afterusn asks for changes from the very
// start.
int64_t pathInteger(const XmlDocument& doc, const std::string& path) {
    std::string text = pathText(doc, path);
    return text.empty() ? 0 : std::strtoll(text.c_str(), nullptr, 10);
}

// The parts of a multipart body as written by hand with line feeds only (carriage returns are taken too).
std::map<std::string, std::string> multipartParts(const std::string& body, const std::string& boundary) {
    std::map<std::string, std::string> parts;
    const std::string delimiter = "--" + boundary;
    // Anything before the first delimiter is skipped.
    size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        size_t start = at + delimiter.size();
        if (body.compare(start, 2, "--") == 0) break;  // the closing delimiter
        size_t next = body.find(delimiter, start);
        // A part with no delimiter after it is dropped, so a body cut short loses its last part
        // instead of yielding half of it.
        if (next == std::string::npos) break;
        std::string part = body.substr(start, next - start);
        // The slice starts right after the delimiter, so it still holds the line break that ends
        // the delimiter's own line. Left in, it could be taken for part of the blank line searched
        // for next.
        if (part.rfind("\r\n", 0) == 0)
            part.erase(0, 2);
        else if (part.rfind("\n", 0) == 0)
            part.erase(0, 1);
        size_t headerEnd = part.find("\n\n");
        size_t skip = 2;
        // Whichever blank line comes first ends the headers. Binary content under CR LF headers
        // may itself hold two line feeds in a row, and splitting there would cut the picture.
        if (size_t crlf = part.find("\r\n\r\n");
            crlf != std::string::npos && (headerEnd == std::string::npos || crlf < headerEnd)) {
            headerEnd = crlf;
            skip = 4;
        }
        if (headerEnd != std::string::npos) {
            std::string headers = part.substr(0, headerEnd);
            std::string content = part.substr(headerEnd + skip);
            // Only one line break is taken off, the one that belongs to the next delimiter:
            // content sent as "abc" and two line feeds keeps the first of them.
            if (!content.empty() && content.back() == '\n') content.pop_back();
            if (!content.empty() && content.back() == '\r') content.pop_back();
            // The first match counts, and the same text also sits inside a filename attribute, so
            // the name has to come before the filename in the header.
            size_t name = headers.find("name=\"");
            if (name != std::string::npos) {
                size_t end = headers.find('"', name + 6);
                // The 6 is the length of the text searched for, up to and including its quote. A
                // name that occurs twice keeps the later content.
                parts[headers.substr(name + 6, end - name - 6)] = content;
            }
        }
        at = next;
    }
    return parts;
}

}  // namespace

// The password is kept as given; the login checks compare its MD5 hex digest with what the request
// carries.
SyncStandin::SyncStandin(std::string baseURL, std::string accountName, std::string accountPassword, StandinHooks hooks)
    : baseURL_(std::move(baseURL)),
      accountName_(std::move(accountName)),
      accountPassword_(std::move(accountPassword)),
      hooks_(std::move(hooks)) {}

// The handlers capture this, so the object must outlive the server's run. A server holds one
// pre-routing handler and takes the first matching route, so this and routeConnect belong on
// separate servers.
void SyncStandin::route(httplib::Server& server) {
    // The body is read raw: the requests carry "q=" and the encoded text unescaped, and the cover form has
    // bare line feeds that the form reader does not take.
    // The form reader of the server library takes only CR LF lines and would drop the cover form, so a form
    // sent to the sync address is relabelled before the body is read, and read raw below.
    server.set_pre_routing_handler([](const httplib::Request& q, httplib::Response&) {
        if (q.path == "/sync/movies" && q.is_multipart_form_data()) {
            // The handler is given a const request, but the label has to change before the library
            // picks its way of reading the body.
            auto& request = const_cast<httplib::Request&>(q);
            std::string type = request.get_header_value("Content-Type");
            // Headers are a multimap: without the erase the old type would stay beside the new one
            // and could still be found.
            request.headers.erase("Content-Type");
            request.headers.emplace("Content-Type", "application/x-sync-form");
            // The original type travels on because it holds the boundary. The presence of this
            // header is also how handle tells a form from a plain body.
            request.headers.emplace("X-Sync-Form-Type", type);
        }
        // Unhandled lets the normal routing go on with the relabelled request.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post("/sync/movies",
                [this](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& reader) {
                    std::string body;
                    // The body comes in pieces; returning true asks for the next one.
                    reader([&](const char* data, size_t length) {
                        body.append(data, length);
                        return true;
                    });
                    handle(q, body, r);
                });
    server.Get(R"(/sync/covers/([^/]+)/(front|back))", [this](const httplib::Request& q, httplib::Response& r) {
        // A fault "empty" answers 200 with no bytes, as a cover the service lost; "http404" answers 404; the
        // faults of a transfer ("http500", "timeout", "huge", "dropped") shape the answer as for any reply.
        if (std::optional<Fault> fault = hooks_.takeFault(q.path)) {
            if (fault->kind == "empty") return;
            if (fault->kind == "http404") {
                r.status = 404;
                return;
            }
            // A fault of some other kind falls through, and the cover is served as usual.
            if (fault->kind == "http500" || fault->kind == "timeout" || fault->kind == "huge" ||
                fault->kind == "dropped") {
                hooks_.reply(r, "", fault);
                return;
            }
        }
        // Locked only after the fault branch, so a faulted reply does not hold up other requests
        // on the mutex.
        std::lock_guard lock(mutex_);
        auto it = items_.find(q.matches[1]);
        // Points into the stored item, which is good only while the lock is held; set_content
        // copies the bytes before it is released.
        const std::string* bytes =
            it == items_.end() ? nullptr : (q.matches[2] == "front" ? &it->second.frontCover : &it->second.backCover);
        // An unknown hash, a deleted item and an item without this cover all answer 404, since a
        // removal empties both covers.
        if (!bytes || bytes->empty()) {
            r.status = 404;
            return;
        }
        // Counts only the fetches that deliver stored bytes, not the 404s or the faulted ones.
        ++coverFetches_;
        r.set_content(*bytes, "application/octet-stream");
    });
    server.Get("/_standin/sync/state", [this](const httplib::Request&, httplib::Response& r) { stateJSON(r); });
    // Empties the collection, as the service's own clear does: the clear count rises with it.
    server.Post("/_standin/sync/clear", [this](const httplib::Request&, httplib::Response& r) {
        std::lock_guard lock(mutex_);
        // Deletion markers go as well, and the count starts over. A client that stood at 40 would
        // find nothing after 40 when the next item is stamped 1, so the raised clear count is its
        // sign to start again.
        items_.clear();
        updateCount_ = 0;
        ++clearCount_;
        r.set_content("{}", "application/json");
    });
    // Raises the clear count alone: items and update count stay, so a client sees a clear
    // announced while the collection is still there.
    server.Post("/_standin/sync/clearcount", [this](const httplib::Request&, httplib::Response& r) {
        std::lock_guard lock(mutex_);
        ++clearCount_;
        r.set_content("{}", "application/json");
    });
    // {"sizechunk", "sizedeletes"}: the sizes the state replies announce.
    server.Post("/_standin/sync/config", [this](const httplib::Request& q, httplib::Response& r) {
        // With exceptions turned off, malformed text parses to a discarded value, which is no
        // object, so the sizes stay as they are and the answer is still an empty object.
        nlohmann::json config = nlohmann::json::parse(q.body, nullptr, false);
        std::lock_guard lock(mutex_);
        if (config.is_object()) {
            // A key that is absent keeps the present size, so either can be set alone.
            sizeChunk_ = config.value("sizechunk", sizeChunk_);
            sizeDeletes_ = config.value("sizedeletes", sizeDeletes_);
        }
        r.set_content("{}", "application/json");
    });
}

// The order matters: the request is recorded before a fault is looked up, because the lookup uses
// the decoded text, and the answer is computed before most faults act, because they spoil the
// reply and not the booking.
void SyncStandin::handle(const httplib::Request& request, const std::string& body, httplib::Response& response) {
    std::string q;
    std::string coverBytes;
    std::string type = request.get_header_value("X-Sync-Form-Type");
    if (type.rfind("multipart/form-data", 0) == 0) {
        // The boundary is all that follows these 9 characters, so it has to be the last parameter
        // and stand without quotes.
        size_t at = type.find("boundary=");
        auto parts = multipartParts(body, at == std::string::npos ? std::string() : type.substr(at + 9));
        // A part that was not sent reads as an empty string here, which the later checks then turn
        // down.
        q = parts["q"];
        coverBytes = parts["picturefile"];
    } else if (body.rfind("q=", 0) == 0) {
        q = body.substr(2);
    }
    // A copy, so that its body can be set for the journal while the request itself stays
    // untouched.
    httplib::Request journalled = request;
    // The journal is JSON text: a cover form (binary) is journalled by its size only.
    journalled.body = type.empty() ? body : "(form of " + std::to_string(body.size()) + " bytes)";
    std::optional<std::string> decoded = hooks_.record(journalled, q);
    // The key is the path, a space and the decoded XML, so a fault can be aimed at one action or
    // one item on an address that all actions share.
    std::optional<Fault> fault = hooks_.takeFault(request.path + " " + decoded.value_or(""));
    // The kinds played out by this class itself. Others concern the transfer and are handed on to
    // the reply hook at the end.
    const std::set<std::string> ownKinds = {"html",       "noresponse",      "stuckchunk",      "concurrent",
                                            "clash",      "zeroupdatecount", "zerosizedeletes", "nointerval",
                                            "newcovered", "clashlost",       "clashheld",       "reset"};
    // Points into the local fault, so it may be passed down the calls below but not kept beyond
    // this one.
    const Fault* own = fault && ownKinds.count(fault->kind) ? &*fault : nullptr;
    // Answered before the XML is looked at, so nothing is booked: to the client it is a gateway
    // that never passed the request on.
    if (own && own->kind == "html") {
        response.status = 502;
        response.set_content("<html><head><title>502 Bad Gateway</title></head><body>Bad Gateway</body></html>",
                             "text/html");
        return;
    }
    std::string text;
    if (!decoded) {
        text = errorReply(101, "Invalid XML");
    } else {
        auto parsed = XmlDocument::parse(*decoded);
        if (!parsed) {
            text = errorReply(101, "Invalid XML");
        } else if (pathText(*parsed.document, "/vantoria/meta/user/name") != accountName_ ||
                   pathText(*parsed.document, "/vantoria/meta/user/password") !=
                       platform::Digest::MD5DigestHex(std::string_view(accountPassword_))) {
            text = errorReply(103, "Login failed");
        } else {
            text = answer(pathText(*parsed.document, "/vantoria/meta/action"), *decoded, own, coverBytes);
        }
    }
    // The action has already been carried out; only its result block is cut from the reply. The 11
    // is the length of the closing tag.
    if (own && own->kind == "noresponse") {
        size_t begin = text.find("<response>");
        size_t end = text.find("</response>");
        if (begin != std::string::npos && end != std::string::npos) text.erase(begin, end + 11 - begin);
    }
    // "reset": the request is booked, and its connection is then closed without a byte of the reply.
    if (own && own->kind == "reset") {
        closeConnection(request);
        return;
    }
    // "clashheld": the same, and its reply is held back (delayMs, else ten seconds), so that a client can be ended
    // while it waits for it.
    if (own && own->kind == "clashheld") {
        // The hook is given a plain timeout under its own name, because the clash part has already
        // been played when the answer was made.
        Fault held;
        held.kind = "timeout";
        held.delayMs = own->delayMs;
        hooks_.reply(response, text, held);
        return;
    }
    // "clashlost": the update is booked over the other client's, and its reply is cut off on the way.
    if (own && own->kind == "clashlost") {
        Fault dropped;
        dropped.kind = "dropped";
        hooks_.reply(response, text, dropped);
        return;
    }
    // A fault played here is not passed on a second time; one of the transfer kinds goes through
    // unchanged.
    hooks_.reply(response, text, own ? std::nullopt : fault);
}

namespace {

// Whether the fault lands another client's change of the same item just before the request's own.
bool isClashFault(const Fault* fault) {
    return fault && (fault->kind == "clash" || fault->kind == "clashlost" || fault->kind == "clashheld");
}

}  // namespace

// Expects text that handle has already parsed once: the document is used below without a check.
// The methods called take the mutex themselves, so it must not be held here.
std::string SyncStandin::answer(const std::string& action, const std::string& decoded, const Fault* fault,
                                const std::string& coverBytes) {
    auto parsed = XmlDocument::parse(decoded);
    const XmlDocument& doc = *parsed.document;
    if (action == "getsyncstate" || action == "getfastsyncstate")
        return stateMeta(action, pathInteger(doc, "/vantoria/data/afterusn"), fault);
    if (action == "getsyncchunk")
        return chunk(pathInteger(doc, "/vantoria/data/afterusn"), pathInteger(doc, "/vantoria/data/max"), fault);
    if (action == "update") return update(decoded, fault);
    if (action == "delete") return remove(decoded, fault);
    if (action == "uploadcover") return uploadCover(decoded, coverBytes, fault);
    return errorReply(102, "Invalid action");
}

// Reads both counts without locking, so the caller must hold the mutex. Call it after the change
// is booked, so that the reply carries the new count.
std::string SyncStandin::meta(const std::string& action, const std::string& extra) const {
    return "<meta><user><id>1001</id><name>" + escapedXMLString(accountName_) + "</name></user>" +
           element("action", action) + element("clearcount", clearCount_) + element("updatecount", updateCount_) +
           element("time", "2026-12-13 12:00:00") + extra + "</meta>";
}

std::string SyncStandin::stateMeta(const std::string& action, int64_t afterUSN, const Fault* fault) const {
    // The method is const, and locking changes the mutex, hence the cast.
    std::lock_guard lock(const_cast<std::mutex&>(mutex_));
    int64_t total = 0, updates = 0, deletes = 0;
    for (const auto& [hash, item] : items_) {
        if (!item.deleted) ++total;
        // Items stamped 3 (live), 5 (deleted) and 6 (live), asked for after 4, give total 2,
        // updates 1 and deletes 1.
        if (item.usn > afterUSN) ++(item.deleted ? deletes : updates);
    }
    std::string extra = element("fullsyncbefore", "2020-01-01 00:00:00") + element("iscleared", 0) +
                        element("sizechunk", sizeChunk_) + element("sizeupdates", 1) +
                        element("sizedeletes", fault && fault->kind == "zerosizedeletes" ? 0 : sizeDeletes_);
    if (!fault || fault->kind != "nointerval") extra += element("sizeautosynctime", 300);
    // The fast form leaves out these three numbers; the rest of the reply is the same.
    if (action == "getsyncstate")
        extra += element("total", total) + element("updates", updates) + element("deletes", deletes);
    std::string block = meta(action, extra);
    // Only the announced number becomes 0. The replaced stretch runs from the opening tag up to
    // the closing one, which stays in place, and the real count is untouched.
    if (fault && fault->kind == "zeroupdatecount") {
        size_t at = block.find("<updatecount>");
        block.replace(at, block.find("</updatecount>") - at, "<updatecount>0");
    }
    return document(responseBlock(false, 0, "OK") + block);
}

// A deleted item travels as hash, stamp and flag only. A live one needs no hash element added,
// because the stored inner text already holds it.
std::string SyncStandin::itemXML(const std::string& hash, const Item& item) const {
    if (item.deleted)
        return "<movie>" + element("hash", escapedXMLString(hash)) + element("usn", item.usn) + element("deleted", 1) +
               "</movie>";
    // A stored cover's facts follow the item's own text, so a client downloading it finds where to fetch it.
    std::string covers = item.frontCover.empty() && item.backCover.empty() ? std::string() : coverFacts(hash, item);
    return "<movie>" + element("usn", item.usn) + element("deleted", 0) + item.inner + covers + "</movie>";
}

// Lists up to max items changed after afterUSN, oldest change first, and names the stamp reached,
// from which the client asks for the next chunk.
std::string SyncStandin::chunk(int64_t afterUSN, int64_t max, const Fault* fault) {
    std::lock_guard lock(mutex_);
    // The pointers lead to the keys in the map, so the lock has to last until the list is built.
    std::vector<std::pair<int64_t, const std::string*>> changed;
    for (const auto& [hash, item] : items_)
        if (item.usn > afterUSN) changed.emplace_back(item.usn, &hash);
    // Sorting has to come before the cut. Stamps 9, 4 and 7 after 3 with max 2 give 4 and 7 and
    // the mark 7, and the next call finds 9. Cut unsorted, the mark 9 would make the client miss
    // 7.
    std::sort(changed.begin(), changed.end());
    // A negative max means no limit.
    if (max >= 0 && static_cast<int64_t>(changed.size()) > max) changed.resize(static_cast<size_t>(max));
    // Nothing after afterUSN: the chunk reaches the service's own count.
    int64_t high = changed.empty() ? std::max(afterUSN, updateCount_) : changed.back().first;
    std::string list;
    if (fault && fault->kind == "stuckchunk") {
        high = afterUSN;  // the items travel, the count does not move on
    }
    for (const auto& [usn, hash] : changed) list += itemXML(*hash, items_.at(*hash));
    return document(responseBlock(false, 0, "OK") + meta("getsyncchunk", element("chunkhighusn", high)) +
                    "<data><movieinfo><movielist>" + list + "</movielist></movieinfo></data>");
}

// One picture is stored for each side, so the normal and the large entries give the same address
// and size. The address must keep the shape of the cover route: hash "ab12" gives the base
// followed by /sync/covers/ab12/front. A side without a picture has an empty address, size 0 and
// needed 1.
std::string SyncStandin::coverFacts(const std::string& hash, const Item& item) const {
    std::string front = item.frontCover.empty() ? "" : baseURL_ + "/sync/covers/" + hash + "/front";
    std::string back = item.backCover.empty() ? "" : baseURL_ + "/sync/covers/" + hash + "/back";
    return element("coverfront", escapedXMLString(front)) + element("coverfrontlarge", escapedXMLString(front)) +
           element("coverfrontfilesize", static_cast<int64_t>(item.frontCover.size())) +
           element("coverfrontfilesizelarge", static_cast<int64_t>(item.frontCover.size())) +
           element("coverfrontdefault", "") + element("coverfrontfilesizedefault", 0) +
           element("coverfrontneeded", item.frontCover.empty() ? 1 : 0) + element("coverback", escapedXMLString(back)) +
           element("coverbacklarge", escapedXMLString(back)) +
           element("coverbackfilesize", static_cast<int64_t>(item.backCover.size())) +
           element("coverbackfilesizelarge", static_cast<int64_t>(item.backCover.size())) +
           element("coverbackdefault", "") + element("coverbackfilesizedefault", 0) +
           element("coverbackneeded", item.backCover.empty() ? 1 : 0);
}

std::string SyncStandin::update(const std::string& decoded, const Fault* fault) {
    // The item's text as sent, between its own tags.
    size_t begin = decoded.find("<movie>");
    // First opening to last closing tag. The bracket in the search text keeps movielist and
    // movieinfo from matching, and an opening tag with attributes is not found.
    size_t end = decoded.rfind("</movie>");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return errorReply(101, "Invalid XML");
    // The 8 is the length of the closing tag. The slice is kept as sent instead of being written
    // out again from the parsed tree.
    std::string itemText = decoded.substr(begin, end + 8 - begin);
    auto parsed = XmlDocument::parse(itemText);
    std::string hash = parsed ? pathText(*parsed.document, "/movie/hash") : std::string();
    if (hash.empty()) return errorReply(101, "Invalid XML");
    std::lock_guard lock(mutex_);
    // Changes by others are booked before this one and so take the lower stamps. From a count of
    // 10, a concurrent change gets 11 and this update 12, and the reply's count shows the client a
    // step it did not make.
    if (fault && fault->kind == "concurrent") landConcurrentChange();
    if (isClashFault(fault)) landClashingChange(hash);
    if (fault && fault->kind == "newcovered") landNewCoveredItem();
    Item& item = items_[hash];
    // Strips the 7 characters of the opening and the 8 of the closing tag. The covers are not
    // touched, so an edit of the text keeps them; a deleted item comes back to life without any.
    item.inner = itemText.substr(7, itemText.size() - 7 - 8);
    item.deleted = false;
    item.usn = ++updateCount_;
    return document(responseBlock(false, 0, "OK") + meta("update", "") + "<data><movieinfo><movielist><movie>" +
                    element("hash", escapedXMLString(hash)) + coverFacts(hash, item) +
                    "</movie></movielist></movieinfo></data>");
}

// Another client's change lands first (the caller holds the mutex).
void SyncStandin::landConcurrentChange() {
    Item other;
    // A fresh number each time makes this a new item and not a change of an earlier one.
    // landNewCoveredItem draws on the same counter.
    std::string otherHash = "concurrent-" + std::to_string(++concurrentChanges_);
    other.inner = element("hash", otherHash) + element("title", "Changed elsewhere");
    other.usn = ++updateCount_;
    items_[otherHash] = other;
}

// Closes the connection the request came over (found among this process's sockets by its two ports), so that the
// client receives nothing more on it.
void SyncStandin::closeConnection(const httplib::Request& request) {
    // The request gives no descriptor, so the low numbers are tried in turn; those that are closed
    // or no sockets fail the first call and are passed over.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        // The listening socket shares the local port but has no peer, so the second call rules it
        // out. Only IPv4 connections are considered.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || local.sin_family != AF_INET)
            continue;
        // Both ports are needed, since all connections to this server share the local one. The
        // socket is shut down and not closed, because the descriptor still belongs to the server
        // library.
        if (ntohs(local.sin_port) == request.local_port && ntohs(peer.sin_port) == request.remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

// Another client's new item lands first, then its cover: two counts (the caller holds the mutex).
void SyncStandin::landNewCoveredItem() {
    // Encoded once, on first use. If encoding fails the string is empty, and the item then counts
    // as having no cover.
    static const std::string picture = [] {
        std::optional<std::vector<uint8_t>> jpeg = platform::encodeJPEG(platform::Image(30, 45), 0.8f);
        return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
    }();
    std::string otherHash = "covered-" + std::to_string(++concurrentChanges_);
    Item& other = items_[otherHash];
    other.inner =
        element("hash", otherHash) + element("title", "Added elsewhere " + std::to_string(concurrentChanges_));
    other.usn = ++updateCount_;
    other.frontCover = picture;
    // The second stamp replaces the first: from a count of 10 the item ends at 12, and no item
    // carries 11.
    other.usn = ++updateCount_;
}

// Another client's upload of the same item lands first, made from the copy before this one's (the caller holds
// the mutex).
void SyncStandin::landClashingChange(const std::string& hash) {
    // Creates the item if the hash is new, so a clash can also hit a first upload. Existing covers
    // stay, and the request's own change gets a later stamp and overwrites the text.
    Item& item = items_[hash];
    item.inner = element("hash", hash) + element("title", "Changed elsewhere");
    item.deleted = false;
    item.usn = ++updateCount_;
}

// Like answer, relies on the text having been parsed successfully before.
std::string SyncStandin::remove(const std::string& decoded, const Fault* fault) {
    auto parsed = XmlDocument::parse(decoded);
    std::lock_guard lock(mutex_);
    if (fault && fault->kind == "concurrent") landConcurrentChange();
    if (fault && fault->kind == "newcovered") landNewCoveredItem();
    const std::vector<XmlNode> hashes = parsed.document->xpath("/vantoria/data/deletes/movieinfo/movielist/movie/hash");
    // Another client's change to the first item removed lands just before the removal.
    if (isClashFault(fault) && !hashes.empty()) landClashingChange(hashes.front().text());
    for (const XmlNode& node : hashes) {
        // Nothing is erased: the entry stays as a marker, and one is made even for an unknown
        // hash, so that chunk can tell other clients of the removal.
        Item& item = items_[node.text()];
        item = Item{};
        item.deleted = true;
        // Each removal takes a stamp of its own: three from a count of 10 give 11, 12 and 13.
        // Chunks can thus be cut between them.
        item.usn = ++updateCount_;
    }
    return document(responseBlock(false, 0, "OK") + meta("delete", ""));
}

std::string SyncStandin::uploadCover(const std::string& decoded, const std::string& bytes, const Fault* fault) {
    auto parsed = XmlDocument::parse(decoded);
    std::string hash = pathText(*parsed.document, "/vantoria/data/movieinfo/movielist/movie/hash");
    std::string type = pathText(*parsed.document, "/vantoria/data/movieinfo/movielist/movie/covertype");
    // The older single-cover form (under <data>, with a MAX_FILE_SIZE part) names no type: it is the front.
    if (type.empty() && pathText(*parsed.document, "/vantoria/meta/platform") == "M") type = "front";
    std::lock_guard lock(mutex_);
    auto it = items_.find(hash);
    // Checked before anything is changed, so a refused upload leaves the count alone, even when a
    // clash was asked for.
    if (it == items_.end() || it->second.deleted || bytes.empty() || (type != "front" && type != "back"))
        return errorReply(104, "No such item or no cover");
    // Another client's cover of the same item lands first, and this one is then stored over it.
    if (isClashFault(fault)) {
        // The fallback text keeps the other client's cover from being empty if encoding fails.
        std::optional<std::vector<uint8_t>> jpeg = platform::encodeJPEG(platform::Image(31, 46), 0.8f);
        (type == "front" ? it->second.frontCover : it->second.backCover) =
            jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string("another client's cover");
        it->second.usn = ++updateCount_;
    }
    (type == "front" ? it->second.frontCover : it->second.backCover) = bytes;
    // A new cover stamps the whole item, so the next chunk sends it again with the cover's address
    // and size.
    it->second.usn = ++updateCount_;
    return document(responseBlock(false, 0, "OK") + meta("uploadcover", ""));
}

void SyncStandin::stateJSON(httplib::Response& response) {
    std::lock_guard lock(mutex_);
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [hash, item] : items_) {
        // Covers are shown by size only, as their raw bytes are not valid JSON text. Deleted items
        // are listed too, with empty XML.
        items.push_back({{"hash", hash},
                         {"usn", item.usn},
                         {"deleted", item.deleted},
                         {"xml", item.deleted ? std::string() : "<movie>" + item.inner + "</movie>"},
                         {"frontCoverBytes", item.frontCover.size()},
                         {"backCoverBytes", item.backCover.size()}});
    }
    nlohmann::json state = {
        {"updateCount", updateCount_}, {"clearCount", clearCount_}, {"coverFetches", coverFetches_}, {"items", items}};
    response.set_content(state.dump(), "application/json");
}

// ---- The older whole-collection service ----

void SyncStandin::routeConnect(httplib::Server& server) {
    // The cover form has bare line feeds: read raw, as on the sync address.
    server.set_pre_routing_handler([](const httplib::Request& q, httplib::Response&) {
        // Unlike in route, a form is relabelled whatever its path.
        if (q.is_multipart_form_data()) {
            auto& request = const_cast<httplib::Request&>(q);
            std::string type = request.get_header_value("Content-Type");
            request.headers.erase("Content-Type");
            request.headers.emplace("Content-Type", "application/x-sync-form");
            request.headers.emplace("X-Sync-Form-Type", type);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post("/sync/movies",
                [this](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& reader) {
                    std::string body;
                    reader([&](const char* data, size_t length) {
                        body.append(data, length);
                        return true;
                    });
                    handleConnect(q, body, r);
                });
}

// Takes the same steps as handle, but plays no faults of its own: whatever fault is found goes
// straight to the reply hook.
void SyncStandin::handleConnect(const httplib::Request& request, const std::string& body, httplib::Response& response) {
    std::string q;
    std::string coverBytes;
    std::string type = request.get_header_value("X-Sync-Form-Type");
    if (type.rfind("multipart/form-data", 0) == 0) {
        size_t at = type.find("boundary=");
        auto parts = multipartParts(body, at == std::string::npos ? std::string() : type.substr(at + 9));
        q = parts["q"];
        coverBytes = parts["picturefile"];
    } else if (body.rfind("&q=", 0) == 0) {
        q = body.substr(3);  // the older service's body starts with its ampersand
    }
    httplib::Request journalled = request;
    // Both protocols use the same path, so the prefix keeps them apart in the journal and, below,
    // in the fault lookup.
    journalled.path = "/connect" + request.path;
    journalled.body = type.empty() ? body : "(form of " + std::to_string(body.size()) + " bytes)";
    std::optional<std::string> decoded = hooks_.record(journalled, q);
    std::optional<Fault> fault = hooks_.takeFault("/connect" + request.path + " " + decoded.value_or(""));
    std::string text;
    // Text that could not be decoded gives an empty result, which takes the same branch as XML
    // that does not parse.
    auto parsed = decoded ? XmlDocument::parse(*decoded) : trovex::platform::xml::XmlParseResult{};
    if (!parsed) {
        text = errorReply(101, "Invalid XML");
    } else if (pathText(*parsed.document, "/vantoria/meta/user/name") != accountName_ ||
               pathText(*parsed.document, "/vantoria/meta/user/password") !=
                   platform::Digest::MD5DigestHex(std::string_view(accountPassword_))) {
        text = errorReply(103, "Login failed");
    } else {
        text = connectAnswer(pathText(*parsed.document, "/vantoria/meta/action"), *decoded, coverBytes);
    }
    hooks_.reply(response, text, fault);
}

std::string SyncStandin::connectAnswer(const std::string& action, const std::string& decoded,
                                       const std::string& coverBytes) {
    // Both names get the full list: there is no stamp to start from here, so the client has to
    // compare for itself.
    if (action == "fetchup" || action == "fetchdown") return connectItems(false);
    if (action == "fetchcoverup") return connectItems(true);
    if (action == "update") return connectUpdate(decoded);
    if (action == "uploadcover") return connectUploadCover(decoded, coverBytes);
    return errorReply(102, "Invalid action");
}

std::string SyncStandin::connectItems(bool withoutCoverOnly) {
    std::lock_guard lock(mutex_);
    std::string list;
    for (const auto& [hash, item] : items_) {
        // Deleted items are simply left out, so a client of this protocol learns of a removal only
        // by the item's absence.
        if (item.deleted) continue;
        if (withoutCoverOnly) {
            // Items that lack a front cover are named by hash alone, and a back cover makes no
            // difference.
            if (item.frontCover.empty()) list += "<movie>" + element("hash", escapedXMLString(hash)) + "</movie>";
            continue;
        }
        // The service's own cover facts come last, so that they are what a reader of the last node finds.
        list += "<movie>" + item.inner + coverFacts(hash, item) + "</movie>";
    }
    return document(responseBlock(false, 0, "OK") + "<data><movieinfo><movielist>" + list +
                    "</movielist></movieinfo></data>");
}

std::string SyncStandin::connectUpdate(const std::string& decoded) {
    auto parsed = XmlDocument::parse(decoded);
    std::lock_guard lock(mutex_);
    int changed = 0;
    // Updates, inserts and then deletes are applied in this order, so an item that is both changed
    // and deleted in one request ends up deleted. An insert is treated just like an update.
    for (const char* block : {"updates", "inserts"}) {
        for (const XmlNode& movie :
             parsed.document->xpath(std::string("/vantoria/data/") + block + "/movieinfo/movielist/movie")) {
            std::string hash = movie.xpathString("string(hash)").value_or("");
            // An item without a hash is passed over and not counted; the rest of the request still
            // goes through.
            if (hash.empty()) continue;
            std::string text = movie.serialise();
            // The first bracket ends the opening tag, so attributes on it do no harm, unlike in
            // update, which looks for the bare tag.
            size_t open = text.find('>');
            size_t close = text.rfind("</movie>");
            if (open == std::string::npos || close == std::string::npos || close < open) continue;
            Item& item = items_[hash];
            item.inner = text.substr(open + 1, close - open - 1);
            item.deleted = false;
            // The same count as in the sync protocol, so a change made here also shows up in its
            // chunks.
            item.usn = ++updateCount_;
            ++changed;
        }
    }
    for (const XmlNode& node : parsed.document->xpath("/vantoria/data/deletes/movieinfo/movielist/movie/hash")) {
        Item& item = items_[node.text()];
        item = Item{};
        item.deleted = true;
        item.usn = ++updateCount_;
        ++changed;
    }
    // Two updates, one insert and one delete report "4 changes processed".
    return document(responseBlock(false, 0, std::to_string(changed) + " changes processed"));
}

// Knows no cover type: the picture is stored as the front.
std::string SyncStandin::connectUploadCover(const std::string& decoded, const std::string& bytes) {
    auto parsed = XmlDocument::parse(decoded);
    std::string hash = pathText(*parsed.document, "/vantoria/data/movieinfo/movielist/movie/hash");
    std::lock_guard lock(mutex_);
    auto it = items_.find(hash);
    if (it == items_.end() || it->second.deleted || bytes.empty()) return errorReply(104, "No such item or no cover");
    // Exactly 1000000 bytes still pass. The item is checked first, so a large picture for an
    // unknown hash gets 104 and not 105.
    if (bytes.size() > 1000000) return errorReply(105, "Image too large");
    it->second.frontCover = bytes;
    it->second.usn = ++updateCount_;
    return document(responseBlock(false, 0, "Cover uploaded"));
}

}  // namespace trovex::standin
