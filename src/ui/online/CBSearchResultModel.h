#pragma once

#include <QAbstractItemModel>
#include <QAbstractTableModel>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/model/CBSearchResult.h"

namespace trovex {
class CBSearch;
class CBSearchTab;
class CBSearchTabQueue;
}  // namespace trovex

namespace trovex::ui {

// The result outline of a tab: top-level rows (or the placeholder row), each result's children, a check box
// column, the title and the detail columns. The tab decides what the rows are; the model only shows them.
class CBSearchResultModel : public QAbstractItemModel {
public:
    // Column identifiers and their titles, in order.
    struct Column {
        std::string identifier;
        QString title;
    };
    static const std::vector<Column>& columns();
    // Whether the row's result is already in the collection (bool), and the count badge of a row with children
    // in the "seriesIssue" column (text; empty for none).
    static constexpr int kExistsInDatabaseRole = Qt::UserRole + 1;
    static constexpr int kBadgeRole = Qt::UserRole + 2;

    explicit CBSearchResultModel(CBSearchTab& tab, QObject* parent = nullptr);

    // The rows changed: everything is read again.
    void reload();
    CBSearchResult::Ptr resultAt(const QModelIndex& index) const;
    QModelIndex indexOf(const CBSearchResult* result) const;
    bool isPlaceholder(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    // A row that has children not yet known fetches them when it first expands.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Who toggles a result whose check box was clicked (the tab itself when none is set).
    void setCheckToggler(std::function<void(const CBSearchResult::Ptr&)> toggler) { toggler_ = std::move(toggler); }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // A row with children shows their count as a badge in the "seriesIssue" column, unless it has a detail there.
    bool hasBadge(const CBSearchResult& result, const std::string& column) const;
    // The rows under a parent, as the tab answers them, kept until the next reload so that indexes stay valid.
    const CBSearchResult::List& rowsUnder(const CBSearchResult* parent) const;

    CBSearchTab& tab_;
    std::function<void(const CBSearchResult::Ptr&)> toggler_;
    mutable std::map<const CBSearchResult*, CBSearchResult::List> rows_;
    mutable std::map<const CBSearchResult*, const CBSearchResult*> parents_;
    // Rows asked for their children since the last reload.
    std::set<const CBSearchResult*> fetching_;
    // The placeholder row has no result; its index points here.
    char placeholder_ = 0;
};

// The queue table: each queued request's description and status.
class CBSearchQueueModel : public QAbstractTableModel {
public:
    explicit CBSearchQueueModel(CBSearchTabQueue& tab, QObject* parent = nullptr);
    // The same requests in the same order are redrawn in place (the selection stays); any other change resets
    // the table. Answers whether it was reset.
    bool reload();
    // The requests the rows show, in row order, as of the last reload.
    const std::vector<std::shared_ptr<CBSearch>>& shownSearches() const { return shown_; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    CBSearchTabQueue& tab_;
    std::vector<std::shared_ptr<CBSearch>> shown_;
};

}  // namespace trovex::ui
