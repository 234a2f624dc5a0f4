#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"

namespace trovex {

// One group of the alphabet folders: a letter and the items filed under it.
class CBFirstLetter {
public:
    static CBFirstLetter firstLetter(std::string_view letter);
    // The folder title of a letter: "0-9" for a letter of decimal digits only (the empty letter too),
    // "-..-" for ".", else the letter in upper case.
    static std::string firstLetterGroup(std::string_view letter);

    const std::string& letter() const { return letter_; }
    void setLetter(std::string letter) { letter_ = std::move(letter); }
    std::string folderForletter() const { return firstLetterGroup(letter_); }

    // The items, each once; nullopt until the first addItem.
    const std::optional<std::vector<platform::ObjectPtr>>& items() const { return items_; }
    // Adds an object, making the set when there is none yet.
    void addItem(const platform::ObjectPtr& item);
    // Adds to the set only when it exists already.
    void addItems(const std::vector<platform::ObjectPtr>& items);
    void clearItems();
    // "First Letter: <letter> Items: {(<item>, ...)}".
    std::string description() const;

private:
    void insert(const platform::ObjectPtr& item);

    std::string letter_;
    std::optional<std::vector<platform::ObjectPtr>> items_;
};

}  // namespace trovex
