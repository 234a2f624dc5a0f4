#include "core/model/CBSavedSortOrder.h"

#include <algorithm>
#include <numeric>

namespace trovex {

namespace {

std::string_view slice(const std::string& buffer, const std::vector<uint32_t>& ends, size_t i) {
    const uint32_t start = i == 0 ? 0 : ends[i - 1];
    return std::string_view(buffer).substr(start, ends[i] - start);
}

}  // namespace

void CBSavedSortOrder::Builder::add(int64_t key, std::string_view sortTitle) {
    keys_.push_back(key);
    titles_.append(sortTitle);
    titleEnds_.push_back(static_cast<uint32_t>(titles_.size()));
    collationKeys_.append(platform::textSortKey(kind_, sortTitle).value_or(std::string()));
    collationKeyEnds_.push_back(static_cast<uint32_t>(collationKeys_.size()));
}

CBSavedSortOrder CBSavedSortOrder::Builder::finish() {
    const size_t count = keys_.size();
    // Sorted by the keys' first eight bytes as one number, the whole keys read only where those are equal.
    struct Keyed {
        uint64_t head;
        uint32_t item;
    };
    std::vector<Keyed> keyed(count);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string_view key = slice(collationKeys_, collationKeyEnds_, i);
        uint64_t head = 0;
        for (size_t b = 0; b < 8; ++b) head = (head << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
        keyed[i] = {head, i};
    }
    std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
        if (a.head != b.head) return a.head < b.head;
        return slice(collationKeys_, collationKeyEnds_, a.item) < slice(collationKeys_, collationKeyEnds_, b.item);
    });
    std::vector<uint32_t> byText(count);
    for (size_t i = 0; i < count; ++i) byText[i] = keyed[i].item;
    keyed = {};
    CBSavedSortOrder order;
    order.kind_ = kind_;
    order.ranks_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t item = byText[i];
        if (i == 0 ||
            slice(collationKeys_, collationKeyEnds_, item) != slice(collationKeys_, collationKeyEnds_, byText[i - 1])) {
            order.texts_.append(slice(titles_, titleEnds_, item));
            order.textEnds_.push_back(static_cast<uint32_t>(order.texts_.size()));
        }
        order.ranks_[item] = static_cast<uint32_t>(order.textEnds_.size() - 1);
    }
    order.keys_ = std::move(keys_);
    if (!std::is_sorted(order.keys_.begin(), order.keys_.end())) {
        std::vector<uint32_t> byKey(count);
        std::iota(byKey.begin(), byKey.end(), 0u);
        std::sort(byKey.begin(), byKey.end(), [&](uint32_t a, uint32_t b) { return order.keys_[a] < order.keys_[b]; });
        std::vector<int64_t> keys(count);
        std::vector<uint32_t> ranks(count);
        for (size_t i = 0; i < count; ++i) {
            keys[i] = order.keys_[byKey[i]];
            ranks[i] = order.ranks_[byKey[i]];
        }
        order.keys_ = std::move(keys);
        order.ranks_ = std::move(ranks);
    }
    order.texts_.shrink_to_fit();
    *this = Builder(kind_);
    return order;
}

std::optional<uint32_t> CBSavedSortOrder::rankOf(int64_t key) const {
    auto found = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (found == keys_.end() || *found != key) return std::nullopt;
    return ranks_[static_cast<size_t>(found - keys_.begin())];
}

std::string_view CBSavedSortOrder::textOfRank(uint32_t rank) const { return slice(texts_, textEnds_, rank); }

CBSavedSortOrder::Place CBSavedSortOrder::place(std::string_view text, std::string& collationKey) const {
    collationKey = platform::textSortKey(kind_, text).value_or(std::string());
    // The first rank whose titles do not sort before the text; their keys are made as the search reaches them.
    auto keyOfRank = [this](uint32_t rank) {
        return platform::textSortKey(kind_, textOfRank(rank)).value_or(std::string());
    };
    uint32_t low = 0, high = rankCount();
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (keyOfRank(middle) < collationKey)
            low = middle + 1;
        else
            high = middle;
    }
    const bool equal = low < rankCount() && keyOfRank(low) == collationKey;
    return equal ? 2 * Place{low} + 1 : 2 * Place{low};
}

size_t CBSavedSortOrder::keptBytes() const {
    return keys_.capacity() * sizeof(int64_t) + ranks_.capacity() * sizeof(uint32_t) + texts_.capacity() +
           textEnds_.capacity() * sizeof(uint32_t);
}

}  // namespace trovex
