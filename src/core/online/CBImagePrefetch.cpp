#include "core/online/CBImagePrefetch.h"

#include <algorithm>

#include "core/online/CBReplyLimits.h"
#include "core/support/CBDebugger.h"
#include "platform/MainQueue.h"

namespace trovex {

std::shared_ptr<CBImagePrefetch> CBImagePrefetch::start(std::vector<std::string> addresses,
                                                        std::shared_ptr<CBCachedCoverDownloader> cache,
                                                        std::function<void()> done) {
    auto prefetch = std::shared_ptr<CBImagePrefetch>(new CBImagePrefetch);
    std::reverse(addresses.begin(), addresses.end());
    prefetch->addresses_ = std::move(addresses);
    prefetch->cache_ = std::move(cache);
    prefetch->done_ = std::move(done);
    prefetch->fetchNext();
    return prefetch;
}

void CBImagePrefetch::cancel() {
    cancelled_ = true;
    if (task_) task_->cancel();
    task_.reset();
}

void CBImagePrefetch::fetchNext() {
    if (cancelled_) return;
    while (!addresses_.empty() && cache_->contains(addresses_.back())) addresses_.pop_back();
    if (addresses_.empty()) {
        task_.reset();
        // Always in a later turn, so the caller has its handle before done runs.
        std::weak_ptr<CBImagePrefetch> weak = weak_from_this();
        platform::MainQueue::async([weak] {
            std::shared_ptr<CBImagePrefetch> self = weak.lock();
            if (self && !self->cancelled_ && self->done_) self->done_();
        });
        return;
    }
    platform::net::HttpRequest request;
    request.url = addresses_.back();
    request.timeoutSeconds = kImageTimeoutSeconds;
    request.maxBodyBytes = CBReplyLimits::kImageBytes;
    addresses_.pop_back();
    std::weak_ptr<CBImagePrefetch> weak = weak_from_this();
    platform::net::HttpCallbacks callbacks;
    callbacks.didFinish = [weak, url = request.url](platform::net::HttpResult reply) {
        std::shared_ptr<CBImagePrefetch> self = weak.lock();
        if (!self || self->cancelled_) return;
        const int64_t status = reply.response.status;
        if (!reply.error && status >= 200 && status < 300 && !reply.body.empty())
            self->cache_->store(url, std::move(reply.body));
        else
            CB_DEBUG("An image did not download: " + url);
        self->fetchNext();
    };
    task_ = platform::net::HttpClient::start(std::move(request), std::move(callbacks));
}

}  // namespace trovex
