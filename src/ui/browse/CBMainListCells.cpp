/*
 * Paints the main list's cells and turns a click in a rating cell into a callback. Column 0 gets
 * two icons and an elided title placed by hand, a cell elsewhere with a valid rating level gets
 * five stars, and the remaining cells go to the base delegate. Both special forms first let the
 * style draw the emptied cell, so background and selection match the other cells, and then draw on
 * top. Painting and click handling take the stars' place from the same rectangle function, which
 * keeps the two in step.
 */
#include "ui/browse/CBMainListCells.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "ui/browse/CBItemListModel.h"

namespace trovex::ui {

namespace {

constexpr int kOutlineIconSize = 16;

// Ten points 36 degrees apart, starting straight up, alternate between the outer radius and the
// inner one. A square 20 wide gives radii of 9.6 and 3.84, so the tips stay just inside it.
QPainterPath ratingStarPath(const QRectF& square) {
    QPainterPath path;
    const QPointF centre = square.center();
    const double outer = square.width() * 0.48, inner = outer * 0.4;
    for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double radius = i % 2 ? inner : outer;
        QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

}  // namespace

CBMainListCells::CBMainListCells(CBItemListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// With x at 0, two visible icons give 5, 26 and a text edge of 10 + 19 + 19 = 48. Without the
// first icon the second moves to 6 and the text to 29; a transparent second icon beside a first
// one also puts the text at 29.
CBMainListCells::OutlineGeometry CBMainListCells::outlineGeometry(int x, bool hasFirstIcon, bool secondIsTransparent) {
    OutlineGeometry geometry;
    geometry.firstIconX = x + 5;
    geometry.secondIconX = hasFirstIcon ? x + 26 : x + 6;
    geometry.textX = x + 10 + (secondIsTransparent ? 0 : 19) + (hasFirstIcon ? 19 : 0);
    return geometry;
}

QRect CBMainListCells::starsRect(const QRect& cell) {
    // Either the height or a fifth of the width sets the side: a cell 100 by 18 gives stars of 18,
    // one 60 by 18 gives stars of 12, placed 3 below the cell's top.
    const int star = std::max(1, std::min(cell.height(), cell.width() / 5));
    return QRect(cell.x(), cell.y() + (cell.height() - star) / 2, star * 5, star);
}

void CBMainListCells::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() == 0) return paintOutlineCell(painter, option, index);
    QVariant level = index.data(CBItemListModel::kRatingLevelRole);
    if (!level.isValid()) return QStyledItemDelegate::paint(painter, option, index);
    // The row's background and selection as any cell has them, the stars instead of the text.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    paintRatingCell(painter, option, level.toInt());
}

void CBMainListCells::paintOutlineCell(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Text and icon are kept before they are cleared from the option: the style must draw only the
    // ground, or both would appear a second time at its own positions.
    const QString text = cell.text;
    const QIcon firstIcon = cell.icon;
    const QString secondName = index.data(CBItemListModel::kStatusIconRole).toString();
    const QIcon secondIcon = secondName.isEmpty() ? QIcon() : CBItemListModel::imageNamed(secondName);
    cell.text.clear();
    cell.icon = QIcon();
    cell.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const QRect frame = option.rect;
    // The base name is compared, so an extension does not matter. An empty name does not count as
    // transparent: no icon is drawn, yet the text still leaves its 19 points of room.
    const bool transparent = QFileInfo(secondName).completeBaseName() == QLatin1String("transp");
    const OutlineGeometry geometry = outlineGeometry(frame.x(), !firstIcon.isNull(), transparent);
    const int iconY = frame.y() + (frame.height() - kOutlineIconSize) / 2;
    const QIcon::Mode mode = cell.state & QStyle::State_Enabled ? QIcon::Normal : QIcon::Disabled;
    if (!firstIcon.isNull())
        firstIcon.paint(painter, QRect(geometry.firstIconX, iconY, kOutlineIconSize, kOutlineIconSize), Qt::AlignCenter,
                        mode);
    if (!secondIcon.isNull() && !transparent)
        secondIcon.paint(painter, QRect(geometry.secondIconX, iconY, kOutlineIconSize, kOutlineIconSize),
                         Qt::AlignCenter, mode);
    if (text.isEmpty()) return;
    const QRect textRect(geometry.textX, frame.y(), std::max(0, frame.right() - geometry.textX), frame.height());
    const bool selected = cell.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(cell.state & QStyle::State_Enabled ? QPalette::Active : QPalette::Disabled,
                                       selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      cell.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

void CBMainListCells::paintRatingCell(QPainter* painter, const QStyleOptionViewItem& option, int level) const {
    const QRect stars = starsRect(option.rect.adjusted(2, 1, -2, -1));
    const double side = stars.height();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor lit = selected ? option.palette.color(QPalette::HighlightedText) : QColor(0xe0, 0xa8, 0x20);
    const QColor unlit = selected ? lit.darker(160) : QColor(0xc8, 0xc8, 0xc8);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        const QRectF square(stars.x() + i * side, stars.y(), side, side);
        const QPainterPath star = ratingStarPath(square);
        painter->setBrush(unlit);
        painter->drawPath(star);
        // Each star stands for two levels. Level 5 gives 2, 2, 1, 0, 0: two full stars, one lit on
        // its left half, two unlit. Levels below 0 draw as 0, those above 10 as 10.
        const int filled = std::clamp(level - i * 2, 0, 2);
        if (filled == 0) continue;
        // The inner save confines the clip to this star; otherwise it would cut the next star's
        // unlit shape.
        painter->save();
        painter->setClipRect(QRectF(square.x(), square.y(), side * filled / 2.0, side));
        painter->setBrush(lit);
        painter->drawPath(star);
        painter->restore();
    }
    painter->restore();
}

bool CBMainListCells::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease && ratingClicked &&
        index.data(CBItemListModel::kRatingLevelRole).isValid()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The same inset as in paintRatingCell, so x counts from the stars as drawn. The whole
        // cell takes the click, so x can be negative or exceed the stars' width, and the callback
        // has to allow for both.
        const QRect stars = starsRect(option.rect.adjusted(2, 1, -2, -1));
        if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint())) {
            ratingClicked(index, mouse->position().x() - stars.x(), stars.width());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace trovex::ui
