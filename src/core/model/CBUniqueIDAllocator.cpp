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
    std::lock_guard<std::recursive_mutex> guard(allocator.mutex());
    if (allocator.lastAllocated(entityName) > 0) return allocator.allocate(entityName, nullptr);
    std::optional<int64_t> highest = highestInUse ? highestInUse() : std::optional<int64_t>(0);
    if (!highest) return std::nullopt;
    int64_t known = *highest;
    return allocator.allocate(entityName, [known] { return known; });
}

}  // namespace trovex
