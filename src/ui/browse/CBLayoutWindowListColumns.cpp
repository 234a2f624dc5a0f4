// The main list's column rules: a rating set by a click on the selected row, and which columns may move where.
#include <QHeaderView>
#include <QPrinter>
#include <QTimer>
#include <QTreeView>

#include "core/document/CBDocument.h"
#include "core/model/CBFolder.h"

#include "core/browse/CBDetailsPane.h"
#include "core/browse/CBListColumns.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBMainListCells.h"

namespace trovex::ui {

namespace {

CBListColumns::CellKind columnCellKind(const CBItemListModel& model, int logical) {
    using Kind = CBItemListModel::CellKind;
    if (logical < 0 || logical >= static_cast<int>(model.columns().size())) return CBListColumns::CellKind::Text;
    switch (CBItemListModel::cellKindOf(model.columns()[static_cast<size_t>(logical)].metadata)) {
        case Kind::Rating: return CBListColumns::CellKind::Rating;
        case Kind::Image: return CBListColumns::CellKind::Image;
        case Kind::Badge: return CBListColumns::CellKind::Badge;
        default: return CBListColumns::CellKind::Text;
    }
}

}  // namespace

void CBLayoutWindowController::buildListColumnRules() {
    if (auto* cells = dynamic_cast<CBMainListCells*>(listTableView_->itemDelegate()))
        cells->ratingClicked = [this](const QModelIndex& index, double x, double starsWidth) {
            ratingCellClicked(index, x, starsWidth);
        };
    connect(listTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ratingClicks_.selectionDidChange(); });
    QHeaderView* header = listTableView_->header();
    header->setFirstSectionMovable(true);
    // Folder rows of the one-pane layouts: the titles opened and closed are remembered.
    connect(listTableView_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (CBFolder* folder = listModel_->folderAt(index)) expandedListFolders_.addExpandedFolder(folder->Title());
    });
    connect(listTableView_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (CBFolder* folder = listModel_->folderAt(index)) expandedListFolders_.removeExpandedFolder(folder->Title());
    });
    connect(header, &QHeaderView::sectionMoved, this,
            [this](int logical, int oldVisual, int newVisual) { listColumnMoved(logical, oldVisual, newVisual); });
}

void CBLayoutWindowController::ratingCellClicked(const QModelIndex& index, double x, double starsWidth) {
    platform::ObjectPtr row = listModel_->objectAt(index);
    const QModelIndex current = listTableView_->currentIndex();
    platform::ObjectPtr selected = listTableView_->selectionModel()->isRowSelected(current.row(), current.parent())
                                       ? listModel_->objectAt(current)
                                       : nullptr;
    if (!row || !ratingClicks_.levelIndicatorCellIsEditable(row.get(), selected.get())) return;
    const CBItemListModel::Column& column = listModel_->columns()[static_cast<size_t>(index.column())];
    if (!CBListColumns::setRating(*row, column.metadata.columnBindingKeyPath.value_or(column.metadata.columnKey),
                                  CBListColumns::ratingLevelAt(x, starsWidth)))
        return;
    listModel_->refreshRow(index);
    if (detailsPane_) detailsPane_->refreshTemplate();
    validateCommands();
}

void CBLayoutWindowController::listColumnMoved(int logical, int oldVisual, int newVisual) {
    if (applyingColumns_) return;
    QHeaderView* header = listTableView_->header();
    // When the first column moves away, the column now first is the one that becomes the outline column.
    const int next = oldVisual == 0 ? header->logicalIndex(0) : -1;
    if (!CBListColumns::outlineColumnMayMove(oldVisual, newVisual, columnCellKind(*listModel_, logical),
                                             columnCellKind(*listModel_, next))) {
        applyingColumns_ = true;
        header->moveSection(newVisual, oldVisual);
        applyingColumns_ = false;
        return;
    }
    storeColumnLayout();
    // A new first column becomes the outline column: the columns are set up again in the stored order, once the
    // header has finished its move.
    if (oldVisual == 0 || newVisual == 0)
        QTimer::singleShot(0, this, [this] {
            if (!document()) return;
            removeAllColumnsFromListTable();
            addColumnsToListTable();
            reloadOutlineView();
        });
}

void CBLayoutWindowController::expandcurrentFolders() {
    // The list's top level stands for the folder shown (its child folders are the top rows): the walk starts
    // there. The expansions made here are not the person's: they are not remembered again.
    expandedListFolders_.setLocked(true);
    if (listModel_->folderAt(listModel_->index(0, 0))) expandIfNecessary(QModelIndex());
    expandedListFolders_.setLocked(false);
}

void CBLayoutWindowController::expandIfNecessary(const QModelIndex& folderRow) {
    if (folderRow.isValid() && listModel_->canFetchMore(folderRow)) listModel_->fetchMore(folderRow);
    for (int row = 0; row < listModel_->rowCount(folderRow); ++row) {
        const QModelIndex child = listModel_->index(row, 0, folderRow);
        CBFolder* folder = listModel_->folderAt(child);
        if (!folder) continue;
        if (expandedListFolders_.isExpanded(folder->Title())) listTableView_->expand(child);
        expandIfNecessary(child);
    }
}

void CBLayoutWindowController::preparePrinter(QPrinter& printer) { printer.setPageOrientation(QPageLayout::Landscape); }

void CBLayoutWindowController::printCollection(std::unique_ptr<QPrinter> printer) {
    if (!printer || printJob()) return;
    std::shared_ptr<CBDocument> open = document();
    printJob_ = std::make_unique<CBListPrintJob>(*listTableView_, *listModel_, *progressWindow(), std::move(printer),
                                                 open ? open->managedObjectContext() : nullptr);
    CBListPrintJob* job = printJob_.get();
    // Let go of once it has ended, after the turn it ended in.
    job->ended = [this, job] {
        QTimer::singleShot(0, this, [this, job] {
            if (printJob_.get() == job) printJob_.reset();
        });
    };
    job->start();
}

}  // namespace trovex::ui
