/*
 * Shows covers as one horizontal row whose cells take their size from the viewport's height.
 * coverBox is the single source of that size: the delegate uses it to measure a cell, to place the
 * picture and to ask the cover cache for an image. The layout and the requested images therefore
 * agree, as long as a resize is followed by a new layout.
 */
#include "ui/browse/CBCoverFlowView.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>

#include "ui/browse/CBCoverImages.h"
#include "ui/browse/CBImageContentModel.h"

namespace trovex::ui {

namespace {

constexpr int kTitleHeight = 28;
constexpr int kMargin = 10;
// Cover boxes come in steps, so a small resize reads no file again.
constexpr int kHeightStep = 20;

}  // namespace

class CBCoverFlowView::Cell : public QStyledItemDelegate {
public:
    // The view is the delegate's QObject parent, which deletes it with the view; setItemDelegate
    // itself takes no ownership.
    explicit Cell(CBCoverFlowView& view) : QStyledItemDelegate(&view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        QSize box = view_.coverBox();
        return {box.width() + 2 * kMargin, box.height() + kTitleHeight + 2 * kMargin};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        CBImageContentModel* content = view_.contentModel();
        if (!content || !view_.covers()) return;
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const bool selected = option.state & QStyle::State_Selected;
        QSize box = view_.coverBox();
        QRect boxRect(option.rect.x() + kMargin, option.rect.y() + kMargin, box.width(), box.height());
        const CBImageContentModel::Picture& picture = content->picture(index.row());
        // The cover is null while its file is still being read. The cell then stays black apart
        // from the title of a selected item, until a later repaint finds the image.
        QImage cover = view_.covers()->cover(picture.key, picture.path, box);
        if (!cover.isNull()) {
            // Fits the cover into the box without distorting it: a 200 by 100 image in a 238 by
            // 340 box becomes 238 by 119.
            QSize size = cover.size().scaled(box, Qt::KeepAspectRatio);
            // Standing on the box's bottom edge, centred across.
            QRect target(boxRect.x() + (box.width() - size.width()) / 2, boxRect.bottom() + 1 - size.height(),
                         size.width(), size.height());
            // Unselected covers are dimmed against the black base, which makes the selected one
            // stand out. The opacity is put back before the frame and title are drawn.
            if (!selected) painter->setOpacity(0.7);
            painter->drawImage(target, cover);
            painter->setOpacity(1.0);
            if (selected) {
                painter->setPen(QPen(QColor(255, 255, 255), 2));
                painter->drawRect(target.adjusted(-1, -1, 0, 0));
            }
        }
        if (selected) {
            painter->setPen(Qt::white);
            QRect titleRect(option.rect.x(), boxRect.bottom() + 4, option.rect.width(), kTitleHeight);
            painter->drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, index.data().toString());
        }
        painter->restore();
    }

private:
    CBCoverFlowView& view_;
};

CBCoverFlowView::CBCoverFlowView(QWidget* parent) : CBImageItemView(parent) {
    setObjectName(QStringLiteral("itemCoverFlowView"));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette black = palette();
    black.setColor(QPalette::Base, Qt::black);
    black.setColor(QPalette::Text, Qt::white);
    setPalette(black);
    setItemDelegate(new Cell(*this));
}

CBCoverFlowView::~CBCoverFlowView() = default;

int CBCoverFlowView::selectedIndex() const {
    IndexSet rows = selectionIndexes();
    // Single selection leaves at most one row in the set, so its last entry is the selected row.
    return rows.empty() ? -1 : static_cast<int>(rows.back());
}

QSize CBCoverFlowView::coverBox() const {
    int height = viewport()->height() - kTitleHeight - 2 * kMargin;
    // Integer division rounds down to a multiple of 20, and 40 is the least, so a tiny viewport
    // still gives a usable box. A viewport 400 high leaves 352 after title and margins, which
    // becomes 340, with a width of 238.
    height = std::max(kHeightStep * 2, height / kHeightStep * kHeightStep);
    return {height * 7 / 10, height};
}

void CBCoverFlowView::resizeEvent(QResizeEvent* event) {
    CBImageItemView::resizeEvent(event);
    // The cells follow the height.
    scheduleDelayedItemsLayout();
}

void CBCoverFlowView::scrollToRow(int row) { scrollTo(model()->index(row, 0), QAbstractItemView::PositionAtCenter); }

}  // namespace trovex::ui
