#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/store/ManagedObject.h"

namespace trovex {

// The quick-search suggestions' plain-text test of an item's outline title, without reading the item: the saved
// titles of the items' family are read once, folded (case and diacritics), and kept until the store is written
// again; an item read and changed since is asked itself. Main thread only.
class CBQuickSearchTitles {
public:
    // The typed text's words, folded alike (split at white space).
    static std::vector<std::string> foldedWords(std::string_view text);
    // Whether every word may begin a word of the item's outline title; false only when the title's regular
    // expression test (".*\b<word>.*", case and diacritics ignored) is sure to fail too.
    bool mayMatch(const platform::ManagedObject& item, const std::vector<std::string>& words);
    // The folded outline title mayMatch tests: the item's kept one, or else its own; false when the item has none
    // (it is not a collectible).
    bool foldedTitle(const platform::ManagedObject& item, std::string& title);
    // Forgets the kept titles.
    void reset();

private:
    // The kept folded title of a saved item, null when there is none to stand for it.
    const std::string* keptTitle(const platform::ManagedObject& item);
    void readSavedTitles(const platform::ManagedObject& item);
    // The item's own outline title, folded (read from the item).
    static bool ownFoldedTitle(const platform::ManagedObject& item, std::string& title);

    const platform::ManagedObjectContext* context_ = nullptr;
    const platform::SQLiteStore* store_ = nullptr;
    uint64_t commits_ = 0;
    const platform::EntityDescription* family_ = nullptr;
    bool tried_ = false;
    std::unordered_map<int64_t, std::string> titles_;
    std::string scratch_;
};

}  // namespace trovex
