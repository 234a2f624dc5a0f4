#pragma once

#include <QListWidget>

#include <functional>
#include <vector>

namespace trovex::ui {

// The chosen disc's episodes, one row each. Rows are dragged to a new place within the table; the drop only
// reports which rows went where, and the table is filled again from the edit window's list.
class CBEpisodesTable : public QListWidget {
public:
    explicit CBEpisodesTable(QWidget* parent = nullptr);

    // The drag type of the rows.
    static QString pasteboardType();
    // Rows dropped before row (the row count for the end).
    void setReorder(std::function<void(const std::vector<size_t>& dropped, size_t row)> reorder) {
        reorder_ = std::move(reorder);
    }
    // The selected rows, ascending.
    std::vector<size_t> selectedRows() const;
    void selectRows(const std::vector<size_t>& rows);

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    void dropEvent(QDropEvent* event) override;
    // The drag itself: the view's own would remove the dragged rows after a move.
    void startDrag(Qt::DropActions supportedActions) override;

private:
    std::function<void(const std::vector<size_t>&, size_t)> reorder_;
};

}  // namespace trovex::ui
