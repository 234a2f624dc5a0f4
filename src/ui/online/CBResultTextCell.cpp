/*
 * Draws a result's text with the standard delegate and adds what the model's roles ask for: a
 * colour for results already in the database and a count badge. The base paint calls
 * initStyleOption, which puts the colour into the palette before the text is drawn; the badge
 * follows on top.
 */
#include "ui/online/CBResultTextCell.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "ui/online/CBSearchResultModel.h"

namespace trovex::ui {

int paintCountBadge(QPainter& painter, const QRect& cell, const QString& count) {
    if (count.isEmpty()) return 0;
    // A count 20 pixels wide gets a badge of 34, with 7 on either side, and the function answers
    // 36.
    int width = painter.fontMetrics().horizontalAdvance(count) + 14;
    QRect badge(cell.right() - width - 6, cell.center().y() - 8, width, 16);
    QPainterPath path;
    path.addRoundedRect(badge, 8, 8);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, QColor(150, 150, 150));
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, count);
    painter.restore();
    return width + 2;
}

std::optional<QColor> CBResultTextCell::textColour(bool existsInDatabase, bool selected, bool outlineHasFocus) {
    if (!existsInDatabase) return std::nullopt;
    if (selected && outlineHasFocus) return QColor::fromRgbF(0.87f, 0.74f, 0.16f, 1.0f);
    return QColor(Qt::blue);
}

void CBResultTextCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const bool selected = option->state & QStyle::State_Selected;
    const bool focused = option->widget && option->widget->hasFocus();
    if (auto colour = textColour(index.data(CBSearchResultModel::kExistsInDatabaseRole).toBool(), selected, focused)) {
        // The style takes Text for ordinary rows and HighlightedText for selected ones, so both
        // are set to keep the colour in either state.
        option->palette.setColor(QPalette::Text, *colour);
        option->palette.setColor(QPalette::HighlightedText, *colour);
    }
}

void CBResultTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    paintCountBadge(*painter, option.rect, index.data(CBSearchResultModel::kBadgeRole).toString());
}

}  // namespace trovex::ui
