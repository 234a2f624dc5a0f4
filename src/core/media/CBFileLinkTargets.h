// Where the files of a database are linked from: the item kinds of the file-link registry, the objects of
// other entities that hold a linked file, and the pick-list values' images.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/ManagedObject.h"

namespace trovex::platform {
class ManagedObjectContext;
}

namespace trovex {

class CBRegistries;

struct CBFileLinkTarget {
    platform::ManagedObjectPtr object;  // null for an item kind: it applies to every item
    std::string keyPath;
    std::string attribute;
    std::string setter;
};

struct CBFileLinkTargets {
    std::vector<CBFileLinkTarget> itemKinds;
    std::vector<CBFileLinkTarget> otherObjects;
    std::vector<CBFileLinkTarget> lookupImages;

    // The paths of this many objects are read in one go.
    static constexpr size_t kBatchSize = 500;
    // The objects are fetched as faults read this many at a time as they are used (the first batch at once): a
    // walk over them fills only what it reads.
    static constexpr size_t kFetchBatchSize = 64;

    // imagesOnly: only the registry's image kinds (the pick-list images are images either way). The objects not
    // read yet stay faults.
    static CBFileLinkTargets collect(const CBRegistries& registries,
                                     const std::shared_ptr<platform::ManagedObjectContext>& context, bool imagesOnly);
    // The stored value of each target's attribute, in the targets' order. A fault that stores the attribute
    // itself is read from the store without being filled; one that keeps it elsewhere (a pick-list value's name
    // row) is read whole and turned back into a fault afterwards, with its name row, so a walk over many holds
    // no more than it held.
    static std::vector<platform::Value> storedValues(platform::ManagedObjectContext* context,
                                                     const std::vector<CBFileLinkTarget>& targets);
};

}  // namespace trovex
