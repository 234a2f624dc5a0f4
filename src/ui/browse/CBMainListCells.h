#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace trovex::ui {

class CBItemListModel;

// How the main list draws its cells: the outline column with its item icon, its status icon and the title after
// them, and the rating column as five stars that a click on the selected row sets.
class CBMainListCells : public QStyledItemDelegate {
public:
    CBMainListCells(CBItemListModel& model, QObject* parent);

    // A click (left button released) in a rating cell at x points from the stars' left edge, which are
    // starsWidth points wide.
    std::function<void(const QModelIndex& index, double x, double starsWidth)> ratingClicked;

    // Where the outline column draws its parts in a cell whose left edge is x: the first icon, the second icon
    // and the text's left edge (the second icon drawn where the first would be when there is no first one; a
    // second icon named "transp" leaves no room).
    struct OutlineGeometry {
        int firstIconX = 0, secondIconX = 0, textX = 0;
    };
    static OutlineGeometry outlineGeometry(int x, bool hasFirstIcon, bool secondIsTransparent);
    // The stars of a rating cell: as wide as five squares of the row's height, never wider than the cell.
    static QRect starsRect(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    void paintOutlineCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintRatingCell(QPainter* painter, const QStyleOptionViewItem& option, int level) const;

    CBItemListModel& model_;
};

}  // namespace trovex::ui
