/*
 * Ties a table's keys, selection and context menu to the queue it shows. With a queue set, the tab
 * decides whether rows can be chosen and removes them itself, and the table then picks a new row;
 * without one, keys and selection are those of QTableView.
 */
#include "ui/online/CBTableView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

#include "core/online/CBSearchTabQueue.h"

namespace trovex::ui {

CBTableView::CBTableView(QWidget* parent) : QTableView(parent) {}

QItemSelectionModel::SelectionFlags CBTableView::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    if (searchTab_ && !searchTab_->queueRowsSelectable()) return QItemSelectionModel::NoUpdate;
    return QTableView::selectionCommand(index, event);
}

// The base selectAll does not ask selectionCommand, so the lock is checked here too.
void CBTableView::selectAll() {
    if (searchTab_ && !searchTab_->queueRowsSelectable()) return;
    QTableView::selectAll();
}

void CBTableView::keyPressEvent(QKeyEvent* event) {
    const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (!searchTab_ || !deleteKey) {
        QTableView::keyPressEvent(event);
        return;
    }
    // The selection moves to the row that takes the removed rows' place.
    QModelIndexList selected = selectionModel()->selectedRows();
    int first = -1;
    // Finds the topmost row, as selectedRows promises no order; -1 stays if nothing is selected.
    for (const QModelIndex& index : selected) first = first < 0 ? index.row() : std::min(first, index.row());
    searchTab_->removeSearch();
    if (first >= 0 && model() && model()->rowCount() > 0) {
        // Clamped to the new last row: removing row 2 of 3 leaves two rows, so row 1 is selected.
        int row = std::min(first, model()->rowCount() - 1);
        selectRow(row);
    }
    searchTab_->setSelectedSearchAndRow(searchTab_->selectedSearch());
    event->accept();
}

void CBTableView::contextMenuEvent(QContextMenuEvent* event) {
    QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    // A click inside the selection keeps all of it for the menu.
    if (index.isValid() && !selectionModel()->isRowSelected(index.row(), index.parent())) selectRow(index.row());
    QTableView::contextMenuEvent(event);
}

}  // namespace trovex::ui
