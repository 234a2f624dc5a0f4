/*
 * Makes Delete a plain toggle of the clear state and dims the table by dropping its alternating
 * rows.
 */
#include "ui/editing/CBClearableTableView.h"

namespace trovex::ui {

CBClearableTableView::CBClearableTableView(QWidget* parent) : CBClearableControl<QTableView>(parent) {
    setAlternatingRowColors(true);
    watch(this);
}

void CBClearableTableView::showClearState(bool clear) {
    CBClearableControl<QTableView>::showClearState(clear);
    setAlternatingRowColors(!clear);
}

bool CBClearableTableView::handleKey(QKeyEvent* event) {
    // Outside a multiple edit the key stays unconsumed for other handlers.
    if (!isEditingMultipleValues() || !isDeleteKey(event)) return false;
    setClearAll(!isClearMultipleValuesSet());
    return true;
}

}  // namespace trovex::ui
