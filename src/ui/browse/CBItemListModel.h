#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <atomic>
#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/browse/CBFolderTree.h"
#include "core/browse/CBSortDescriptor.h"
#include "core/browse/CBTreeSearch.h"
#include "core/registry/CBTableColumnMetadata.h"
#include "platform/NotificationCenter.h"
#include "platform/Object.h"
#include "platform/store/SavedKeySet.h"

namespace trovex {
class CBCollectible;
class CBRegistries;
}  // namespace trovex
namespace trovex::platform {
class EntityDescription;
struct RelationshipDescription;
class SQLiteStore;
}  // namespace trovex::platform

namespace trovex::ui {

// The main list's rows: the items of the folder shown (or, in the one-pane layouts, its child folders), sorted,
// with the rows below a movie (its discs by rank, their episodes) and below a folder announced through fetchMore.
// Cell texts are made when first shown and kept per row until the next reload.
class CBItemListModel : public QAbstractItemModel {
public:
    // One list column: its registry record and the preset's header and width.
    struct Column {
        CBTableColumnMetadata metadata;
        QString header;
        double width = 0;
    };
    // How a column draws its cells.
    enum class CellKind { Main, Padded, Rating, Image, Badge };
    static CellKind cellKindOf(const CBTableColumnMetadata& metadata);
    // An image value: the path of its file, or the name of a resource; null when there is no such file.
    static QIcon imageNamed(const QString& nameOrPath);

    // Orders two rows of the same level (negative, 0, positive); rows of folders and items never meet.
    using Comparator = std::function<int(const platform::ObjectPtr& a, const platform::ObjectPtr& b)>;

    // Roles the list's cells draw from: the outline column's second (status) icon as the image's name or path
    // (empty for none), and a rating cell's level (0-10; none on folder rows).
    static constexpr int kStatusIconRole = Qt::UserRole + 1;
    static constexpr int kRatingLevelRole = Qt::UserRole + 2;

    explicit CBItemListModel(QObject* parent = nullptr);
    ~CBItemListModel() override;

    // The preset's columns; the first is the outline column, which shows every row's main content under its caption.
    void setColumns(std::vector<Column> columns);
    const std::vector<Column>& columns() const { return columns_; }
    void setComparator(Comparator comparator);
    const Comparator& comparator() const { return comparator_; }
    // The list's order as descriptors: the comparator compares by them, and a sort reads each row's keys once.
    void setSortDescriptors(std::vector<CBSortDescriptor> descriptors);
    // A new set of rows: the folder's items, or its child folders when showFolders is set and it has any.
    void showFolder(CBFolderTree* tree, CBFolder* folder, bool showFolders);
    void clear();

    // The row's object: an item, a disc, an episode, or a CBFolderRow.
    platform::ObjectPtr objectAt(const QModelIndex& index) const;
    CBFolder* folderAt(const QModelIndex& index) const;
    // Each object's row, invalid where the list has none (CBTreeSearch: by identity, then with FolderTitle a folder
    // row by its titles). A folder row's rows are announced as the search reaches them; rows below an item (its
    // discs) are not searched.
    std::vector<QModelIndex> indexesOfObjects(const std::vector<const platform::Object*>& objects,
                                              CBTreeSearch::Match match = CBTreeSearch::Match::Identity);
    int topLevelCount() const;
    // The top-level rows' objects in the order shown, when every one is an item (no folder row); nullopt otherwise.
    std::optional<std::vector<platform::ObjectPtr>> topLevelItems() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Whether placeRows can keep the rows in order: a sorted list of the items of a tree (not of its folders).
    bool canPlaceRows() const;
    // The rows of leaving and placed go, and each placed item comes back where the list's order puts it, the rest
    // of the rows kept as they stand (the rows of a few changed items, without sorting every row again). Items
    // that compare equal keep the order of their saved keys, new ones last, as a sort of the tree's items does.
    void placeRows(const std::vector<platform::ObjectPtr>& leaving, const std::vector<platform::ObjectPtr>& placed);

