#pragma once

#include <cstdint>
#include <string>

#include "core/online/CBUpdateAutomatically.h"

namespace trovex {

// The IMDb rating update: the update run over batches of rating searches, counting the movies whose rating
// and whose vote count changed. Shown values: statusValue, introValue, progressValue, allItemsProgress.
class CBUpdateIMDb : public CBUpdateAutomatically {
public:
    // The most on-line ids one batch asks for.
    static constexpr size_t kBatchSize = 100;

    int64_t itemsRatingUpdated() const { return itemsRatingUpdated_; }
    int64_t itemsVotesUpdated() const { return itemsVotesUpdated_; }
    const std::string& introValue() const { return oneItemValue_; }
    const std::string& progressValue() const { return allItemsValue_; }

protected:
    void showRunStarting() override;
    void showNextSearch() override;
    void showSearchStarted(const std::string& description, const CBSearch& search) override;
    void showUpdating() override;
    void countMerged(CBSearch& search) override;
    void resetCounters() override;
    std::pair<std::string, std::string> reportTexts() const override;

private:
    int64_t itemsRatingUpdated_ = 0;
    int64_t itemsVotesUpdated_ = 0;
};

}  // namespace trovex
