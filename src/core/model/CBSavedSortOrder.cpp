#include "core/model/CBSavedSortOrder.h"
#include "platform/Thread.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>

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
    if (previous) {
        std::string key;
        for (size_t i = 0; i < count; ++i) {
            key.clear();
            if (!kept[i]) {
                places[i] = previous->place(slice(titles_, titleEnds_, i), key);
                // Only the rows between two ranks need their keys to be ordered.
                if (places[i] % 2 != 0) key.clear();
            }
            collationKeys_.append(key);
            collationKeyEnds_.push_back(static_cast<uint32_t>(collationKeys_.size()));
        }
    } else {
        makeCollationKeys();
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

void CBSavedSortOrder::Builder::makeCollationKeys() {
    const size_t count = keys_.size();
    // Making a key costs several times reading its title: a long run of them is shared out among a few threads, each
    // making one part's keys into a buffer of its own, joined in order afterwards.
    constexpr size_t kRowsAPart = 8192;
    const size_t parts =
        std::clamp<size_t>(count / kRowsAPart, 1, std::clamp<size_t>(platform::usableProcessorCount(), 1, 4));
    struct Part {
        std::string keys;
        std::vector<uint32_t> ends;  // within keys
    };
    std::vector<Part> made(parts);
    auto makePart = [&](size_t part) {
        const size_t first = count * part / parts, last = count * (part + 1) / parts;
        Part& out = made[part];
        out.ends.reserve(last - first);
        for (size_t i = first; i < last; ++i) {
            if (std::optional<std::string> key = platform::textSortKey(kind_, slice(titles_, titleEnds_, i)))
                out.keys.append(*key);
            out.ends.push_back(static_cast<uint32_t>(out.keys.size()));
        }
    };
    // A part its thread could not make (out of memory) is made here, where a failure is the caller's.
    std::vector<char> failed(parts, 0);
    std::vector<std::thread> threads;
    for (size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back([&, part] {
                try {
                    makePart(part);
                } catch (const std::bad_alloc&) {
                    failed[part] = 1;
                }
            });
        } catch (const std::system_error&) {
            failed[part] = 1;
        }
    }
    makePart(0);
    for (std::thread& thread : threads) thread.join();
    for (size_t part = 1; part < parts; ++part)
        if (failed[part]) {
            made[part] = {};
            makePart(part);
        }
    size_t total = 0;
    for (const Part& part : made) total += part.keys.size();
    collationKeys_.reserve(total);
    collationKeyEnds_.reserve(count);
    for (Part& part : made) {
        const auto offset = static_cast<uint32_t>(collationKeys_.size());
        collationKeys_.append(part.keys);
        for (uint32_t end : part.ends) collationKeyEnds_.push_back(offset + end);
        part = {};
    }
}

CBSavedSortOrder CBSavedSortOrder::withWrittenRows(const std::vector<int64_t>& written,
                                                   const std::vector<std::pair<int64_t, std::string>>& now) const {
    const uint32_t ranks = rankCount();
    // How many unwritten items each rank keeps, then with the written ones that fall on it.
    std::vector<uint32_t> held(ranks, 0);
    std::vector<bool> stays(keys_.size(), true);
    for (size_t i = 0, w = 0; i < keys_.size(); ++i) {
        while (w < written.size() && written[w] < keys_[i]) ++w;
        if (w < written.size() && written[w] == keys_[i])
            stays[i] = false;
        else
            ++held[ranks_[i]];
    }
    struct Placed {
        Place place = 0;
        std::string collationKey;  // only for a gap's items
        uint32_t rank = 0;
    };
    std::vector<Placed> placed(now.size());
    std::vector<uint32_t> inGaps;
    for (uint32_t i = 0; i < now.size(); ++i) {
        const std::optional<uint32_t> rank = rankOf(now[i].first);
        if (rank && textOfRank(*rank) == now[i].second) {
            placed[i].place = 2 * Place{*rank} + 1;
        } else {
            placed[i].place = place(now[i].second, placed[i].collationKey);
            if (placed[i].place % 2 == 0) inGaps.push_back(i);
        }
        if (placed[i].place % 2 != 0) ++held[static_cast<uint32_t>(placed[i].place / 2)];
    }
    std::sort(inGaps.begin(), inGaps.end(), [&](uint32_t a, uint32_t b) {
        if (placed[a].place != placed[b].place) return placed[a].place < placed[b].place;
        return placed[a].collationKey < placed[b].collationKey;
    });
    // The ranks again in order: a gap's new titles (one rank a collation key) before each old rank that still holds
    // an item.
    CBSavedSortOrder order;
    order.kind_ = kind_;
    std::vector<uint32_t> rankOfOld(ranks, 0);
    auto addRank = [&order](std::string_view text) {
        order.texts_.append(text);
        order.textEnds_.push_back(static_cast<uint32_t>(order.texts_.size()));
        return static_cast<uint32_t>(order.textEnds_.size() - 1);
    };
    size_t gap = 0;
    for (uint32_t rank = 0; rank <= ranks; ++rank) {
        for (; gap < inGaps.size() && placed[inGaps[gap]].place == 2 * Place{rank}; ++gap) {
            Placed& item = placed[inGaps[gap]];
            const bool sameAsBefore = gap > 0 && placed[inGaps[gap - 1]].place == item.place &&
                                      placed[inGaps[gap - 1]].collationKey == item.collationKey;
            item.rank = sameAsBefore ? placed[inGaps[gap - 1]].rank : addRank(now[inGaps[gap]].second);
        }
        if (rank < ranks && held[rank] > 0) rankOfOld[rank] = addRank(textOfRank(rank));
    }
    for (Placed& item : placed)
        if (item.place % 2 != 0) item.rank = rankOfOld[static_cast<uint32_t>(item.place / 2)];
    // The keys in order: the unwritten ones and the written ones still saved.
    order.keys_.reserve(keys_.size() + now.size());
    order.ranks_.reserve(keys_.size() + now.size());
    size_t fresh = 0;
    auto addWrittenUpTo = [&](int64_t key) {
        for (; fresh < now.size() && now[fresh].first < key; ++fresh) {
            order.keys_.push_back(now[fresh].first);
            order.ranks_.push_back(placed[fresh].rank);
        }
    };
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (!stays[i]) continue;
        addWrittenUpTo(keys_[i]);
        order.keys_.push_back(keys_[i]);
        order.ranks_.push_back(rankOfOld[ranks_[i]]);
    }
    for (; fresh < now.size(); ++fresh) {
        order.keys_.push_back(now[fresh].first);
        order.ranks_.push_back(placed[fresh].rank);
    }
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
