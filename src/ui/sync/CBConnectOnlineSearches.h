#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/online/CBSearch.h"
#include "core/sync/CBConnectOnlineRefresh.h"

namespace trovex {
class CBCachedCoverDownloader;
class CBImagePrefetch;
}  // namespace trovex

namespace trovex::ui {

// The on-line searches of the exchange's refresh chain: each item's own update search, with this object as its
// delegate, whose start and end go to the chain. A finished reply is merged into its item once the images it
// names have been fetched off the main thread.
class CBConnectOnlineSearches : public CBSearchDelegate, public std::enable_shared_from_this<CBConnectOnlineSearches> {
public:
    explicit CBConnectOnlineSearches(CBConnectOnlineRefresh& chain);
    ~CBConnectOnlineSearches() override;

    // The item's search (generateSearch), kept as theSearch and started; false when the item makes none.
    bool startNewSearches(const CBConnectOnlineRefresh::Item& item);
    // Merges theSearch's reply into its item; done runs on the main thread afterwards.
    void applySearch(const CBConnectOnlineRefresh::Item& item, std::function<void()> done);
    // Stops the running search and image fetches; nothing more reaches the chain.
    void cancel();

    const std::shared_ptr<CBSearch>& theSearch() const { return theSearch_; }

    // CBSearchDelegate
    void searchDidStartSearching(const std::string& description, const std::shared_ptr<CBSearch>& search) override;
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) override;

private:
    CBConnectOnlineRefresh::Item itemOf(const std::shared_ptr<CBSearch>& search) const;

    CBConnectOnlineRefresh* chain_;
    std::shared_ptr<CBSearch> theSearch_;
    std::shared_ptr<CBCachedCoverDownloader> imageCache_;
    std::shared_ptr<CBImagePrefetch> prefetch_;
    bool cancelled_ = false;
};

}  // namespace trovex::ui
