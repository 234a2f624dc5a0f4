// The main window's editing in the list, drops of items onto folders, and the field-selection dialog's openers.
#include <QMenu>
#include <QTreeView>

#include "core/browse/CBDetailsPane.h"
#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBFolderTree.h"
#include "core/browse/CBLayouts.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBMainWindowMenus.h"
#include "core/browse/CBRenumbering.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBFolder.h"
#include "ui/browse/CBFieldSelection.h"
#include "ui/browse/CBFolderDropController.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBListEditController.h"

namespace trovex::ui {

void CBLayoutWindowController::buildListEditing() {
    CBListEditController::Host edit;
    edit.document = [this] { return document(); };
    edit.reloadOutlineView = [this] { reloadOutlineView(); };
    edit.blockAutoSync = [this] {
        if (core_) core_->autoSync.blockAutoSync();
    };
    edit.unblockAutoSync = [this](bool syncNow) {
        if (core_) core_->autoSync.unblockAutoSync(syncNow);
    };
    edit.rowChanged = [this] {
        if (detailsPane_) detailsPane_->refreshTemplate();
    };
    listEdit_ = new CBListEditController(listTableView_, listModel_, delegate_, std::move(edit), this);

    CBFolderDropController::Host drop;
    drop.document = [this] { return document(); };
    drop.currentFolder = [this]() -> CBFolder::Ptr {
        // The tree's shared hold on the folder: its parent's list, or the tree's root.
        if (!currentFolder_) return nullptr;
        if (CBFolder* parent = currentFolder_->parentFolder()) {
            if (const auto& children = parent->childFolders())
                for (const CBFolder::Ptr& child : *children)
                    if (child.get() == currentFolder_) return child;
            return nullptr;
        }
        CBFolderTree* folders = tree();
        return folders && &folders->root() == currentFolder_ ? folders->rootPtr() : nullptr;
    };
    drop.addExpandedFolder = [this](const std::string& title) { expandedListFolders_.addExpandedFolder(title); };
    drop.reloadOutlineView = [this] {
        setSelectAndExpand(true);
        reloadOutlineView();
    };
    drop.selectFolder = [this](const std::string& identifier) {
        CBFolder* folder = tree() ? tree()->root().folderWithIdentifier(identifier) : nullptr;
        QModelIndex index = folder ? folderModel_->indexOfFolder(folder) : QModelIndex();
        if (index.isValid()) outlineView_->setCurrentIndex(index);
    };
    drop.isOnePaneLayout = [this] { return CBLayouts::is2Layout(layout_); };
    folderDrop_ = new CBFolderDropController(listTableView_, listModel_, outlineView_, folderModel_, delegate_,
                                             std::move(drop), this);
}

void CBLayoutWindowController::addEditingCommands(QMenu* items, QMenu* view) {
    items->addAction(listEdit_->editInListAction());
    documentActions_.push_back(listEdit_->editInListAction());
    view->addSeparator();
    documentActions_.push_back(
        view->addAction(QStringLiteral("Choose Columns..."), this, [this] { showTableColumnEditor(); }));
    documentActions_.push_back(
        view->addAction(QStringLiteral("Choose Sort Fields..."), this, [this] { showSortFieldEditor(); }));
    documentActions_.push_back(
        view->addAction(QStringLiteral("Select Folder Fields"), this, [this] { showEditFolderGrouping(); }));
    documentActions_.push_back(
        items->addAction(QStringLiteral("Renumber…"), this, [this] { showReAssingIndexEditor(); }));
}

int64_t CBLayoutWindowController::runFieldSelection(int32_t type) {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return 0;
    return CBFieldSelection::runModal(*open, delegate_.registries(), type);
}

void CBLayoutWindowController::showTableColumnEditor() {
    if (!document()) return;
    runFieldSelection(0);
    rebuildListColumns();
}

void CBLayoutWindowController::rebuildListColumns() {
    if (!document()) return;
    std::vector<CBItemListModel::Column> columns;
    std::vector<std::string> keys;
    if (presetListColumns(columns, keys) && listShowsColumns(columns, keys)) {
        // The preset makes the columns shown: making them again would give the same list, so it is kept with its
        // rows and selection (a long import's thousands of selected rows need not be selected again).
        if (listEdit_->editingListMode() != 0) listEdit_->setEditingListMode(0);
        setupTableColumns();
        applyPrefsSorting();
        return;
    }
    // New columns reset the list's rows: the rows selected before are selected again.
    std::vector<platform::ObjectPtr> selected;
    for (const platform::Value& row : selectedRowValues())
        if (row.object()) selected.push_back(row.object());
    removeAllColumnsFromListTable();
    addColumnsToListTable();
    setupTableColumns();
    applyPrefsSorting();
    if (!selected.empty()) selectListObjects(selected);
}

void CBLayoutWindowController::showSortFieldEditor() {
    if (!document()) return;
    // A Cancel writes nothing: the list keeps the sort it had, a clicked header's as well as a preset's.
    if (runFieldSelection(1) != CBWindowController::kModalCommitted) return;
    sortFieldDidChange();
    updateCustomSortMenu();
    mainWindowView()->updateCollectionView();
}

void CBLayoutWindowController::showEditFolderGrouping() {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return;
    runFieldSelection(2);
    // The grouping menus offer what the dialog made or renamed.
    updateCustomFoldersMenu();
    // An edited current grouping takes effect.
    if (std::optional<CBFolderGroupSet> current = CBMainWindowMenus::getCurrentFolderGroup(*open, delegate_))
        CBMainWindowMenus::changeFolderGrouping(*open, *mainWindowView(), current->UUID());
}

void CBLayoutWindowController::showReAssingIndexEditor() {
    std::shared_ptr<CBDocument> open = document();
    if (!open || runFieldSelection(1) != CBWindowController::kModalCommitted) return;
    sortFieldDidChange();
    updateCustomSortMenu();
    // The fields just chosen: the sort preset's own descriptors.
    std::vector<platform::SortDescriptor> order;
    if (core_)
        if (auto descriptors = core_->currentSortDescriptors(0)) order = *descriptors;
    (void)CBRenumbering::renumberRootItems(*open, delegate_, order);
    reloadOutlineView();
}

}  // namespace trovex::ui
