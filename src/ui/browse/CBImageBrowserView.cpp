#include "ui/browse/CBImageBrowserView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>

#include "core/browse/CBThumbnailGeometry.h"
#include "core/document/CBWindowGeometry.h"
#include "ui/browse/CBCoverImages.h"
#include "ui/browse/CBImageContentModel.h"

namespace trovex::ui {

namespace {

CBRect toRect(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }
QRect toQRect(const CBRect& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)), int(std::lround(r.height)));
}

}  // namespace

// Draws one thumbnail: the selection behind the inset frame, the cover's shadow and the cover.
class CBImageBrowserView::Cell : public QStyledItemDelegate {
public:
    explicit Cell(CBImageBrowserView& view) : QStyledItemDelegate(&view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return view_.gridSize(); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        CBImageContentModel* content = view_.contentModel();
        CBCoverImages* covers = view_.covers();
        if (!content) return;
        const CBRect cell = toRect(option.rect);
        painter->save();
        if (option.state & QStyle::State_Selected) {
            QColor highlight = option.palette.color(QPalette::Highlight);
            highlight.setAlphaF(0.45f);
            QPainterPath path;
            path.addRoundedRect(
                QRectF(toQRect(CBThumbnailGeometry::flippedInCell(cell, CBThumbnailGeometry::imageInsetFrame(cell)))),
                6, 6);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(path, highlight);
            painter->setRenderHint(QPainter::Antialiasing, false);
        }
        const CBImageContentModel::Picture& picture = content->picture(index.row());
        QImage cover;
        if (covers) {
            // The largest cover the cell can show, so the file is scaled once.
            CBRect inner = CBThumbnailGeometry::imageInsetFrame(cell);
            QSize box(int(std::ceil(0.87 * (inner.width - 8))), int(std::ceil(0.87 * (inner.height - 8))));
            cover = covers->cover(picture.key, picture.path, box);
        }
        if (!cover.isNull()) {
            CBRect image = CBThumbnailGeometry::imageFrame(cell, {double(cover.width()), double(cover.height())});
            QRect target = toQRect(CBThumbnailGeometry::flippedInCell(cell, image));
            if (view_.shadowsOn() && !picture.folder) {
                // A soft shadow 2 points right and down, then the dark frame one point around the cover. The
                // rectangles lie on whole pixels: no antialiasing needed.
                for (int spread = 4; spread >= 1; --spread)
                    painter->fillRect(target.adjusted(2 - spread, 2 - spread, 2 + spread, 2 + spread),
                                      QColor(0, 0, 0, 30));
                painter->fillRect(target.adjusted(-1, -1, 1, 1), QColor(0, 0, 0, 204));
            }
            // A cover the worker scaled to the frame (give or take the frame's rounding) is drawn as it is; a
            // smaller one is enlarged.
            if (std::abs(target.width() - cover.width()) <= 1 && std::abs(target.height() - cover.height()) <= 1) {
                painter->drawImage(target.topLeft(), cover);
            } else {
                painter->setRenderHint(QPainter::SmoothPixmapTransform);
                painter->drawImage(target, cover);
            }
        }
        painter->restore();
    }

private:
    CBImageBrowserView& view_;
};

CBImageBrowserView::CBImageBrowserView(QWidget* parent) : CBImageItemView(parent) {
    setObjectName(QStringLiteral("itemThumbnailImageBrowserView"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setWrapping(true);
    setFlow(QListView::LeftToRight);
    setSpacing(0);
    setItemDelegate(new Cell(*this));
    layoutCells();
}

CBImageBrowserView::~CBImageBrowserView() = default;

void CBImageBrowserView::setShadowsOn(bool on) {
    shadowsOn_ = on;
    viewport()->update();
}

void CBImageBrowserView::setBackgroundImage(const QPixmap& image) {
    backgroundImage_ = image;
    setBgImageSize(bgImageSize_);
}

void CBImageBrowserView::setBgImageSize(double scale) {
    bgImageSize_ = scale;
    if (backgroundImage_.isNull()) {
        backgroundTile_ = {};
    } else {
        CBSize tile = CBWindowGeometry::backgroundTileSize(scale);
        backgroundTile_ =
            backgroundImage_.scaled(int(tile.width), int(tile.height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    layoutCells();
}

void CBImageBrowserView::setCellSize(double size) {
    cellSize_ = size;
    layoutCells();
}

void CBImageBrowserView::layoutCells() {
    int side = int(std::lround(CBThumbnailGeometry::cellSide(cellSize_)));
    // With a shelf a row is as high as its tile, so each row stands on its board.
    int height = backgroundTile_.isNull() ? side : std::max(side, backgroundTile_.height());
    setGridSize(QSize(side, height));
    viewport()->update();
}

void CBImageBrowserView::paintEvent(QPaintEvent* event) {
    if (!backgroundTile_.isNull()) {
        QPainter painter(viewport());
        // The pattern starts at the content's top, so it scrolls with the cells.
        painter.setBrushOrigin(-horizontalOffset(), -verticalOffset());
        painter.fillRect(event->rect(), QBrush(backgroundTile_));
    }
    CBImageItemView::paintEvent(event);
}

}  // namespace trovex::ui
