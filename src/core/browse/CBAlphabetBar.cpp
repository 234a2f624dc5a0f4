#include "core/browse/CBAlphabetBar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include "core/browse/CBFolderFilters.h"
#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "platform/KeyValueCoding.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::Value;

CBAlphabetBar::CBAlphabetBar(CBDocument& document, CBMainWindowView& view)
    : document_(document), view_(view), alive_(std::make_shared<CBAlphabetBar*>(this)) {}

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

// Many items share their letters: each distinct text is looked at once.
std::set<std::string> labelsOfDistinctLetters(const std::unordered_set<std::string>& distinct) {
    std::set<std::string> present;
    for (const std::string& letters : distinct) addLabelsOfLetters(letters, present);
    return present;
}

// The rows a run of the letter reading reads at first, and the bounds of later runs, which are sized to take
// about kRunSeconds each.
constexpr size_t kFirstRunRows = 2000;
constexpr size_t kFewestRunRows = 200;
constexpr size_t kMostRunRows = 50000;
constexpr double kRunSeconds = 0.015;
size_t fixedRunRows = 0;
// The items not read yet that a change may read to confirm the letters it may have taken away.
constexpr size_t kMostItemsReadForLetters = 500;

}  // namespace

std::set<std::string> CBAlphabetBar::presentLetters(const CBFolder::Items& items) {
    std::set<std::string> present;
    if (std::optional<CBFolderFilters::SavedLetterSource> source = CBFolderFilters::savedLetterSourceOf(items)) {
        std::unordered_set<std::string> distinct;
        if (CBCollectible::savedDynamicFirstLetters(*source->context, *source->entity,
                                                    [&](int64_t key, const std::optional<std::string>& letters) {
                                                        if (letters && source->keys.contains(key))
                                                            distinct.insert(*letters);
                                                    }))
            return labelsOfDistinctLetters(distinct);
    }
    // Made in one pass when every item is a collectible (the list's usual case).
    std::vector<const CBCollectible*> collectibles;
    collectibles.reserve(items.size());
    for (const auto& item : items)
        if (const auto* collectible = dynamic_cast<const CBCollectible*>(item.get()))
            collectibles.push_back(collectible);
    if (collectibles.size() == items.size()) {
        std::unordered_set<std::string> distinct;
        CBCollectible::dynamicFirstLetters(
            collectibles, [&distinct](const CBCollectible&, const std::optional<std::string>& letters) {
                if (letters) distinct.insert(*letters);
            });
        return labelsOfDistinctLetters(distinct);
    }
    for (const auto& item : items)
        addLabelsOfLetters(platform::valueForKey(Value(item), "dynamicFirstLetter").stringValue(), present);
    return present;
}

struct CBAlphabetBar::LetterReading {
    // Kept alive between the runs.
    std::shared_ptr<platform::ManagedObjectContext> context;
    // Made by the first run.
    std::optional<CBFolderFilters::SavedLetterSource> source;
    std::unordered_set<std::string> distinct;
    platform::SQLiteStore::KeyRange range{.afterKey = 0, .limit = fixedRunRows > 0 ? fixedRunRows : kFirstRunRows};
};

void CBAlphabetBar::setLetterRunRowsForTesting(size_t rows) { fixedRunRows = rows; }

CBAlphabetBar::~CBAlphabetBar() { *alive_ = nullptr; }

void CBAlphabetBar::paintAlphabetBar() {
    if (labels_.empty()) return;
    if (paintsWithPresentLetters_ > 0)
        --paintsWithPresentLetters_;
    else
        findPresentLetters();
    showLabels();
}

void CBAlphabetBar::findPresentLetters() {
    // A reading under way starts again: the items may have changed since it began.
    reading_.reset();
    // Only the document's own items are read over several turns: its context outlives the reading.
    std::shared_ptr<platform::ManagedObjectContext> context =
        document_.isClosed() ? nullptr : document_.managedObjectContext();
    if (context && !collectibles_.empty() && collectibles_.front()->managedObjectContext() == context.get() &&
        std::any_of(collectibles_.begin(), collectibles_.end(), [](const auto& item) { return item->isFault(); })) {
        reading_ = std::make_shared<LetterReading>();
        reading_->context = std::move(context);
        scheduleLetterRun();
        return;
    }
    presentLetters_ = presentLetters(collectibles_);
    // Before the first items are set (a list still loading), no letter is known to be missing.
    lettersKnown_ = collectiblesSet_;
}

void CBAlphabetBar::scheduleLetterRun() {
    std::weak_ptr<CBAlphabetBar*> alive = alive_;
    std::weak_ptr<LetterReading> reading = reading_;
    platform::MainQueue::async([alive, reading] {
        std::shared_ptr<CBAlphabetBar*> self = alive.lock();
        std::shared_ptr<LetterReading> current = reading.lock();
        if (self && *self && current && (*self)->reading_ == current) (*self)->readLetterRun();
    });
}

