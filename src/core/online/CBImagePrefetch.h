#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/CBCoverDownloader.h"
#include "platform/net/HttpClient.h"

namespace trovex {

// Fetches image addresses one after another through the client into a cache, so that a merge or insert
// afterwards answers its cover downloads from the cache and waits for no network on the main thread. An
// address that fails is left out (the merge then goes without that image). One prefetch serves one item: it fetches
// at most CBReplyLimits::kItemImages addresses, and what it stores holds at most CBReplyLimits::kItemImageBytes
// together (the first image past what is left is cut off, and those after it are not fetched); what is left out is
// logged. Main thread only; hold it through std::shared_ptr while it runs.
class CBImagePrefetch : public std::enable_shared_from_this<CBImagePrefetch> {
public:
    static constexpr double kImageTimeoutSeconds = 30;

    // Starts at once; done runs on the main thread in a later turn when every address has been tried (never
    // after cancel). Addresses already in the cache are not fetched again.
    static std::shared_ptr<CBImagePrefetch> start(std::vector<std::string> addresses,
                                                  std::shared_ptr<CBCachedCoverDownloader> cache,
                                                  std::function<void()> done);
    void cancel();
    bool isCancelled() const { return cancelled_; }

private:
    void fetchNext();

    std::vector<std::string> addresses_;  // taken from the back
    std::shared_ptr<CBCachedCoverDownloader> cache_;
    std::function<void()> done_;
    std::shared_ptr<platform::net::HttpTask> task_;
    size_t heldBytes_ = 0;     // stored into the cache by this prefetch
    bool bytesSpent_ = false;  // an image no longer fits what is left: the rest are left out
    bool cancelled_ = false;
};

}  // namespace trovex
