#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
// tree, its items and child nodes, the flags the folder panel reads, and what it shows (names, icons,
// identifiers, path, graph data), which needs the registry record only. Building the tree is the browse
// layer's work (CBFolderTree); the disc and episode lists fill their own nodes (folderize).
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
    void setRootItems(Items&& items) { rootItems_ = std::move(items); }
    const Items& allRootItems() const { return allRootItems_; }
    void setAllRootItems(const Items& items) { allRootItems_ = items; }
    void setAllRootItems(Items&& items) { allRootItems_ = std::move(items); }
    // The lists handed out whole, the node left without them (to be changed where they stand and set back).
    Items takeRootItems() { return std::exchange(rootItems_, {}); }
    Items takeAllRootItems() { return std::exchange(allRootItems_, {}); }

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

    // ---- What the node shows ----
    // The fixed title; else "Unknown" without grouping value or record; a stored value's property named by
    // the record's folderTitleKeyPath; a value through the record's value transformer; else the value's text.
    std::string folderDisplayName() const;
    // The fixed sort title; else "Unknown" without grouping value; a stored value's value for the record's
    // sortKeyPath ("Unknown" when it has none); else the value's text.
    std::string folderSortName() const;
    std::string theSortTitle() const { return folderSortName(); }
    std::string Title() const { return folderDisplayName(); }
    int64_t folderCount() const { return static_cast<int64_t>(rootItems_.size()); }
    int64_t numberOfCollectibles() const { return folderCount(); }
    // "<display name> (<count>)".
    std::string folderDisplayNameCount() const;
    // The child folders; without any, 0 for a node built without structure and 1 otherwise.
    int64_t numberOfChildFolders() const;
    // Icons are image files by path; the system's folder icon is named by this text.
    static constexpr const char* kSystemFolderIcon = "folder";
    // The node's own icon; else a stored value's small icon; else the system folder icon.
    platform::Value folderIcon() const;
    // The answers above (and the folder's other fixed answers: "CollectionStatus" "-1", "imageUID"
    // "DefaultImage") by key, as the list and the graphs ask for them; null for any other key.
    platform::Value displayValueForKey(std::string_view key) const;
    // "<display name> (<sort name>) - <count>".
    std::string description() const;

    // ---- Identifiers: the folder panel keeps its selection and expansion by these ----
    // The node's number when it has one; else 0 without grouping value; a stored value's UniqueID; 1 for a
    // value whose sort name is "Yes"; else the value as a whole number.
    int64_t folderItemUniqueID() const;
    // "<id>" for the root, "<parent's identifier>_<id>" below it ("0_3_1").
    std::string identifier() const;
    // The built node an identifier names, taken from this node down ("0" on the root: the root); nullptr when
    // no built child has the id a step asks for.
    CBFolder* folderWithIdentifier(std::string_view identifier);
    // The identifiers from the root down, percent-escaped, joined with "/" ("0/0_3/0_3_1").
    std::string path() const;
    // One cell of the path bar per node from the root down: the root's shows the image "icon_home.png" and no
    // title; the others their display name.
    struct PathCell {
        std::optional<std::string> image;
        std::string url;
        std::string title;
        bool operator==(const PathCell&) const = default;
    };
    std::vector<PathCell> pathCells() const;

    // ---- Graph data of the child folders ----
    // The child folders sorted by sortKey (one of the display keys) in the direction, at most maxItems of them
    // (one less when the rest are grouped as "Others"): {"values": counts, "texts": "<name> (<count>)",
    // "textsOnly": names}, with "Others (<sum>)" appended when grouping others left some out. nullopt without
    // child folders.
    std::optional<platform::Value::Dictionary> statisticsForMaxItem(int64_t maxItems, std::string_view sortKey,
                                                                    bool ascending, bool groupOthers) const;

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
