/*
 * Runs the update search of one item at a time for the refresh chain and merges its reply when the
 * chain asks for it. startNewSearches remembers the search it starts, and notices from any other
 * search are ignored. applySearch fetches the images into a cache and then merges on condition
 * that the same search is still current. cancel ends this for good, since nothing sets the flag
 * back.
 */
#include "ui/sync/CBConnectOnlineSearches.h"

#include <vector>

#include "core/model/CBCollectible.h"
#include "core/model/CBCoverDownloader.h"
#include "core/online/CBImagePrefetch.h"
#include "core/online/CBSearchResultMovieOnline.h"

namespace trovex::ui {

CBConnectOnlineSearches::CBConnectOnlineSearches(CBConnectOnlineRefresh& chain)
    : chain_(&chain), imageCache_(std::make_shared<CBCachedCoverDownloader>()) {}

CBConnectOnlineSearches::~CBConnectOnlineSearches() { cancel(); }

// Gives false when cancelled, without an item or when the item makes no search. The object must be
// owned by a shared_ptr, as shared_from_this requires.
bool CBConnectOnlineSearches::startNewSearches(const CBConnectOnlineRefresh::Item& item) {
    if (cancelled_ || !item) return false;
    item->loadTransients();
    auto search = std::dynamic_pointer_cast<CBSearch>(item->generateSearch());
    if (!search) return false;
    // Stored before the start, because itemOf recognises a notice by this pointer and one may
    // arrive during startSearching.
    theSearch_ = search;
    search->setDelegate(shared_from_this());
    search->startSearching();
    return true;
}

CBConnectOnlineRefresh::Item CBConnectOnlineSearches::itemOf(const std::shared_ptr<CBSearch>& search) const {
    // Only the search this chain started speaks for its item.
    return search && search == theSearch_ ? search->collectible() : nullptr;
}

void CBConnectOnlineSearches::searchDidStartSearching(const std::string&, const std::shared_ptr<CBSearch>& search) {
    if (CBConnectOnlineRefresh::Item item = itemOf(search); item && !cancelled_) chain_->searchDidStartSearching(item);
}

void CBConnectOnlineSearches::searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    if (CBConnectOnlineRefresh::Item item = itemOf(search); item && !cancelled_)
        chain_->searchDidFinish(item, returnCode);
}

void CBConnectOnlineSearches::applySearch(const CBConnectOnlineRefresh::Item& item, std::function<void()> done) {
    std::shared_ptr<CBSearch> search = theSearch_;
    // Returns without calling done when the chain was cancelled or the item is not the current
    // search's.
    if (cancelled_ || !search || search->collectible() != item) return;
    // The XML is parsed only if the search holds no results yet.
    if (search->searchResults().empty() && search->resultXML())
        search->setSearchResults(search->searchResultsFromXML(*search->resultXML(), CBQueryType::Update, search));
    // The images the reply names are fetched first, off the main thread; the merge then takes them from the cache
    // instead of waiting for the network.
    std::vector<std::string> addresses;
    for (const auto& result : search->searchResults())
        if (auto row = std::dynamic_pointer_cast<CBSearchResultMovieOnline>(result))
            for (std::string& address : row->imageAddressesOfDetails()) addresses.push_back(std::move(address));
    std::weak_ptr<CBConnectOnlineSearches> weak = weak_from_this();
    auto merge = [weak, search, done = std::move(done)] {
        std::shared_ptr<CBConnectOnlineSearches> self = weak.lock();
        // The fetch may end after a cancel or after another search took over, so both are checked
        // again before the item is touched.
        if (!self || self->cancelled_ || self->theSearch_ != search) return;
        self->prefetch_.reset();
        {
            // The inner braces limit the cache override to the merge itself.
            CBCoverDownloader::ThreadOverride covers(self->imageCache_);
            search->updateCollectible();
        }
        self->imageCache_->clear();  // the item has taken its images; the refresh holds one item's at a time
        done();
    };
    // Without images the merge runs now, so done is called before applySearch returns.
    if (addresses.empty()) {
        merge();
        return;
    }
    prefetch_ = CBImagePrefetch::start(std::move(addresses), imageCache_, std::move(merge));
}

void CBConnectOnlineSearches::cancel() {
    // Set first, so that a finish notice set off by cancelSearching no longer reaches the chain.
    cancelled_ = true;
    if (prefetch_) prefetch_->cancel();
    prefetch_.reset();
    if (theSearch_ && theSearch_->isSearching()) theSearch_->cancelSearching();
    theSearch_.reset();
}

}  // namespace trovex::ui
