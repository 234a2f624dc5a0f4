#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/registry/CBFolderMetadata.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"

namespace trovex::platform {
class ManagedObjectContext;
}

namespace trovex {

class CBCollectible;

// One node of the main window's folder tree, as data: the grouping value it stands for, its place in the
// tree, its items and child nodes, and the flags the folder panel reads. Building the tree is the folder
// panel's work; items fill their own nodes (folderize).
//
// A node owns its child nodes and its item lists; the parent link is a plain back pointer (the parent owns
// the child), and the context outlives the tree.
class CBFolder {
public:
    using Ptr = std::shared_ptr<CBFolder>;
    using Items = std::vector<platform::ManagedObjectPtr>;

    // The table-view type of the main list, shown when a node is selected unless the node names another.
    static constexpr int64_t kMainListTableViewType = 1;

    // A node with these five values; not a collectible, not a leaf, badge shown, sub-folders not parsed, no
    // icon, the main list's table-view type; alwaysBuild is taken from the parent.
    CBFolder(CBFolder* parentFolder, platform::Value folderItem, CBFolderMetadata metadata, int64_t level,
             platform::ManagedObjectContext* context);
    CBFolder(const CBFolder&) = delete;
    CBFolder& operator=(const CBFolder&) = delete;

    // ---- Set at creation ----
    CBFolder* parentFolder() const { return parentFolder_; }
    const CBFolderMetadata& folderMetadata() const { return folderMetadata_; }
    int64_t folderLevel() const { return folderLevel_; }
    platform::ManagedObjectContext* managedObjectContext() const { return context_; }

    // ---- What the node stands for ----
    const platform::Value& folderItem() const { return folderItem_; }
    void setFolderItem(platform::Value item) { folderItem_ = std::move(item); }
    const std::shared_ptr<CBCollectible>& theCollectible() const { return theCollectible_; }
    void setTheCollectible(std::shared_ptr<CBCollectible> collectible) { theCollectible_ = std::move(collectible); }
    const std::optional<std::string>& folderTitle() const { return folderTitle_; }
    void setFolderTitle(std::optional<std::string> title) { folderTitle_ = std::move(title); }
    const std::optional<std::string>& folderTitleSort() const { return folderTitleSort_; }
    void setFolderTitleSort(std::optional<std::string> title) { folderTitleSort_ = std::move(title); }
    int64_t folderID() const { return folderID_; }
    void setFolderID(int64_t id) { folderID_ = id; }
    const std::vector<std::string>& folderStructure() const { return folderStructure_; }
    void setFolderStructure(std::vector<std::string> structure) { folderStructure_ = std::move(structure); }

    // ---- Items ----
    const Items& rootItems() const { return rootItems_; }
    // The items the node shows, each once (the first occurrence keeps its place).
    void setCollectibles(const Items& items);
    const Items& collectibles() const { return rootItems_; }
    // A copy of the list, as it is, as the node's items.
    void setRootItems(const Items& items) { rootItems_ = items; }
    const Items& allRootItems() const { return allRootItems_; }
    void setAllRootItems(const Items& items) { allRootItems_ = items; }

    // ---- Child nodes ----
    // nullopt until a child list was kept.
    const std::optional<std::vector<Ptr>>& childFolders() const { return childFolders_; }
    // Drops the previous list, then keeps a copy of children only when its last node belongs to no
    // collectible (an empty list is kept); otherwise the node is left without a child list.
    void setChildFolders(const std::vector<Ptr>& children);

    // ---- Flags ----
    bool isCollectible() const { return isCollectible_; }
    void setIsCollectible(bool on) { isCollectible_ = on; }
    bool isLeaf() const { return isLeaf_; }
    void setIsLeaf(bool on) { isLeaf_ = on; }
    bool hasSubFolders() const { return hasSubFolders_; }
    void setHasSubFolders(bool on) { hasSubFolders_ = on; }
    bool parsedSubFolders() const { return parsedSubFolders_; }
    void setParsedSubFolders(bool on) { parsedSubFolders_ = on; }
    bool neverShowBadge() const { return neverShowBadge_; }
    void setNeverShowBadge(bool on) { neverShowBadge_ = on; }
    bool shouldShowEmpty() const { return shouldShowEmpty_; }
    void setShouldShowEmpty(bool on) { shouldShowEmpty_ = on; }
    bool alwaysBuild() const { return alwaysBuild_; }
    void setAlwaysBuild(bool on) { alwaysBuild_ = on; }
    bool isFirstLetter() const { return isFirstLetter_; }
    void setIsFirstLetter(bool on) { isFirstLetter_ = on; }
    int64_t tableViewTypeWhenSelected() const { return tableViewTypeWhenSelected_; }
    void setTableViewTypeWhenSelected(int64_t type) { tableViewTypeWhenSelected_ = type; }
    // The node's own icon (an image: the path of its file); null when it has none.
    const platform::Value& theFolderIcon() const { return theFolderIcon_; }
    void setTheFolderIcon(platform::Value icon) { theFolderIcon_ = std::move(icon); }

private:
    CBFolder* parentFolder_;
    platform::Value folderItem_;
    CBFolderMetadata folderMetadata_;
    int64_t folderLevel_;
    platform::ManagedObjectContext* context_;
    std::shared_ptr<CBCollectible> theCollectible_;
    std::optional<std::string> folderTitle_;
    std::optional<std::string> folderTitleSort_;
    int64_t folderID_ = 0;
    std::vector<std::string> folderStructure_;
    Items rootItems_;
    Items allRootItems_;
    std::optional<std::vector<Ptr>> childFolders_;
    bool isCollectible_ = false;
    bool isLeaf_ = false;
    bool hasSubFolders_ = false;
    bool parsedSubFolders_ = false;
    bool neverShowBadge_ = false;
    bool shouldShowEmpty_ = false;
    bool alwaysBuild_ = false;
    bool isFirstLetter_ = false;
    int64_t tableViewTypeWhenSelected_ = kMainListTableViewType;
    platform::Value theFolderIcon_;
};

}  // namespace trovex
