/*
 * Holds the state of the search field and turns it into a stored filter that the window reloads
 * from. The field choice lives in the preferences, where the menu, placeholder, suggestion switch
 * and predicate read it back, so it has to be stored before they are refreshed. Typed text arrives
 * in setCurrentSearchString, may wait in a one-shot timer, and ends in
 * executeQuickSearchWithString, which writes the filter and then reloads the view. A newer timer
 * replaces the older one, so at most one search is pending.
 */
#include "core/browse/CBQuickSearch.h"

#include "core/browse/CBFolderFilters.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBUserDefinedField.h"
#include "core/support/CBDebugger.h"
#include "platform/Text.h"
#include "platform/Timer.h"

namespace trovex {

using platform::Predicate;
using platform::Value;

namespace {

constexpr const char* kFieldKey = "kPreferencesQuickSearchField";
constexpr const char* kUsageKey = "kPreferencesQuickSearchUsage";
constexpr const char* kSearchStringKey = "kPreferencesSearchString";
using CBQuickSearchKeys::kSortStringMarker;
using CBQuickSearchKeys::kUserDefinedMarker;
// Shown in the placeholder when no field is stored or the stored key can't be resolved.
constexpr const char* kAllSearchFields = "All search fields";

std::string withoutSortMarker(std::string key) {
    if (size_t at = key.find(kSortStringMarker); at != std::string::npos) key.erase(at, kSortStringMarker.size());
    return key;
}

bool isUserDefinedKey(std::string_view key) { return key.find(kUserDefinedMarker) != std::string_view::npos; }

// The words of a text, split at white space.
std::vector<std::string> words(const std::string& text) {
    // Starts with one empty word so that out.back() is valid from the first character. Each white
    // space opens another word, so "ab  c" with two spaces gives "ab", "" and "c"; the empty ones
    // are dropped at the end.
    std::vector<std::string> out(1);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        // Advances pos past the whole code point, so the bytes from start to pos are copied
        // together and a multi-byte character is never split.
        char32_t cp = platform::Text::nextCodePoint(text, pos);
        if (platform::Text::isWhitespace(cp))
            out.emplace_back();
        else
            out.back().append(text, start, pos - start);
    }
    std::erase_if(out, [](const std::string& w) { return w.empty(); });
    return out;
}

}  // namespace

CBQuickSearch::CBQuickSearch(CBDocument& document, CBApplicationDelegate& delegate, CBMainWindowView& view)
    : document_(document), delegate_(delegate), view_(view) {}

CBQuickSearch::~CBQuickSearch() {
    // The timer's callback holds a plain this pointer, so it must not fire after destruction.
    if (searchTimer_) searchTimer_->invalidate();
}

std::string CBQuickSearch::storedField() const {
    return document_.applicationPreferenceForKey(kFieldKey).stringValue();
}

void CBQuickSearch::selectQuickSearchField(std::optional<int64_t> chosen) {
    // Removes the running filter while the old field is still stored; the current text is searched
    // again further down, once the new field is in place.
    clearQuickSearch();
    const CBRegistries& registries = delegate_.registries();
    int64_t tag = kAllFieldsTag;
    CBApplicationDelegate::UserDefinedFieldPtr field;
    if (chosen) {
        tag = *chosen;
        CB_DEBUG("tag: " + std::to_string(tag));
        // Tags above the offset carry a user-defined field's id: 100007 is the field with id 7.
        // Smaller tags are ids of built-in fields, or -1 for all.
        if (tag > kUserDefinedTagOffset) field = delegate_.findUserDefinedFieldByFieldID(tag - kUserDefinedTagOffset);
    } else if (std::string stored = storedField(); !stored.empty()) {
        if (isUserDefinedKey(stored)) {
            // The stored key may carry the sort-string marker, which the field's MetaKey lookup
            // doesn't expect. If the field is not found, the tag stays at kAllFieldsTag.
            field = delegate_.findUserDefinedFieldByMetaKey(withoutSortMarker(stored));
        } else {
            CBFieldNameMetadata record = registries.fieldNameMetadataForColumnKey(stored);
            tag = CBFieldNameMetadataIsNull(record) ? kAllFieldsTag : Value(record.fieldID).integerValue();
        }
    }
    if (field) {
        document_.setApplicationPreference(Value(field->metaKey()), kFieldKey);
        oneLineItems_ = true;
    } else {
        // Emptied first, so a tag without a column key leaves the choice at all search fields.
        document_.setApplicationPreference(Value(), kFieldKey);
        CBFieldNameMetadata record = registries.fieldNameMetadataForFieldID(tag);
        if (!CBFieldNameMetadataIsNull(record) && record.columnKey) {
            document_.setApplicationPreference(Value(*record.columnKey), kFieldKey);
            oneLineItems_ = registries.isSingleLineItemForQuickSearchField(*record.columnKey);
        } else {
            // Reached when the tag has no column key: all search fields turn one-line suggestions
            // off, another tag leaves them on.
            oneLineItems_ = tag != kAllFieldsTag;
        }
    }
    // From here on the stored field is read back, so these calls must follow the preference writes
    // above.
    updateQuickSearchMenu();
    executeQuickSearchWithString(currentSearchString_);
    view_.setInstantSearch(shouldInstantSearchBeActive(), oneLineItems_);
    updateQuickSearchPlaceHolder();
}

