#include "ui/browse/CBLayoutWindowBrowsing.h"

#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <map>

#include "core/browse/CBDetailsRefresh.h"
#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBFolderTree.h"
#include "core/browse/CBLayouts.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBFolder.h"
#include "core/model/CBItemSupport.h"
#include "core/model/CBModelEnvironment.h"
#include "platform/KeyValueCoding.h"
#include "platform/UserDefaults.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBListSelection.h"

namespace trovex::ui {

using platform::ObjectPtr;
using platform::Value;

namespace {

QModelIndex topLevelRow(QModelIndex index) {
    while (index.parent().isValid()) index = index.parent();
    return index;
}

}  // namespace

std::vector<int64_t> CBLayoutWindowController::indexPathOf(QModelIndex index) {
    std::vector<int64_t> path;
    for (; index.isValid(); index = index.parent()) path.insert(path.begin(), index.row());
    return path;
}

// ---- The folder panel ----

void CBLayoutWindowController::FolderPanel::reloadFolderPanel(CBFolder* root) {
    w.currentFolder_ = nullptr;
    if (!root) {
        // The list's rows belong to the tree being replaced; its selection comes back with the new rows.
        w.listSelectionBeforeReload_.clear();
        for (const Value& row : w.selectedRowValues()) w.listSelectionBeforeReload_.push_back(row.object());
        w.listModel_->clear();
    }
    w.folderModel_->setTree(root ? w.tree() : nullptr);
    // The root is a group row: always open.
    if (root) w.outlineView_->expand(w.folderModel_->index(0, 0));
}

QModelIndex CBLayoutWindowController::FolderPanel::rowOf(CBFolder& folder) {
    std::vector<CBFolder*> chain;
    for (CBFolder* f = folder.parentFolder(); f; f = f->parentFolder()) chain.insert(chain.begin(), f);
    for (CBFolder* ancestor : chain) {
        QModelIndex index = w.folderModel_->indexOfFolder(ancestor);
        if (index.isValid() && w.folderModel_->canFetchMore(index)) w.folderModel_->fetchMore(index);
    }
    return w.folderModel_->indexOfFolder(&folder);
}

void CBLayoutWindowController::FolderPanel::expandFolder(CBFolder& folder) {
    if (QModelIndex index = rowOf(folder); index.isValid()) w.outlineView_->expand(index);
}

void CBLayoutWindowController::FolderPanel::selectFolder(CBFolder& folder) {
    if (QModelIndex index = rowOf(folder); index.isValid()) w.outlineView_->setCurrentIndex(index);
}

void CBLayoutWindowController::FolderPanel::selectFirstFolderRow() {
    if (QModelIndex index = w.folderModel_->index(0, 0); index.isValid()) w.outlineView_->setCurrentIndex(index);
}

bool CBLayoutWindowController::FolderPanel::hasSelectedFolderRow() {
    return w.outlineView_->selectionModel()->hasSelection();
}

void CBLayoutWindowController::FolderPanel::scrollToVisibleRect(const std::string& rect) {
    // "{{x, y}, {w, h}}": the panel scrolls to the rectangle's top.
    QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^\\{\\{\\s*(-?[\\d.]+)\\s*,\\s*(-?[\\d.]+)\\s*\\}"))
            .match(QString::fromStdString(rect));
    if (match.hasMatch()) w.outlineView_->verticalScrollBar()->setValue(static_cast<int>(match.captured(2).toDouble()));
}

void CBLayoutWindowController::FolderPanel::sourceListSelectionDidChange() { w.folderSelectionChanged(); }

void CBLayoutWindowController::FolderPanel::selectItems(const std::vector<ObjectPtr>& items) {
    w.selectListObjects(items);
    w.reloadSelectedItems_ = items;
}

void CBLayoutWindowController::FolderPanel::selectListRow(int64_t row) { w.selectItemByIdx(static_cast<int>(row)); }

bool CBLayoutWindowController::FolderPanel::isOnePaneLayout() { return CBLayouts::is2Layout(w.layout_); }

bool CBLayoutWindowController::FolderPanel::showsStatistics() { return w.viewSwitch_.selectedDetailView() == 1; }

void CBLayoutWindowController::FolderPanel::updateAlphabetBar() {
    if (w.core_) w.core_->alphabetBar.updateAlphabetBar();
}

// ---- The item views ----

void CBLayoutWindowController::ItemViews::deselectAllListRows() {
    w.listTableView_->selectionModel()->clearSelection();
}

void CBLayoutWindowController::ItemViews::selectListRows(const IndexSet& rows) {
    const std::vector<int> listRows(rows.begin(), rows.end());
    w.listTableView_->selectionModel()->select(CBListSelection::rowRanges(*w.listModel_, listRows),
                                               QItemSelectionModel::ClearAndSelect);
    if (!rows.empty()) w.listTableView_->scrollTo(w.listModel_->index(static_cast<int>(rows.back()), 0));
}

void CBLayoutWindowController::ItemViews::selectTreeObjects(const std::vector<ObjectPtr>& objects) {
    w.selectListObjects(objects);
}

CBFolder* CBLayoutWindowController::ItemViews::selectedRowFolder() {
    QModelIndex row = w.listTableView_->selectionModel()->currentIndex();
    if (!w.listTableView_->selectionModel()->isSelected(row)) {
        QModelIndexList rows = CBListSelection::selectedRows(*w.listTableView_->selectionModel());
        row = rows.isEmpty() ? QModelIndex() : rows.back();
    }
    for (QModelIndex index = row.siblingAtColumn(0); index.isValid(); index = index.parent())
        if (CBFolder* folder = w.listModel_->folderAt(index)) return folder;
    return nullptr;
}

// ---- The controller's reload and selection ----

void CBLayoutWindowController::dropBrowsing() {
    // The models let go of the tree before it goes.
    listModel_->clear();
    folderModel_->setTree(nullptr);
    currentFolder_ = nullptr;
    itemViewsSelection_.reset();
    outlineReload_.reset();
    itemViews_.reset();
    folderPanel_.reset();
}

CBFolderTree* CBLayoutWindowController::tree() const { return outlineReload_ ? outlineReload_->tree() : nullptr; }

void CBLayoutWindowController::reloadOutlineView() {
    std::shared_ptr<CBDocument> open = document();
    // While the database is still loading, its hand-over to this window builds the list; reading every item
    // for a list about to be replaced would only delay the first paint.
    if (outlineReload_ && open && !open->isListLoadingPending()) outlineReload_->reloadOutlineView();
}

void CBLayoutWindowController::listSelectionChanged() {
    // The toolbar is always in sight: it follows the selection at once.
    validateCommands();
    // Only the active view's changes lead; the others follow it.
    if (selectedItemView_ == 0) bringViewsToListSelection();
}

void CBLayoutWindowController::bringViewsToListSelection() {
    if (!itemViewsSelection_) return;
    CBItemViewsSelection::ListSelection selection;
    const bool grouped = !currentFolderStructure().empty();
    // Each row's path made once, not at each comparison of the sort.
    std::vector<std::pair<std::vector<int64_t>, QModelIndex>> ordered;
    for (const QModelIndex& row : CBListSelection::selectedRows(*listTableView_->selectionModel()))
        ordered.emplace_back(indexPathOf(row), row);
    // A list's selection comes in its rows' order already (an import's thousands of rows): sorted only when not.
    auto byPath = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(ordered.begin(), ordered.end(), byPath)) std::sort(ordered.begin(), ordered.end(), byPath);
    for (const auto& [path, row] : ordered) {
        ObjectPtr object = listModel_->objectAt(row);
        const bool folder = listModel_->folderAt(row) != nullptr;
        selection.objects.push_back(folder ? nullptr : object);
        selection.indexPaths.push_back(path);
        selection.lastIsFolder = folder;
        selection.rows.push_back(topLevelRow(row).row());
    }
    if (CBLayouts::is2Layout(layout_) && grouped) {
        // The image views show the selected row's level: its position there.
        selection.rows.clear();
        if (!selection.indexPaths.empty()) selection.rows.push_back(selection.indexPaths.back().back());
    }
    std::sort(selection.rows.begin(), selection.rows.end());
    selection.rows.erase(std::unique(selection.rows.begin(), selection.rows.end()), selection.rows.end());
    itemViewsSelection_->listSelectionDidChange(selection, {layout_, grouped, autoSwitchStatistics_});
}

void CBLayoutWindowController::selectItemByIdx(int row) {
    QModelIndex index = listModel_->index(row, 0);
    if (!index.isValid()) return;
    listTableView_->selectionModel()->setCurrentIndex(index,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    listTableView_->scrollTo(index);
}

std::vector<QModelIndex> CBLayoutWindowController::listRowsOfObjects(const std::vector<ObjectPtr>& objects,
                                                                     CBTreeSearch::Match match) {
    std::vector<ObjectPtr> parents;
    std::vector<const platform::Object*> wanted;
    parents.reserve(objects.size());
    wanted.reserve(objects.size());
    for (const ObjectPtr& object : objects) {
        parents.push_back(CBItemSupport::mainParent(object));
        wanted.push_back(parents.back().get());
    }
    std::vector<QModelIndex> rows = listModel_->indexesOfObjects(wanted, match);
    // A row found below a closed folder row is opened to, so the person sees what is selected; those folders
    // were not opened by the person, so they are not remembered as such.
    expandedListFolders_.setLocked(true);
    for (const QModelIndex& row : rows)
        for (QModelIndex folder = row.parent(); folder.isValid(); folder = folder.parent())
            if (!listTableView_->isExpanded(folder)) listTableView_->expand(folder);
    expandedListFolders_.setLocked(false);
    return rows;
}

void CBLayoutWindowController::selectListObjectsByTitle(const std::vector<ObjectPtr>& objects) {
    selectListObjects(objects, CBTreeSearch::Match::FolderTitle);
}

void CBLayoutWindowController::selectListObjects(const std::vector<ObjectPtr>& objects, CBTreeSearch::Match match) {
    // Their rows found in one pass and selected as runs of rows of each parent: an import selects thousands.
    std::vector<QModelIndex> found = listRowsOfObjects(objects, match);
    QModelIndex last;
    for (auto row = found.rbegin(); row != found.rend() && !last.isValid(); ++row) last = *row;
    std::vector<int> topLevelRows;
    std::map<QModelIndex, std::vector<int>> rowsBelow;
    topLevelRows.reserve(found.size());
    for (const QModelIndex& row : found) {
        if (!row.isValid()) continue;
        if (const QModelIndex parent = row.parent(); parent.isValid())
            rowsBelow[parent].push_back(row.row());
        else
            topLevelRows.push_back(row.row());
    }
    QItemSelection selection = CBListSelection::rowRanges(*listModel_, std::move(topLevelRows));
    // Rows of different parents never overlap: their ranges are simply added.
    for (auto& [parent, rows] : rowsBelow) selection.append(CBListSelection::rowRanges(*listModel_, rows, parent));
    QItemSelectionModel* model = listTableView_->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    if (last.isValid()) model->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
}

void CBLayoutWindowController::updateAlphabetClickedCurrentFolder() {
    // Outside the list only right after a folder switch or at start-up.
    if (!core_ || !CBLayouts::is2Layout(layout_) || !listTableView_->selectionModel()->hasSelection()) return;
    if (selectedItemView_ != 0 && !justSwitchedFolder_ && !isStartingUp_) return;
    justSwitchedFolder_ = false;
    CBFolder* folder = itemViews_ ? itemViews_->selectedRowFolder() : nullptr;
    if (!folder) folder = currentFolder_;
    if (!folder) return;
    core_->alphabetBar.setAlphabetBarCollectibles(folder->rootItems());
    core_->alphabetBar.updateAlphabetBar();
}

void CBLayoutWindowController::setSelectedDetailView(int64_t view) {
    CBViewSwitch::DetailViewSteps steps = viewSwitch_.setSelectedDetailView(view);
    if (steps.changed) detailViewDidChange();
    if (steps.buildStatistics && buildStatistics) buildStatistics();
}

void CBLayoutWindowController::tableViewDidClick(const QModelIndex& clicked) {
    std::shared_ptr<CBDocument> open = document();
    if (!open || !clicked.isValid()) return;
    // The folder the list shows opens in the panel first.
    if (currentFolder_ && folderPanel_)
        if (QModelIndex row = folderPanel_->rowOf(*currentFolder_); row.isValid()) outlineView_->expand(row);
    QModelIndexList rows = CBListSelection::selectedRows(*listTableView_->selectionModel());
    if (rows.isEmpty()) return;
    if (CBFolder* folder = listModel_->folderAt(rows.back())) {
        if (folderPanel_) folderPanel_->selectFolder(*folder);
        return;
    }
    if (!dynamic_cast<CBCollectible*>(listModel_->objectAt(rows.back()).get())) return;
    if (platform::UserDefaults::standard().integerForKey("kPreferencesWhenDoubleClickOnComic") != 2) {
        open->editSelectedRootItems();
        return;
    }
    // The clicked position's child folder of the shown folder, when there is one.
    if (!currentFolder_ || !currentFolder_->childFolders()) return;
    const std::vector<CBFolder::Ptr>& children = *currentFolder_->childFolders();
    const int row = topLevelRow(clicked).row();
    if (row < static_cast<int>(children.size()) && folderPanel_)
        folderPanel_->selectFolder(*children[static_cast<size_t>(row)]);
}

}  // namespace trovex::ui
