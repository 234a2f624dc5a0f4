#pragma once

#include <QTableView>

#include <cstdint>

namespace trovex {
class CBSearchTabQueue;
}

namespace trovex::ui {

// The queue table of the add window's search tab: Delete and Forward Delete remove the selected requests and
// keep a selection; a right click on a row that is not selected selects that row alone before the menu shows.
// Rows cannot be chosen by hand while a request runs.
class CBTableView : public QTableView {
public:
    explicit CBTableView(QWidget* parent = nullptr);

    // The tab whose queue this table shows; null for a table of no queue.
    void setSearchTab(CBSearchTabQueue* tab) { searchTab_ = tab; }
    int64_t editingListMode() const { return editingListMode_; }
    void setEditingListMode(int64_t mode) { editingListMode_ = mode; }

    // While a request of the tab runs, clicks and keys choose no rows (the program still selects the row it runs).
    void selectAll() override;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CBSearchTabQueue* searchTab_ = nullptr;
    int64_t editingListMode_ = 0;
};

}  // namespace trovex::ui
