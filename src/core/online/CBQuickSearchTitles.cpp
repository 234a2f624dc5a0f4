/*
 * Tells cheaply whether typed words can begin words of an item's outline title. Both mayMatch and
 * foldedTitle ask keptTitle first, which checks that the kept titles still belong to the item's
 * context, store, commit count and root entity, and has readSavedTitles fill them in one pass when
 * they do not. An item the kept titles cannot stand for is asked for its own title.
 */
#include "core/online/CBQuickSearchTitles.h"

#include "core/model/CBCollectible.h"
#include "platform/Text.h"
#include "platform/TextFolding.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

namespace {

// Titles and typed words must both go through here, since the word-boundary test is given text
// folded beforehand.
std::string folded(std::string_view text) { return platform::TextFolding::prepared(text, true, true); }

// The order of the words does not matter: "wars star" passes for the title "star wars". An empty
// list passes too.
bool allAtWordBoundary(std::string_view title, const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (!platform::Text::containsAtWordBoundary(title, word)) return false;
    return true;
}

}  // namespace

std::vector<std::string> CBQuickSearchTitles::foldedWords(std::string_view text) {
    std::vector<std::string> words(1);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        // The call moves pos past the character, so start to pos are its bytes, which are copied
        // unchanged.
        char32_t cp = platform::Text::nextCodePoint(text, pos);
        if (platform::Text::isWhitespace(cp))
            words.emplace_back();
        else
            words.back().append(text, start, pos - start);
    }
    // Repeated white space leaves empty entries: "star", two spaces and "wars" give three, of
    // which the middle one is dropped.
    std::erase_if(words, [](const std::string& w) { return w.empty(); });
    for (std::string& word : words) word = folded(word);
    return words;
}

void CBQuickSearchTitles::reset() {
    context_ = nullptr;
    store_ = nullptr;
    family_ = nullptr;
    tried_ = false;
    titles_.clear();
}

void CBQuickSearchTitles::readSavedTitles(const platform::ManagedObject& item) {
    tried_ = true;
    platform::ManagedObjectContext* context = item.managedObjectContext();
    const auto* collectible = dynamic_cast<const CBCollectible*>(&item);
    if (!context || !collectible || !context->store()) return;
    const platform::EntityDescription& family = item.entity().rootEntity();
    std::vector<const platform::AttributeDescription*> attributes;
    for (const std::string& name : collectible->outlineTitleAttributes()) {
        const platform::AttributeDescription* attribute = item.entity().attribute(name);
        // An unknown or transient attribute has no saved column to read the title from, so nothing
        // is kept and the items are asked themselves.
        if (!attribute || attribute->transient) return;
        attributes.push_back(attribute);
    }
    context_ = context;
    store_ = context->store().get();
    commits_ = store_->commitCount();
    family_ = &family;
    std::vector<std::string> values(attributes.size());
    const bool read =
        context->readSavedColumns(item.entity(), attributes, {}, [&](const platform::SQLiteStore::Columns& row) {
            // The same buffer serves each row, so a null column must overwrite the previous row's
            // text with an empty string.
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = row.values[i].isNull() ? std::string() : row.values[i].stringValue();
            titles_.emplace(row.primaryKey, folded(collectible->outlineTitleOf(values)));
        });
    // A partial set is discarded, but the recorded store and commit count stay, so the failed read
    // is not repeated until one of them changes.
    if (!read) titles_.clear();
}

// The pointer leads into titles_ and holds only until the titles are reset or read again.
const std::string* CBQuickSearchTitles::keptTitle(const platform::ManagedObject& item) {
    // Inserted or changed since it was read: its saved title may not be its title.
    if (item.savedKey() <= 0 || (!item.isFault() && item.hasChanges())) return nullptr;
    platform::ManagedObjectContext* context = item.managedObjectContext();
    if (!context || !context->store()) return nullptr;
    if (tried_ && (context != context_ || context->store().get() != store_ || store_->commitCount() != commits_ ||
                   &item.entity().rootEntity() != family_))
        reset();
    if (!tried_) readSavedTitles(item);
    auto found = titles_.find(item.savedKey());
    return found == titles_.end() ? nullptr : &found->second;
}

bool CBQuickSearchTitles::mayMatch(const platform::ManagedObject& item, const std::vector<std::string>& words) {
    if (words.empty()) return true;
    if (const std::string* title = keptTitle(item)) return allAtWordBoundary(*title, words);
    // Without a title to test the answer is true, which leaves the decision to the caller's
    // predicate instead of losing the item.
    if (!ownFoldedTitle(item, scratch_)) return true;
    return allAtWordBoundary(scratch_, words);
}

bool CBQuickSearchTitles::foldedTitle(const platform::ManagedObject& item, std::string& title) {
    if (const std::string* kept = keptTitle(item)) {
        title = *kept;
        return true;
    }
    return ownFoldedTitle(item, title);
}

bool CBQuickSearchTitles::ownFoldedTitle(const platform::ManagedObject& item, std::string& title) {
    const auto* collectible = dynamic_cast<const CBCollectible*>(&item);
    if (!collectible) return false;
    title = folded(collectible->outlineTitle());
    return true;
}

}  // namespace trovex
