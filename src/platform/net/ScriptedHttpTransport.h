#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"

namespace trovex::platform::net {

// A transport for unit tests: answers every request with the next scripted reply (or the default one),
// through the main queue as the real transport does, and keeps every request it was given.
class ScriptedHttpTransport : public HttpTransport {
public:
    struct Reply {
        int64_t status = 200;
        std::vector<uint8_t> body;
        // Announce the body length (progress reports follow); false sends none.
        bool announceLength = true;
        std::optional<HttpError> error;
        // Held replies wait until release() (to cancel a transfer under way).
        bool hold = false;
    };

    void enqueue(Reply reply);
    void setDefaultReply(Reply reply);
    std::vector<HttpRequest> requests() const;
    // Lets held transfers finish.
    void release();

    std::shared_ptr<HttpTask> start(HttpRequest request, HttpCallbacks callbacks) override;
    HttpResult sendSynchronously(const HttpRequest& request) override;

    static Reply text(int64_t status, std::string_view body);

private:
    Reply next(const HttpRequest& request);
    void deliver(const std::shared_ptr<HttpTask>& task, HttpCallbacks callbacks, Reply reply);

    mutable std::mutex mutex_;
    std::deque<Reply> script_;
    Reply default_;
    std::vector<HttpRequest> requests_;
    std::vector<std::function<void()>> held_;
};

}  // namespace trovex::platform::net
