#pragma once

#include <QItemSelection>
#include <QItemSelectionModel>
#include <QModelIndexList>

#include <cstdint>
#include <vector>

namespace trovex::ui::CBListSelection {

// Rows of one parent as a selection: each run of consecutive rows one range over every column. A list of many
// selected rows is then a few ranges, where one range a row would make each test of the selection (a cell, a
// column, a row) walk them all.
QItemSelection rowRanges(const QAbstractItemModel& model, std::vector<int> rows, const QModelIndex& parent = {});

// The selected rows, as the first column's indexes, each once, in the order of the selection's ranges: what
// QItemSelectionModel::selectedRows answers for a list that selects whole rows, in one pass over the ranges
// (selectedRows tests each row against every range).
QModelIndexList selectedRows(const QItemSelectionModel& selection);
int64_t selectedRowCount(const QItemSelectionModel& selection);

}  // namespace trovex::ui::CBListSelection
