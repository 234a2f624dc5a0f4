#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trovex::platform {

// Hands out integer identifiers per entity name, under one lock shared by every context and thread of a
// store coordinator.
//
// The first allocation for an entity name asks highestStored (run under the lock, on the calling thread) for
// the highest identifier already stored and answers that + 1; later allocations count on from the cache, so an
// identifier handed out once is never handed out again while the store is open, even when its object was never
// saved. reset() forgets the cache (the coordinator calls it when its store closes).
//
// mutex() is the same lock, for callers that must allocate other identifiers under it too.
class IdentifierAllocator {
public:
    using HighestStored = std::function<int64_t()>;

    IdentifierAllocator() = default;
    IdentifierAllocator(const IdentifierAllocator&) = delete;
    IdentifierAllocator& operator=(const IdentifierAllocator&) = delete;

    int64_t allocate(std::string_view entityName, const HighestStored& highestStored);
    // The last identifier handed out for the entity name; 0 when none was yet.
    int64_t lastAllocated(std::string_view entityName) const;
    void reset();

    std::recursive_mutex& mutex() const { return mutex_; }

private:
    mutable std::recursive_mutex mutex_;
    std::unordered_map<std::string, int64_t> last_;
};

}  // namespace trovex::platform