    // The cell's text as the list shows it, not kept for a row whose cells were not made yet: printing reads every
    // row once, and keeps nothing of the rows the list has not shown.
    QString transientText(const QModelIndex& index) const;

    // The row's cells are made again from its object (after its values changed in place).
    void refreshRow(const QModelIndex& index);

    // How many cell texts have been made since the last reload (a cache that works keeps this small).
    int cellsMade() const { return cellsMade_; }
    // Top-level rows are shown in pages of this many; a page's first shown cell reads the relationships the
    // columns show for every item of the page at once.
    static constexpr int kPrefetchPageRows = 64;
    int pagesPrefetched() const { return pagesPrefetched_; }

    // Puts items in the list's order; unread saved items it read for their keys are kept read, or with GivenBack
    // (the list's own rows, of which few are shown) turned back into faults.
    void sortObjects(std::vector<platform::ObjectPtr>& objects,
                     CBSortDescriptor::ReadItems readItems = CBSortDescriptor::ReadItems::Kept) const;
    // The list's order as one store order, when the store can give it for items that all have a value (the
    // title order); the folder tree then fetches the items in it and the list takes them as they come.
    std::optional<platform::SortDescriptor> storeOrder() const;

private:
    struct Node;
    Node* nodeAt(const QModelIndex& index) const;
    // folderRows: the objects are the CBFolderRow made for the folders shown.
    std::vector<std::unique_ptr<Node>> makeNodes(Node* parent, std::vector<platform::ObjectPtr> objects,
                                                 bool folderRows);
    QVariant cellText(const Node& node, int column) const;
    QVariant cellIcon(const Node& node, int column) const;
    QVariant statusIcon(const Node& node) const;
    QVariant ratingLevel(const Node& node, int column) const;
    // The rows below the row at the path (the top level for an empty path), made when not yet; null when the path
    // names no row.
    const std::vector<std::unique_ptr<Node>>* nodesBelow(const std::vector<size_t>& path);
    void prefetchPageOf(const Node& node) const;
    void prefetchChildrenOfRoots() const;
    // Whether a top-level item has rows below it, from the store's saved links; nullopt when they cannot tell.
    std::optional<bool> hasSavedChildren(const CBCollectible& item) const;

    std::vector<Column> columns_;
    Comparator comparator_;
    std::optional<std::vector<CBSortDescriptor>> sortDescriptors_;
    CBFolderTree* tree_ = nullptr;
    std::vector<std::unique_ptr<Node>> roots_;
    // The top-level row of each object shown, made when first asked, until the rows change: an import selects
    // thousands of new items, and shows each as it is made.
    const std::unordered_map<const platform::Object*, int>& rowsByObject() const;
    mutable std::optional<std::unordered_map<const platform::Object*, int>> rowsByObject_;
    mutable int cellsMade_ = 0;
    mutable std::vector<bool> prefetchedPages_;
    mutable int pagesPrefetched_ = 0;
    mutable bool rootChildrenPrefetched_ = false;
    // The keys of the saved items with at least one member in the relationship their children come from, read
    // once from the store until it is written again: they outlast the rows of a reload (and the empty list
    // between two), which only changes what is shown.
    struct SavedParents {
        const platform::RelationshipDescription* relationship = nullptr;
        std::weak_ptr<const platform::SQLiteStore> store;
        uint64_t commits = 0;
        // The view asks every row at each layout.
        platform::SavedKeySet keys;
        bool valid = false;
    };
    mutable std::optional<SavedParents> savedParents_;
    // The relationship the children of the last entity's items come from (null for none).
    struct ChildrenRelationship {
        const platform::EntityDescription* entity = nullptr;
        const platform::RelationshipDescription* relationship = nullptr;
    };
    mutable ChildrenRelationship childrenRelationship_;
    // Set by any context's save (on its own thread); the saved links are read again at their next use.
    std::shared_ptr<std::atomic<bool>> savedLinksChanged_;
    platform::NotificationCenter::Token savedLinksObserver_;
};

}  // namespace trovex::ui
