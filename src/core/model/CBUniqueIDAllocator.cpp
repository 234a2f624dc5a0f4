#include "core/model/CBUniqueIDAllocator.h"

#include "platform/store/IdentifierAllocator.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace trovex {

std::recursive_mutex& CBUniqueIDAllocator::lock(const platform::ManagedObjectContext& context) {
    return context.coordinator()->identifierAllocator().mutex();
}

std::optional<int64_t> CBUniqueIDAllocator::allocate(platform::ManagedObjectContext& context,
                                                     std::string_view entityName, const HighestInUse& highestInUse) {
    const auto& coordinator = context.coordinator();
    if (!coordinator) return std::nullopt;
    platform::IdentifierAllocator& allocator = coordinator->identifierAllocator();
    if (allocator.lastAllocated(entityName) > 0) return allocator.allocate(entityName, nullptr);
    // The highest identifier in use is read without the lock: the read may need the main thread (a child
    // context reads through its parent on the main queue), and the main thread may be waiting for this lock.
    // Should another thread start the counter meanwhile, allocate() counts on from it and ignores this value.
    std::optional<int64_t> highest = highestInUse ? highestInUse() : std::optional<int64_t>(0);
    if (!highest) return std::nullopt;
    int64_t known = *highest;
    return allocator.allocate(entityName, [known] { return known; });
}

}  // namespace trovex
