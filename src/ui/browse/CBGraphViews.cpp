/*
 * Draws the pie and bar charts with QPainter from shapes computed in CBGraphGeometry, which
 * measures text through functions passed in from here. The pie computes its geometry when its
 * values or size change and keeps it for painting. The bar view sizes itself to its parent,
 * growing wider when the bars need room, and computes its geometry anew for each paint because the
 * scale follows the scroll position. The rating view reuses that painting with another look and
 * brush, and turns a click on a bar into a call with the bar's name.
 */
#include "ui/browse/CBGraphViews.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "core/support/CBDebugger.h"

namespace trovex::ui {

using namespace CBGraphGeometry;

namespace {

// The word an empty chart shows in the middle of its area.
void drawNothingToCount(QPainter& painter, const QRectF& area, const QColor& colour) {
    painter.setPen(colour);
    painter.drawText(area, Qt::AlignCenter, QStringLiteral("Nothing to count"));
}

// Changes only the size, so family and style follow the widget. Geometry and painting must ask for
// the same size, or text will not fit the room measured for it.
QFont sized(const QWidget* widget, double points) {
    QFont font = widget->font();
    font.setPointSizeF(points);
    return font;
}

TextMeasure measureIn(const QFont& font) {
    // The font is captured by value, since the returned function is used after this call has
    // ended. Line breaks in the text do not add height.
    return [font](const std::string& text) {
        QSizeF size = QFontMetricsF(font).size(Qt::TextSingleLine, QString::fromStdString(text));
        return Size{size.width(), size.height()};
    };
}

QColor qColor(const Color& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha); }

// A two-colour gradient across the rectangle at the angle (0: left to right, 45: bottom left to top right).
QLinearGradient gradientAcross(const QRectF& rect, const Gradient& gradient, bool diagonal) {
    // Screen y grows downwards, so the start is the bottom left corner. The diagonal runs from
    // corner to corner and is 45 degrees only in a square: across a bar 20 wide and 200 high it
    // rises at about 84.
    QLinearGradient fill = diagonal ? QLinearGradient(rect.bottomLeft(), rect.topRight())
                                    : QLinearGradient(rect.topLeft(), rect.topRight());
    fill.setColorAt(0, qColor(gradient.from));
    fill.setColorAt(1, qColor(gradient.to));
    return fill;
}

QRectF qRect(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

// ---- Pie ----

CBGraphPieView::CBGraphPieView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statisticsChartPieView"));
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(240, 240);
}

void CBGraphPieView::setSegmentValuesArray(std::vector<double> values) {
    // Equal values cost neither a new layout nor a repaint.
    if (values == values_) return;
    values_ = std::move(values);
    generateDrawingInformation();
    update();
}

// Uses the names as they stand at this moment. The 12 point font is the one paintEvent() sets for
// the labels.
void CBGraphPieView::generateDrawingInformation() {
    geometry_ = pieGeometry({0, 0, static_cast<double>(width()), static_cast<double>(height())}, values_, names_,
                            measureIn(sized(this, 12)));
}

// No update() is needed, as Qt repaints a widget after a resize.
void CBGraphPieView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    generateDrawingInformation();
}

