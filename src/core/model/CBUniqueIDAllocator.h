#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace trovex::platform {
class ManagedObjectContext;
}

namespace trovex {

// Item identifiers (UniqueID), one counter per entity name, kept by the identifier allocator of the
// context's store coordinator: every context of one database shares it, and it starts afresh when the
// coordinator's store closes, so a database opened later never inherits counters of another.
//
// The first allocation for an entity asks highestInUse for the highest identifier in use and answers one
// more; later allocations count on from the counter. highestInUse answers nullopt when it could not find out
// (a failed fetch): the allocation then fails (nullopt) and the counter stays unset, so a failure never
// restarts the count at 1.
class CBUniqueIDAllocator {
public:
    using HighestInUse = std::function<std::optional<int64_t>()>;

    static std::optional<int64_t> allocate(platform::ManagedObjectContext& context, std::string_view entityName,
                                           const HighestInUse& highestInUse);
    // The lock that serialises allocations for the context's database (also for other numbers allocated
    // under the same rule, such as user-defined field identifiers).
    static std::recursive_mutex& lock(const platform::ManagedObjectContext& context);
};

}  // namespace trovex
