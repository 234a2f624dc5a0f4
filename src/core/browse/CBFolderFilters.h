#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/model/CBFolder.h"
#include "platform/Predicate.h"
#include "platform/Value.h"
#include "platform/store/SavedKeySet.h"

namespace trovex {

namespace platform {
class EntityDescription;
class ManagedObjectContext;
}  // namespace platform

class CBRegistries;

// The filters of the folder tree's root: the collection-status group and the quick search, applied when the
// items are fetched, then the collection tab and the alphabet bar of the window that asks for the tree.
namespace CBFolderFilters {

using PreferenceReader = std::function<platform::Value(std::string_view key)>;

// kPreferencesCollectionStatusGroup: 1 statuses 2 or 3, 2 statuses 1 or 4, 10 + n only status n; any other
// value filters nothing (nullopt).
std::optional<platform::Predicate> collectionStatusPredicate(int64_t group);
// The fetch predicate of a search through all search fields: the item's stored search text contains it.
std::optional<platform::Predicate> predicateForSearchString(const std::string& text);
// The fetch-level search: nullopt when a field is chosen (kPreferencesQuickSearchField not empty).
std::optional<platform::Predicate> appPredicateForSearchString(const std::string& text,
                                                               const std::string& quickSearchField);
// The in-memory search through the chosen field: a quick-search field matches by its value key path (contained,
// ignoring case and accents, when its record says so; else equal as text or number); a user-defined field by
// its column's key path, equal. nullopt without a field, a record or a key path.
std::optional<platform::Predicate> collectiblePredicateForString(const std::string& text,
                                                                 const std::string& quickSearchField,
                                                                 const CBRegistries& registries);
// The status predicate, then the fetch-level search predicate, for the application preferences read.
std::vector<platform::Predicate> getFilterPredicates(const PreferenceReader& applicationPreference);

// The caller's narrowing: the items of one collection ("(collection = %@)"; nullopt without one) and those the
// alphabet bar's letter code chooses (nullopt below 1; 35, "#", items whose first letters hold a non-letter).
std::optional<platform::Predicate> collectionPredicate(const platform::ManagedObjectPtr& collection);
std::optional<platform::Predicate> alphabetBarPredicate(int64_t letterCode);
// The collection a collectionPredicate names; null for any other predicate.
const platform::ManagedObject* collectionOf(const platform::Predicate& predicate);
// The items the predicate keeps, in order; all of them without one.
CBFolder::Items applyCollectionFilter(const CBFolder::Items& items,
                                      const std::optional<platform::Predicate>& predicate);
// Letters of items not read yet come from their saved titles, without waking the items: the reading of a list
// of unread items of one context, their family and their keys.
struct SavedLetterSource {
    platform::ManagedObjectContext* context = nullptr;
    const platform::EntityDescription* entity = nullptr;
    platform::SavedKeySet keys;
};
// nullopt when the saved titles cannot stand for the items (none unread, other contexts, unsaved items).
std::optional<SavedLetterSource> savedLetterSourceOf(const CBFolder::Items& items);
// The alphabet bar is first given every item (to show the letters that occur), then the letter is applied: to the
// saved letters of items not read yet where they can stand for the items, so that no item is woken for it.
CBFolder::Items applyAlphabetFilter(const CBFolder::Items& items, const std::optional<platform::Predicate>& predicate,
                                    const std::function<void(const CBFolder::Items&)>& setAlphabetBarCollectibles);

}  // namespace CBFolderFilters

}  // namespace trovex