void CBGraphPieView::paintEvent(QPaintEvent*) {
    if (height() < kMinimumDrawableHeight) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = qRect(geometry_.pieRect);
    // Nothing to count (no item has a value of the field): a word instead of a bare black disc.
    if (geometry_.slices.empty()) {
        drawNothingToCount(painter, disc, QColor(255, 255, 255, 170));  // the labels' white, softened
        return;
    }
    // The disc under its shadow, down and to the right.
    painter.setPen(Qt::NoPen);
    // Five translucent discs, reaching 5, 4, 3, 2 and 1 pixels beyond the shifted disc, imitate a
    // soft edge: about 5 percent black at the rim, adding up to about 21 percent where all five
    // overlap.
    for (int blur = 10; blur > 0; blur -= 2) {
        painter.setBrush(QColor(0, 0, 0, 12));
        painter.drawEllipse(disc.translated(5, 5).adjusted(-blur / 2.0, -blur / 2.0, blur / 2.0, blur / 2.0));
    }
    painter.setBrush(Qt::black);
    painter.drawEllipse(disc);

    // All leaders aim at a point 30 pixels below the centre. They are drawn before the slices,
    // which then hide that meeting point.
    const QPointF leaderEnd(geometry_.centre.x, geometry_.centre.y + 30);
    painter.setFont(sized(this, 12));
    for (const PieLabel& label : geometry_.labels) {
        // Edges lie on half pixels so that the 1 pixel pen fills whole ones. An origin at 50.3
        // with a text width of 60.2 gives a left edge of 47.5 and a width of 65, so the right edge
        // is at 112.5.
        QRectF box(std::floor(label.origin.x - 2) - 0.5, std::floor(label.origin.y - 2) - 0.5,
                   std::ceil(label.size.width + 4), std::ceil(label.size.height + 4));
        painter.fillRect(box, Qt::black);
        // The leader leaves from the box's corner facing the pie; the slices cover its inner end.
        QPointF corner = box.topLeft();
        // The sections stand for the label's place around the pie: 1 upper left, 2 upper right, 3
        // lower left, 4 lower right.
        switch (label.section) {
            case 1: corner = box.bottomRight(); break;
            case 2: corner = box.bottomLeft(); break;
            case 3: corner = box.topRight(); break;
            case 4: corner = box.topLeft(); break;
            default: break;
        }
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
        painter.drawLine(corner, leaderEnd);
        painter.drawText(box.adjusted(2, 2, -2, -2), Qt::AlignCenter, QString::fromStdString(label.text));
    }

    const QRectF arcRect = disc;
    for (size_t i = 0; i < geometry_.slices.size(); ++i) {
        const PieSlice& slice = geometry_.slices[i];
        QPainterPath path;
        // A slice starts at the centre, so its two straight sides are outlined. A full disc starts
        // on the rim instead, or a radius would be stroked across it. As an example of the angles,
        // a slice from 90 to 180 is passed as start -90 and sweep -90: from six o'clock clockwise
        // to nine.
        if (slice.fullDisc)
            path.moveTo(geometry_.centre.x + geometry_.radius, geometry_.centre.y);
        else
            path.moveTo(geometry_.centre.x, geometry_.centre.y);
        // Qt's angles turn counter-clockwise on screen, ours clockwise.
        path.arcTo(arcRect, -slice.startAngle, -(slice.endAngle - slice.startAngle));
        path.closeSubpath();
        // The gradient spans the slice's own bounds, so even a narrow slice shows both colours.
        painter.setBrush(gradientAcross(path.boundingRect(), gradientForIndex(Chart::Pie, i), false));
        painter.setPen(QPen(Qt::white, 1));
        painter.drawPath(path);
    }
}

// ---- Bars ----

CBGraphBarView::CBGraphBarView(QWidget* parent)
    : CBGraphBarView(parent, Look{kStatisticsBars, Qt::white, QColor::fromRgbF(1, 1, 1, 0.05), QString(), true}) {
    setObjectName(QStringLiteral("statisticsChartBarView"));
}

CBGraphBarView::CBGraphBarView(QWidget* parent, Look look) : QWidget(parent), look_(std::move(look)) {
    setFocusPolicy(Qt::ClickFocus);
}

// Subclasses replace this to colour their bars; paintEvent() calls it once for each bar it draws.
QBrush CBGraphBarView::barBrush(const QRectF& rect, size_t index) const {
    return gradientAcross(rect, gradientForIndex(Chart::Bar, index), true);
}

void CBGraphBarView::setSegmentValuesArray(std::vector<double> values) {
    if (values == values_) return;
    values_ = std::move(values);
    // Comes after the assignment because the width needed depends on the new values and names.
    fitToViewport();
    CB_DEBUG("newSize: {" + std::to_string(width()) + ", " + std::to_string(height()) + "}");
    update();
}

// Shared by painting and hit testing, so a click is judged against the same bars that were drawn.
// When the view is scrolled by 150, x() is -150 and the visible part begins at 150.
CBGraphGeometry::BarGeometry CBGraphBarView::geometryInfo() const {
    const QWidget* viewport = parentWidget();
    // The scale stays over the part that shows while the bars scroll beneath it.
    Rect visible{static_cast<double>(-x()), 0, static_cast<double>(viewport ? viewport->width() : width()),
                 static_cast<double>(height())};
    return barGeometry(visible, {0, 0, static_cast<double>(width()), static_cast<double>(height())}, values_, names_,
                       measureIn(font()), measureIn(sized(this, 10)), look_.style);
}

// Lays the bars out as if the viewport were the whole chart, only to learn their minimum width.
// With a viewport of 400, a minimum of 612.3 makes the view 613 wide and scrollable, while 250
// leaves it at 400. The height is the viewport's, so nothing scrolls vertically.
void CBGraphBarView::fitToViewport() {
    const QWidget* viewport = parentWidget();
    const int viewportWidth = viewport ? viewport->width() : width();
    const int viewportHeight = viewport ? viewport->height() : height();
    Rect visible{0, 0, static_cast<double>(viewportWidth), static_cast<double>(viewportHeight)};
    minFrameWidth_ =
        barGeometry(visible, visible, values_, names_, measureIn(font()), measureIn(sized(this, 10)), look_.style)
            .minFrameWidth;
    resize(std::max(viewportWidth, static_cast<int>(std::ceil(minFrameWidth_))), viewportHeight);
}

void CBGraphBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The parent may have changed size since the values were set, so the fit is made again on
    // showing.
    fitToViewport();
}

bool CBGraphBarView::eventFilter(QObject* watched, QEvent* event) {
    // Works only while this view is installed as an event filter on its parent. The event is
    // passed on, so the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) fitToViewport();
    return QWidget::eventFilter(watched, event);
}

void CBGraphBarView::paintEvent(QPaintEvent* event) {
    // Without values nothing is painted, not even the axes. Values that give no drawable scale do
    // get axes, with the message between them.
    if (height() < kMinimumDrawableHeight || values_.empty()) return;
    const BarGeometry bar = geometryInfo();
    const Rect& area = bar.graphRect;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Axes, and the scale area faintly filled.
    QPainterPath axes;
    axes.moveTo(area.x, area.y);
    axes.lineTo(area.x, bar.baseline);
    axes.lineTo(area.right(), bar.baseline);
    // The fill is a closed copy. The axes stay an open L, so no line is stroked along the top and
    // right.
    QPainterPath filled = axes;
    filled.lineTo(area.right(), area.y);
    filled.closeSubpath();
    painter.fillPath(filled, look_.areaFill);
    painter.setPen(QPen(look_.ink, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(axes);
    if (!bar.scale.drawable) {
        // Nothing to count: the empty scale says so.
        drawNothingToCount(painter, qRect(area), look_.ink);
        return;
    }

    // Rulers from the top down, their values left of the axis.
    const QFontMetricsF numbers(font());
    for (int64_t i = 0; i < bar.scale.rulesNeeded; ++i) {
        // The half pixel keeps the 1 pixel line sharp. With a step height of 40 and the area
        // starting at 10, the second ruler lies at 55.5. With 4 rulers and a step of 5 the values
        // read 20, 15, 10, 5 downwards; the baseline has no number.
        const double y = std::ceil(static_cast<double>(i) * bar.scale.heightStep + area.y + 5) + 0.5;
        const QString text = look_.rulerPrefix + QString::number((bar.scale.rulesNeeded - i) * bar.scale.ruleStep);
        const double textWidth = numbers.horizontalAdvance(text);
        painter.setPen(look_.ink);
        // Right-aligned to end about 10 pixels left of the axis, and lowered by half the ascent so
        // that the digits are centred on their ruler.
        painter.drawText(QPointF(std::ceil(area.x - 10 - textWidth) + 0.5, y + numbers.ascent() / 2 - 1), text);
        painter.drawLine(QPointF(area.x - 5, y), QPointF(area.x, y));
        // Drawn in the area's fill colour, so a look whose fill is fully transparent, as the
        // rating one, shows no ruler lines. Dash lengths count in pen widths, here 4 pixels on and
        // 4 off.
        QPen dashed(look_.areaFill, 1);
        dashed.setDashPattern({4, 4});
        dashed.setDashOffset(2);
        painter.setPen(dashed);
        painter.drawLine(QPointF(area.x, y), QPointF(area.right(), y));
    }

    // The bars the repainted area needs, clipped to the scale area.
    const BarRange range =
        visibleBars(event->rect().x(), area.width, static_cast<int64_t>(bar.bars.size()), look_.style.pitch);
    painter.save();
    // Begins at the widget's top and not at the area's, leaving room for the value above a tall
    // bar. The sides cut off bars that scroll under the scale's numbers.
    painter.setClipRect(QRectF(area.x, 0, area.width, bar.baseline));
    const QFont valueFont = sized(this, 9);
    painter.setFont(valueFont);
    for (int64_t i = range.first; i < range.last; ++i) {
        const QRectF rect = qRect(bar.bars[static_cast<size_t>(i)]);
        painter.setBrush(barBrush(rect, static_cast<size_t>(i)));
        painter.setPen(QPen(look_.ink, 1));
        painter.drawRect(rect);
        if (!look_.valueLabels) continue;
        // Twelve significant digits without trailing zeros: 3 shows as 3, and the sum of 0.1 and
        // 0.2 as 0.3.
        const QString value = QString::number(values_[static_cast<size_t>(i)], 'g', 12);
        const double textHeight = QFontMetricsF(valueFont).height();
        painter.drawText(QRectF(rect.x(), std::floor(rect.y() - textHeight - 2) + 0.5, look_.style.width, textHeight),
                         Qt::AlignHCenter | Qt::AlignBottom, value);
    }
    // Lifts the clip, which ends at the baseline and would hide the names drawn next.
    painter.restore();

    // Names slanted at 60 degrees in the band below the baseline, each ending at its bar's foot.
    const double below = height() - bar.baseline;
    // At 60 degrees the band moves left by its height divided by the tangent, the root of 3: a
    // height of 90 gives about 52.
    const double shift = below / std::sqrt(3.0);
    QPainterPath band;
    band.moveTo(area.x, bar.baseline);
    band.lineTo(area.right(), bar.baseline);
    band.lineTo(area.right() - shift, height());
    band.lineTo(area.x - shift, height());
    band.closeSubpath();
    // The slanted sides let a name disappear along its own direction as its bar scrolls out.
    painter.setClipPath(band);
    const QFont nameFont = sized(this, 10);
    painter.setFont(nameFont);
    painter.setPen(look_.ink);
    const QFontMetricsF names(nameFont);
    for (int64_t i = range.first; i < std::min<int64_t>(range.last, static_cast<int64_t>(bar.nameOrigins.size()));
         ++i) {
        const size_t at = static_cast<size_t>(i);
        // The longest text that fits along the slant, keeping 10 pixels free at the bottom: a band
        // of 90 allows 80 / 0.866, about 92. A band of 10 or less leaves no room, and the name is
        // skipped.
        const double width = std::min((below - 10) / std::sin(M_PI / 3), bar.nameSizes[at].width);
        if (width <= 0) continue;
        const QString name = i < static_cast<int64_t>(names_.size()) ? QString::fromStdString(names_[at]) : QString();
        painter.save();
        painter.translate(bar.nameOrigins[at].x, bar.nameOrigins[at].y);
        // The name's end becomes the origin, and the rectangle from -width to 0 puts the text
        // before it, rising from the lower left to the bar's foot. Each name has its own save and
        // restore, as the transforms would otherwise add up.
        painter.rotate(-60);
        painter.drawText(QRectF(-width, 0, width, bar.nameSizes[at].height), Qt::AlignRight,
                         names.elidedText(name, Qt::ElideRight, width));
        painter.restore();
    }
}

// ---- Rating values ----

CBRatingValueGraphBarView::CBRatingValueGraphBarView(QWidget* parent)
    : CBGraphBarView(parent, Look{kRatingValueBars, QColor(85, 85, 85), QColor::fromRgbF(1, 1, 1, 0),
                                  QStringLiteral("$"), false}) {
    setObjectName(QStringLiteral("ratingValueGraphBarView"));
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // on hovering.
    setMouseTracking(true);
}

// A negative answer means no bar under the point, which is in the view's own coordinates.
int CBRatingValueGraphBarView::barIndexAt(const QPointF& point) const {
    return static_cast<int>(barAt(geometryInfo(), {point.x(), point.y()}));
}

QBrush CBRatingValueGraphBarView::barBrush(const QRectF& rect, size_t index) const {
    const QColor from = static_cast<int>(index) == hilitedBarIndex_ ? QColor(55, 174, 229) : QColor(38, 129, 165);
    // Each channel is darkened by 0.25 and stopped at 0. For the usual colour red goes from 0.15
    // to 0, green from 0.51 to 0.26 and blue from 0.65 to 0.40.
    const QColor to = QColor::fromRgbF(std::max(0.0, from.redF() - 0.25), std::max(0.0, from.greenF() - 0.25),
                                       std::max(0.0, from.blueF() - 0.25));
    return gradientAcross(
        rect, {{from.redF(), from.greenF(), from.blueF(), 1}, {to.redF(), to.greenF(), to.blueF(), 1}}, true);
}

void CBRatingValueGraphBarView::mouseMoveEvent(QMouseEvent* event) {
    setCursor(barIndexAt(event->position()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    CBGraphBarView::mouseMoveEvent(event);
}

void CBRatingValueGraphBarView::mousePressEvent(QMouseEvent* event) {
    update();
    CBGraphBarView::mousePressEvent(event);
}

void CBRatingValueGraphBarView::mouseReleaseEvent(QMouseEvent* event) {
    const int bar = barIndexAt(event->position());
    if (bar < 0) {
        update();
        return;
    }
    // The position of the release decides which bar is meant. There may be fewer names than bars,
    // hence the range check; without a delegate nothing happens.
    if (ratingValueGraphBarViewDelegate && bar < static_cast<int>(segmentNamesArray().size()))
        ratingValueGraphBarViewDelegate(segmentNamesArray()[static_cast<size_t>(bar)]);
}

}  // namespace trovex::ui
