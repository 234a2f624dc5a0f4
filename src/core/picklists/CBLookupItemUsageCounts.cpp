/*
 * Answers how often the values of one pick list are used from a single read of the store, kept as
 * a map from saved key to count. Control runs from usedOf to current, which decides whether the
 * map still holds, and on to read, which rebuilds it. The map belongs to one context and one
 * commit count, so a change of either leads to a new read. When the map cannot speak for a value,
 * the value's own used() answers instead.
 */
#include "core/picklists/CBLookupItemUsageCounts.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/RelationshipDescription.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

using platform::EntityDescription;
using platform::ManagedObjectContext;
using platform::RelationshipDescription;

std::shared_ptr<CBLookupItemUsageCounts> CBLookupItemUsageCounts::forValues(const EntityDescription& entity,
                                                                            const CBNamedItem& sample) {
    const CBNamedItem::UsageCount usage = sample.usageCount();
    const RelationshipDescription* members = entity.relationship(usage.relationship);
    if (!members || !members->toMany || !members->destination) return nullptr;
    std::vector<const RelationshipDescription*> counted;
    if (!usage.countedToOnes.empty()) {
        // Read from the members' rows: each names its value in its own key column.
        if (members->usesLinkTable() || !members->inverse || !members->inverse->isToOne()) return nullptr;
        // A row yields one key for each relationship counted, so every one must be to-one; a
        // single name that is unknown or to-many gives null for the whole list.
        for (std::string_view name : usage.countedToOnes) {
            const RelationshipDescription* toOne = members->destination->relationship(name);
            if (!toOne || !toOne->isToOne()) return nullptr;
            counted.push_back(toOne);
        }
    }
    // The constructor is private, which std::make_shared could not reach, hence the plain new.
    return std::shared_ptr<CBLookupItemUsageCounts>(new CBLookupItemUsageCounts(entity, *members, std::move(counted)));
}

CBLookupItemUsageCounts::CBLookupItemUsageCounts(const EntityDescription& entity,
                                                 const RelationshipDescription& members,
                                                 std::vector<const RelationshipDescription*> countedToOnes)
    : entity_(entity), members_(members), countedToOnes_(std::move(countedToOnes)) {}

int64_t CBLookupItemUsageCounts::usedOf(const CBNamedItem& value) {
    ManagedObjectContext* context = value.managedObjectContext();
    // The null test must come first, since current takes the context by reference. An inserted
    // value has no saved row to be looked up by.
    if (!context || value.isInserted() || !value.entity().isKindOfEntity(entity_) || !current(*context))
        return value.used();
    auto found = counts_.find(value.savedKey());
    // A missing key means the read met no use of the value, so the answer is 0 and not a fallback
    // to used().
    return found == counts_.end() ? 0 : found->second;
}

bool CBLookupItemUsageCounts::current(ManagedObjectContext& context) {
    // What waits to be saved in these entities is in the context alone: the values count their own meanwhile.
    if (!context.answersFromStore(entity_) || !context.answersFromStore(*members_.destination)) return false;
    for (const RelationshipDescription* toOne : countedToOnes_)
        if (!context.answersFromStore(*toOne->destination)) return false;
    const bool same = readIn_ == &context && readAt_ == context.store()->commitCount();
    // After a failed read read_ is false, so this returns false without reading again and the
    // values count themselves.
    if (same && (read_ || failed_)) return read_;
    return read(context);
}

bool CBLookupItemUsageCounts::read(ManagedObjectContext& context) {
    read_ = false;
    counts_.clear();
    // Context and commit count are noted before the outcome is known, so that a failure is
    // remembered for them as well.
    readIn_ = &context;
    readAt_ = context.store()->commitCount();
    bool ok = false;
    if (countedToOnes_.empty()) {
        ok = context.readSavedLinks(members_, [this](int64_t value, int64_t) { ++counts_[value]; });
    } else {
        // The inverse goes first, so in each row toOneKeys[0] is the value's key and the counted
        // relationships start at index 1.
        std::vector<const RelationshipDescription*> toOnes{members_.inverse};
        toOnes.insert(toOnes.end(), countedToOnes_.begin(), countedToOnes_.end());
        ok = context.readSavedColumns(*members_.destination, {}, toOnes,
                                      [this](const platform::SQLiteStore::Columns& row) {
                                          if (!row.toOneKeys[0]) return;
                                          int64_t& count = counts_[row.toOneKeys[0]];
                                          // Each counted key that is not 0 adds one: rows with
                                          // keys {7, 3, 0} and {7, 3, 4} bring counts_[7] to 1 and
                                          // then 3.
                                          for (size_t i = 1; i < row.toOneKeys.size(); ++i)
                                              if (row.toOneKeys[i]) ++count;
                                      });
    }
    failed_ = !ok;
    read_ = ok;
    // Rows handled before the failure may have left partial counts, which must not be used.
    if (!ok) counts_.clear();
    return ok;
}

}  // namespace trovex
