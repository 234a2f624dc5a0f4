/*
 * Runs the update searches of a list of items as a chain driven by callbacks: begin only fills the
 * queue, and the first search starts when searchNextUnsearchedForUpdate is called. From then on
 * each accepted searchDidFinish either ends the run with a failure text or hands the reply to the
 * applySearch hook, whose callback clears the item's dirty flag and starts the next search.
 * current_ and running_ decide whether a report still counts, so stopping means resetting them.
 * added_ keeps the full list while searchesForUpdate_ shrinks, and their sizes give the progress.
 */
#include "core/sync/CBConnectOnlineRefresh.h"

#include <algorithm>
#include <map>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBProductNames.h"

namespace trovex {

std::vector<CBConnectOnlineRefresh::Item> CBConnectOnlineRefresh::searchesForUpdate(
    CBDocument& document, const std::vector<std::string>& hashes) {
    if (hashes.empty()) return {};
    const CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    const std::string entity =
        delegate ? delegate->collectibleEntityName() : std::string(CBProductNames::kCollectibleEntityName);
    std::map<std::string, Item> byHash;
    // emplace keeps the first item met for a hash, so a second local item with the same hash is
    // not refreshed. Items without a hash are not linked and stay out of the map.
    for (const platform::ManagedObjectPtr& object : document.managedObjectContext()->objectsOfEntity(entity))
        if (auto item = std::dynamic_pointer_cast<CBCollectible>(object); item && !item->connectHash().empty())
            byHash.emplace(item->connectHash(), item);
    std::vector<Item> items;
    for (const std::string& hash : hashes) {
        auto found = byHash.find(hash);
        if (found == byHash.end()) continue;
        items.push_back(found->second);
        byHash.erase(found);  // a hash named twice is refreshed once
    }
    return items;
}

std::optional<std::string> CBConnectOnlineRefresh::failureText(int returnCode) {
    switch (returnCode) {
        case 1: return "Search failed";
        case 2: return "Search timed out";
        case 3: return "Search cancelled";
        case 5: return "Server error";
        // Codes without a text, 4 among them, let searchDidFinish go on and apply the reply.
        default: return std::nullopt;
    }
}

void CBConnectOnlineRefresh::begin(CBDocument* document, std::vector<Item> items) {
    document_ = document;
    searchesForUpdate_ = std::move(items);
    // Copied from the member because items has already been moved from. This list is not shortened
    // during the run.
    added_ = searchesForUpdate_;
    current_.reset();
    progressState_ = 0;
    running_ = true;
}

bool CBConnectOnlineRefresh::searchNextUnsearchedForUpdate() {
    while (running_ && !searchesForUpdate_.empty()) {
        // The item leaves the queue and becomes current_ before the hook runs, so a start reported
        // from inside startSearch already passes the checks and counts this item in the progress.
        Item item = searchesForUpdate_.front();
        searchesForUpdate_.erase(searchesForUpdate_.begin());
        current_ = item;
        if (hooks_.startSearch && hooks_.startSearch(item)) return true;
        CB_DEBUG("No on-line search for " + item->outlineTitle() + ": it is not refreshed");
    }
    current_.reset();
    running_ = false;
    if (hooks_.closeProgressSheet) hooks_.closeProgressSheet();
    return false;
}

bool CBConnectOnlineRefresh::isAdded(const Item& item) const {
    return item && std::find(added_.begin(), added_.end(), item) != added_.end();
}

void CBConnectOnlineRefresh::searchDidStartSearching(const Item& item) {
    if (!running_ || !isAdded(item) || added_.empty()) return;
    // With four items, the first start leaves three waiting and gives 1 - 3/4 = 0.25; the last
    // gives 1.0 while its search is still running.
    progressState_ = 1.0 - static_cast<double>(searchesForUpdate_.size()) / static_cast<double>(added_.size());
    const std::string title = item->outlineTitle();
    if (hooks_.updateProgress) hooks_.updateProgress("Updating " + title + "...", progressState_);
    CB_DEBUG("Updating: " + title);
}

void CBConnectOnlineRefresh::searchDidFinish(const Item& item, int returnCode) {
    // Only the search under way counts: a late report of an earlier one changes nothing.
    if (!running_ || !item || item != current_) return;
    if (std::optional<std::string> failure = failureText(returnCode)) {
        finishWithFailure(*failure);
        return;
    }
    // The callback holds a plain this, so the object has to outlive a pending applySearch.
    auto next = [this, item] {
        // Checked again because the run may have been stopped while the reply was being merged. A
        // second call for the same item is dropped too, as current_ has moved on.
        if (!running_ || item != current_) return;
        // The refresh brings the on-line database's values, not the person's edits: nothing waits to be synced.
        item->setDirty(false, false);
        if (searchNextUnsearchedForUpdate()) return;
        if (!saveDocument()) {
            if (hooks_.didFailSaving) hooks_.didFailSaving();
            return;
        }
        if (hooks_.didFinish) hooks_.didFinish();
    };
    if (hooks_.applySearch)
        hooks_.applySearch(item, next);
    else
        next();
}

void CBConnectOnlineRefresh::finishWithFailure(const std::string& text) {
    // Ended before a hook is called, so a finish report arriving from inside one of them is
    // ignored. progressState_ is left alone: the failure text is shown at the progress reached.
    running_ = false;
    current_.reset();
    if (hooks_.updateProgress) hooks_.updateProgress(text, progressState_);
    if (hooks_.closeProgressSheet) hooks_.closeProgressSheet();
    searchesForUpdate_.clear();
    (void)saveDocument();  // a failure is told before the search's
    if (hooks_.didFail) hooks_.didFail(text);
}

bool CBConnectOnlineRefresh::saveDocument() {
    // The on-line values the exchange brought in: a failed save is told (and logged).
    return !document_ || CBFailureAlerts::saveDocument(*document_);
}

// Calls no hook and saves nothing, unlike finishWithFailure. An applySearch callback still pending
// finds running_ false and returns.
void CBConnectOnlineRefresh::stop() {
    running_ = false;
    current_.reset();
    searchesForUpdate_.clear();
}

}  // namespace trovex