void CBAlphabetBar::readLetterRun() {
    LetterReading& reading = *reading_;
    if (document_.isClosed()) {
        reading_.reset();
        return;
    }
    if (!reading.source) {
        reading.source = CBFolderFilters::savedLetterSourceOf(collectibles_);
        if (!reading.source || reading.source->context != reading.context.get()) {
            reading_.reset();
            lettersFound(presentLetters(collectibles_));
            return;
        }
        scheduleLetterRun();
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    size_t rows = 0;
    const bool read = CBCollectible::savedDynamicFirstLetters(
        *reading.context, *reading.source->entity,
        [&](int64_t key, const std::optional<std::string>& letters) {
            ++rows;
            reading.range.afterKey = key;
            if (letters && reading.source->keys.contains(key)) reading.distinct.insert(*letters);
        },
        reading.range);
    if (!read) {
        // The store no longer stands for what the context holds (a change waits to be saved): the items tell.
        reading_.reset();
        lettersFound(presentLetters(collectibles_));
        return;
    }
    if (rows < reading.range.limit) {
        std::set<std::string> letters = labelsOfDistinctLetters(reading.distinct);
        reading_.reset();
        lettersFound(std::move(letters));
        return;
    }
    if (fixedRunRows == 0) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double rowsForRun = static_cast<double>(rows) * kRunSeconds / std::max(seconds, 1e-4);
        reading.range.limit = std::clamp(static_cast<size_t>(rowsForRun), kFewestRunRows, kMostRunRows);
    }
    scheduleLetterRun();
}

void CBAlphabetBar::lettersFound(std::set<std::string> letters) {
    presentLetters_ = std::move(letters);
    lettersKnown_ = true;
    showLabels();
}

void CBAlphabetBar::showLabels() {
    if (labels_.empty()) return;
    for (CBAlphabetLabel& label : labels_) {
        // Until the first letters are known, no letter is known to be missing.
        label.clickable = label.tag == kAll || !lettersKnown_ || presentLetters_.contains(label.text);
        label.chosen = label.tag == selection_;
        // A chosen letter keeps its look when it has no items any more.
        if (label.chosen) {
            label.border = {0, 0, 0};
            label.textColor = {255, 255, 255};
            label.background = {10, 112, 150};
        } else if (label.clickable) {
            label.border = {128, 128, 128};
            label.textColor = {99, 99, 99};
            label.background = {255, 255, 255};
        } else {
            label.border = label.textColor = {191, 205, 219};
            label.background = {255, 255, 255};
        }
    }
    view_.setAlphabetLabels(labels_);
}

void CBAlphabetBar::setAlphabetBarCollectibles(CBFolder::Items items) {
    // The same items again (the list's folder shown after its reload): a reading of their letters goes on.
    if (reading_ && items == collectibles_) {
        paintsWithPresentLetters_ = labels_.empty() ? 0 : 1;
        showLabels();
        return;
    }
    // The list rebuilt for a click hands back the same items, their letters known: a click changes no item.
    std::shared_ptr<platform::ManagedObjectContext> context =
        document_.isClosed() ? nullptr : document_.managedObjectContext();
    if (clicking_ && lettersKnown_ && items == collectibles_ && context && !context->hasChanges()) {
        paintsWithPresentLetters_ = labels_.empty() ? 0 : 1;
        showLabels();
        return;
    }
    collectibles_ = std::move(items);
    collectiblesSet_ = true;
    paintsWithPresentLetters_ = 0;
    paintAlphabetBar();
    if (!labels_.empty()) paintsWithPresentLetters_ = 1;
}

void CBAlphabetBar::takeChangedCollectibles(CBFolder::Items items, const CBFolder::Items& placed,
                                            const std::optional<std::vector<std::string>>& formerLetters) {
    if (reading_ || !lettersKnown_ || !collectiblesSet_ || labels_.empty()) {
        setAlphabetBarCollectibles(std::move(items));
        return;
    }
    auto lettersOf = [](const platform::ManagedObjectPtr& item, std::set<std::string>& into) {
        addLabelsOfLetters(platform::valueForKey(Value(item), "dynamicFirstLetter").stringValue(), into);
    };
    std::set<std::string> present;
    for (const auto& item : placed) lettersOf(item, present);
    // A letter of a removed item, or one a changed item held before, stays while any item still begins with it.
    std::set<std::string> former;
    if (formerLetters)
        for (const std::string& letters : *formerLetters) addLabelsOfLetters(letters, former);
    std::set<std::string> unconfirmed;
    for (const std::string& letter : presentLetters_) {
        if (present.contains(letter)) continue;
        if (formerLetters && !former.contains(letter)) {
            present.insert(letter);
        } else {
            unconfirmed.insert(letter);
        }
    }
    // The items are visited spread over the list (a stride near the golden section, prime to the count): items
    // in title order hold each letter in one run, which this meets after a few visits wherever it lies.
    const size_t count = items.size();
    size_t stride = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(count) * 0.6180339887));
    while (std::gcd(stride, count) != 1) ++stride;
    // Items not read yet are read for it, a few of them: a letter most items lack is then looked for among the
    // saved titles of all, as at a reload.
    size_t faultsRead = 0;
    std::set<std::string> letters;
    for (size_t visited = 0, at = 0; visited < count && !unconfirmed.empty(); ++visited, at = (at + stride) % count) {
        if (items[at]->isFault() && ++faultsRead > kMostItemsReadForLetters) break;
        letters.clear();
        lettersOf(items[at], letters);
        for (const std::string& letter : letters)
            if (unconfirmed.erase(letter) > 0) present.insert(letter);
    }
    if (faultsRead > kMostItemsReadForLetters) {
        setAlphabetBarCollectibles(std::move(items));
        return;
    }
    collectibles_ = std::move(items);
    presentLetters_ = std::move(present);
    paintsWithPresentLetters_ = 0;
    showLabels();
}

void CBAlphabetBar::letterClicked(int64_t tag) {
    selection_ = tag;
    clicking_ = true;
    view_.reloadOutlineView();
    clicking_ = false;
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
