#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/SortDescriptor.h"

namespace trovex {

// The saved items of one entity family in the text order of their sort titles, as a number a saved key: a list
// sorted on sort titles orders its unread items by these numbers instead of a collation key each. Kept compactly
// (about 12 bytes an item plus each distinct title once), it is made once until the store is written.
class CBSavedSortOrder {
public:
    // A text's place among the ranks: 2 * rank + 1 where it sorts equal to that rank's titles, 2 * rank for the
    // gap just before that rank (2 * rankCount() after the last).
    using Place = uint64_t;

    // Takes the saved items one by one, in ascending key order.
    class Builder {
    public:
        explicit Builder(platform::SortDescriptor::Kind kind) : kind_(kind) {}
        void add(int64_t key, std::string_view sortTitle);
        // With the order made before the store was last written, the items whose titles did not change keep
        // their places in it, and only the others get collation keys.
        CBSavedSortOrder finish(const CBSavedSortOrder* previous = nullptr);

    private:
        // Every title's collation key, in the order added.
        void makeCollationKeys();

        platform::SortDescriptor::Kind kind_;
        std::vector<int64_t> keys_;
        std::string titles_, collationKeys_;
        std::vector<uint32_t> titleEnds_, collationKeyEnds_;
    };

    // The order once the store wrote the rows of the keys written (ascending): those still saved, given in now
    // (key and sort title, ascending keys), take their places, the others leave, every other item keeps its place.
    // The ranks are those an order made whole from the saved titles gives; collation keys are made only for the
    // written items' titles and the ranks their searches visit.
    CBSavedSortOrder withWrittenRows(const std::vector<int64_t>& written,
                                     const std::vector<std::pair<int64_t, std::string>>& now) const;

    // The rank of a saved item's sort title; nullopt for a key it does not hold.
    std::optional<uint32_t> rankOf(int64_t key) const;
    uint32_t rankCount() const { return static_cast<uint32_t>(textEnds_.size()); }
    // One title of that rank (all of its titles sort equal).
    std::string_view textOfRank(uint32_t rank) const;
    // Where a text goes; its collation key is left in collationKey.
    Place place(std::string_view text, std::string& collationKey) const;
    platform::SortDescriptor::Kind kind() const { return kind_; }
    // What is kept, in bytes.
    size_t keptBytes() const;

private:
    platform::SortDescriptor::Kind kind_ = platform::SortDescriptor::Kind::AlphaNumeric;
    std::vector<int64_t> keys_;    // ascending
    std::vector<uint32_t> ranks_;  // of keys_[i]
    std::string texts_;            // one title a rank, in rank order
    std::vector<uint32_t> textEnds_;
};

}  // namespace trovex
