#include "ui/editing/CBEpisodesTable.h"

#include <QDrag>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>

#include <algorithm>

namespace trovex::ui {

CBEpisodesTable::CBEpisodesTable(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

QString CBEpisodesTable::pasteboardType() { return QStringLiteral("application/x-trovex-episode-rows"); }

QStringList CBEpisodesTable::mimeTypes() const { return {pasteboardType()}; }

QMimeData* CBEpisodesTable::mimeData(const QList<QListWidgetItem*>& items) const {
    QStringList numbers;
    for (QListWidgetItem* item : items) numbers << QString::number(row(item));
    auto* data = new QMimeData;
    data->setData(pasteboardType(), numbers.join(QLatin1Char(',')).toUtf8());
    return data;
}

void CBEpisodesTable::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasFormat(pasteboardType()) || !reorder_) {
        event->ignore();
        return;
    }
    // A drop onto a row lands above it; below the last row, at the end.
    const QModelIndex on = indexAt(event->position().toPoint());
    size_t at = on.isValid() ? static_cast<size_t>(on.row()) : static_cast<size_t>(count());
    if (on.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem) ++at;
    std::vector<size_t> dropped;
    for (const QByteArray& n : data->data(pasteboardType()).split(','))
        if (!n.isEmpty()) dropped.push_back(static_cast<size_t>(n.toULongLong()));
    event->acceptProposedAction();
    reorder_(dropped, at);
}

void CBEpisodesTable::startDrag(Qt::DropActions) {
    const QList<QListWidgetItem*> items = selectedItems();
    if (items.isEmpty()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData(items));
    // The drop has the edit window place the episodes and fill the table again; nothing is removed here.
    drag->exec(Qt::MoveAction);
}

std::vector<size_t> CBEpisodesTable::selectedRows() const {
    std::vector<size_t> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(static_cast<size_t>(index.row()));
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CBEpisodesTable::selectRows(const std::vector<size_t>& rows) {
    clearSelection();
    for (size_t r : rows)
        if (QListWidgetItem* it = item(static_cast<int>(r))) it->setSelected(true);
    if (!rows.empty()) setCurrentRow(static_cast<int>(rows.front()), QItemSelectionModel::NoUpdate);
}

}  // namespace trovex::ui
