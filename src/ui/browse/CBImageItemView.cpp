/*
 * Ties a list view's selection, covers and mouse events to the window's callbacks. Selection
 * changes arrive in selectionChanged, which reports them unless selectIndexes has raised
 * selectingFromCode_ around its own calls. Model resets are passed on to contentDidChange, and the
 * covers repaint the viewport through a registered listener.
 */
#include "ui/browse/CBImageItemView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

#include <algorithm>

#include "ui/browse/CBCoverImages.h"
#include "ui/browse/CBImageContentModel.h"

namespace trovex::ui {

CBImageItemView::CBImageItemView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
}

// The listener captures this, so it must be removed before the view goes; covers still set here
// must therefore still be alive.
CBImageItemView::~CBImageItemView() { setCovers(nullptr); }

void CBImageItemView::setContentModel(CBImageContentModel* model) {
    content_ = model;
    setModel(model);
    // Connected after setModel, so the view's own reset handling runs before contentDidChange.
    if (model) connect(model, &QAbstractItemModel::modelReset, this, [this] { contentDidChange(); });
}

void CBImageItemView::setCovers(CBCoverImages* covers) {
    if (covers_ && listener_) covers_->removeListener(listener_);
    covers_ = covers;
    listener_ = covers_ ? covers_->addListener([this] { viewport()->update(); }) : 0;
}

CBImageItemView::IndexSet CBImageItemView::selectionIndexes() const {
    IndexSet rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void CBImageItemView::selectIndexes(const IndexSet& indexes, bool scroll) {
    if (!model() || !selectionModel()) return;
    QItemSelection selection;
    // The last accepted row in the order given, not the highest: with 6 rows, {4, 9, 2} selects 4
    // and 2 and leaves last at 2.
    int last = -1;
    for (int64_t row : indexes) {
        if (row < 0 || row >= model()->rowCount()) continue;
        QModelIndex index = model()->index(static_cast<int>(row), 0);
        selection.select(index, index);
        last = static_cast<int>(row);
    }
    selectingFromCode_ = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current index without altering the selection just made.
    if (last >= 0) selectionModel()->setCurrentIndex(model()->index(last, 0), QItemSelectionModel::NoUpdate);
    selectingFromCode_ = false;
    if (scroll && last >= 0) scrollToRow(last);
}

void CBImageItemView::scrollToRow(int row) { scrollTo(model()->index(row, 0)); }

void CBImageItemView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    if (!selectingFromCode_ && selectionDidChange) selectionDidChange();
}

void CBImageItemView::mouseDoubleClickEvent(QMouseEvent* event) {
    QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && doubleClicked) doubleClicked(index.row());
    event->accept();
}

void CBImageItemView::contextMenuEvent(QContextMenuEvent* event) {
    // The clicked cell is selected first, as a click would.
    QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    // A cell already selected keeps the whole selection, so the menu can act on several rows.
    // Otherwise selectionDidChange runs before contextMenuRequested, since selectingFromCode_ is
    // not set here.
    if (index.isValid() && !selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    if (contextMenuRequested) contextMenuRequested(event->globalPos());
    event->accept();
}

}  // namespace trovex::ui
