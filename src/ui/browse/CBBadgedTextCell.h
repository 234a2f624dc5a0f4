#pragma once

#include <QStyledItemDelegate>

namespace trovex::ui {

// A row's text with a rounded count badge at its right end (the folder panel's item counts). The badge's value
// is the model's kBadgeRole (none: no badge); the row's text is narrowed so it never runs under the badge.
class CBBadgedTextCell : public QStyledItemDelegate {
public:
    static constexpr int kBadgeRole = Qt::UserRole + 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The badge of a cell frame whose number text is textSize: at the right end, vertically centred, 10 points
    // wider than its text.
    static QRectF badgeRect(const QRectF& frame, const QSizeF& textSize);
    static QFont badgeFont();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace trovex::ui
