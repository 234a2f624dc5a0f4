#pragma once

#include "core/model/CBSearchResult.h"
#include "ui/online/CBResultTextCell.h"

namespace trovex::ui {

// The title cell of the rows whose request can be run again (failed rows and "loading" rows): a 14-point
// refresh symbol before the text, or the outline's spinning indicator while the row's request runs; a click on
// the symbol asks the outline to retry the row. Other rows are drawn as the other result cells.
class CBReloadCell : public CBResultTextCell {
public:
    // The row's result, from the model index (null for none).
    using ResultAt = std::function<CBSearchResult::Ptr(const QModelIndex&)>;
    CBReloadCell(ResultAt resultAt, QObject* parent = nullptr);

    // Whether a row is drawn with the refresh symbol.
    static bool isReloadRow(const CBSearchResult& result);
    // Whether the row's request runs (the symbol gives way to the indicator).
    static bool isBusy(const CBSearchResult& result);
    // The 14 x 14 square of the symbol in a cell's frame.
    static QRect iconFrame(const QRect& cell) { return QRect(cell.x(), cell.y() + 1, 14, 14); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    ResultAt resultAt_;
};

}  // namespace trovex::ui
