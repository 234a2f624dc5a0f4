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
// address that fails is left out (the merge then goes without that image). Main thread only; hold it through
// std::shared_ptr while it runs.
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
    bool cancelled_ = false;
};

}  // namespace trovex
