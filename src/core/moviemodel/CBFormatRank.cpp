/*
 * Turns a movie's stored format order into a map from unique ID to rank, changes it and reads the
 * main format from it. Bytes go through decode, adding or edited builds a new ranking from the
 * result, and encode gives bytes for the caller to store. Readers go through ordered, whose first
 * element primary returns, so both follow one tie rule. No state is kept here, and the ranking
 * passed in stays unchanged.
 */
#include "core/moviemodel/CBFormatRank.h"

#include <algorithm>

#include "core/model/CBDataRank.h"
#include "core/model/CBLookupItem.h"

namespace trovex {

using platform::Value;

std::optional<CBFormatRank::Ranking> CBFormatRank::decode(const platform::Bytes& data) {
    return CBDataRank::decode(data);
}

platform::Bytes CBFormatRank::encode(const Ranking& ranking) { return CBDataRank::encode(ranking); }

CBFormatRank::Ranking CBFormatRank::adding(const std::optional<Ranking>& ranking,
                                           const std::vector<CBLookupItem*>& formats) {
    Ranking result = ranking.value_or(Ranking{});
    for (const CBLookupItem* format : formats) {
        if (!format) continue;
        int64_t uniqueID = format->uniqueIDValue();
        // The size is read before the insertion: {7: 0, 9: 1} with formats 9, 4, 4 gains only 4 at
        // rank 2, as the second 4 already has an entry.
        if (!result.count(uniqueID)) result.emplace(uniqueID, static_cast<int64_t>(result.size()));
    }
    return result;
}

CBFormatRank::Ranking CBFormatRank::edited(const std::optional<Ranking>& ranking,
                                           const std::vector<CBLookupItem*>& ticked) {
    Ranking old = ranking.value_or(Ranking{});
    std::vector<std::pair<int64_t, int64_t>> kept;  // (old rank, unique ID)
    std::vector<int64_t> appended;
    for (const CBLookupItem* format : ticked) {
        if (!format) continue;
        int64_t uniqueID = format->uniqueIDValue();
        bool seen = std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return k.second == uniqueID; }) ||
                    std::find(appended.begin(), appended.end(), uniqueID) != appended.end();
        if (seen) continue;
        auto it = old.find(uniqueID);
        if (it != old.end()) {
            kept.emplace_back(it->second, uniqueID);
        } else {
            appended.push_back(uniqueID);
        }
    }
    // Sorting by old rank ignores the ticked order for known formats. With {10: 2, 20: 0, 30: 1}
    // and 10, 40, 30 ticked, the result is 30: 0, 10: 1, 40: 2.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Ranking result;
    for (const auto& k : kept) result.emplace(k.second, static_cast<int64_t>(result.size()));
    for (int64_t uniqueID : appended) result.emplace(uniqueID, static_cast<int64_t>(result.size()));
    return result;
}

int64_t CBFormatRank::rankOf(const Ranking& ranking, const CBLookupItem& format) {
    auto it = ranking.find(format.uniqueIDValue());
    return it == ranking.end() ? 0 : it->second;
}

std::vector<CBLookupItem*> CBFormatRank::ordered(const std::optional<Ranking>& ranking,
                                                 const std::vector<CBLookupItem*>& formats) {
    std::vector<CBLookupItem*> result;
    for (CBLookupItem* format : formats) {
        if (format) result.push_back(format);
    }
    if (!ranking) return result;
    // Reversed before the stable sort, so that of equal ranks the one met later comes first.
    std::reverse(result.begin(), result.end());
    // With formats A, B, C and only A ranked, at 1, B and C both count as 0 and the result is C,
    // B, A.
    std::stable_sort(result.begin(), result.end(), [&](const CBLookupItem* a, const CBLookupItem* b) {
        return rankOf(*ranking, *a) < rankOf(*ranking, *b);
    });
    return result;
}

CBLookupItem* CBFormatRank::primary(const std::optional<Ranking>& ranking, const std::vector<CBLookupItem*>& formats) {
    // Tested first because ordered returns the plain list without a ranking, and its front would
    // then pass for a main format.
    if (!ranking) return nullptr;
    std::vector<CBLookupItem*> inOrder = ordered(ranking, formats);
    return inOrder.empty() ? nullptr : inOrder.front();
}

}  // namespace trovex
