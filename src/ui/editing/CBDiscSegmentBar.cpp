/*
 * Sizes the tabs from widths worked out for the whole bar at once. The tab bar asks tabSizeHint()
 * for them and keeps the answers, so a change of choice or of width has to go through relayout().
 */
#include "ui/editing/CBDiscSegmentBar.h"

#include <QFontMetricsF>
#include <QResizeEvent>

#include <cmath>

#include "core/editing/CBEditDiscs.h"

namespace trovex::ui {

CBDiscSegmentBar::CBDiscSegmentBar(QWidget* parent) : QTabBar(parent) {
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    QObject::connect(this, &QTabBar::currentChanged, this, [this] { relayout(); });
}

std::vector<double> CBDiscSegmentBar::segmentWidths() const {
    const int chosen = currentIndex();
    double labelWidth = 0;
    // With nothing chosen the label width stays 0, and the count, one past the last index, stands
    // for no choice.
    if (chosen >= 0) {
        QFont font = this->font();
        font.setPointSizeF(15);
        labelWidth = QFontMetricsF(font).horizontalAdvance(tabText(chosen));
    }
    return CBEditDiscs::segmentWidths(width(), static_cast<size_t>(count()),
                                      chosen < 0 ? static_cast<size_t>(count()) : static_cast<size_t>(chosen),
                                      labelWidth);
}

QSize CBDiscSegmentBar::tabSizeHint(int index) const {
    QSize size = QTabBar::tabSizeHint(index);
    const std::vector<double> widths = segmentWidths();
    // Rounded down so that rounding cannot push the segments past the bar's width, but kept at 1
    // or more: 33.7 gives 33, 0.4 gives 1.
    if (index >= 0 && static_cast<size_t>(index) < widths.size())
        size.setWidth(std::max(1, static_cast<int>(std::floor(widths[static_cast<size_t>(index)]))));
    return size;
}

QSize CBDiscSegmentBar::minimumTabSizeHint(int index) const {
    // The bar may always be made narrower: its segments then narrow with it.
    QSize size = QTabBar::tabSizeHint(index);
    size.setWidth(1);
    return size;
}

void CBDiscSegmentBar::resizeEvent(QResizeEvent* event) {
    QTabBar::resizeEvent(event);
    if (event->oldSize().width() != event->size().width()) relayout();
}

void CBDiscSegmentBar::relayout() {
    // Setting a label lays every segment out again.
    if (count() > 0) setTabText(0, tabText(0));
}

}  // namespace trovex::ui
