/*
 * Turns row numbers into a compact selection and reads a selection back as distinct rows. One
 * direction sorts the numbers and joins consecutive ones into ranges over the full column width;
 * the other walks the ranges in a shared helper and hands each row to a callback, which either
 * collects the indexes or just counts them. Nothing is kept between calls.
 */
#include "ui/browse/CBListSelection.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

namespace trovex::ui::CBListSelection {

QItemSelection rowRanges(const QAbstractItemModel& model, std::vector<int> rows, const QModelIndex& parent) {
    QItemSelection selection;
    const int lastColumn = model.columnCount(parent) - 1;
    if (lastColumn < 0) return selection;
    // The run search below needs ascending numbers without repeats: a repeated row would end a run
    // early and start an overlapping range. For example 5, 3, 4, 4, 9 becomes 3, 4, 5, 9 and gives
    // the ranges 3 to 5 and 9 to 9.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (size_t first = 0; first < rows.size();) {
        size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1) ++last;
        const QModelIndex top = model.index(rows[first], 0, parent);
        const QModelIndex bottom = model.index(rows[last], lastColumn, parent);
        if (top.isValid() && bottom.isValid()) selection.append(QItemSelectionRange(top, bottom));
        first = last + 1;
    }
    return selection;
}

namespace {

// Calls row for each selected row once (top-level rows marked in a flag per row, the rest in a set).
void eachSelectedRow(const QItemSelectionModel& selectionModel, const std::function<void(const QModelIndex&)>& row) {
    const QAbstractItemModel* model = selectionModel.model();
    if (!model) return;
    const QItemSelection selection = selectionModel.selection();
    std::vector<bool> topLevelSeen;
    std::set<std::pair<QModelIndex, int>> seen;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid()) continue;
        const QModelIndex parent = range.parent();
        // The flags are sized at the first top-level range; if the model has no rows they stay
        // empty and the bounds test below skips the row.
        if (!parent.isValid() && topLevelSeen.empty())
            topLevelSeen.assign(static_cast<size_t>(std::max(0, model->rowCount())), false);
        for (int r = range.top(); r <= range.bottom(); ++r) {
            if (!parent.isValid()) {
                if (r < 0 || static_cast<size_t>(r) >= topLevelSeen.size() || topLevelSeen[static_cast<size_t>(r)])
                    continue;
                topLevelSeen[static_cast<size_t>(r)] = true;
            } else if (!seen.emplace(parent, r).second) {
                continue;
            }
            row(model->index(r, 0, parent));
        }
    }
}

}  // namespace

QModelIndexList selectedRows(const QItemSelectionModel& selection) {
    QModelIndexList rows;
    eachSelectedRow(selection, [&](const QModelIndex& index) { rows.append(index); });
    return rows;
}

int64_t selectedRowCount(const QItemSelectionModel& selection) {
    int64_t count = 0;
    eachSelectedRow(selection, [&](const QModelIndex&) { ++count; });
    return count;
}

}  // namespace trovex::ui::CBListSelection
