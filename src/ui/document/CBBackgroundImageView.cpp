/*
 * Paints the widget with a single brush, which the two setters rebuild and paintEvent only reads.
 * Setting a picture puts the scale back to 1.0, so a zoom has to be applied after it.
 */
#include "ui/document/CBBackgroundImageView.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

#include "core/document/CBWindowGeometry.h"
#include "core/support/CBDebugger.h"
#include "platform/NumberText.h"

namespace trovex::ui {

CBBackgroundImageView::CBBackgroundImageView(QWidget* parent) : QWidget(parent) {}

void CBBackgroundImageView::setBackgroundImage(const QImage& image) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    backgroundImage_ = image;
    bgImageSize_ = 1.0;
    // The picture is tiled at its own pixel size until setBgImageSize is called.
    bgColor_ = image.isNull() ? QBrush(Qt::white) : QBrush(image);
    update();
}

void CBBackgroundImageView::setBgImageSize(double scale) {
    bgImageSize_ = scale;
    if (!backgroundImage_.isNull()) {
        // Tiles are scaled from the kept picture, not from the last tile, so repeated zooming does
        // not blur them. A width of 343.5 becomes 344, while a height of 95.9 becomes 95.
        CBSize tile = CBWindowGeometry::backgroundTileSize(scale);
        CB_DEBUG("floor(100 * bgImageSize + 0.5) " + platform::fixedText(std::floor(100.0 * scale + 0.5), 6));
        int width = std::max(1, static_cast<int>(std::lround(tile.width)));
        int height = std::max(1, static_cast<int>(tile.height));
        bgColor_ = QBrush(backgroundImage_.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    update();
}

void CBBackgroundImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Tiles start at the top edge, so the shelves stay put when the view grows downwards.
    painter.setBrushOrigin(0, 0);
    painter.fillRect(event->rect(), bgColor_);
    QWidget::paintEvent(event);
}

}  // namespace trovex::ui
