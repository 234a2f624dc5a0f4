/*
 * Files items under a letter, each once, and derives the folder title from that letter. The list
 * starts out absent: addItem creates it, while addItems extends an existing one, so the first item
 * has to come through addItem.
 */
#include "core/model/CBFirstLetter.h"

#include <algorithm>

#include "platform/Text.h"

namespace trovex {

CBFirstLetter CBFirstLetter::firstLetter(std::string_view letter) {
    CBFirstLetter group;
    group.letter_ = std::string(letter);
    return group;
}

std::string CBFirstLetter::firstLetterGroup(std::string_view letter) {
    bool digitsOnly = true;
    // nextCodePoint moves pos forward, so the loop has no step of its own; "1a" ends it at the
    // "a".
    for (size_t pos = 0; pos < letter.size() && digitsOnly;) {
        digitsOnly = platform::Text::isDecimalDigit(platform::Text::nextCodePoint(letter, pos));
    }
    if (digitsOnly) return "0-9";
    if (letter == ".") return "-..-";
    return platform::Text::toUpper(letter);
}

void CBFirstLetter::insert(const platform::ObjectPtr& item) {
    // Null never enters the list, which lets description call every item unchecked.
    if (!item) return;
    if (std::find(items_->begin(), items_->end(), item) == items_->end()) items_->push_back(item);
}

void CBFirstLetter::addItem(const platform::ObjectPtr& item) {
    if (!items_) items_.emplace();
    insert(item);
}

void CBFirstLetter::addItems(const std::vector<platform::ObjectPtr>& items) {
    if (!items_) return;
    for (const platform::ObjectPtr& item : items) insert(item);
}

void CBFirstLetter::clearItems() {
    // The list stays present but empty, so addItems still works afterwards.
    if (items_) items_->clear();
}

std::string CBFirstLetter::description() const {
    std::string out = "First Letter: " + letter_ + " Items: ";
    if (!items_) return out + "(null)";
    out += "{(";
    for (size_t i = 0; i < items_->size(); ++i) {
        if (i) out += ", ";
        out += (*items_)[i]->description();
    }
    return out + ")}";
}

}  // namespace trovex
