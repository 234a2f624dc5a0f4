#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include <optional>

class QPainter;

namespace trovex::ui {

// A count in a grey rounded badge at the right end of a cell; answers the width it took.
int paintCountBadge(QPainter& painter, const QRect& cell, const QString& count);

// The text cells of the search results: a result already in the collection is drawn in blue, and in gold on the
// selected row while the outline has the keyboard; a row with children shows their count as a badge.
class CBResultTextCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text colour of a result's cell; none keeps the style's own.
    static std::optional<QColor> textColour(bool existsInDatabase, bool selected, bool outlineHasFocus);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace trovex::ui
