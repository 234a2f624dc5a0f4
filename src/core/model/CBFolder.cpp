#include "core/model/CBFolder.h"

#include <algorithm>

#include "core/model/CBCollectible.h"

namespace trovex {

CBFolder::CBFolder(CBFolder* parentFolder, platform::Value folderItem, CBFolderMetadata metadata, int64_t level,
                   platform::ManagedObjectContext* context)
    : parentFolder_(parentFolder),
      folderItem_(std::move(folderItem)),
      folderMetadata_(std::move(metadata)),
      folderLevel_(level),
      context_(context),
      alwaysBuild_(parentFolder && parentFolder->alwaysBuild()) {}

void CBFolder::setCollectibles(const Items& items) {
    Items unique;
    unique.reserve(items.size());
    for (const platform::ManagedObjectPtr& item : items) {
        if (std::find(unique.begin(), unique.end(), item) == unique.end()) unique.push_back(item);
    }
    rootItems_ = std::move(unique);
}

void CBFolder::setChildFolders(const std::vector<Ptr>& children) {
    childFolders_.reset();
    if (!children.empty() && children.back() && children.back()->theCollectible()) return;
    childFolders_ = children;
}

}  // namespace trovex
