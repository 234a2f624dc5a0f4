#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

// The owned lists of a movie (discs, the episodes of a disc, cast and crew credits) keep their order in the
// integer "Rank" of each object, 1 for the first. These helpers order, renumber and delete such objects.
namespace trovex::CBRanks {

// The objects by ascending Rank; objects of equal rank keep their given order.
template <class T>
std::vector<T*> sortedByRank(std::vector<T*> objects) {
    std::stable_sort(objects.begin(), objects.end(), [](const T* a, const T* b) { return a->rank() < b->rank(); });
    return objects;
}

// Gives the objects the ranks 1, 2, 3 ... in the order given.
template <class T>
void renumber(const std::vector<T*>& inOrder) {
    int64_t rank = 1;
    for (T* object : inOrder) {
        if (object->rank() != rank) object->setRank(rank);
        ++rank;
    }
}

// Closes the gaps of a list: ranks 1 .. n in the present rank order.
template <class T>
void renumberByRank(const std::vector<T*>& objects) {
    renumber(sortedByRank(objects));
}

// Moves the object at position from (in rank order) to position to and renumbers the list 1 .. n; positions
// out of range change nothing. Answers whether the list was reordered.
template <class T>
bool move(const std::vector<T*>& objects, size_t from, size_t to) {
    std::vector<T*> ordered = sortedByRank(objects);
    if (from >= ordered.size() || to >= ordered.size()) return false;
    T* moving = ordered[from];
    ordered.erase(ordered.begin() + static_cast<std::ptrdiff_t>(from));
    ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(to), moving);
    renumber(ordered);
    return true;
}

// An owned object taken from its owner leaves the store with it: deleted from its context (with what it owns
// in turn, by the model's cascade rules). Does nothing for an object already deleted or without a context.
inline void deleteOwned(platform::ManagedObject* object) {
    if (!object || object->isDeleted()) return;
    if (platform::ManagedObjectContext* context = object->managedObjectContext()) context->deleteObject(*object);
}

}  // namespace trovex::CBRanks
