// trovex-standin: a stand-in for the on-line movie database and the cloud sync service on this machine, speaking
// their protocols with a small sample catalogue and a sync account that keeps its collection. Tests start it on
// port 0; a person can run it and point the program at it (see the README). It prints "listening
// 127.0.0.1:<port>", then "connect 127.0.0.1:<port>" (the older whole-collection service), once ready and exits
// when its standard input closes.
#include <httplib.h>

#include <zlib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "StandinCatalogue.h"
#include "StandinFault.h"
#include "StandinSync.h"
#include "core/model/CBWebTraffic.h"
#include "core/model/EscapedStrings.h"
#include "platform/Base64.h"
#include "platform/Deflate.h"
#include "platform/Digest.h"
#include "platform/image/ImageCodec.h"
#include "platform/xml/XmlDocument.h"

using trovex::EscapedStrings::escapedXMLString;
using trovex::standin::Catalogue;
using trovex::standin::Movie;
using Json = nlohmann::json;

namespace {

// Lists never grow past this, whatever the query.
constexpr size_t kMaxHits = 200;

using trovex::standin::Fault;

// Answers the search, image, submission and web page requests and holds the journal and fault list
// that the sync service shares through hooks. Most handlers journal the request, take a matching
// fault and then send a reply that the fault may reshape. The HTTP library runs handlers on
// several threads, so state that changes while serving is guarded by mutex_. That mutex is not
// recursive: record(), takeFault() and pause() lock it themselves and must be called without it
// held.
class Standin {
public:
    Standin(std::string accountName, std::string accountPassword)
        : accountName_(std::move(accountName)), accountPassword_(std::move(accountPassword)) {}

    // Must run before the first request, since the handlers use catalogue_ without a check. It is
    // apart from the constructor because the catalogue needs the base address, which is known only
    // once the port is bound.
    void setCatalogue(std::unique_ptr<Catalogue> catalogue) { catalogue_ = std::move(catalogue); }

    // Needs route() to have run, as that is where sync_ is created.
    void routeConnect(httplib::Server& server) { sync_->routeConnect(server); }

    // The handlers registered here capture this, so the object must live as long as the server
    // answers requests.
    void route(httplib::Server& server, const std::string& baseURL) {
        // The hooks lead back into this object, so sync requests land in the same journal and use
        // up the same faults as the others.
        sync_ = std::make_unique<trovex::standin::SyncStandin>(
            baseURL, accountName_, accountPassword_,
            trovex::standin::StandinHooks{
                [this](const httplib::Request& q, const std::string& text) { return record(q, text); },
                [this](const std::string& subject) { return takeFault(subject); },
                [this](httplib::Response& r, const std::string& text, const std::optional<Fault>& fault) {
                    reply(r, text, fault);
                }});
        sync_->route(server);
        server.Get("/core.php", [this](const httplib::Request& q, httplib::Response& r) { handleCore(q, r); });
        server.Get("/findcover_v2.php",
                   [this](const httplib::Request& q, httplib::Response& r) { handleImages(q, r); });
        server.Get("/find-cover-notify.php",
                   [this](const httplib::Request& q, httplib::Response& r) { handleNotify(q, r); });
        server.Post("/xml/movies/formats.php",
                    [this](const httplib::Request& q, httplib::Response& r) { handleFormats(q, r); });
        server.Post("/xml/movies/missing.php",
                    [this](const httplib::Request& q, httplib::Response& r) { handleMissing(q, r); });
        server.Post("/xml/movies/submit.php",
                    [this](const httplib::Request& q, httplib::Response& r) { handleSubmit(q, r); });
        // The parts as the form reader takes them apart; a body it cannot read (such as one with bare line feeds)
        // is journalled as unread.
        server.Post("/xml/movies/uploadfile.php",
                    [this](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& reader) {
                        std::vector<httplib::MultipartFormData> parts;
                        // The reader calls the first function when a part begins and the second
                        // for each piece of its content.
                        const bool read = reader(
                            [&](const httplib::MultipartFormData& part) {
                                parts.push_back(part);
                                return true;
                            },
                            [&](const char* data, size_t length) {
                                // A part can arrive in several pieces, so they are appended to the
                                // part begun last.
                                if (!parts.empty()) parts.back().content.append(data, length);
                                return true;
                            });
                        handleUpload(q, read, parts, r);
                    });
        server.Get("/quicksearch.php",
                   [this](const httplib::Request& q, httplib::Response& r) { handleSuggest(q, r); });
        // The group takes one path segment without a slash; handleCover() reads it as matches[1].
        server.Get(R"(/covers/([^/]+))",
                   [this](const httplib::Request& q, httplib::Response& r) { handleCover(q, r); });
        // The maker's web pages the Help menu opens in the browser: a plain page naming what was asked for.
        for (const char* page :
             {R"(/)", R"(/account)", R"(/movie/support\.php)", R"(/movie/movie-trovex/manual/macos/topic/(.+))"})
            server.Get(page, [this](const httplib::Request& q, httplib::Response& r) { handlePage(q, r); });
        // Reading the journal adds no entry to it, so a test can poll without changing what it
        // looks at.
        server.Get("/_standin/journal", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard lock(mutex_);
            r.set_content(journal_.dump(), "application/json");
        });
        server.Post("/_standin/fault", [this](const httplib::Request& q, httplib::Response& r) { addFault(q, r); });
        server.Post("/_standin/reset", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard lock(mutex_);
            journal_ = Json::array();
            faults_.clear();
            // Submission ids start again, so a test's ids do not depend on the tests before it.
            submissions_ = 0;
            // pause() compares this number, so a new value ends the waits now in progress. Waking
            // them without it would only send them back to sleep.
            ++generation_;
            wake_.notify_all();
            r.set_content("{}", "application/json");
        });
    }

    // stopping_ is not set back, so from here on each pause() returns at once. A second call
    // changes nothing.
    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }

