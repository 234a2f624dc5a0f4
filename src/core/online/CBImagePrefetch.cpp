/*
 * Downloads an item's images one at a time into a cache and then calls done. start prepares the
 * list and makes the first fetchNext call; after that each finished reply calls fetchNext again,
 * until the list is empty or the byte budget is spent. The callbacks hold only weak references, so
 * the chain stops if the caller lets go of the prefetch.
 */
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
    if (addresses.size() > CBReplyLimits::kItemImages) {
        CB_DEBUG("The item names " + std::to_string(addresses.size()) + " images; the first " +
                 std::to_string(CBReplyLimits::kItemImages) + " are fetched, the rest left out");
        addresses.resize(CBReplyLimits::kItemImages);
    }
    // The list is cut before it is reversed, so that the first addresses are the ones kept. With a
    // limit of 2, a, b, c becomes a, b and then b, a; taking from the back fetches a first.
    std::reverse(addresses.begin(), addresses.end());
    prefetch->addresses_ = std::move(addresses);
    prefetch->cache_ = std::move(cache);
    prefetch->done_ = std::move(done);
    prefetch->fetchNext();
    return prefetch;
}

void CBImagePrefetch::cancel() {
    // The flag is set before the task is cancelled, so a reply that still arrives, or a done call
    // already queued, finds it and does nothing.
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
    if (bytesSpent_) {
        for (auto address = addresses_.rbegin(); address != addresses_.rend(); ++address)
            CB_DEBUG("An image is left out: the item's images already hold " + std::to_string(heldBytes_) +
                     " bytes: " + *address);
        // Emptying the list and calling again leads into the branch above, so done is queued in
        // one place only.
        addresses_.clear();
        fetchNext();
        return;
    }
    platform::net::HttpRequest request;
    request.url = addresses_.back();
    request.timeoutSeconds = kImageTimeoutSeconds;
    // The smaller bound applies. With 40 bytes allowed per image, 100 per item and 70 held, the
    // next image may take 30. The subtraction cannot wrap, because bytesSpent_ is set as soon as
    // the held bytes reach the item's limit.
    request.maxBodyBytes = std::min(CBReplyLimits::kImageBytes, CBReplyLimits::kItemImageBytes - heldBytes_);
    addresses_.pop_back();
    std::weak_ptr<CBImagePrefetch> weak = weak_from_this();
    platform::net::HttpCallbacks callbacks;
    callbacks.didFinish = [weak, url = request.url, bound = request.maxBodyBytes](platform::net::HttpResult reply) {
        std::shared_ptr<CBImagePrefetch> self = weak.lock();
        if (!self || self->cancelled_) return;
        const int64_t status = reply.response.status;
        if (!reply.error && status >= 200 && status < 300 && !reply.body.empty()) {
            reply.body.shrink_to_fit();  // a reply of unannounced length grew by doubling
            // The size has to be added before the body is moved into the cache.
            self->heldBytes_ += reply.body.size();
            self->bytesSpent_ = self->heldBytes_ >= CBReplyLimits::kItemImageBytes;
            self->cache_->store(url, std::move(reply.body));
        } else if (reply.error && reply.error->code == platform::net::kHttpErrorResponseTooLarge &&
                   bound < CBReplyLimits::kImageBytes) {
            // What is left of the item's bytes does not hold this image: the images after it are not fetched.
            CB_DEBUG("An image is left out: it is larger than the " + std::to_string(bound) +
                     " bytes the item's images may still take: " + url);
            self->bytesSpent_ = true;
        } else {
            CB_DEBUG("An image did not download: " + url);
        }
        // Success, failure and a spent budget all continue here, so one bad address does not keep
        // done from running.
        self->fetchNext();
    };
    task_ = platform::net::HttpClient::start(std::move(request), std::move(callbacks));
}

}  // namespace trovex
