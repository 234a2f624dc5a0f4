/*
 * Shows a folder tree to a Qt view and lets it grow as the view asks for more. Each index carries
 * a raw folder pointer, and children_ records which folders' children the view has been told
 * about. Row counts, indexes and parents are answered from that record and not from the live tree,
 * so folders built behind the view's back cannot upset its rows. After setTree() has entered the
 * root, fetchMore() alone adds to the record.
 */
#include "ui/browse/CBFolderPanelModel.h"

#include <QFileInfo>
#include <QIcon>

#include "core/browse/CBFolderRow.h"
#include "core/support/CBResources.h"
#include "ui/QtText.h"
#include "ui/browse/CBBadgedTextCell.h"
#include "ui/browse/CBItemListModel.h"

namespace trovex::ui {

void CBFolderPanelModel::setTree(CBFolderTree* tree) {
    beginResetModel();
    tree_ = tree;
    // Drops the folders held for the old tree. Until a reset, the pointers stored here keep
    // announced folders alive for the indexes that refer to them.
    children_.clear();
    if (tree_) {
        CBFolder& root = tree_->root();
        // The root gets its entry at once, even an empty one, so fetchMore() returns early for it.
        children_[&root] = root.childFolders().value_or(std::vector<CBFolder::Ptr>{});
    }
    endResetModel();
}

// Null means not announced yet; an empty list means announced and without children. Callers rely
// on the difference.
const std::vector<CBFolder::Ptr>* CBFolderPanelModel::announced(const CBFolder* folder) const {
    auto it = children_.find(folder);
    return it == children_.end() ? nullptr : &it->second;
}

// A built list settles the question. Otherwise the folder must be unparsed and have a level below
// it: with a structure of 3 entries, level 1 may have children (2 < 3) and level 2 may not (3 <
// 3). A yes can still turn out empty once built.
bool CBFolderPanelModel::mayHaveChildren(const CBFolder& folder) {
    if (const auto& built = folder.childFolders()) return !built->empty();
    return !folder.parsedSubFolders() &&
           folder.folderLevel() + 1 < static_cast<int64_t>(folder.folderStructure().size());
}

void CBFolderPanelModel::folderChanged(const CBFolder* folder) {
    // A folder the view has not been told about has no index, and nothing is emitted.
    if (QModelIndex row = indexOfFolder(folder); row.isValid()) emit dataChanged(row, row);
}

CBFolder* CBFolderPanelModel::folderAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<CBFolder*>(index.internalPointer()) : nullptr;
}

// Searches the parent's announced children by address, so a folder object from another tree is not
// found even if its identifier is the same. The cost grows with the number of siblings.
QModelIndex CBFolderPanelModel::indexOfFolder(const CBFolder* folder) const {
    if (!folder || !tree_) return {};
    if (folder == &tree_->root()) return createIndex(0, 0, const_cast<CBFolder*>(folder));
    const std::vector<CBFolder::Ptr>* siblings = announced(folder->parentFolder());
    if (!siblings) return {};
    for (size_t row = 0; row < siblings->size(); ++row)
        if ((*siblings)[row].get() == folder) return createIndex(static_cast<int>(row), 0, (*siblings)[row].get());
    return {};
}

QModelIndex CBFolderPanelModel::index(int row, int column, const QModelIndex& parent) const {
    if (!tree_ || column != 0 || row < 0) return {};
    if (!parent.isValid()) return row == 0 ? createIndex(0, 0, &tree_->root()) : QModelIndex();
    const std::vector<CBFolder::Ptr>* children = announced(folderAt(parent));
    if (!children || row >= static_cast<int>(children->size())) return {};
    return createIndex(row, 0, (*children)[static_cast<size_t>(row)].get());
}

QModelIndex CBFolderPanelModel::parent(const QModelIndex& child) const {
    CBFolder* folder = folderAt(child);
    if (!folder || !tree_ || folder == &tree_->root()) return {};
    return indexOfFolder(folder->parentFolder());
}

// The invisible top has one row, the root. An unannounced folder reports 0 rows even when
// hasChildren() says yes; the view then offers to expand it and calls fetchMore().
int CBFolderPanelModel::rowCount(const QModelIndex& parent) const {
    if (!tree_) return 0;
    if (!parent.isValid()) return 1;
    if (parent.column() != 0) return 0;
    const std::vector<CBFolder::Ptr>* children = announced(folderAt(parent));
    return children ? static_cast<int>(children->size()) : 0;
}

int CBFolderPanelModel::columnCount(const QModelIndex&) const { return 1; }

bool CBFolderPanelModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return tree_ != nullptr;
    CBFolder* folder = folderAt(parent);
    if (const std::vector<CBFolder::Ptr>* children = announced(folder)) return !children->empty();
    return folder && mayHaveChildren(*folder);
}

// Once a folder has an entry, even an empty one, the answer is no, so the view does not ask again.
bool CBFolderPanelModel::canFetchMore(const QModelIndex& parent) const {
    CBFolder* folder = folderAt(parent);
    return folder && !announced(folder) && mayHaveChildren(*folder);
}

void CBFolderPanelModel::fetchMore(const QModelIndex& parent) {
    CBFolder* folder = folderAt(parent);
    if (!folder || !tree_ || announced(folder)) return;
    tree_->buildSubFoldersIfNeeded(*folder);
    std::vector<CBFolder::Ptr> built = folder->childFolders().value_or(std::vector<CBFolder::Ptr>{});
    // beginInsertRows() needs a last row not before the first, and an empty list would give 0 to
    // -1. The empty entry is recorded without signals.
    if (built.empty()) {
        children_[folder] = {};
        return;
    }
    beginInsertRows(parent, 0, static_cast<int>(built.size()) - 1);
    // The record changes between begin and end, as Qt requires: 3 folders are announced as rows 0
    // to 2, and rowCount() goes from 0 to 3 here.
    children_[folder] = std::move(built);
    endInsertRows();
}

QVariant CBFolderPanelModel::data(const QModelIndex& index, int role) const {
    CBFolder* folder = folderAt(index);
    if (!folder) return {};
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(folder->folderDisplayName());
        case Qt::ToolTipRole: return plainToolTip(QString::fromStdString(folder->folderDisplayNameCount()));
        case Qt::DecorationRole: {
            // An icon value that is not a string counts as no icon and gets the generic one.
            platform::Value icon = folder->folderIcon();
            std::string path = icon.isString() ? icon.string() : std::string();
            if (path == CBFolder::kSystemFolderIcon || path.empty())
                path = CBResources::resourcePath("GenericFolderIcon-16x16.png");
            // The list's kept icons (read again once the file changes): an icon made anew at every paint would leave
            // one more copy of its picture in Qt's pixmap cache each time.
            const QString file = QString::fromStdString(path);
            return QFileInfo(file).isAbsolute() ? CBItemListModel::imageNamed(file) : QIcon(file);
        }
        case Qt::UserRole: return QString::fromStdString(folder->identifier());
        case CBBadgedTextCell::kBadgeRole: {
            // An empty badge becomes an invalid QVariant, which tells the cell there is none. The
            // cast to qlonglong picks a type QVariant takes on every platform.
            std::optional<int64_t> badge = CBFolderRow::panelBadge(*folder, tree_ && folder == &tree_->root());
            return badge ? QVariant(qlonglong(*badge)) : QVariant();
        }
        default: return {};
    }
}

}  // namespace trovex::ui
