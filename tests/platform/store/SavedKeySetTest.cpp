// The saved-key set answers as a plain set of the keys would, whether it keeps them as bits or sorted.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/store/SavedKeySet.h"

namespace trovex::platform {
namespace {

TEST(SavedKeySetTest, AnswersAsASetOfTheKeys) {
    constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();
    std::vector<int64_t> close;  // every third key of a run, given out of order, some twice
    for (int64_t key = 1000; key < 1600; key += 3) close.insert(close.begin() + (key % 7) * (close.size() / 7), key);
    close.push_back(1003);
    close.push_back(1000);
    struct Case {
        std::string name;
        std::vector<int64_t> keys;
    } cases[] = {
        {"none", {}},
        {"one", {42}},
        {"close, as bits", close},
        {"a word's edges", {64, 127, 128, 191}},
        {"scattered, sorted", {5, 1'000'000, 7, 1LL << 40, 5}},
        {"the extremes", {kLowest, -1, 0, kHighest}},
    };
    for (const Case& c : cases) {
        const SavedKeySet set(c.keys);
        const std::set<int64_t> plain(c.keys.begin(), c.keys.end());
        EXPECT_EQ(set.size(), plain.size()) << c.name;
        EXPECT_EQ(set.empty(), plain.empty()) << c.name;
        std::set<int64_t> asked = {kLowest, kLowest + 1, -64, 0, 1, 63, 64, 65, 999, 1601, kHighest - 1, kHighest};
        for (int64_t key : plain)
            for (int64_t near : {-65, -64, -1, 0, 1, 63, 64}) {
                const bool overflows = (near < 0 && key < kLowest - near) || (near > 0 && key > kHighest - near);
                if (!overflows) asked.insert(key + near);
            }
        for (int64_t key : asked) EXPECT_EQ(set.contains(key), plain.contains(key)) << c.name << ": " << key;
    }
}

}  // namespace
}  // namespace trovex::platform