std::vector<CBMenuEntry> CBQuickSearch::quickSearchMenu() const {
    const CBRegistries& registries = delegate_.registries();
    std::string stored = storedField();
    std::vector<CBMenuEntry> menu;
    menu.push_back({.title = "All Search Fields",
                    .action = "selectQuickSearchField:",
                    .tag = kAllFieldsTag,
                    .checked = stored.empty()});
    menu.push_back(CBMenuEntry::separatorEntry());
    for (const std::string& key : registries.quickSearchFieldsMetadata()) {
        CBQuickSearchFieldsMetadata record = registries.quickSearchFieldsMetadataForColumnKey(key);
        CBFieldNameMetadata name = registries.fieldNameMetadataForColumnKey(record.columnKey);
        // A key needs both its quick-search record and its field name; otherwise it gets no entry.
        if (CBQuickSearchFieldsMetadataIsNull(record) || CBFieldNameMetadataIsNull(name)) continue;
        menu.push_back({.title = name.fieldName.value_or(""),
                        .action = "selectQuickSearchField:",
                        .tag = Value(name.fieldID).integerValue(),
                        .checked = record.columnKey == stored});
    }
    for (const auto& field : delegate_.userDefinedFields().fields()) {
        int32_t type = field->fieldType();
        // Fields of types 0, 1 and 6 are offered, provided they have a name to show.
        if ((type != 0 && type != 1 && type != 6) || field->fieldName().empty()) continue;
        // The offset keeps these tags apart from built-in field ids and is taken off again in
        // selectQuickSearchField: id 12 becomes 100012.
        int64_t tag = field->uniqueID() + kUserDefinedTagOffset;
        CB_DEBUG("tag: " + std::to_string(tag));
        menu.push_back({.title = field->fieldName(),
                        .action = "selectQuickSearchField:",
                        .tag = tag,
                        .checked = field->metaKey() == stored});
    }
    return menu;
}

void CBQuickSearch::updateQuickSearchMenu() {
    view_.setInstantSearch(shouldInstantSearchBeActive(), oneLineItems_);
    view_.setQuickSearchMenu(quickSearchMenu());
    updateQuickSearchPlaceHolder();
}

std::string CBQuickSearch::placeholder() const {
    std::string key = storedField();
    std::string shown = kAllSearchFields;
    if (isUserDefinedKey(key)) {
        // A field that can't be found keeps the default wording instead of showing a bare key.
        if (auto field = delegate_.findUserDefinedFieldByMetaKey(withoutSortMarker(key))) shown = field->fieldName();
    } else if (!key.empty()) {
        const CBRegistries& registries = delegate_.registries();
        CBFieldNameMetadata name = registries.fieldNameMetadataForColumnKey(key);
        // Having a name is not enough: the key must also be registered as a quick-search field.
        if (!CBQuickSearchFieldsMetadataIsNull(registries.quickSearchFieldsMetadataForColumnKey(key)) &&
            !CBFieldNameMetadataIsNull(name))
            shown = name.fieldName.value_or(shown);
    }
    return "Search in: " + shown;
}

void CBQuickSearch::updateQuickSearchPlaceHolder() { view_.setQuickSearchPlaceholder(placeholder()); }

bool CBQuickSearch::shouldInstantSearchBeActive() const {
    if (document_.applicationPreferenceForKey(kUsageKey).integerValue() != 1) return false;
    std::string key = storedField();
    // An empty key means all search fields, which the registries describe under a column key of
    // their own.
    if (key.empty()) key = delegate_.registries().quickSearchAnyFieldColumnKey();
    return delegate_.registries().showSuggestionsForQuickSearchField(key);
}

void CBQuickSearch::setCurrentSearchString(const std::string& text) {
    CB_DEBUG("setCurrentSearchString: " + text);
    // Done before the comparison, so a changed preference reaches the view even when the text is
    // the same.
    view_.setInstantSearch(shouldInstantSearchBeActive(), oneLineItems_);
    if (text == currentSearchString_) return;
    // Stored before the view is told: should the view report the same text back, the comparison
    // above ends the call.
    currentSearchString_ = text;
    view_.setQuickSearchText(text);
    // An emptied field removes the filter after the pause whatever the setting.
    if (text.empty() || document_.applicationPreferenceForKey(kUsageKey).integerValue() == 2)
        startTimedQuickSearch(kTypingDelay);
}

