#include "ui/online/CBSearchResultModel.h"

#include <QBrush>
#include <QColor>

#include "core/online/CBSearch.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBSearchTabQueue.h"

namespace trovex::ui {

namespace {
constexpr int kResultCheckColumn = 0;
}

const std::vector<CBSearchResultModel::Column>& CBSearchResultModel::columns() {
    static const std::vector<Column> list{{"isChecked", QString()},
                                          {CBSearchResult::titleKey(), QStringLiteral("Title")},
                                          {"seriesIssue", QStringLiteral("Editions")},
                                          {"releasedate", QStringLiteral("Release")},
                                          {"format", QStringLiteral("Format")},
                                          {"barcode", QStringLiteral("Barcode")},
                                          {"description", QStringLiteral("Description")}};
    return list;
}

CBSearchResultModel::CBSearchResultModel(CBSearchTab& tab, QObject* parent) : QAbstractItemModel(parent), tab_(tab) {}

void CBSearchResultModel::reload() {
    beginResetModel();
    rows_.clear();
    parents_.clear();
    fetching_.clear();
    endResetModel();
}

const CBSearchResult::List& CBSearchResultModel::rowsUnder(const CBSearchResult* parent) const {
    auto known = rows_.find(parent);
    if (known != rows_.end()) return known->second;
    CBSearchResult::List& rows = rows_[parent] = tab_.rowsUnder(parent);
    for (const CBSearchResult::Ptr& row : rows)
        if (row) parents_[row.get()] = parent;
    return rows;
}

CBSearchResult::Ptr CBSearchResultModel::resultAt(const QModelIndex& index) const {
    if (!index.isValid() || isPlaceholder(index)) return nullptr;
    const auto* result = static_cast<const CBSearchResult*>(index.internalPointer());
    auto parent = parents_.find(result);
    if (parent == parents_.end()) return nullptr;
    const CBSearchResult::List& rows = rowsUnder(parent->second);
    return index.row() < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(index.row())] : nullptr;
}

bool CBSearchResultModel::isPlaceholder(const QModelIndex& index) const {
    return index.isValid() && index.internalPointer() == &placeholder_;
}

QModelIndex CBSearchResultModel::indexOf(const CBSearchResult* result) const {
    if (!result) return {};
    auto parent = parents_.find(result);
    if (parent == parents_.end()) {
        // Not read yet: the rows above it are read first, so that an edition is found as well as a movie.
        const CBSearchResult* above = result->parent();
        if (above && (!tab_.isExpandable(above) || !indexOf(above).isValid())) return {};
        rowsUnder(above);
        parent = parents_.find(result);
        if (parent == parents_.end()) return {};
    }
    const CBSearchResult::List& rows = rowsUnder(parent->second);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == result) return createIndex(static_cast<int>(i), 0, const_cast<CBSearchResult*>(result));
    return {};
}

QModelIndex CBSearchResultModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount(parent)) return {};
    if (parent.isValid() && parent.column() != 0) return {};
    const CBSearchResult* owner = parent.isValid() ? resultAt(parent).get() : nullptr;
    if (parent.isValid() && !owner) return {};
    const CBSearchResult::List& rows = rowsUnder(owner);
    if (row >= static_cast<int>(rows.size())) return {};
    const CBSearchResult* result = rows[static_cast<size_t>(row)].get();
    void* pointer = result ? static_cast<void*>(const_cast<CBSearchResult*>(result))
                           : static_cast<void*>(const_cast<char*>(&placeholder_));
    return createIndex(row, column, pointer);
}

QModelIndex CBSearchResultModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || isPlaceholder(child)) return {};
    auto parent = parents_.find(static_cast<const CBSearchResult*>(child.internalPointer()));
    if (parent == parents_.end() || !parent->second) return {};
    const CBSearchResult* owner = parent->second;
    auto grand = parents_.find(owner);
    if (grand == parents_.end()) return {};
    const CBSearchResult::List& rows = rowsUnder(grand->second);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == owner) return createIndex(static_cast<int>(i), 0, const_cast<CBSearchResult*>(owner));
    return {};
}

int CBSearchResultModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(rowsUnder(nullptr).size());
    if (parent.column() != 0 || isPlaceholder(parent)) return 0;
    CBSearchResult::Ptr result = resultAt(parent);
    if (!result || !tab_.isExpandable(result.get())) return 0;
    return static_cast<int>(rowsUnder(result.get()).size());
}

int CBSearchResultModel::columnCount(const QModelIndex&) const { return static_cast<int>(columns().size()); }

bool CBSearchResultModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return true;
    if (parent.column() != 0 || isPlaceholder(parent)) return false;
    CBSearchResult::Ptr result = resultAt(parent);
    return result && tab_.isExpandable(result.get());
}

bool CBSearchResultModel::canFetchMore(const QModelIndex& parent) const {
    if (!parent.isValid() || parent.column() != 0 || isPlaceholder(parent)) return false;
    CBSearchResult::Ptr result = resultAt(parent);
    return result && tab_.isExpandable(result.get()) && result->children().empty() && !fetching_.count(result.get());
}

void CBSearchResultModel::fetchMore(const QModelIndex& parent) {
    CBSearchResult::Ptr result = resultAt(parent);
    if (!result) return;
    fetching_.insert(result.get());
    tab_.willExpand(result);
}

bool CBSearchResultModel::hasBadge(const CBSearchResult& result, const std::string& column) const {
    return column == "seriesIssue" && tab_.isExpandable(&result) && !result.detail(column);
}

QVariant CBSearchResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const std::string& column = columns()[static_cast<size_t>(index.column())].identifier;
    if (isPlaceholder(index)) {
        if (role == Qt::DisplayRole && index.column() != kResultCheckColumn)
            return QString::fromStdString(tab_.placeholderText(column));
        return {};
    }
    CBSearchResult::Ptr result = resultAt(index);
    if (!result) return {};
    switch (role) {
        case Qt::CheckStateRole:
            if (index.column() != kResultCheckColumn || result->shouldHideCheckBox()) return {};
            return result->isChecked() ? Qt::Checked : Qt::Unchecked;
        case Qt::DisplayRole: {
            if (index.column() == kResultCheckColumn || hasBadge(*result, column)) return {};
            return QString::fromStdString(tab_.cellText(*result, column));
        }
        case kBadgeRole:
            if (hasBadge(*result, column)) return QString::number(CBSearchTab::badgeValue(*result));
            return {};
        case kExistsInDatabaseRole: return result->existsInDatabase();
        default: return {};
    }
}

bool CBSearchResultModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != kResultCheckColumn) return false;
    CBSearchResult::Ptr result = resultAt(index);
    if (!result || result->shouldHideCheckBox()) return false;
    // A mixed state checks the result, like a plain check.
    bool checked = value.toInt() != Qt::Unchecked;
    if (checked != result->isChecked()) {
        if (toggler_)
            toggler_(result);
        else
            tab_.toggleChecked(result);
    }
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags CBSearchResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == kResultCheckColumn && !isPlaceholder(index)) {
        CBSearchResult::Ptr result = resultAt(index);
        if (result && !result->shouldHideCheckBox()) flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

QVariant CBSearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
    return columns()[static_cast<size_t>(section)].title;
}

// ---- The queue ----

CBSearchQueueModel::CBSearchQueueModel(CBSearchTabQueue& tab, QObject* parent)
    : QAbstractTableModel(parent), tab_(tab) {}

bool CBSearchQueueModel::reload() {
    const std::vector<std::shared_ptr<CBSearch>>& queued = tab_.searchQueue();
    if (queued == shown_) {
        if (!queued.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return false;
    }
    beginResetModel();
    shown_ = queued;
    endResetModel();
    return true;
}

int CBSearchQueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(tab_.searchQueue().size());
}

int CBSearchQueueModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant CBSearchQueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= rowCount()) return {};
    const std::shared_ptr<CBSearch>& search = tab_.searchQueue()[static_cast<size_t>(index.row())];
    if (index.column() != 0) return QString::fromStdString(search->searchStatus());
    // What was typed or scanned; the request's description names its class, for the debug log.
    auto* movie = dynamic_cast<const CBSearchMovie*>(search.get());
    return QString::fromStdString(movie ? movie->typedRequest() : search->description());
}

QVariant CBSearchQueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("Search") : section == 1 ? QStringLiteral("Status") : QVariant();
}

}  // namespace trovex::ui
