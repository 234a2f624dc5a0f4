#include "core/browse/CBAlphabetBar.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/browse/CBFolderFilters.h"
#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "platform/KeyValueCoding.h"
#include "platform/Text.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::Value;

CBAlphabetBar::CBAlphabetBar(CBDocument& document, CBMainWindowView& view) : document_(document), view_(view) {}

void CBAlphabetBar::updateAlphabetBar() {
    if (labels_.empty()) {
        labels_.push_back({.text = "All", .tag = kAll, .left = 2});
        labels_.push_back({.text = "#", .tag = kNonLetter, .left = 24});
        for (int i = 0; i < 26; ++i)
            labels_.push_back(
                {.text = std::string(1, static_cast<char>('A' + i)), .tag = 'A' + i, .left = 46.0 + 22 * i});
    }
    paintAlphabetBar();
}

void CBAlphabetBar::resizeAlphabetBar(double width) {
    if (labels_.empty()) return;
    auto allWidth = static_cast<int64_t>(std::max(std::floor((width - 45) / 25) - 2, 30.0));
    auto letterWidth = static_cast<int64_t>(std::floor(std::max((width - 45 - allWidth) / 27, 20.0) - 2));
    double x = 5;
    for (CBAlphabetLabel& label : labels_) {
        label.left = x;
        label.width = static_cast<double>(label.tag == kAll ? allWidth : letterWidth);
        x = std::trunc(x + label.width + 2);
    }
    view_.setAlphabetLabels(labels_);
}

namespace {

// The labels of an item's first letters ("A;b" gives A and B; anything but a plain letter gives "#").
void addLabelsOfLetters(const std::string& letters, std::set<std::string>& present) {
    size_t start = 0;
    while (start <= letters.size()) {
        size_t end = letters.find(';', start);
        if (end == std::string::npos) end = letters.size();
        std::string part = platform::Text::trimWhitespaceAndNewlines(letters.substr(start, end - start));
        start = end + 1;
        if (part.empty()) continue;
        std::string lower = platform::Text::toLower(part);
        bool plainLetter = lower.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
        present.insert(plainLetter ? platform::Text::toUpper(part) : "#");
    }
}

// Items not read yet are not woken for their letters: the saved titles give them. false when they cannot.
bool addLabelsOfSavedItems(const CBFolder::Items& items, std::set<std::string>& present) {
    if (items.empty() || !items.front()->managedObjectContext()) return false;
    if (std::none_of(items.begin(), items.end(), [](const auto& item) { return item->isFault(); })) return false;
    platform::ManagedObjectContext& context = *items.front()->managedObjectContext();
    // The nearest entity every item is of: its family's saved rows are read.
    const platform::EntityDescription* entity = &items.front()->entity();
    std::unordered_set<int64_t> keys;
    keys.reserve(items.size());
    for (const auto& item : items) {
        if (item->managedObjectContext() != &context || item->savedKey() <= 0) return false;
        while (entity && !item->entity().isKindOfEntity(*entity)) entity = entity->superentity();
        if (!entity) return false;
        keys.insert(item->savedKey());
    }
    // Many items share their letters: each distinct text is looked at once.
    std::unordered_set<std::string> distinct;
    const bool read = CBCollectible::savedDynamicFirstLetters(
        context, *entity, [&](int64_t key, const std::optional<std::string>& letters) {
            if (letters && keys.contains(key)) distinct.insert(*letters);
        });
    if (!read) return false;
    for (const std::string& letters : distinct) addLabelsOfLetters(letters, present);
    return true;
}

}  // namespace

std::set<std::string> CBAlphabetBar::presentLetters(const CBFolder::Items& items) {
    std::set<std::string> present;
    if (addLabelsOfSavedItems(items, present)) return present;
    for (const auto& item : items)
        addLabelsOfLetters(platform::valueForKey(Value(item), "dynamicFirstLetter").stringValue(), present);
    return present;
}

void CBAlphabetBar::paintAlphabetBar() {
    if (labels_.empty()) return;
    if (paintsWithPresentLetters_ > 0)
        --paintsWithPresentLetters_;
    else
        presentLetters_ = presentLetters(collectibles_);
    for (CBAlphabetLabel& label : labels_) {
        label.clickable = label.tag == kAll || presentLetters_.contains(label.text);
        label.chosen = label.tag == selection_;
    }
    view_.setAlphabetLabels(labels_);
}

void CBAlphabetBar::setAlphabetBarCollectibles(CBFolder::Items items) {
    collectibles_ = std::move(items);
    paintsWithPresentLetters_ = 0;
    paintAlphabetBar();
    if (!labels_.empty()) paintsWithPresentLetters_ = 1;
}

void CBAlphabetBar::letterClicked(int64_t tag) {
    selection_ = tag;
    view_.reloadOutlineView();
    if (cardGridActive_) view_.updateCollectionView();
}

std::optional<platform::Predicate> CBAlphabetBar::alphabetBarPredicate() const {
    return CBFolderFilters::alphabetBarPredicate(selection_);
}

void CBAlphabetBar::showAlphabetBar() {
    hidden_ = !hidden_;
    view_.setAlphabetBarHidden(hidden_);
    if (hidden_) {
        if (selection_ > 0) {
            selection_ = kAll;
            view_.reloadOutlineView();
        }
    } else {
        updateAlphabetBar();
    }
    document_.setApplicationPreference(Value(hidden_), "kPreferencesHideAlphabetBar");
}

}  // namespace trovex
