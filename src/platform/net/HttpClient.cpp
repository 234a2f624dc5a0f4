/*
 * Sends HTTP requests through libcurl, either on one worker thread that drives a multi handle or
 * directly on the calling thread, with the same per-request state for both. A request is begun,
 * run, and after each finished hop asked whether a redirect follows; at the end its result is
 * taken once. Callbacks of asynchronous requests go through the main queue, where those of a
 * cancelled task are dropped. The remaining helpers keep the shared transport behind a mutex, take
 * addresses apart with curl's parser and write downloads under cleaned, unused names.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/MainQueue.h"

namespace trovex::platform::net {

namespace {

constexpr int kMaxRedirects = 5;

// A monotonic clock, so that setting the system time does not move a request's deadline.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Answers an empty string for an address that does not parse as well as for one that lacks the
// part, so callers cannot tell the two apart. An address without a scheme does not parse.
std::string urlPart(std::string_view url, CURLUPart part, unsigned int flags = 0) {
    CURLU* handle = curl_url();
    if (!handle) return {};
    std::string answer;
    if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
        char* value = nullptr;
        if (curl_url_get(handle, part, &value, flags) == CURLUE_OK && value) {
            answer = value;
            curl_free(value);
        }
    }
    curl_url_cleanup(handle);
    return answer;
}

bool isRedirectStatus(int64_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpError errorFor(CURLcode code, const char* detail) {
    HttpError error;
    // curl's error buffer usually holds more detail than the general text for the code, but it can
    // stay empty.
    error.message = detail && *detail ? detail : curl_easy_strerror(code);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: error.code = kHttpErrorTimedOut; break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: error.code = kHttpErrorCannotFindHost; break;
        case CURLE_COULDNT_CONNECT: error.code = kHttpErrorCannotConnect; break;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING: error.code = kHttpErrorConnectionLost; break;
        case CURLE_UNSUPPORTED_PROTOCOL: error.code = kHttpErrorUnsupportedURL; break;
        case CURLE_URL_MALFORMAT: error.code = kHttpErrorBadURL; break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE: error.code = kHttpErrorSecureConnectionFailed; break;
        case CURLE_TOO_MANY_REDIRECTS: error.code = kHttpErrorTooManyRedirects; break;
        default: error.code = kHttpErrorUnknown; break;
    }
    return error;
}

// One request from start to end, across its redirects. The worker (or the synchronous caller) owns it.
struct Transfer {
    HttpRequest request;
    HttpCallbacks callbacks;
    // Shared with the caller of start(), who can cancel through it while the transfer runs.
    std::shared_ptr<HttpTask> task;
    bool async = false;

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // curl writes here and also keeps a pointer to the Transfer for its callbacks, so a Transfer
    // must stay at the same address while its handle is in use.
    char errorText[CURL_ERROR_SIZE] = {};
    std::string url;
    std::string method;
    // In steadySeconds() time, set once in begin(): all hops of a redirect chain share it.
    double deadline = 0;
    int redirects = 0;

    HttpResponse response;
    // Set by the first body byte that counts as the reply, and cleared for each new hop.
    bool responseDelivered = false;
    bool skippingRedirectBody = false;
    bool tooLarge = false;
    std::vector<uint8_t> body;
    curl_off_t sent = 0;  // request body bytes reported sent

    // A handle that was added to the multi handle must have been removed from it before this runs.
    ~Transfer() {
        if (headerList) curl_slist_free_all(headerList);
        if (easy) curl_easy_cleanup(easy);
    }

    bool cancelled() const { return task && task->isCancelled(); }

    // Runs fn on the main queue unless the task is cancelled by then.
    void post(std::function<void()> fn) {
        // The block holds the task and copies of its data but not the Transfer, which may be gone
        // by the time the main queue gets to it.
        std::shared_ptr<HttpTask> owner = task;
        MainQueue::async([owner, fn = std::move(fn)] {
            if (!owner->isCancelled()) fn();
        });
    }

    // Called when the first body byte (or the end) of a final response arrives.
    void settleResponse() {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
        // Stays -1 when the server announced no length.
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        response.expectedContentLength = length;
        response.url = url;
    }

    void deliverResponse() {
        if (responseDelivered) return;
        // Set for synchronous requests too, although they post nothing: onData and nextHop rely on
        // it.
        responseDelivered = true;
        settleResponse();
        if (async && callbacks.didReceiveResponse) {
            HttpResponse copy = response;
            auto fn = callbacks.didReceiveResponse;
            post([fn, copy] { fn(copy); });
        }
    }

    // A redirect status without a Location header leads nowhere and is treated as an ordinary
    // reply.
    bool isRedirectInProgress() {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return isRedirectStatus(status) && response.header("Location").has_value();
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        // curl passes one header line per call, without a terminating zero.
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.rfind("HTTP/", 0) == 0) {
            self->response.headers.clear();  // a new response (after 100 Continue)
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            // Only the first colon separates, so a value such as an address in Location keeps its
            // own.
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            self->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return size * count;
    }

    // Any answer other than the number of bytes received makes curl end the transfer, which is how
    // a cancelled or oversized one is stopped.
    static size_t onData(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        if (self->cancelled()) return 0;
        size_t n = size * count;
        if (!self->responseDelivered) {
            // These bytes are dropped even if nextHop later declines to follow the redirect, so
            // the caller then gets the redirect status with an empty body.
            if (self->isRedirectInProgress()) return n;  // the body of a redirect is not the reply
            self->deliverResponse();
        }
        const size_t cap = self->request.maxBodyBytes;
        // Compares with the room left instead of adding, so nothing can overflow: with a cap of
        // 100 and 90 bytes stored, 20 more exceed the remaining 10. An announced length over the
        // cap ends the transfer at its first chunk, before anything is stored.
        if (n > cap - std::min(cap, self->body.size()) ||
            (self->response.expectedContentLength > 0 &&
             static_cast<uint64_t>(self->response.expectedContentLength) > cap)) {
            self->tooLarge = true;
            return 0;  // curl stops the transfer
        }
        self->body.insert(self->body.end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
        if (self->async && self->callbacks.didReceiveData) {
            auto fn = self->callbacks.didReceiveData;
            // The callback gets the total received so far, not the size of this chunk.
            int64_t received = static_cast<int64_t>(self->body.size());
            int64_t expected = self->response.expectedContentLength;
            self->post([fn, received, expected] { fn(received, expected); });
        }
        return n;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
        auto* self = static_cast<Transfer*>(user);
        // curl calls this at intervals whether or not anything moved, so only growth is reported.
        // The count starts again at 0 on each hop.
        if (uploaded > self->sent && self->async && self->callbacks.didSendData) {
            self->sent = uploaded;
            auto fn = self->callbacks.didSendData;
            const auto sent = static_cast<int64_t>(uploaded);
            self->post([fn, sent] { fn(sent); });
        }
        return 0;
    }

    // Prepares the easy handle for the current url; false when the rules refuse it (error filled).
    bool configure(std::optional<HttpError>& refusal) {
        std::string scheme = lowercase(HttpClient::scheme(url));
        if (scheme != "http" && scheme != "https") {
            refusal = HttpError{kHttpErrorUnsupportedURL, "Only http and https addresses are fetched: " + url};
            return false;
        }
        std::string host = HttpClient::host(url);
        bool loopback = HttpClient::isLoopbackHost(host);
        // Checked for each hop, so a redirect from https to plain http is refused here as well,
        // unless the host is loopback.
        if (request.requireSecureOrLoopback && scheme != "https" && !loopback) {
            refusal = HttpError{kHttpErrorInsecureRefused, "Credentials are sent only over https: " + url};
            return false;
        }
        // What earlier hops used is gone: with a limit of 30 seconds, a first hop of 12 leaves the
        // second 18.
        double remaining = deadline - steadySeconds();
        if (remaining <= 0) {
            refusal = HttpError{kHttpErrorTimedOut, "The request timed out."};
            return false;
        }
        // A reset clears the options of the previous hop or request but keeps the handle's open
        // connections, so the next one can reuse them.
        if (!easy)
            easy = curl_easy_init();
        else
            curl_easy_reset(easy);
        if (!easy) {
            refusal = HttpError{kHttpErrorUnknown, "No transfer handle"};
            return false;
        }
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, under our rules
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Keeps curl from using signals for its timeouts, which would not work with transfers on
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        // curl takes 0 as no limit. With 0.0004 seconds left the product is 0.4, which would be
        // cut to 0, so at least 1 ms is passed.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1.0, remaining * 1000)));
        if (loopback) curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never through a proxy
        if (request.notRepeatable) {
            // The library sends a request again when a connection it reused dies before any answer: never this one.
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        if (callbacks.didSendData) {
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        }
        // The list of the previous hop can go now: the reset above made the handle forget it. curl
        // does not copy the list, so the new one has to live as long as the transfer.
        if (headerList) {
            curl_slist_free_all(headerList);
            headerList = nullptr;
        }
        for (const auto& [name, value] : request.headers)
            headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
        if (headerList) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
        if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // The explicit size lets the body contain zero bytes. curl reads the body from
            // request.body without copying it, so that must not change while the transfer runs.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        } else if (method != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        // Clears what the previous hop left behind, so that its headers, partial body and counters
        // do not end up in the next reply.
        errorText[0] = 0;
        response = HttpResponse{};
        responseDelivered = false;
        tooLarge = false;
        body.clear();
        sent = 0;
        return true;
    }

    // Run once per request. url and method are working copies that redirects change.
    bool begin(std::optional<HttpError>& refusal) {
        url = request.url;
        method = request.method;
        // The time starts here, when the worker takes up the request, not when start() queued it.
        deadline = steadySeconds() + request.timeoutSeconds * HttpClient::timeoutScale();
        return configure(refusal);
    }

    // After the easy handle finished: either prepares the next hop of a redirect (true) or leaves the
    // result to deliver (false, error set when the transfer failed).
    bool nextHop(CURLcode code, std::optional<HttpError>& error) {
        // Has to come before the code check: curl reports the stop made by onData as a write
        // error, which would hide the real reason.
        if (tooLarge) {
            error = HttpError{
                kHttpErrorResponseTooLarge,
                "The reply is larger than the " + std::to_string(request.maxBodyBytes) + " bytes expected of it."};
            return false;
        }
        if (code != CURLE_OK) {
            error = errorFor(code, errorText);
            return false;
        }
        if (responseDelivered || !isRedirectInProgress()) return false;
        char* target = nullptr;
        // curl answers the Location resolved against the current address, so relative redirects
        // work. The text belongs to the handle and is copied before configure() resets it.
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target);
        std::string next = target ? target : "";
        std::string nextScheme = lowercase(HttpClient::scheme(next));
        // The request's headers are sent again on each hop, so a redirect is followed only to the
        // same host name.
        bool sameHost = lowercase(HttpClient::host(next)) == lowercase(HttpClient::host(url));
        if (next.empty() || !sameHost || (nextScheme != "http" && nextScheme != "https")) {
            return false;  // the redirect itself is the answer: an error status for the caller
        }
        // Five redirects are followed; the sixth ends the request with an error.
        if (redirects >= kMaxRedirects) {
            error = HttpError{kHttpErrorTooManyRedirects, "Too many redirects"};
            return false;
        }
        ++redirects;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // A 303 turns any method into GET, a 301 or 302 only POST. The others repeat the request
        // with its method and body.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            request.body.clear();
        }
        url = next;
        // A refusal, for example because the deadline has passed, fills error and ends the chain
        // like a failed transfer.
        return configure(error);
    }

    HttpResult takeResult(std::optional<HttpError> error) {
        // A reply without body bytes has not been through deliverResponse, so its status, length
        // and address are filled in here.
        if (!responseDelivered && easy) settleResponse();
        HttpResult result;
        result.response = response;
        // The body is moved out, so a Transfer can give its result only once.
        result.body = std::move(body);
        result.error = std::move(error);
        return result;
    }
};

// The libcurl transport: one worker thread, one multi handle.
class CurlTransport : public HttpTransport {
    static constexpr int kIdleWaitMs = 24 * 3600 * 1000;

public:
    CurlTransport() { initialiseCurl(); }

    ~CurlTransport() override {
        {
            // The lock must be released before the join below, because the worker needs it to see
            // the flag.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        if (multi_) curl_multi_wakeup(multi_);
        if (worker_.joinable()) worker_.join();
        // The worker has ended, so running_ can be touched here. Each handle leaves the multi
        // handle before its Transfer cleans it up, and the multi handle goes last. Requests still
        // open at this point end without didFinish.
        for (auto& transfer : running_) curl_multi_remove_handle(multi_, transfer->easy);
        running_.clear();
        if (multi_) curl_multi_cleanup(multi_);
    }

    std::shared_ptr<HttpTask> start(HttpRequest request, HttpCallbacks callbacks) override {
        auto transfer = std::make_unique<Transfer>();
        transfer->request = std::move(request);
        transfer->callbacks = std::move(callbacks);
        transfer->task = std::make_shared<HttpTask>();
        transfer->async = true;
        // Copied first, because the transfer moves into the queue and may be finished and freed
        // before start() returns.
        std::shared_ptr<HttpTask> task = transfer->task;
        {
            std::lock_guard lock(mutex_);
            if (!multi_) multi_ = curl_multi_init();
            incoming_.push_back(std::move(transfer));
            // The multi handle and the worker are created on first use, under the lock, so that
            // two simultaneous first callers do not create them twice.
            if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        }
        // A wake-up sent while the worker is not waiting makes its next poll return at once, so a
        // request queued just before the wait is not left lying.
        curl_multi_wakeup(multi_);
        return task;
    }

    HttpResult sendSynchronously(const HttpRequest& request) override {
        // Each calling thread keeps its handle between requests, so a run of requests to one host (a sync's
        // hundreds of posts) reuses its connection instead of opening one per request.
        struct ReusableHandle {
            CURL* easy = nullptr;
            pid_t owner = 0;
            ~ReusableHandle() {
                if (easy && owner == getpid()) curl_easy_cleanup(easy);
            }
        };
        static thread_local ReusableHandle reusable;
        // A forked child shares the parent's sockets: it leaves the inherited connection alone.
        if (reusable.easy && reusable.owner != getpid()) reusable.easy = nullptr;
        Transfer transfer;
        // The handle belongs to the Transfer during the request and goes back below, so it has one
        // owner at a time and the Transfer's destructor does not close the connection.
        transfer.easy = std::exchange(reusable.easy, nullptr);
        transfer.request = request;
        // Nobody else holds this task, so a synchronous request is not cancelled.
        transfer.task = std::make_shared<HttpTask>();
        std::optional<HttpError> error;
        if (transfer.begin(error)) {
            for (;;) {
                // Each pass performs one hop. nextHop either prepares the handle for another or
                // leaves the result.
                CURLcode code = curl_easy_perform(transfer.easy);
                if (!transfer.nextHop(code, error)) break;
            }
        }
        HttpResult result = transfer.takeResult(error);
        reusable.easy = std::exchange(transfer.easy, nullptr);
        reusable.owner = getpid();
        return result;
    }

private:
    void finish(Transfer& transfer, std::optional<HttpError> error) {
        HttpResult result = transfer.takeResult(std::move(error));
        if (!transfer.callbacks.didFinish) return;
        auto fn = transfer.callbacks.didFinish;
        // std::function copies what it captures; through the shared pointer a large body is not
        // copied with it. The block runs once and may move the result out.
        auto shared = std::make_shared<HttpResult>(std::move(result));
        transfer.post([fn, shared] { fn(std::move(*shared)); });
    }

    void run() {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> arrived;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                // Takes the whole queue at once, so the lock is not held during curl calls and
                // start() does not wait for them.
                arrived.swap(incoming_);
            }
            for (auto& transfer : arrived) {
                if (transfer->cancelled()) continue;
                std::optional<HttpError> refusal;
                // A request refused by the rules does not reach the multi handle, but still gets
                // its didFinish with the error.
                if (!transfer->begin(refusal)) {
                    finish(*transfer, refusal);
                    continue;
                }
                curl_multi_add_handle(multi_, transfer->easy);
                running_.push_back(std::move(transfer));
            }
            int stillRunning = 0;
            curl_multi_perform(multi_, &stillRunning);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                auto it = std::find_if(running_.begin(), running_.end(),
                                       [&](const auto& t) { return t->easy == message->easy_handle; });
                if (it == running_.end()) continue;
                Transfer& transfer = **it;
                // Read before the handle is removed, because the message is no longer valid after
                // that.
                CURLcode code = message->data.result;
                // A finished handle has to leave the multi handle before it can be set up again,
                // and adding it anew is what starts the next hop.
                curl_multi_remove_handle(multi_, transfer.easy);
                std::optional<HttpError> error;
                if (!transfer.cancelled() && transfer.nextHop(code, error)) {
                    curl_multi_add_handle(multi_, transfer.easy);
                    continue;
                }
                if (!transfer.cancelled()) finish(transfer, error);
                // Destroys the Transfer, so neither the reference nor the iterator may be used
                // after this.
                running_.erase(it);
            }
            // Cancelled transfers leave at once; their callbacks are dropped on the main queue anyway.
            for (auto it = running_.begin(); it != running_.end();) {
                if ((*it)->cancelled()) {
                    curl_multi_remove_handle(multi_, (*it)->easy);
                    it = running_.erase(it);
                } else {
                    ++it;
                }
            }
            // While transfers run, a short wait notices cancelled ones; without any, the worker sleeps until
            // start() or the destructor wakes it (libcurl shortens either wait for its own timers).
            curl_multi_poll(multi_, nullptr, 0, running_.empty() ? kIdleWaitMs : 50, nullptr);
        }
    }

    // Guards stopping_ and incoming_ and the creation of multi_ and worker_.
    std::mutex mutex_;
    CURLM* multi_ = nullptr;
    std::thread worker_;
    bool stopping_ = false;
    std::deque<std::unique_ptr<Transfer>> incoming_;
    std::vector<std::unique_ptr<Transfer>> running_;  // worker thread only
};

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<HttpTransport>& installed() {
    static std::shared_ptr<HttpTransport> transport;
    return transport;
}

std::atomic<double>& scaleStore() {
    static std::atomic<double> scale{1.0};
    return scale;
}

}  // namespace

// Ignores case in the name. When a header occurs more than once, the last one is the answer.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    std::string wanted = lowercase(name);
    std::optional<std::string> found;
    for (const auto& [key, value] : headers)
        if (lowercase(key) == wanted) found = value;
    return found;
}

// The reference does not keep the transport alive: it must not be used after setShared() has
// replaced it.
HttpTransport& HttpClient::shared() {
    std::lock_guard lock(sharedMutex());
    if (!installed()) installed() = std::make_shared<CurlTransport>();
    return *installed();
}

// Passing null makes the next shared() create a new curl transport.
void HttpClient::setShared(std::shared_ptr<HttpTransport> transport) {
    std::lock_guard lock(sharedMutex());
    installed() = std::move(transport);
}

double HttpClient::timeoutScale() { return scaleStore().load(); }
// Zero, negative and NaN scales count as 1.
void HttpClient::setTimeoutScale(double scale) { scaleStore().store(scale > 0 ? scale : 1.0); }

std::string HttpClient::scheme(std::string_view url) { return urlPart(url, CURLUPART_SCHEME); }

std::string HttpClient::host(std::string_view url) { return urlPart(url, CURLUPART_HOST); }

std::optional<uint16_t> HttpClient::port(std::string_view url) {
    // Without a port in the address curl gives the scheme's default, such as 443 for https.
    std::string text = urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    // At most five digits reach stoul, so it cannot throw.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    unsigned long value = std::stoul(text);
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

bool HttpClient::isLoopbackHost(std::string_view host) {
    std::string h = lowercase(host);
    // curl answers IPv6 hosts in brackets, hence both spellings.
    if (h == "localhost" || h == "::1" || h == "[::1]") return true;
    // The second test keeps out names that merely begin like a loopback address, such as
    // "127.example".
    return h.rfind("127.", 0) == 0 && h.find_first_not_of("0123456789.") == std::string::npos;
}

// Works byte by byte, so a space becomes %20 and a two-byte UTF-8 character two escapes. It
// escapes slashes as well and therefore suits a single component, not a whole address.
std::string HttpClient::percentEncode(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

namespace {

// A file name of at most maxBytes, cut on a character boundary before its extension, which it keeps.
std::string shortenedFileName(std::string name, size_t maxBytes) {
    if (name.size() <= maxBytes) return name;
    // A short extension stays: the name is cut before it.
    constexpr size_t kMaxExtension = 16;
    std::string extension;
    // The 16 bytes include the dot. A dot at the very start does not begin an extension.
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtension) {
        extension = name.substr(dot);
        name.resize(dot);
    }
    // maxBytes must not be smaller than the extension, or this wraps around. With 200, a 300-byte
    // name ending in ".pdf" keeps 196 bytes before it.
    size_t keep = maxBytes - extension.size();
    // Never inside a character: back over the continuation bytes of the one that would be split.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(std::min(keep, name.size()));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty() && !extension.empty()) name = "download";
    return name + extension;
}

}  // namespace

std::string HttpClient::sanitisedFileName(std::string_view suggestedName) {
    // Only the part behind the last slash or backslash counts, so "../a:b.txt" becomes "a_b.txt".
    // Leading dots go too: the result is neither a hidden file nor "..", which ends up as
    // "download".
    if (auto slash = suggestedName.find_last_of("/\\"); slash != std::string_view::npos)
        suggestedName = suggestedName.substr(slash + 1);
    std::string name;
    for (unsigned char c : suggestedName)
        name.push_back(c < 0x20 || c == 0x7F || c == ':' ? '_' : static_cast<char>(c));
    while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Leaves room for the number saveDownload may insert, at most 5 bytes with its space.
    name = shortenedFileName(std::move(name), 200);
    if (name.empty()) name = "download";
    return name;
}

std::optional<std::string> HttpClient::saveDownload(const std::string& folder, std::string_view suggestedName,
                                                    const std::vector<uint8_t>& bytes) {
    std::string name = sanitisedFileName(suggestedName);
    std::filesystem::path base(name);
    std::string stem = base.stem().string();
    std::string extension = base.extension().string();
    for (int attempt = 1; attempt < 10000; ++attempt) {
        // A taken "report.pdf" is followed by "report 2.pdf", then "report 3.pdf", up to 9999.
        std::string candidate = attempt == 1 ? name : stem + " " + std::to_string(attempt) + extension;
        std::string path = (std::filesystem::path(folder) / candidate).string();
        // O_EXCL makes the test for an existing file and the creation one step, so another
        // program's file of the same name is not overwritten.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Only a taken name is worth another attempt; a missing folder, for example, would
            // fail the same way each time.
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        size_t written = 0;
        // write may take fewer bytes than offered or be interrupted by a signal, so it goes on
        // from where it stopped.
        while (written < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            written += static_cast<size_t>(n);
        }
        bool ok = written == bytes.size();
        // close comes first in the expression so that it runs even after a failed write. It can
        // itself report a write error, and then the incomplete file is removed as well.
        ok = (::close(fd) == 0) && ok;
        if (!ok) {
            ::unlink(path.c_str());
            return std::nullopt;
        }
        return path;
    }
    return std::nullopt;
}

}  // namespace trovex::platform::net
