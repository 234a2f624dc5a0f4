// Where the files of a database are linked from: the item kinds of the file-link registry, the objects of
// other entities that hold a linked file, and the pick-list values' images.
#pragma once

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

    // imagesOnly: only the registry's image kinds (the pick-list images are images either way).
    static CBFileLinkTargets collect(const CBRegistries& registries,
                                     const std::shared_ptr<platform::ManagedObjectContext>& context, bool imagesOnly);
};

}  // namespace trovex
