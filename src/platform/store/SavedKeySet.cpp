/*
 * Builds a fixed set of keys and answers membership from one of two forms, a bitmap counted from
 * the lowest key or a sorted list. The constructor fills one of them, and contains tells which by
 * whether the bitmap is empty.
 */
#include "platform/store/SavedKeySet.h"

#include <algorithm>

namespace trovex::platform {

SavedKeySet::SavedKeySet(std::vector<int64_t> keys) {
    if (keys.empty()) return;
    const auto [low, high] = std::minmax_element(keys.begin(), keys.end());
    // Differences as unsigned: the span of any two 64-bit keys fits.
    const uint64_t span = static_cast<uint64_t>(*high) - static_cast<uint64_t>(*low);
    // Keys 10, 12 and 75 span 65, and 65 / 64 = 1 is below 3 keys, so two words hold them.
    if (span / 64 < keys.size()) {
        lowest_ = *low;
        bits_.assign(span / 64 + 1, 0);
        for (int64_t key : keys) {
            const uint64_t at = static_cast<uint64_t>(key) - static_cast<uint64_t>(lowest_);
            const uint64_t bit = uint64_t{1} << (at % 64);
            // Tested before the bit is set, so a duplicate key is not counted twice.
            if ((bits_[at / 64] & bit) == 0) ++size_;
            bits_[at / 64] |= bit;
        }
        return;
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    keys.shrink_to_fit();
    sorted_ = std::move(keys);
    size_ = sorted_.size();
}

bool SavedKeySet::contains(int64_t key) const {
    if (bits_.empty()) return std::binary_search(sorted_.begin(), sorted_.end(), key);
    if (key < lowest_) return false;
    const uint64_t at = static_cast<uint64_t>(key) - static_cast<uint64_t>(lowest_);
    return at / 64 < bits_.size() && ((bits_[at / 64] >> (at % 64)) & 1) != 0;
}

}  // namespace trovex::platform