void CBQuickSearch::searchScannedBarcode(const std::string& barcode) {
    setCurrentSearchString(barcode);
    if (document_.applicationPreferenceForKey(kUsageKey).integerValue() == 2) {
        // The same text again starts no timer of its own.
        if (!hasPendingSearch()) startTimedQuickSearch(kTypingDelay);
        return;
    }
    // A pause after an emptied field would otherwise remove the filter just applied.
    if (searchTimer_) searchTimer_->invalidate();
    searchTimer_.reset();
    executeQuickSearchWithString(barcode);
}

void CBQuickSearch::startTimedQuickSearch(double interval) {
    if (searchTimer_) searchTimer_->invalidate();
    // The text is copied now; the timer searches this copy even if the field changes later.
    std::string text = currentSearchString_;
    // The callback needs its own timer, which doesn't exist until scheduled() returns, so it gets
    // a slot that is filled afterwards. The slot is weak because a strong pointer would make the
    // timer and its callback keep each other alive.
    auto holder = std::make_shared<std::weak_ptr<platform::Timer>>();
    searchTimer_ = platform::Timer::scheduled(interval, false,
                                              [this, holder, text] { performTimedQuickSearch(holder->lock(), text); });
    *holder = searchTimer_;
}

bool CBQuickSearch::hasPendingSearch() const { return searchTimer_ && searchTimer_->isValid(); }

void CBQuickSearch::performTimedQuickSearch(const std::shared_ptr<platform::Timer>& timer, const std::string& text) {
    if (!timer || timer != searchTimer_) return;  // replaced meanwhile
    // Forgotten before the search runs, so executeQuickSearchWithString finds no timer to
    // invalidate. The caller's pointer keeps the timer alive until this call returns.
    searchTimer_.reset();
    executeQuickSearchWithString(text);
}

void CBQuickSearch::executeQuickSearchWithString(const std::string& text) {
    // A pause after typing this text would only search it again (an emptied field and Return: the list once).
    if (text == currentSearchString_ && searchTimer_) {
        searchTimer_->invalidate();
        searchTimer_.reset();
    }
    // Must precede the reload, since the folder tree reads the filter from this preference. An
    // empty text is stored as null, which removes it.
    document_.setApplicationPreference(text.empty() ? Value() : Value(text), kSearchStringKey);
    view_.reloadOutlineView();
    view_.updateCollectionView();
}

void CBQuickSearch::clearQuickSearch() {
    // Looks at the stored filter, not at the field's text: with no filter stored there is nothing
    // to remove, and a reload is saved.
    if (document_.applicationPreferenceForKey(kSearchStringKey).stringValue().empty()) return;
    executeQuickSearchWithString("");
    if (cardGridActive_) view_.updateCollectionView();
}

Predicate CBQuickSearch::quickSearchPredicate(const std::string& text,
                                              const platform::ManagedObjectPtr& currentCollection) const {
    // The terms are joined with AND, so each word must match but their order is free: "wars star"
    // finds "Star Wars" too. A text of white space adds no word terms.
    std::vector<Predicate> terms;
    if (auto collection = CBFolderFilters::collectionPredicate(currentCollection)) terms.push_back(*collection);
    std::string field = quickSearchPredicateField();
    for (const std::string& word : words(text)) terms.push_back(wordPredicate(field, word));
    return Predicate::andPredicate(terms);
}

Predicate CBQuickSearch::wordPredicate(const std::string& keyPath, const std::string& word) {
    // MATCHES has to cover the whole value, hence ".*" at both ends, and \b ties the word to a
    // word boundary: "wa" finds "Star Wars" but not "Software". Escaping makes typed signs
    // literal, so the dot in "a.b" doesn't stand for any character.
    std::string pattern = ".*\\b" + platform::Text::escapedPatternForString(word) + ".*";
    // The format is fixed and both arguments are values, so it always parses.
    return *Predicate::parse("%K MATCHES[cd] %@", {Value(keyPath), Value(pattern)});
}

std::string CBQuickSearch::quickSearchPredicateField() const {
    std::string key = storedField();
    if (key.empty()) key = delegate_.registries().quickSearchAnyFieldColumnKey();
    // Decided before the registry lookup, which deals with built-in column keys.
    if (isUserDefinedKey(key)) return "DisplayName";
    CBQuickSearchFieldsMetadata record = delegate_.registries().quickSearchFieldsMetadataForColumnKey(key);
    // With a lookup entity the suggestions are pick-list values, searched by name; without one
    // they are items, searched by their list title.
    return record.lookupEntityName && !record.lookupEntityName->empty() ? "DisplayName" : "outlineTitle";
}

}  // namespace trovex
