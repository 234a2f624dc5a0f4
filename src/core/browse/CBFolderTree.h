#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBFolder.h"
#include "platform/Predicate.h"
#include "platform/SortDescriptor.h"
#include "platform/Value.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocument;
struct CBListChanges;

// What a folder tree reads: the database's main context, the application delegate (registries, the collectible
// entity, crew roles, user-defined fields), the application preferences (status group, quick search), the
// database's location (the root's title), and the narrowing of the window that asks: its collection tab, its
// alphabet-bar letter and where the alphabet bar takes the items it shows letters for.
struct CBFolderTreeSource {
    platform::ManagedObjectContext* context = nullptr;
    CBApplicationDelegate* delegate = nullptr;
    std::function<platform::Value(std::string_view key)> applicationPreference;
    std::optional<std::string> fileURL;
    std::optional<platform::Predicate> collectionPredicate;
    std::optional<platform::Predicate> alphabetPredicate;
    std::function<void(const CBFolder::Items&)> setAlphabetBarCollectibles;
    // The root fetch's batch size; 0 reads every item's row at once. A tree whose items are only counted reads
    // the rows of none of them where its levels are filed by saved keys.
    size_t itemBatchSize = 0;
    // The order the list shows the root's items in (a stored text attribute's order). Where nothing else needs
    // every item read (no folders, no search or letter, nothing waiting to be saved, every item with a value),
    // the root fetch asks the store for the items in this order and reads their rows only a batch at a time as
    // they are used; rootItemsInItemOrder() then tells the list it need not sort them.
    std::optional<platform::SortDescriptor> itemOrder;

    // The document's main context, application preferences and location; no narrowing.
    static CBFolderTreeSource forDocument(CBDocument& document, CBApplicationDelegate& delegate);
};

// The folder tree of the main window (and the one-level tree of the graphs): the root fetches the collection's
// items with the status and search filters, narrows them by the caller's collection and letter, and groups
// them into nested folders by the values of the structure's fields, one field per level (a value of the
// level's key path, crew by role, a user-defined pick list, first letters), with a "[None]" folder for the
// items without a value when showEmpty is set.
//
// Folders are built lazily: the root and its first level when the tree is made, a folder's children's children
// when it expands or is selected. The tree never wraps an item in a folder: the deepest folders' items are the
// rows below them, and the rows below an item come from the item (children, childrenCount, isLeafNode).
//
// Value and first-letter folders are numbered from 1 in the order of their titles, the "[None]" folder 0, so an
// identifier names the same folder after a rebuild of unchanged data and never a sibling's value.
//
// Main thread only; the tree reads the main context and never changes it. The tree owns its folders; the
// source's context must outlive it.
class CBFolderTree {
public:
    using Items = CBFolder::Items;

    // A new tree: the root (titled "Collection - <file name>") with its items and its first level built, then
    // its expansion step. structure nullopt or empty: no folders, the root holds the items.
    CBFolderTree(CBFolderTreeSource source, std::optional<std::vector<std::string>> structure, bool showEmpty,
                 bool alwaysBuild);
    CBFolderTree(const CBFolderTree&) = delete;
    CBFolderTree& operator=(const CBFolderTree&) = delete;

    CBFolder& root() { return *root_; }
    const CBFolder::Ptr& rootPtr() const { return root_; }
    // A new empty root of no tree (a folder of folders for the one-pane layouts); builds nothing.
    static CBFolder::Ptr createFolder(platform::ManagedObjectContext* context);

    // Builds the folder's child folders from its items (the root fetches its items first).
    void buildStructure(CBFolder& folder, bool showEmpty);
    // Once per folder: builds it again and, when needed, its children one level ahead, so the panel knows which
    // can expand. The panel calls it before a folder expands and when one is selected.
    void buildSubFoldersIfNeeded(CBFolder& folder);
    // Fetches and filters the root's items.
    void getAllObjects();
    // Whether the root's items came from the store in the source's itemOrder (and are read a batch at a time).
    bool rootItemsInItemOrder() const { return rootItemsInItemOrder_; }
    const std::optional<platform::SortDescriptor>& itemOrder() const { return source_.itemOrder; }
    // Rows of the root's items read a batch at a time.
    static constexpr size_t kOrderedItemBatchSize = 64;
    // Takes a few saved changes into a tree without folders whose root holds what the filters keep, with no search
    // and no letter: removed items leave the root, placed ones join or leave it as the filters now take them (new
    // ones at the end). placedHere receives the placed items the root holds afterwards. False, and nothing
    // changed, where the tree cannot tell its items this way (folders, a search, a letter, a root not fetched).
    // The alphabet bar is the caller's to tell.
    bool applyItemChanges(const CBListChanges& changes, Items& placedHere);
    // Sorts the child folders of the folder and of every folder below it again (folder order and person names
    // may have changed); never reorders items. Answers false.
    bool resort(CBFolder& folder);

    // ---- Rows of the outline ----
    // The child folders when there is at least one, else the folder's items.
    struct Children {
        std::vector<CBFolder::Ptr> folders;
        Items items;
    };
    Children children(CBFolder& folder);
    // The child-folder list's count when it exists (even empty), else the item count.
    int64_t childrenCount(CBFolder& folder);
    bool isLeafNode(CBFolder& folder) { return childrenCount(folder) == 0; }
    // The first folder of the deepest level built so far (depth first, in display order) holding the item.
    CBFolder* folderWithCollectible(const platform::ManagedObject* item);

    // The folder order: by sort title, or by display name for person folders when kPreferencesSortOnPersonDisplayName
    // is on; ascending when kPreferencesFoldersAsc is non-zero; "[None]" first ascending, last descending.
    static void sortFolders(std::vector<CBFolder::Ptr>& folders);

private:
    struct Entry;
    class Filing;
    CBFolderMetadata levelMetadata(const std::string& key) const;
    // The predicate of a format text, parsed once per tree; nullopt for one that does not parse.
    const std::optional<platform::Predicate>& parsedPredicate(const std::string& format);
    void markFetched() { rootFetched_ = true; }
    // The root's items in the source's itemOrder, batched, with the collection narrowed in the fetch; false (and
    // nothing set) where that order or batching cannot be had.
    bool fetchItemsInItemOrder(const std::vector<platform::Predicate>& filters);
    // The items of the collection the window shows (all of them without one), in order: the store tells which,
    // so that no item is woken for it, unless unsaved changes may answer otherwise.
    Items itemsInCollection(const Items& items, const std::vector<platform::Predicate>& filters);

    CBFolderTreeSource source_;
    CBFolder::Ptr root_;
    bool rootFetched_ = false;
    bool rootItemsInItemOrder_ = false;
    // The first level's relationships the root fetch left for its filing to read (as keys when it can).
    std::string firstLevelPrefetch_;
    std::map<std::string, std::optional<platform::Predicate>, std::less<>> predicates_;
};

}  // namespace trovex
