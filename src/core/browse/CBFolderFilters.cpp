/*
 * Builds the predicates that narrow the items of the folder tree and applies them to item lists.
 * getFilterPredicates turns preferences into predicates for the fetch; a search limited to one
 * field yields nothing there and is built by collectiblePredicateForString instead.
 * collectionPredicate and alphabetBarPredicate make the narrowing for one window, which
 * applyCollectionFilter and applyAlphabetFilter carry out in memory. The alphabet filter first
 * tries to answer from saved rows and falls back to evaluating the items one by one. For both
 * apply functions a nullopt predicate keeps every item.
 */
#include "core/browse/CBFolderFilters.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "core/model/CBCollectible.h"
#include "core/model/CBUserDefinedField.h"
#include "core/registry/CBRegistries.h"
#include "platform/Text.h"

namespace trovex::CBFolderFilters {

using platform::Predicate;
using platform::Value;

std::optional<Predicate> collectionStatusPredicate(int64_t group) {
    // The test for 10 and above comes first and strips the offset: 12 becomes CollectionStatus ==
    // 2, while a plain 2 below stands for the pair 1 or 4. Values such as 0 or 5 reach the end and
    // give no predicate.
    if (group >= 10) return Predicate::parse("(CollectionStatus == %ld)", {Value(group - 10)});
    if (group == 1) return Predicate::parse("(CollectionStatus == 2 OR CollectionStatus == 3)");
    if (group == 2) return Predicate::parse("(CollectionStatus == 1 OR CollectionStatus == 4)");
    return std::nullopt;
}

std::optional<Predicate> predicateForSearchString(const std::string& text) {
    return Predicate::parse("SearchString.SearchString CONTAINS[cd] %@", {Value(text)});
}

std::optional<Predicate> appPredicateForSearchString(const std::string& text, const std::string& quickSearchField) {
    if (!quickSearchField.empty()) return std::nullopt;
    return predicateForSearchString(text);
}

namespace {

// The text as a whole number (surrounding blanks allowed), nullopt when it is anything else.
std::optional<int64_t> searchedWholeNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // from_chars accepts a minus sign but no plus, so a leading plus is removed by hand.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be consumed: "12a" stops at the a and is rejected. A number too large
    // for int64_t sets error, so it too is searched as text only.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

}  // namespace

std::optional<Predicate> collectiblePredicateForString(const std::string& text, const std::string& quickSearchField,
                                                       const CBRegistries& registries) {
    if (quickSearchField.empty()) return std::nullopt;
    std::string keyPath;
    bool contains = false;
    // The marker inside the key tells the two kinds of field apart: without it the registry's
    // record gives the key path, with it the user-defined field's column does.
    if (quickSearchField.find(CBUserDefinedField::kMetaKeyMarker) == std::string::npos) {
        CBQuickSearchFieldsMetadata record = registries.quickSearchFieldsMetadataForColumnKey(quickSearchField);
        if (CBQuickSearchFieldsMetadataIsNull(record)) return std::nullopt;
        keyPath = record.valueKeyPath.value_or("");
        contains = record.containsSearch != 0;
    } else {
        const CBUserDefinedFieldResolver* fields = registries.userDefinedFieldResolver();
        // The key is looked up as given, then again with the sort marker cut out, and the second
        // result supplies the column. If either lookup fails there is no predicate.
        if (!fields || !fields->findUserDefinedFieldByMetaKey(quickSearchField)) return std::nullopt;
        std::string metaKey = quickSearchField;
        if (size_t at = metaKey.find(CBUserDefinedField::kSortMarker); at != std::string::npos)
            metaKey.erase(at, CBUserDefinedField::kSortMarker.size());
        std::optional<CBUserDefinedFieldFacts> field = fields->findUserDefinedFieldByMetaKey(metaKey);
        if (!field) return std::nullopt;
        CBTableColumnMetadata column = fields->columnMetaData(*field);
        if (CBTableColumnMetadataIsNull(column)) return std::nullopt;
        keyPath = column.columnBindingKeyPath.value_or("");
    }
    if (keyPath.empty()) return std::nullopt;
    // contains can only be set in the registry branch, so user-defined fields go on to the
    // equality tests below.
    if (contains) return Predicate::parse("%K contains [cd]%@", {Value(keyPath), Value(text)});
    // Only a number is compared as one: "abc" read as 0 would find every item whose value is 0.
    if (std::optional<int64_t> number = searchedWholeNumber(text))
        return Predicate::parse("%K == %@ or %K == %i", {Value(keyPath), Value(text), Value(keyPath), Value(*number)});
    // Text that is no whole number is compared as text alone; "12" took the return above, which
    // accepts either the text "12" or the number 12.
    return Predicate::parse("%K == %@", {Value(keyPath), Value(text)});
}

std::vector<Predicate> getFilterPredicates(const PreferenceReader& applicationPreference) {
    std::vector<Predicate> predicates;
    if (!applicationPreference) return predicates;
    Value group = applicationPreference("kPreferencesCollectionStatusGroup");
    if (auto status = collectionStatusPredicate(group.integerValue())) predicates.push_back(*status);
    std::string search = applicationPreference("kPreferencesSearchString").stringValue();
    if (!search.empty()) {
        std::string field = applicationPreference("kPreferencesQuickSearchField").stringValue();
        if (auto searching = appPredicateForSearchString(search, field)) predicates.push_back(*searching);
    }
    return predicates;
}

std::optional<Predicate> collectionPredicate(const platform::ManagedObjectPtr& collection) {
    if (!collection) return std::nullopt;
    return Predicate::parse("(collection = %@)", {Value(collection)});
}

const platform::ManagedObject* collectionOf(const Predicate& predicate) {
    // Recognises the exact shape collectionPredicate builds: one direct equality without options,
    // with collection on the left. Changing the format string there means changing this test too.
    const Predicate::Term term = predicate.root();
    if (term.kind() != Predicate::Term::Kind::Comparison || term.modifier() != Predicate::Term::Modifier::Direct ||
        term.comparisonOperator() != Predicate::Term::Operator::Equal || term.hasOptions() ||
        term.leftKeyPath() != std::vector<std::string>{"collection"})
        return nullptr;
    const Value* collection = term.rightConstant();
    if (!collection || !collection->isObject()) return nullptr;
    // The cast gives null for an object of another class. The returned pointer is borrowed and
    // keeps nothing alive.
    return dynamic_cast<const platform::ManagedObject*>(collection->object().get());
}

std::optional<Predicate> alphabetBarPredicate(int64_t letterCode) {
    if (letterCode < 1) return std::nullopt;
    // The pattern accepts a single non-letter, or a non-letter directly after a semicolon, as in
    // "a;7".
    if (letterCode == '#')
        return Predicate::parse("(dynamicFirstLetter MATCHES %@)", {Value("[^a-zA-Z]|.*;[^a-zA-Z].*")});
    std::string letter;
    platform::Text::appendCodePoint(letter, static_cast<char32_t>(letterCode));
    // CONTAINS has no [c] option here, so both cases are tried: code 65 looks for "a" or "A".
    return Predicate::parse("(dynamicFirstLetter CONTAINS %@) OR (dynamicFirstLetter CONTAINS %@)",
                            {Value(platform::Text::toLower(letter)), Value(platform::Text::toUpper(letter))});
}

CBFolder::Items applyCollectionFilter(const CBFolder::Items& items, const std::optional<Predicate>& predicate) {
    if (!predicate) return items;
    CBFolder::Items kept;
    // Evaluates the item itself, which can wake an unread one; applyAlphabetFilter tries the saved
    // rows first for that reason.
    for (const platform::ManagedObjectPtr& item : items)
        if (predicate->evaluate(Value(item))) kept.push_back(item);
    return kept;
}

std::optional<SavedLetterSource> savedLetterSourceOf(const CBFolder::Items& items) {
    if (items.empty() || !items.front()->managedObjectContext()) return std::nullopt;
    // With no unread item there is nothing to spare from waking, so the saved rows are not needed;
    // a single unread one is enough to use them for the whole list. Items must not be null, since
    // they are dereferenced unchecked.
    if (std::none_of(items.begin(), items.end(), [](const auto& item) { return item->isFault(); })) return std::nullopt;
    SavedLetterSource source;
    source.context = items.front()->managedObjectContext();
    // The nearest entity every item is of: its family's saved rows are read.
    source.entity = &items.front()->entity();
    std::vector<int64_t> keys;
    keys.reserve(items.size());
    for (const auto& item : items) {
        // Saved rows are matched by key alone, so one item of another context or without a
        // positive key rules out this route for the whole list.
        if (item->managedObjectContext() != source.context || item->savedKey() <= 0) return std::nullopt;
        // Climbs until the current item fits. The entity only moves to ancestors, so items checked
        // earlier stay covered; running out of ancestors means there is no common family.
        while (source.entity && !item->entity().isKindOfEntity(*source.entity))
            source.entity = source.entity->superentity();
        if (!source.entity) return std::nullopt;
        keys.push_back(item->savedKey());
    }
    source.keys = platform::SavedKeySet(std::move(keys));
    return source;
}

namespace {

// The items whose saved letters satisfy the predicate, in order; nullopt when the saved letters cannot answer.
std::optional<CBFolder::Items> keptBySavedLetters(const CBFolder::Items& items, const Predicate& predicate) {
    std::optional<SavedLetterSource> source = savedLetterSourceOf(items);
    if (!source) return std::nullopt;
    // Many items share their letters: each distinct text is tested once (an item without letters as null).
    auto matches = [&predicate](const std::optional<std::string>& letters) {
        // A dictionary with this one key stands in for the item, so the predicate may depend on
        // nothing but dynamicFirstLetter.
        return predicate.evaluate(
            Value(Value::Dictionary{{"dynamicFirstLetter", letters ? Value(*letters) : Value()}}));
    };
    std::unordered_map<std::string, bool> matchOfLetters;
    std::optional<bool> matchWithoutLetters;
    std::unordered_set<int64_t> matching;
    const bool read = CBCollectible::savedDynamicFirstLetters(
        *source->context, *source->entity, [&](int64_t key, const std::optional<std::string>& letters) {
            // Keys outside the list are ignored, so the reading may cover more rows than the list
            // holds.
            if (!source->keys.contains(key)) return;
            bool match;
            if (!letters) {
                if (!matchWithoutLetters) matchWithoutLetters = matches(letters);
                match = *matchWithoutLetters;
            } else {
                // try_emplace inserts a placeholder false and reports whether the text is new;
                // only then is the predicate run. A thousand rows with "a" cost one evaluation.
                auto [known, fresh] = matchOfLetters.try_emplace(*letters, false);
                if (fresh) known->second = matches(letters);
                match = known->second;
            }
            if (match) matching.insert(key);
        });
    // A failed read may have reported only some rows, so partial matches are dropped and the
    // caller evaluates the items instead.
    if (!read) return std::nullopt;
    CBFolder::Items kept;
    // Walking the list rather than the set keeps its order and any repeated items.
    for (const platform::ManagedObjectPtr& item : items)
        if (matching.contains(item->savedKey())) kept.push_back(item);
    return kept;
}

}  // namespace

CBFolder::Items applyAlphabetFilter(const CBFolder::Items& items, const std::optional<Predicate>& predicate,
                                    const std::function<void(const CBFolder::Items&)>& setAlphabetBarCollectibles) {
    if (setAlphabetBarCollectibles) setAlphabetBarCollectibles(items);
    if (predicate) {
        // An empty result is a valid answer and is returned; only nullopt leads on to the
        // item-by-item test.
        if (std::optional<CBFolder::Items> kept = keptBySavedLetters(items, *predicate)) return *kept;
    }
    return applyCollectionFilter(items, predicate);
}

}  // namespace trovex::CBFolderFilters
