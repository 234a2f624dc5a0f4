/*
 * Fits the update run to batches of rating searches by replacing its shown texts and counting
 * changed ratings and changed votes separately. The base class decides when each step runs:
 * resetCounters at the start, countMerged after each merge, reportTexts at the end.
 */
#include "core/online/CBUpdateIMDb.h"

#include "core/online/CBSearchMovie.h"

namespace trovex {

void CBUpdateIMDb::showRunStarting() {
    oneItemValue_ = "Searching";
    allItemsValue_ = "Searching";
    allItemsProgress_ = 0;
}

void CBUpdateIMDb::showNextSearch() { oneItemValue_ = "Searching"; }

void CBUpdateIMDb::showSearchStarted(const std::string&, const CBSearch&) {
    oneItemValue_ = "Downloading details";
    allItemsValue_ = "Downloading details";
}

void CBUpdateIMDb::showUpdating() {
    statusValue_ = "Updating";
    oneItemValue_ = "Updating details";
}

void CBUpdateIMDb::resetCounters() {
    CBUpdateAutomatically::resetCounters();
    itemsRatingUpdated_ = 0;
    itemsVotesUpdated_ = 0;
}

void CBUpdateIMDb::countMerged(CBSearch& search) {
    // One batch stands for many movies, so the item count grows by the number of its ids, while
    // any other search counts as one item.
    if (auto* batch = dynamic_cast<CBIMDbRatingSearch*>(&search)) {
        itemsRatingUpdated_ += batch->didUpdateRatingCount();
        itemsVotesUpdated_ += batch->didUpdateVotesCount();
        itemsProcessed_ += static_cast<int64_t>(batch->movieIDs().size());
    } else {
        ++itemsProcessed_;
    }
    allItemsValue_ = std::to_string(itemsProcessed_) + " Item" + pluralS(itemsProcessed_) + " retrieved";
    if (totalSearches_ > 0) {
        // Measured in searches, because totalSearches_ counts searches and not movies. With 5
        // batches in all and 2 still waiting, 3 are answered and the progress is 0.6.
        const int64_t answered = totalSearches_ - static_cast<int64_t>(searches_.size());
        allItemsProgress_ = static_cast<double>(answered) / static_cast<double>(totalSearches_);
    }
}

std::pair<std::string, std::string> CBUpdateIMDb::reportTexts() const {
    if (itemsRatingUpdated_ == 0 && itemsVotesUpdated_ == 0) {
        if (runFailure_) return {"Update Stopped", *runFailure_ + ". Nothing updated."};
        return {"No Items Updated", "All items up to date. Nothing updated."};
    }
    return {runFailure_ ? "Update Stopped" : "Items Updated",
            (runFailure_ ? *runFailure_ + ".\n" : std::string()) + std::to_string(itemsRatingUpdated_) + " item" +
                pluralS(itemsRatingUpdated_) + " updated with IMDb Rating.\n" + std::to_string(itemsVotesUpdated_) +
                " item" + pluralS(itemsVotesUpdated_) + " updated with amount of IMDb Votes."};
}

}  // namespace trovex
