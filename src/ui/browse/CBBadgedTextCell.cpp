/*
 * Paints a row through the standard delegate in a narrowed frame, then draws a count in a rounded
 * badge in the space left over. paint and sizeHint measure the number with the same badgeFont and
 * reserve the same width, so a change to one has to be made in the other.
 */
#include "ui/browse/CBBadgedTextCell.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace trovex::ui {

// The badge ends 5 short of the frame's right edge. For a frame 200 by 20 at the origin and a text
// 14 by 16, it is 24 wide and runs from x 171 to 195, with y at 2.
QRectF CBBadgedTextCell::badgeRect(const QRectF& frame, const QSizeF& textSize) {
    return QRectF(frame.x() + frame.width() - textSize.width() - 15,
                  frame.y() + frame.height() * 0.5 - textSize.height() * 0.5, textSize.width() + 10, textSize.height());
}

QFont CBBadgedTextCell::badgeFont() {
    QFont font = QApplication::font();
    font.setPointSize(11);
    font.setBold(true);
    return font;
}

void CBBadgedTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant badge = index.data(kBadgeRole);
    // A valid value of 0 still gets a badge; a row goes without when the role holds nothing.
    if (!badge.isValid()) return QStyledItemDelegate::paint(painter, option, index);
    const QString number = QString::number(badge.toLongLong());
    const QFont font = badgeFont();
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(number), metrics.height());
    // The row as usual in the frame left of the badge.
    QStyleOptionViewItem narrowed = option;
    // Rounding the text width up keeps the row clear of the badge: at 14.3 in a row 200 wide, the
    // row gets 170 and the badge starts at 170.7. A frame too narrow for the badge gives the row a
    // width of 0.
    narrowed.rect.setWidth(std::max(0, option.rect.width() - 15 - int(std::ceil(textSize.width()))));
    QStyledItemDelegate::paint(painter, narrowed, index);

    const QRectF rect = badgeRect(QRectF(option.rect), textSize);
    // Without a widget in the option, the badge takes its inactive colours.
    const bool key = option.widget && option.widget->window()->isActiveWindow();
    const bool highlighted = option.state & QStyle::State_Selected;
    QColor fill, text;
    if (highlighted) {
        fill = Qt::white;
        text = key ? option.palette.color(QPalette::Active, QPalette::Highlight)
                   : QColor::fromRgbF(0.6, 169 / 255.0, 203 / 255.0);
    } else {
        fill = key ? QColor(152, 168, 202) : QColor(180, 180, 180);
        text = Qt::white;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    const double radius = (option.rect.height() - 2) * 0.5;
    painter->drawRoundedRect(rect, radius, radius);
    painter->setFont(font);
    painter->setPen(text);
    // The number starts 6 in from the left, and its box ends at the badge's right edge (6 + 4 =
    // the 10 added by badgeRect).
    painter->drawText(QRectF(rect.x() + 6, rect.y(), textSize.width() + 4, rect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, number);
    painter->restore();
}

QSize CBBadgedTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QVariant badge = index.data(kBadgeRole);
    if (badge.isValid())
        size.rwidth() +=
            15 + int(std::ceil(QFontMetricsF(badgeFont()).horizontalAdvance(QString::number(badge.toLongLong()))));
    return size;
}

}  // namespace trovex::ui
