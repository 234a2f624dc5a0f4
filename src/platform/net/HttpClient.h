#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovex::platform::net {

// Error codes a transfer ends with, in the numbering the callers already test for.
enum HttpErrorCode : int64_t {
    kHttpErrorUnknown = -1,
    kHttpErrorCancelled = -999,
    kHttpErrorBadURL = -1000,
    kHttpErrorTimedOut = -1001,
    kHttpErrorUnsupportedURL = -1002,
    kHttpErrorCannotFindHost = -1003,
    kHttpErrorCannotConnect = -1004,
    kHttpErrorConnectionLost = -1005,
    kHttpErrorTooManyRedirects = -1007,
    kHttpErrorSecureConnectionFailed = -1200,
    // A request that must not travel in the clear was addressed to a remote host over plain http.
    kHttpErrorInsecureRefused = -1022,
    // The peer answered with an error status (a 5xx or a 4xx the caller does not expect).
    kHttpErrorBadServerResponse = -1011,
    // The reply's body was larger than the request's maxBodyBytes.
    kHttpErrorResponseTooLarge = -1103,
};

// The body bound of a request that names none: large enough for any reply this program fetches.
inline constexpr size_t kHttpDefaultMaxBodyBytes = size_t{64} * 1024 * 1024;

struct HttpError {
    int64_t code = kHttpErrorUnknown;
    std::string message;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::vector<uint8_t> body;
    // Bounds the whole transfer, not only the silence between bytes; scaled by HttpClient::timeoutScale().
    double timeoutSeconds = 60;
    // Requests that carry the account's credentials: refused unless over https or to a loopback host.
    bool requireSecureOrLoopback = false;
    // The most body bytes the caller takes. A reply that announces a longer body, or sends more, is cut off
    // there and ends with kHttpErrorResponseTooLarge (its bytes so far in the result), so a hostile or broken
    // peer cannot make the program hold more than this. Each caller sets what fits what it fetches.
    size_t maxBodyBytes = kHttpDefaultMaxBodyBytes;
    // A request that must not be sent twice (it changes something on the server): it goes over a connection of its
    // own, so that a kept-alive connection that dies unanswered is never made good by sending it again.
    bool notRepeatable = false;
};

struct HttpResponse {
    int64_t status = 0;
    HttpHeaders headers;
    // The announced body length; -1 when the reply gives none.
    int64_t expectedContentLength = -1;
    // The address that answered, after redirects.
    std::string url;
    std::optional<std::string> header(std::string_view name) const;
};

// What a transfer ends with: the response (status 0 when none arrived), every body byte that arrived
// (also when it failed part-way) and the error, if any.
struct HttpResult {
    HttpResponse response;
    std::vector<uint8_t> body;
    std::optional<HttpError> error;
};

struct HttpCallbacks {
    std::function<void(const HttpResponse&)> didReceiveResponse;
    // Bytes so far and the announced length (-1 when the reply announces none), for every piece that arrives.
    std::function<void(int64_t received, int64_t expected)> didReceiveData;
    // Bytes of the request's body sent so far, whenever more went out.
    std::function<void(int64_t sent)> didSendData;
    std::function<void(HttpResult)> didFinish;
};

// A transfer under way. Cancelling (main thread) stops it; no callback runs afterwards.
class HttpTask {
public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// Sends requests. The shared transport is the libcurl one: one worker thread drives every asynchronous
// transfer on a curl multi handle and hands results to the main queue (MainQueue::async), so callbacks
// always run on the main thread, in a later turn. TLS certificates and host names are verified; loopback
// addresses never go through a proxy; only http and https are spoken; redirects are followed at most 5
// times and only to the same host over http(s).
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual std::shared_ptr<HttpTask> start(HttpRequest request, HttpCallbacks callbacks) = 0;
    // Blocks the calling thread (any thread) until the transfer ends.
    virtual HttpResult sendSynchronously(const HttpRequest& request) = 0;
};

class HttpClient {
public:
    static HttpTransport& shared();
    // Replaces the shared transport (tests install a scripted one); nullptr restores libcurl.
    static void setShared(std::shared_ptr<HttpTransport> transport);

    // Multiplies every request's time-out; tests lower it so time-outs come quickly.
    static double timeoutScale();
    static void setTimeoutScale(double scale);

    static std::shared_ptr<HttpTask> start(HttpRequest request, HttpCallbacks callbacks) {
        return shared().start(std::move(request), std::move(callbacks));
    }
    static HttpResult sendSynchronously(const HttpRequest& request) { return shared().sendSynchronously(request); }

    // URL pieces, for the rules above. Empty when the address does not parse.
    static std::string scheme(std::string_view url);
    static std::string host(std::string_view url);
    // The port the address names, else its scheme's; nullopt when it does not parse.
    static std::optional<uint16_t> port(std::string_view url);
    static bool isLoopbackHost(std::string_view host);
    // %-encodes everything but the unreserved characters of RFC 3986.
    static std::string percentEncode(std::string_view text);

    // Saves downloaded bytes in folder under a file name made safe from suggestedName (no folders, no
    // leading dot, no control characters); an existing file is never replaced: " 2", " 3"... is added
    // before the extension. Answers the path written, nullopt when nothing could be written.
    [[nodiscard]] static std::optional<std::string> saveDownload(const std::string& folder,
                                                                 std::string_view suggestedName,
                                                                 const std::vector<uint8_t>& bytes);
    static std::string sanitisedFileName(std::string_view suggestedName);
};

}  // namespace trovex::platform::net
