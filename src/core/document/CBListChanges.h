#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/store/ManagedObject.h"

namespace trovex {

namespace platform {
class ManagedObjectContext;
}

// The items one edit, addition or removal changed, as the main list needs them to update its rows in place
// instead of building the whole list again: the collectibles that went, and those added or changed (their rows
// are placed again by the list's order and filters).
struct CBListChanges {
    std::vector<platform::ManagedObjectPtr> removed;
    std::vector<platform::ManagedObjectPtr> placed;
    // The first letters (dynamicFirstLetter) the removed and changed items had before the change, when known for
    // every one of them; nullopt otherwise. Only these letters can have left the list.
    using Letters = std::unordered_map<const platform::Object*, std::string>;
    std::optional<std::vector<std::string>> formerLetters;

    // The first letters of the items as they are now, to give as pendingIn's formerLetters after their change (none
    // for more than kMostItems items).
    static Letters lettersOf(const std::vector<platform::ObjectPtr>& items);

    // More than this many changed items are cheaper to show by building the list again.
    static constexpr size_t kMostItems = 64;

    // The changes waiting to be saved in context, taken before the save, when they touch no row but those of the
    // collectibles (of the entity's family) and the rows they own; nullopt when something else changed that other
    // items' rows may show or sort by (a pick-list value renamed, many items), and the list must be built again.
    // known: the letters the items had before they changed (see formerLetters).
    static std::optional<CBListChanges> pendingIn(const platform::ManagedObjectContext& context,
                                                  const platform::EntityDescription& collectibles,
                                                  const Letters& known);
    // Adds more's items (once each) and former letters; false when there are then too many items.
    bool merge(const CBListChanges& more);
};

}  // namespace trovex