private:
    // ---- Requests ----

    // The q parameter in either form: percent-encoded, or raw with "+" (which the query parser reads as a blank).
    static std::string qOf(const httplib::Request& request) {
        std::string q;
        if (request.has_param("q")) {
            // The parser has already undone percent signs and turned "+" into a blank, so
            // "ab+c%2F" arrives as "ab c/".
            q = request.get_param_value("q");
        } else if (request.body.rfind("q=", 0) == 0) {
            // For a body that was not parsed into parameters. The false keeps "+" as it is, and
            // everything after "q=" counts as the value.
            q = httplib::detail::decode_url(request.body.substr(2), false);
        }
        // Blanks cannot occur in the encoded text, so each one stands for a "+" and is put back:
        // "ab c/" becomes "ab+c/".
        std::replace(q.begin(), q.end(), ' ', '+');
        return q;
    }

    std::optional<std::string> record(const httplib::Request& request, const std::string& q) {
        std::optional<std::string> decoded;
        // An empty q leaves decoded unset, which the journal shows as null, just like a q that
        // cannot be decoded.
        if (!q.empty()) decoded = trovex::CBString::unmangleRequest(q);
        Json entry = {{"method", request.method}, {"path", request.path}, {"body", request.body}};
        // Taken from the request target because the parsed parameters are already decoded; a test
        // can thus check the encoding the client really sent.
        std::string rawQuery = request.target.find('?') == std::string::npos
                                   ? std::string()
                                   : request.target.substr(request.target.find('?') + 1);
        entry["query"] = rawQuery;
        Json headers = Json::object();
        // Headers may repeat but keys of a JSON object may not, so the value met last is the one
        // kept.
        for (const auto& [name, value] : request.headers) headers[name] = value;
        entry["headers"] = headers;
        entry["decoded"] = decoded ? Json(*decoded) : Json(nullptr);
        // Locked only now, so that decoding and building the entry do not hold up other requests.
        std::lock_guard lock(mutex_);
        journal_.push_back(entry);
        return decoded;
    }

    // Faults are tried in the order they were added and the first match wins. The pattern is a
    // plain substring of the subject, and an empty pattern matches every request. A match uses the
    // fault up by one even when the handler does nothing with its kind.
    std::optional<Fault> takeFault(const std::string& subject) {
        std::lock_guard lock(mutex_);
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (subject.find(it->pattern) == std::string::npos) continue;
            // Copied before the count changes, because erasing the entry would leave the iterator
            // invalid.
            Fault fault = *it;
            // A count of 2 goes to 1 on the first match and the fault is erased on the second. A
            // count of 0 or less is not lowered, so that fault stays until a reset.
            if (it->count > 0 && --it->count == 0) faults_.erase(it);
            return fault;
        }
        return std::nullopt;
    }

    void addFault(const httplib::Request& request, httplib::Response& response) {
        // With exceptions turned off, a body that is no JSON gives a discarded value, which is no
        // object and so ends in the 400 below.
        Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("fault")) {
            response.status = 400;
            response.set_content("{\"error\":\"expected {pattern, fault, count}\"}", "application/json");
            return;
        }
        Fault fault;
        fault.pattern = body.value("pattern", "");
        fault.kind = body.value("fault", "");
        fault.count = body.value("count", 1);
        fault.delayMs = body.value("delayMs", 0);
        fault.code = body.value("code", 100);
        fault.location = body.value("location", "");
        // 400 MiB, or 419430400 bytes, when the test names no length.
        fault.bytes = body.value("bytes", int64_t{400} * 1024 * 1024);
        std::lock_guard lock(mutex_);
        faults_.push_back(fault);
        response.set_content("{}", "application/json");
    }

    // Sleeps up to ms, ending early on reset or stop.
    void pause(int ms) {
        std::unique_lock lock(mutex_);
        // Remembered under the lock, so a reset that comes after this point is noticed even before
        // the wait begins. The wait releases the mutex, and other requests go on meanwhile.
        uint64_t generation = generation_;
        wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_ || generation_ != generation; });
    }

    // ---- Replies ----

    static std::string encodeReply(const std::string& text) {
        // The service's reply form: a deflate stream without zlib or gzip header, then Base64.
        auto compressed = trovex::platform::Deflate::rawDeflate(trovex::platform::Deflate::bytesOf(text));
        return trovex::platform::Base64::encode(*compressed);
    }

    // Code 201 is the service's success code, so it alone gives "iserror" 0. Error and success
    // replies share this shape.
    static std::string errorText(int code, const std::string& message) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria><response><iserror>" +
               std::string(code == 201 ? "0" : "1") + "</iserror><code>" + std::to_string(code) + "</code><message>" +
               escapedXMLString(message) + "</message></response></vantoria>";
    }

    // A real picture of 1200 x 1800 pixels in a JPEG file of at least bytes bytes: comment segments after its
    // start make up the length, as a camera's or an editor's metadata would.
    static std::string paddedPicture(int64_t bytes) {
        // Drawn and encoded on the first call only; later calls copy these bytes.
        static const std::vector<uint8_t> jpeg = [] {
            trovex::platform::Image image(1200, 1800);
            for (uint32_t y = 0; y < image.height(); ++y)
                for (uint32_t x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, {static_cast<uint8_t>(x / 5), static_cast<uint8_t>(y / 8), 120, 255});
            return *trovex::platform::encodeJPEG(image, 0.8f);
        }();
        std::string out(jpeg.begin(), jpeg.begin() + 2);  // the start of image
        const size_t kSegment = 65533;                    // the most a comment segment holds
        while (static_cast<int64_t>(out.size() + jpeg.size()) < bytes) {
            // The length field of a JPEG segment counts its own two bytes: 65533 + 2 = 65535, the
            // largest value sixteen bits hold.
            const size_t length = kSegment + 2;
            // FF FE marks a comment segment, and the length follows with its high byte first. Each
            // pass adds 4 + 65533 = 65537 bytes.
            out += {'\xFF', '\xFE', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
            out.append(kSegment, 'c');
        }
        // The rest of the picture follows the comments; its first two bytes are already at the
        // front.
        out.append(jpeg.begin() + 2, jpeg.end());
        return out;
    }

    // A reply of f.bytes letters sent in pieces without an announced length, never held whole here.
    static void sendHuge(httplib::Response& response, const Fault& f, const char* type) {
        // Copied, because the provider runs after the handler has returned and the fault it was
        // given is gone.
        const int64_t total = f.bytes;
        response.set_chunked_content_provider(type, [total](size_t offset, httplib::DataSink& sink) {
            static const std::string piece(64 * 1024, 'A');
            // The offset is the number of bytes sent so far. A total of 100000 goes out as 65536
            // and then 34464 bytes; a total of 0 ends at once with an empty body.
            int64_t left = total - static_cast<int64_t>(offset);
            if (left <= 0) {
                sink.done();
                return true;
            }
            // A failed write returns false, which ends the reply when the client has closed the
            // link.
            return sink.write(piece.data(), static_cast<size_t>(std::min<int64_t>(left, piece.size())));
        });
    }

    // The encoded form of a reply of at least textBytes letters (whole mebibytes) that compresses only about
    // thirtyfold, as a real reply might: one mebibyte of runs of forty of a letter, compressed as a block that
    // stands alone and repeated, so that making it costs little here.
    static std::string inflatingReply(int64_t textBytes) {
        constexpr size_t kPiece = 1024 * 1024;
        std::string piece;
        // A fixed seed gives the same letters, and so the same reply, on each run.
        uint32_t seed = 12345;
        while (piece.size() < kPiece) {
            seed = seed * 1103515245u + 12345u;
            // The runs of forty overshoot the mebibyte: 26215 of them make 1048600 letters, and
            // the resize below cuts off the last 24.
            piece.append(40, static_cast<char>('A' + (seed >> 16) % 26));
        }
        piece.resize(kPiece);
        z_stream zs{};
        // The negative window size asks for raw deflate without a header, the same form that
        // encodeReply() sends.
        deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        // deflateBound() covers the compressed data; the extra 64 bytes leave room for the flush
        // marker.
        std::vector<uint8_t> block(deflateBound(&zs, kPiece) + 64);
        zs.next_in = reinterpret_cast<Bytef*>(piece.data());
        zs.avail_in = static_cast<uInt>(piece.size());
        zs.next_out = block.data();
        zs.avail_out = static_cast<uInt>(block.size());
        deflate(&zs, Z_FULL_FLUSH);  // a full flush: the block refers to nothing before it
        block.resize(block.size() - zs.avail_out);
        uint8_t end[16];
        // The stream goes on into a buffer of its own, so the end can be added once after all the
        // repeated blocks. The input is used up by now, so nothing but the ending is written.
        zs.next_out = end;
        zs.avail_out = sizeof end;
        deflate(&zs, Z_FINISH);  // the closing empty block
        const size_t endSize = sizeof end - zs.avail_out;
        deflateEnd(&zs);
        std::vector<uint8_t> stream;
        // Rounds up to whole pieces and sends at least one: 2500000 letters need 3 pieces, which
        // expand to 3145728.
        const int64_t pieces = std::max<int64_t>(1, (textBytes + kPiece - 1) / static_cast<int64_t>(kPiece));
        stream.reserve(block.size() * static_cast<size_t>(pieces) + endSize);
        for (int64_t i = 0; i < pieces; ++i) stream.insert(stream.end(), block.begin(), block.end());
        stream.insert(stream.end(), end, end + endSize);
        return trovex::platform::Base64::encode(stream);
    }

    // A reply whose few hundred bytes of nested entity declarations stand for gigabytes of title text.
    static std::string entityBomb() {
        // The first entity is 38 letters long and each of the nine levels repeats the one before
        // it ten times, so e9 stands for 38 * 10^9 letters.
        std::string dtd = "<!ENTITY e0 \"Night Harbor Night Harbor Night Harbor\">";
        for (int i = 1; i <= 9; ++i) {
            dtd += "<!ENTITY e" + std::to_string(i) + " \"";
            for (int j = 0; j < 10; ++j) dtd += "&e" + std::to_string(i - 1) + ";";
            dtd += "\">";
        }
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE movieinfo [" + dtd +
               "]><movieinfo><movielist><movie><id>1001</id><title>&e9;</title></movie></movielist></movieinfo>";
    }

    // Sends the reply text encoded, unless a fault says otherwise.
    void reply(httplib::Response& response, const std::string& text, const std::optional<Fault>& fault) {
        // Encoded ahead of the choice because most kinds send this body, whole, in part or late.
        std::string body = encodeReply(text);
        const char* type = "text/plain";
        if (!fault) {
            response.set_content(body, type);
            return;
        }
        const Fault& f = *fault;
        if (f.kind == "delay") {
            pause(f.delayMs);
            response.set_content(body, type);
        } else if (f.kind == "timeout") {
            // Ten seconds unless the fault names a delay. The full reply still follows, for a
            // client that waited.
            pause(f.delayMs > 0 ? f.delayMs : 10000);
            response.set_content(body, type);
        } else if (f.kind == "dropped") {
            // The provider runs after this method has returned, so it shares ownership of the body
            // instead of referring to the local.
            auto shared = std::make_shared<std::string>(body);
            response.set_content_provider(shared->size(), type,
                                          [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                              // The full length was announced, but the first call
                                              // sends only half. The second call comes with an
                                              // offset above 0 and breaks off.
                                              if (offset > 0) return false;  // the connection closes mid-body
                                              sink.write(shared->data(), shared->size() / 2);
                                              return true;
                                          });
        } else if (f.kind == "truncated") {
            // Unlike "dropped", the announced length is that of the half, so the transfer itself
            // succeeds and only decoding can show that something is missing.
            response.set_content(body.substr(0, body.size() / 2), type);
        } else if (f.kind == "malformed") {
            response.set_content("%%% this is no reply of the service %%%", type);
        } else if (f.kind == "trailing") {
            auto compressed = trovex::platform::Deflate::rawDeflate(trovex::platform::Deflate::bytesOf(text));
            // Three bytes after the end of a complete deflate stream: the text still inflates, but
            // input is left over.
            compressed->insert(compressed->end(), {'x', 'y', 'z'});
            response.set_content(trovex::platform::Base64::encode(*compressed), type);
        } else if (f.kind == "bomb") {
            // 8 MB of zeros in about 11 kB: far more than a reply of that size may expand to.
            static const std::string bomb = [] {
                std::vector<uint8_t> zeros(size_t{8} * 1024 * 1024, 0);
                return trovex::platform::Base64::encode(*trovex::platform::Deflate::rawDeflate(zeros));
            }();
            response.set_content(bomb, type);
        } else if (f.kind == "huge") {
            sendHuge(response, f, type);
        } else if (f.kind == "inflates") {
            response.set_content(inflatingReply(f.bytes), type);
        } else if (f.kind == "entities") {
            response.set_content(encodeReply(entityBomb()), type);
        } else if (f.kind == "badxml") {
            // Decodes, but is no XML document.
            response.set_content(encodeReply("<movieinfo><movielist><movie><title>Broken"), type);
        } else if (f.kind == "short") {
            response.set_content("ok", type);
        } else if (f.kind == "nolength") {
            auto shared = std::make_shared<std::string>(body);
            response.set_chunked_content_provider(type, [shared](size_t offset, httplib::DataSink& sink) {
                // A body of 10000 bytes goes out in chunks of 4096, 4096 and 1808; the last one
                // also ends the reply.
                size_t n = std::min<size_t>(4096, shared->size() - offset);
                if (n > 0) sink.write(shared->data() + offset, n);
                if (offset + n >= shared->size()) sink.done();
                return true;
            });
        } else if (f.kind == "slow") {
            auto shared = std::make_shared<std::string>(body);
            // One byte per interval, a second by default, so a body of 200 bytes takes over three
            // minutes while the link never falls idle for long.
            int interval = f.delayMs > 0 ? f.delayMs : 1000;
            response.set_chunked_content_provider(type,
                                                  [this, shared, interval](size_t offset, httplib::DataSink& sink) {
                                                      if (offset >= shared->size()) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      if (!sink.write(shared->data() + offset, 1)) return false;
                                                      // A reset ends only the wait in progress and the
                                                      // next byte waits again. After stop() the remaining
                                                      // bytes go out without a gap.
                                                      pause(interval);
                                                      return true;
                                                  });
        } else if (f.kind == "http500") {
            // The body is still a good reply, so the status alone tells the client of the failure.
            response.status = 500;
            response.set_content(body, type);
        } else if (f.kind == "error") {
            response.set_content(encodeReply(errorText(f.code, "Fault requested")), type);
        } else if (f.kind == "redirect") {
            response.status = 302;
            response.set_header("Location", f.location);
        } else {
            // A kind not known here has no effect on the reply, though the fault has been counted
            // as used.
            response.set_content(body, type);
        }
    }

    // ---- The search service ----

    void handleCore(const httplib::Request& request, httplib::Response& response) {
        std::string q = qOf(request);
        std::optional<std::string> decoded = record(request, q);
        // The subject joins the path and the decoded request, so a pattern can pick out one
        // action, title or barcode as well as a whole service.
        std::optional<Fault> fault = takeFault(request.path + " " + decoded.value_or(""));
        // Not a fault of the transfer: details whose hit, ahead of the movie, names an edition's barcode and
        // format.
        if (fault && fault->kind == "hitdetails") {
            // No fault is passed on, so the changed details go out as an ordinary reply.
            reply(response, answer(decoded, true), std::nullopt);
            return;
        }
        reply(response, answer(decoded), fault);
    }

    // Turns a decoded request into the plain reply text. The checks run in a fixed order, XML,
    // login, place of the filter and then action, and the first that fails decides the error code.
    std::string answer(const std::optional<std::string>& decoded, bool hitInDetails = false) {
        if (!decoded) return errorText(101, "The request is no XML");
        auto parsed = trovex::platform::xml::XmlDocument::parse(*decoded);
        if (!parsed) return errorText(101, "The request is no XML");
        const auto& doc = *parsed.document;
        std::string name = doc.xpathString("string(/vantoria/meta/user/name)").value_or("");
        std::string password = doc.xpathString("string(/vantoria/meta/user/password)").value_or("");
        // A request without a user name passes as anonymous. One with a name must match the
        // account and carry the password as its MD5 digest in hex.
        if (!name.empty() &&
            (name != accountName_ || password != trovex::platform::Digest::MD5DigestHex(accountPassword_)))
            return errorText(104, "Login failed");
        std::string action = doc.xpathString("string(/vantoria/meta/action)").value_or("");
        // The filter belongs directly under "data"; one found a level deeper, inside the query for
        // instance, is refused.
        if (!doc.xpath("/vantoria/data/*/filter").empty()) return errorText(150, "The filter is misplaced");
        // XPath's string() is empty for a missing node, so an absent element and an empty one
        // count the same below.
        auto value = [&](const char* path) {
            return doc.xpathString(std::string("string(") + path + ")").value_or("");
        };
        bool adult = value("/vantoria/data/filter/showadult") == "1";

        if (action == "search" || action == "imdbsearch") {
            std::string barcode = value("/vantoria/data/query/barcode");
            std::string imdb = value("/vantoria/data/query/imdbnr");
            std::string title = value("/vantoria/data/query/title");
            // A barcode goes before an IMDb number, and either goes before a title, so a request
            // that carries several is answered by the first in that order.
            if (!barcode.empty()) {
                auto found = catalogue_->byBarcode(barcode);
                // Nothing found is an empty "movieinfo" and not an error reply.
                if (!found) return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<movieinfo></movieinfo>";
                // A set's barcode is answered with a single row for the set instead of the details
                // of one movie.
                if (found->first->boxset) return catalogue_->boxsetHit(*found->first, *found->second);
                return catalogue_->details(*found->first, found->second, true);
            }
            if (!imdb.empty()) {
                const Movie* movie = catalogue_->byImdb(imdb);
                std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<movieinfo>";
                if (movie) out += catalogue_->hits(*movie, true);
                return out + "</movieinfo>";
            }
            bool tv = value("/vantoria/data/filter/tvseries") == "1";
            bool movies = value("/vantoria/data/filter/movies") == "1";
            bool boxsets = value("/vantoria/data/filter/boxsets") == "1";
            // With none of the three flags set, the search covers all kinds.
            bool anyKind = !tv && !movies && !boxsets;
            std::string wanted = lower(title);
            // A first hit without a movie of its own, which readers drop.
            std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<movieinfo><match><id>-1|0</id><title>" +
                              escapedXMLString(title) + "</title></match>";
            size_t count = 0;
            for (const Movie& m : catalogue_->movies()) {
                if (count >= kMaxHits) break;
                if (m.adult && !adult) continue;
                // Each movie is tested against one flag: series first, then box set, and anything
                // else counts as a plain movie.
                bool kindOK = anyKind || (m.tvSeries ? tv : m.boxset ? boxsets : movies);
                // An empty title is found in every name, so such a search lists all movies the
                // filters let through.
                if (!kindOK || lower(m.title).find(wanted) == std::string::npos) continue;
                out += catalogue_->hits(m, false);
                ++count;
            }
            return out + "</movieinfo>";
        }
        if (action == "detail" || action == "result") {
            bool detail = action == "detail";
            std::string id = value(detail ? "/vantoria/data/detail/id" : "/vantoria/data/result/id");
            std::string media = detail ? value("/vantoria/data/detail/media") : "";
            // The id must be digits and not empty. The media id may be empty and may also hold a
            // minus sign, so "-1" passes.
            if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos ||
                media.find_first_not_of("0123456789-") != std::string::npos)
                return errorText(150, "Malformed id");
            const Movie* movie = catalogue_->movie(id);
            if (!movie) return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<movieinfo></movieinfo>";
            if (detail) {
                // Without a media id the whole set is meant. With the id of one of its editions,
                // the set is described below as a single movie.
                if (movie->boxset && (media.empty() || media == "0")) return catalogue_->boxsetDetails(*movie);
                // The first edition stands in when the media id is empty, "0" or unknown, so
                // details always name an edition.
                const trovex::standin::Edition* edition = &movie->editions.front();
                for (const auto& e : movie->editions)
                    if (e.mediaID == media) edition = &e;
                return catalogue_->details(*movie, edition, false, hitInDetails);
            }
            bool media1 = value("/vantoria/data/result/getmedia") == "1";
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<movieinfo>" + catalogue_->hits(*movie, media1) +
                   "</movieinfo>";
        }
        if (action == "toplist" || action == "newreleases") {
            std::vector<const Movie*> chosen;
            for (const Movie& m : catalogue_->movies())
                if (!m.adult || adult) chosen.push_back(&m);
            // The sort is stable, so movies of the same year stay in catalogue order. The list
            // starts with 1033 (2024) and 1020 (2023).
            if (action == "newreleases")
                std::stable_sort(chosen.begin(), chosen.end(), [](auto* a, auto* b) { return a->year > b->year; });
            chosen.resize(std::min<size_t>(chosen.size(), 10));
            std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<movieinfo>";
            for (const Movie* m : chosen) out += catalogue_->hits(*m, false);
            return out + "</movieinfo>";
        }
        if (action == "imdbupdate") {
            std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria><data><movielist>";
            // Ids the catalogue does not know are left out of the reply, so it can be shorter than
            // the list that was asked for.
            for (const auto& node : doc.xpath("/vantoria/data/movielist/movieid")) {
                const Movie* movie = catalogue_->movie(node.text());
                if (!movie) continue;
                out += "<movie><movieid>" + movie->id + "</movieid><imdb><rating>" + movie->rating +
                       "</rating><votes>" + std::to_string(movie->votes) + "</votes></imdb></movie>";
            }
            return out + "</movielist></data></vantoria>";
        }
        return errorText(103, "Unknown action");
    }

    // ---- Images, suggestions and covers ----

    void handleImages(const httplib::Request& request, httplib::Response& response) {
        std::string q = qOf(request);
        std::optional<std::string> decoded = record(request, q);
        std::optional<Fault> fault = takeFault(request.path + " " + decoded.value_or(""));
        // Takes the place of the normal answer, so nothing is passed on for reply() to reshape.
        if (fault && fault->kind == "manyimages") return reply(response, manyImages(), std::nullopt);
        // These keyword replies still go through the fault, unlike the one above.
        if (std::optional<std::string> special = specialImageReply(decoded)) {
            reply(response, *special, fault);
            return;
        }
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria><images>";
        size_t count = 0;
        for (const Movie& m : catalogue_->movies()) {
            // Tested between movies, so the editions of one movie are not split. When the request
            // could not be decoded, 20 movies give 39 images, one more is let in and the list ends
            // at 42.
            if (count >= 40) break;
            // The id may stand anywhere in the decoded text. A request that names no catalogue id
            // gets an empty list.
            if (decoded && decoded->find(m.id) == std::string::npos) continue;
            for (const auto& e : m.editions) {
                out += "<image><description>" + escapedXMLString(m.title) + "</description><thumb>" +
                       catalogue_->coverURL(e.frontCover) + "</thumb><url>" + catalogue_->coverURL(e.frontCover) +
                       "</url><width>600</width><height>900</height></image>";
                ++count;
            }
        }
        reply(response, out + "</images></vantoria>", fault);
    }

    // Far more images than any search asks for: twenty thousand, each naming a catalogue movie's cover as its
    // thumbnail and picture.
    std::string manyImages() const {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria><images>";
        const auto& movies = catalogue_->movies();
        // The movies are gone through in turn, so with fifty of them each cover address appears
        // 400 times.
        for (size_t i = 0; i < 20000; ++i) {
            const std::string cover = catalogue_->coverURL(movies[i % movies.size()].editions.front().frontCover);
            out += "<image><description>Image " + std::to_string(i + 1) + "</description><thumb>" + cover +
                   "</thumb><url>" + cover + "</url><width>600</width><height>900</height></image>";
        }
        return out + "</images></vantoria>";
    }

    // The image service's edge cases, chosen by a keyword of the request: "noimages" gives an empty "images"
    // element, "error101" the service's error reply, "oddimages" one image without "url" and one whose width
    // is no number.
    std::optional<std::string> specialImageReply(const std::optional<std::string>& decoded) const {
        // The keywords are tried in order and found anywhere in the text; nullopt tells
        // handleImages() to build its usual list.
        if (!decoded) return std::nullopt;
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria>";
        if (decoded->find("noimages") != std::string::npos) return head + "<images></images></vantoria>";
        if (decoded->find("error101") != std::string::npos)
            return head + "<error><code>101</code><message>The keywords could not be read</message></error></vantoria>";
        if (decoded->find("oddimages") != std::string::npos) {
            const Movie& m = catalogue_->movies().front();
            const std::string cover = catalogue_->coverURL(m.editions.front().frontCover);
            return head + "<images><image><description>Without address</description><thumb>" + cover +
                   "</thumb><width>600</width><height>900</height></image><image><description>Odd width</description>"
                   "<thumb>" +
                   cover + "</thumb><url>" + cover +
                   "</url><width>wide</width><height>900</height></image></images></vantoria>";
        }
        return std::nullopt;
    }

    void handlePage(const httplib::Request& request, httplib::Response& response) {
        (void)record(request, "");
        std::string path = request.path;
        std::string shown;
        // The path comes from the request and goes into HTML, so the characters that could start a
        // tag or an entity are replaced.
        for (char c : path) {
            if (c == '<')
                shown += "&lt;";
            else if (c == '>')
                shown += "&gt;";
            else if (c == '&')
                shown += "&amp;";
            else
                shown += c;
        }
        response.set_content(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Movie Trovex</title></head>"
            "<body><h1>Movie Trovex</h1><p>The stand-in's page for " +
                shown + "</p></body></html>",
            "text/html; charset=utf-8");
    }

    void handleNotify(const httplib::Request& request, httplib::Response& response) {
        std::optional<std::string> decoded = record(request, qOf(request));
        // Reports success with code 201 even when the request could not be decoded; what was sent
        // is checked through the journal.
        reply(response, errorText(201, "Success"), takeFault(request.path + " " + decoded.value_or("")));
    }

    // ---- Missing barcodes ----

    // Ten formats; a fault "empty" gives an empty reply.
    void handleFormats(const httplib::Request& request, httplib::Response& response) {
        std::optional<std::string> decoded = record(request, qOf(request));
        // Only the path is the subject here, so a pattern cannot pick a request by its content.
        std::optional<Fault> fault = takeFault(request.path);
        if (fault && fault->kind == "empty") return response.set_content("", "text/plain");
        static const char* const names[] = {"DVD",       "Blu-ray",  "4K UHD", "VHS",          "HD DVD",
                                            "Laserdisc", "Video CD", "UMD",    "Digital Copy", "Streaming"};
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria><data><formats>";
        // The ids run from 1 to 10 in the order of the names: 1 is "DVD" and 10 is "Streaming".
        for (int i = 0; i < 10; ++i)
            out += "<format id=\"" + std::to_string(i + 1) + "\">" + escapedXMLString(names[i]) + "</format>";
        reply(response, out + "</formats></data></vantoria>", fault);
    }

    // A barcode submission: barcode "000000000000" gets an error reply, "111111111111" an empty one; any other
    // a new media id with code 201.
    void handleMissing(const httplib::Request& request, httplib::Response& response) {
        std::optional<std::string> decoded = record(request, qOf(request));
        std::string barcode;
        if (decoded)
            if (auto parsed = trovex::platform::xml::XmlDocument::parse(*decoded))
                barcode = parsed.document->xpathString("string(/vantoria/data/barcode)").value_or("");
        if (barcode == "111111111111") return response.set_content("", "text/plain");
        // A request that cannot be decoded or parsed leaves barcode empty and so gets the same
        // error as the row of zeros.
        if (barcode.empty() || barcode == "000000000000")
            return reply(response, errorText(150, "The barcode was not accepted"), std::nullopt);
        // The media id is "9" and the first six characters of the barcode: "123456789012" gives
        // 9123456. Barcodes that begin alike get the same id.
        reply(response,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria><response><iserror>0</iserror><code>201</code>"
              "<message>Success</message></response><data><movie><kwomediaid>9" +
                  barcode.substr(0, 6) + "</kwomediaid></movie></data></vantoria>",
              std::nullopt);
    }

    // ---- Submissions ----

    // The submission service: the record (the submit form of the encoding) is journalled decoded. A title with
    // "error" is answered "error", one with "blanks" a text with blanks, one with "dropped" by a connection that
    // closes without a reply; any other gets the next submission id, as plain text.
    void handleSubmit(const httplib::Request& request, httplib::Response& response) {
        std::string q = qOf(request);
        // This form is Base64 around raw deflate and is decoded here instead of through record().
        // The local variable hides the method of that name for the rest of the function.
        std::optional<std::string> record =
            trovex::platform::Deflate::rawInflateText(trovex::platform::Base64::decode(q));
        Json entry = {{"method", request.method},
                      {"path", request.path},
                      {"body", request.body},
                      {"decoded", record ? Json(*record) : Json(nullptr)}};
        int id = 0;
        {
            // The entry and its id are taken under one lock, so journal order and id order agree
            // when submissions overlap. Submissions answered with an error use up an id too.
            std::lock_guard lock(mutex_);
            journal_.push_back(entry);
            id = ++submissions_;
        }
        // Only "delay" acts here. The lock above is released first, because pause() takes it
        // again.
        if (std::optional<Fault> fault = takeFault(request.path); fault && fault->kind == "delay")
            pause(fault->delayMs);
        const std::string text = record.value_or("");
        // The words are looked for in the whole record and "error" is tried first, so a text with
        // both "error" and "blanks" gets "error".
        if (text.find("error") != std::string::npos) return response.set_content("error\n", "text/plain");
        if (text.find("blanks") != std::string::npos)
            return response.set_content("Your submission could not be read", "text/plain");
        if (text.find("dropped") != std::string::npos) {
            // Announces 64 bytes and then refuses the first call for them, so no body arrives.
            response.set_content_provider(64, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        // The blank in front and the line end behind make the client trim the number; the first
        // submission after a reset gets " 5001" and a line end.
        response.set_content(" " + std::to_string(5000 + id) + "\r\n", "text/plain");
    }

    // The cover upload: its fields, the file's name, type, size in bytes and pixel size are journalled under
    // "upload", with "read" false when the form could not be read.
    void handleUpload(const httplib::Request& request, bool read, const std::vector<httplib::MultipartFormData>& parts,
                      httplib::Response& response) {
        Json upload = {{"read", read}};
        for (const auto& part : parts) {
            if (part.name != "picturefile") {
                // An ordinary field is journalled under its own name, so a field sent twice keeps
                // its later value.
                upload[part.name] = part.content;
                continue;
            }
            const std::string& data = part.content;
            upload["filename"] = part.filename;
            upload["type"] = part.content_type;
            upload["bytes"] = data.size();
            auto image = trovex::platform::decodeImage(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
            // Looks at the two bytes that begin a JPEG file, whatever the declared type or file
            // name says. It does not depend on whether the picture decodes.
            upload["jpeg"] = data.size() > 2 && static_cast<unsigned char>(data[0]) == 0xFF &&
                             static_cast<unsigned char>(data[1]) == 0xD8;
            // A file that does not decode as a picture is journalled as 0 by 0.
            upload["width"] = image ? image->width() : 0;
            upload["height"] = image ? image->height() : 0;
        }
        Json entry = {{"method", request.method}, {"path", request.path}, {"upload", upload}, {"decoded", nullptr}};
        {
            std::lock_guard lock(mutex_);
            journal_.push_back(entry);
        }
        // The answer comes after the journal entry, so a form that failed part of the way still
        // shows the parts read until then.
        if (!read) response.status = 400;
        response.set_content(read ? "OK" : "The form could not be read", "text/plain");
    }

    void handleSuggest(const httplib::Request& request, httplib::Response& response) {
        record(request, "");
        // A missing parameter reads as an empty string, for which the loop below suggests nothing.
        // This differs from the title search, where an empty title matches all.
        std::string wanted = lower(request.get_param_value("query"));
        bool adult = request.get_param_value("adult") == "1";
        Json suggestions = Json::array();
        for (const Movie& m : catalogue_->movies()) {
            if (suggestions.size() >= 10) break;
            if ((m.adult && !adult) || wanted.empty() || lower(m.title).find(wanted) == std::string::npos) continue;
            suggestions.push_back({{"connectName", m.title},
                                   {"coverUrl", catalogue_->coverURL(m.editions.front().frontCover)},
                                   {"title", m.title},
                                   {"releaseYear", std::to_string(m.year)},
                                   {"id", m.id}});
        }
        // The faults are worked out here and not in reply(), because this service answers in plain
        // JSON without the encoding.
        std::optional<Fault> fault = takeFault(request.path);
        if (fault && fault->kind == "http500") {
            response.status = 500;
            return;
        }
        if (fault && fault->kind == "delay") pause(fault->delayMs);
        if (fault && fault->kind == "huge") return sendHuge(response, *fault, "application/json");
        if (fault && fault->kind == "deep") {
            // One suggestion nested a hundred thousand levels deep.
            const size_t levels = 100000;
            // The brackets are balanced, so the text is valid JSON and only its depth can trouble
            // a parser.
            std::string deep = "{\"suggest\":[" + std::string(levels, '[') + std::string(levels, ']') + "]}";
            return response.set_content(deep, "application/json");
        }
        response.set_content(Json{{"suggest", suggestions}}.dump(), "application/json");
    }

    void handleCover(const httplib::Request& request, httplib::Response& response) {
        record(request, "");
        // Taken before the cover is looked up, so "huge" and "picture" also work for names that
        // are not in the catalogue.
        std::optional<Fault> fault = takeFault(request.path);
        if (fault && fault->kind == "http500") {
            response.status = 500;
            response.set_content("<html>error</html>", "text/html");
            return;
        }
        if (fault && fault->kind == "empty") return;  // 200 with no bytes
        if (fault && fault->kind == "huge") return sendHuge(response, *fault, "image/jpeg");
        if (fault && fault->kind == "picture") return response.set_content(paddedPicture(fault->bytes), "image/jpeg");
        const trovex::standin::Cover* cover = catalogue_->cover(request.matches[1]);
        if (!cover) {
            response.status = 404;
            return;
        }
        // Applies only to covers that exist; an unknown name has already had its 404 without a
        // wait.
        if (fault && fault->kind == "delay") pause(fault->delayMs);
        response.set_content(std::string(cover->bytes.begin(), cover->bytes.end()), cover->mimeType);
    }

    static std::string lower(std::string text) {
        // Taken as unsigned char because tolower() is undefined for negative values, which bytes
        // above 127 would give where char is signed.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    }

    std::string accountName_;
    std::string accountPassword_;
    std::unique_ptr<Catalogue> catalogue_;
    // Guards journal_, faults_, submissions_, generation_ and stopping_. The catalogue needs no
    // lock, since it is only read once serving has begun.
    std::mutex mutex_;
    // Notified whenever generation_ or stopping_ changes, the two values pause() waits on.
    std::condition_variable wake_;
    uint64_t generation_ = 0;
    bool stopping_ = false;
    Json journal_ = Json::array();
    std::vector<Fault> faults_;
    int submissions_ = 0;
    // Declared last and so destroyed first, while the members its hooks reach through this still
    // exist.
    std::unique_ptr<trovex::standin::SyncStandin> sync_;
};

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    int connectPort = 0;
    std::string account = "standin:standin";
    // Options come in pairs, so a last option without a value is ignored, and an unknown one is
    // skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--connect-port")
            connectPort = std::atoi(argv[i + 1]);
        else if (option == "--account")
            account = argv[i + 1];
    }
    // Split at the first colon, so a password may contain more of them: "ann:a:b" gives "ann" and
    // "a:b". Without a colon the whole text is the name and the password is empty.
    std::string name = account.substr(0, account.find(':'));
    std::string password = account.find(':') == std::string::npos ? "" : account.substr(account.find(':') + 1);

    httplib::Server server;
    // Replies go out as a header write and a body write; without this the body waits for the client's
    // delayed acknowledgement on every reused connection, tens of milliseconds a request.
    server.set_tcp_nodelay(true);
    // The older whole-collection service posts to the same path with the same action names, so it has a port
    // of its own.
    httplib::Server connectServer;
    connectServer.set_tcp_nodelay(true);
    // A client under a debugger or a sanitizer on a busy machine reads large replies slowly; the library's
    // five-second write limit would cut them off and look to the client like a lost connection.
    for (httplib::Server* s : {&server, &connectServer}) {
        // In seconds. The read limit is raised along with the write limit, so a client that sends
        // slowly is not cut off either.
        s->set_write_timeout(120, 0);
        s->set_read_timeout(120, 0);
    }
    Standin standin(name, password);
    // Bound before the catalogue is made, since the cover addresses contain the port and with port
    // 0 the system picks it here. A failure shows as -1.
    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    int connectBound = connectPort == 0 ? connectServer.bind_to_any_port("127.0.0.1")
                                        : (connectServer.bind_to_port("127.0.0.1", connectPort) ? connectPort : -1);
    if (bound < 0 || connectBound < 0) {
        std::fprintf(stderr, "trovex-standin: cannot listen on 127.0.0.1:%d / %d\n", port, connectPort);
        return 1;
    }
    standin.setCatalogue(std::make_unique<Catalogue>("http://127.0.0.1:" + std::to_string(bound)));
    // This has to come before routeConnect(), which uses the sync service created here.
    standin.route(server, "http://127.0.0.1:" + std::to_string(bound));
    standin.routeConnect(connectServer);

    std::thread stdinWatch([&] {
        std::string line;
        // The lines are thrown away; only the end of input matters.
        while (std::getline(std::cin, line)) {}
        // Waiting handlers are woken first, so that a long delay fault does not hold up the end of
        // the servers.
        standin.stop();
        server.stop();
        connectServer.stop();
    });
    // The thread may stay blocked on standard input, so joining it could keep the program from
    // ending.
    stdinWatch.detach();
    // Listening blocks until the server stops, so the second server needs a thread of its own
    // beside the main one.
    std::thread connectThread([&] { connectServer.listen_after_bind(); });

    // Printed only when both ports are bound, and flushed because output into a pipe is buffered
    // and a waiting test would not see it.
    std::printf("listening 127.0.0.1:%d\n", bound);
    std::printf("connect 127.0.0.1:%d\n", connectBound);
    std::fflush(stdout);
    server.listen_after_bind();
    // The main server can also end without the watcher thread, and then the second one must be
    // told to stop or the join would wait forever.
    connectServer.stop();
    connectThread.join();
    standin.stop();
    return 0;
}
