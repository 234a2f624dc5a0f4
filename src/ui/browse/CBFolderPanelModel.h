#pragma once

#include <QAbstractItemModel>

#include <map>
#include <vector>

#include "core/browse/CBFolderTree.h"

namespace trovex::ui {

// The folder panel's rows: the tree's root as the one top row and, below it, the folders the tree has built.
// A folder's children are announced once, through fetchMore, which lets the tree build them
// (buildSubFoldersIfNeeded); what the tree builds ahead stays unannounced until the view asks for it.
class CBFolderPanelModel : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    // A new tree (or none): the panel starts again from its root. The tree must outlive its use here.
    void setTree(CBFolderTree* tree);
    CBFolderTree* tree() const { return tree_; }

    // The folder's items changed in place (its count, its title's count): its row is drawn again.
    void folderChanged(const CBFolder* folder);
    CBFolder* folderAt(const QModelIndex& index) const;
    QModelIndex indexOfFolder(const CBFolder* folder) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const std::vector<CBFolder::Ptr>* announced(const CBFolder* folder) const;
    // Whether the folder may have child folders the tree has not built yet.
    static bool mayHaveChildren(const CBFolder& folder);

    CBFolderTree* tree_ = nullptr;
    std::map<const CBFolder*, std::vector<CBFolder::Ptr>> children_;
};

}  // namespace trovex::ui
