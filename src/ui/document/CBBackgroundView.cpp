/*
 * Fills the exposed area with one colour; the first paint without one stores the default in
 * bgColor_.
 */
#include "ui/document/CBBackgroundView.h"

#include <QPaintEvent>
#include <QPainter>

namespace trovex::ui {

void CBBackgroundView::paintEvent(QPaintEvent* event) {
    if (!bgColor_) bgColor_ = defaultColor();
    QPainter painter(this);
    painter.fillRect(event->rect(), *bgColor_);
    QWidget::paintEvent(event);
}

}  // namespace trovex::ui
