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
}

CBSavedSortOrder CBSavedSortOrder::Builder::finish(const CBSavedSortOrder* previous) {
    const size_t count = keys_.size();
    if (previous && previous->kind_ != kind_) previous = nullptr;
    // An item whose title is still the one of its rank in the previous order keeps that place without a collation
    // key; the others are placed among those ranks by their keys (all of them, without a previous order, or when
    // too many changed for that to pay).
    std::vector<Place> places(count, 0);
    std::vector<bool> kept(count, false);
    if (previous) {
        size_t changed = 0;
        for (size_t i = 0; i < count; ++i) {
            std::optional<uint32_t> rank = previous->rankOf(keys_[i]);
            if (rank && previous->textOfRank(*rank) == slice(titles_, titleEnds_, i)) {
                places[i] = 2 * Place{*rank} + 1;
                kept[i] = true;
            } else {
                ++changed;
            }
        }
        if (changed > count / 8 + 16) {
            previous = nullptr;
            std::fill(places.begin(), places.end(), 0);
            std::fill(kept.begin(), kept.end(), false);
        }
    }
    std::string key;
    for (size_t i = 0; i < count; ++i) {
        key.clear();
        if (!kept[i]) {
            const std::string_view title = slice(titles_, titleEnds_, i);
            if (previous)
                places[i] = previous->place(title, key);
            else
                key = platform::textSortKey(kind_, title).value_or(std::string());
            // Only the rows between two ranks need their keys to be ordered.
            if (places[i] % 2 != 0) key.clear();
        }
        collationKeys_.append(key);
        collationKeyEnds_.push_back(static_cast<uint32_t>(collationKeys_.size()));
    }
    // Sorted by place, then by the keys' first eight bytes as one number, the whole keys read only where those are
    // equal.
    struct Keyed {
        Place place;
        uint64_t head;
        uint32_t item;
    };
    std::vector<Keyed> keyed(count);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string_view itemKey = slice(collationKeys_, collationKeyEnds_, i);
        uint64_t head = 0;
        for (size_t b = 0; b < 8; ++b)
            head = (head << 8) | (b < itemKey.size() ? static_cast<unsigned char>(itemKey[b]) : 0u);
        keyed[i] = {places[i], head, i};
    }
    places = {};
    std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
        if (a.place != b.place) return a.place < b.place;
        if (a.head != b.head) return a.head < b.head;
        return slice(collationKeys_, collationKeyEnds_, a.item) < slice(collationKeys_, collationKeyEnds_, b.item);
    });
    CBSavedSortOrder order;
    order.kind_ = kind_;
    order.ranks_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t item = keyed[i].item;
        if (i == 0 || keyed[i].place != keyed[i - 1].place ||
            slice(collationKeys_, collationKeyEnds_, item) !=
                slice(collationKeys_, collationKeyEnds_, keyed[i - 1].item)) {
            order.texts_.append(slice(titles_, titleEnds_, item));
            order.textEnds_.push_back(static_cast<uint32_t>(order.texts_.size()));
        }
        order.ranks_[item] = static_cast<uint32_t>(order.textEnds_.size() - 1);
    }
    keyed = {};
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
