#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/model/CBNamedItem.h"

namespace trovex {

namespace platform {
class EntityDescription;
class ManagedObjectContext;
struct RelationshipDescription;
}  // namespace platform

// The "used" counts of all the values of one pick list, read from the store in one go (the saved links of the
// relationship their class counts, grouped by value) instead of one read of each value's items. They stand for
// the values' used() only while the store holds what the context holds: while something waits to be saved in
// the entities the counts come from, each value counts its own; once the store has been written since, the
// next count reads them all again. Main thread only.
class CBLookupItemUsageCounts {
public:
    // For the values of entity, counted as sample (one of them) declares; null where its count cannot be read
    // from the store in one go (the value counts its own then).
    static std::shared_ptr<CBLookupItemUsageCounts> forValues(const platform::EntityDescription& entity,
                                                              const CBNamedItem& sample);

    // The value's used(): from the store's counts while they stand for it.
    int64_t usedOf(const CBNamedItem& value);

private:
    CBLookupItemUsageCounts(const platform::EntityDescription& entity, const platform::RelationshipDescription& members,
                            std::vector<const platform::RelationshipDescription*> countedToOnes);
    // Whether the store's counts stand for what context holds, read again where the store has been written since.
    bool current(platform::ManagedObjectContext& context);
    bool read(platform::ManagedObjectContext& context);

    const platform::EntityDescription& entity_;
    const platform::RelationshipDescription& members_;
    // Of the members' entity; empty: each member counts once.
    std::vector<const platform::RelationshipDescription*> countedToOnes_;
    std::unordered_map<int64_t, int64_t> counts_;  // by the value's saved key
    const platform::ManagedObjectContext* readIn_ = nullptr;
    uint64_t readAt_ = 0;  // the store's commit count when read (or when a read failed)
    bool read_ = false;
    bool failed_ = false;  // a read at readAt_ failed: not tried again until the store is written
};

}  // namespace trovex
