/*
 * Counts identifiers upwards per entity name, starting from the highest stored one on first use
 * and from last_ afterwards. The recursive mutex stays held during the callback, which may
 * therefore allocate on the same thread without deadlock.
 */
#include "platform/store/IdentifierAllocator.h"

#include <algorithm>

namespace trovex::platform {

int64_t IdentifierAllocator::allocate(std::string_view entityName, const HighestStored& highestStored) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = last_.find(std::string(entityName));
    int64_t next;
    if (it != last_.end()) {
        next = it->second + 1;
    } else {
        int64_t highest = highestStored ? highestStored() : 0;
        // A negative or zero highest gives 1 as the first identifier.
        next = std::max<int64_t>(highest, 0) + 1;
        // The provider may itself have allocated (it runs under this same lock): never go back.
        it = last_.find(std::string(entityName));
        // With 7 stored and 9 handed out by the callback meanwhile, next goes from 8 to 10.
        if (it != last_.end()) next = std::max(next, it->second + 1);
    }
    last_[std::string(entityName)] = next;
    return next;
}

int64_t IdentifierAllocator::lastAllocated(std::string_view entityName) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = last_.find(std::string(entityName));
    return it == last_.end() ? 0 : it->second;
}

void IdentifierAllocator::reset() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    last_.clear();
}

}  // namespace trovex::platform
