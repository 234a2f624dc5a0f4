/*
 * Checks a saved sort order in two steps. The first test patches one order with small sets of
 * written rows and compares each result with an order that madeWhole builds from the resulting
 * titles. The second checks madeWhole's own ranks on a long list against a grouping computed here
 * from the collation keys, so the yardstick of the first test is itself tested. Both run for each
 * of the two sort kinds.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBSavedSortOrder.h"

// A saved sort order brought up to date with the rows a save wrote must rank every item as an order made whole from
// the titles saved now.

namespace trovex {
namespace {

using Kind = platform::SortDescriptor::Kind;
using Titles = std::map<int64_t, std::string>;

CBSavedSortOrder madeWhole(const Titles& titles, Kind kind) {
    CBSavedSortOrder::Builder builder(kind);
    for (const auto& [key, title] : titles) builder.add(key, title);
    return builder.finish();
}

TEST(SavedSortOrderTest, WrittenRowsTakeThePlacesAWholeOrderGivesThem) {
    // Without case, these eleven items take nine ranks: 2 and 3 share one, as do 10 and 12. The
    // empty title of 8 has a rank too.
    const Titles saved{{1, "Apple"}, {2, "banana"}, {3, "Banana"}, {4, "Cherry"}, {5, "Film 10"}, {6, "Film 9"},
                       {7, "Zebra"}, {8, ""},       {10, "Mango"}, {12, "mango"}, {14, "Quince"}};
    struct Case {
        const char* what;
        std::map<int64_t, std::optional<std::string>> written;  // nullopt: removed
    };
    const std::vector<Case> cases = {
        {"a rename into a gap", {{4, "Kiwi"}}},
        {"a rename onto a title that sorts equal", {{7, "APPLE"}}},
        {"the only item of a title removed", {{4, std::nullopt}}},
        {"one of two items of a title removed", {{2, std::nullopt}}},
        {"the item whose text stands for its title renamed", {{10, "Zucchini"}}},
        {"inserts first, last and two equal in one gap", {{20, " "}, {21, "zz"}, {22, "Date"}, {23, "date"}}},
        {"two different inserts in one gap, numbers by value", {{24, "Film 11"}, {25, "Film 8"}, {26, "Film 9"}}},
        {"a row written with its title unchanged", {{5, "Film 10"}, {8, ""}}},
        {"renames swapping two titles", {{1, "Zebra"}, {7, "Apple"}}},
        {"every item removed but one",
         {{1, std::nullopt},
          {2, std::nullopt},
          {3, std::nullopt},
          {4, std::nullopt},
          {5, std::nullopt},
          {6, std::nullopt},
          {7, std::nullopt},
          {8, std::nullopt},
          {10, std::nullopt},
          {12, std::nullopt}}},
        {"removed, renamed and inserted at once", {{3, std::nullopt}, {6, "Apple"}, {30, "Cherry"}, {31, "Ananas"}}},
    };
    for (Kind kind : {Kind::AlphaNumeric, Kind::CaseInsensitive}) {
        // Built once for each kind and never changed, so every case starts from the same order and
        // the cases do not add up.
        const CBSavedSortOrder previous = madeWhole(saved, kind);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (kind == Kind::AlphaNumeric ? ", alphanumeric" : ", without case"));
            Titles now = saved;
            std::vector<int64_t> written;
            std::vector<std::pair<int64_t, std::string>> stillSaved;
            for (const auto& [key, title] : c.written) {
                // Every touched key is listed here, but only those that still have a title go into
                // stillSaved; a key found in the first list alone is a removal. In the last case
                // written is 3, 6, 30, 31 and stillSaved holds 6, 30, 31, so 3 is gone.
                written.push_back(key);
                if (title) {
                    now[key] = *title;
                    stillSaved.emplace_back(key, *title);
                } else {
                    now.erase(key);
                }
            }
            const CBSavedSortOrder patched = previous.withWrittenRows(written, stillSaved);
            const CBSavedSortOrder whole = madeWhole(now, kind);
            // The item ranks alone would not show a rank left behind at the end: when 7, the only
            // "Zebra" and the last title, becomes "APPLE", the other items keep their ranks and
            // just the count drops.
            ASSERT_EQ(patched.rankCount(), whole.rankCount());
            for (const auto& [key, title] : now) {
                ASSERT_EQ(patched.rankOf(key), whole.rankOf(key)) << key << " " << title;
                std::string own, ofRank;
                // A title present in the order has an odd place: rank 0 is at 1, rank 3 at 7, with
                // one even number between neighbours. The rank is widened to 64 bits before it is
                // doubled, so it cannot wrap.
                EXPECT_EQ(patched.place(title, own), 2 * uint64_t{*patched.rankOf(key)} + 1) << title;
                // Compared by collation key, since items of one rank may spell the title
                // differently, as "Mango" and "mango" do.
                EXPECT_EQ(own, platform::textSortKey(kind, patched.textOfRank(*patched.rankOf(key))).value_or(""));
            }
            // The loop above walks only the titles that remain, so removed keys need their own
            // check.
            for (const auto& [key, title] : c.written)
                if (!title) {
                    EXPECT_EQ(patched.rankOf(key), std::nullopt) << key;
                }
        }
    }
}

// A long order has its collation keys made in parts, on threads: every item's rank is still its title's place among
// the distinct collation keys of all the titles.
TEST(SavedSortOrderTest, ALongOrderRanksEachTitleByItsCollationKey) {
    constexpr int64_t kItems = 25000;
    Titles titles;
    for (int64_t key = 1; key <= kItems; ++key) {
        // Numbers, case and equal titles far apart in key order.
        const int64_t n = (key * 7919) % 5003;
        // The title depends on n alone, and n repeats every 5003 steps, so each title is shared by
        // four or five items. For key 1, n is 2916, which gives item 3 the title "film 2916 and
        // more".
        titles[3 * key] = (n % 3 == 0 ? "film " : "Film ") + std::to_string(n) + (n % 5 == 0 ? "" : " and more");
    }
    for (Kind kind : {Kind::AlphaNumeric, Kind::CaseInsensitive}) {
        SCOPED_TRACE(kind == Kind::AlphaNumeric ? "alphanumeric" : "without case");
        const CBSavedSortOrder order = madeWhole(titles, kind);
        // The map iterates its keys in ascending byte order, so counting its groups from 0 gives
        // the expected ranks. Titles without a collation key fall together under the empty one,
        // which comes first.
        std::map<std::string, std::vector<int64_t>> byCollationKey;
        for (const auto& [key, title] : titles)
            byCollationKey[platform::textSortKey(kind, title).value_or("")].push_back(key);
        ASSERT_EQ(order.rankCount(), byCollationKey.size());
        uint32_t rank = 0;
        for (const auto& [collationKey, keys] : byCollationKey) {
            for (int64_t key : keys) ASSERT_EQ(order.rankOf(key), std::optional<uint32_t>(rank)) << titles[key];
            ++rank;
        }
    }
}

}  // namespace
}  // namespace trovex
