/*
 * Turns chart values into rectangles, angles and text positions that a view can draw and hit-test.
 * The pie path builds slices and labels in one pass over the values, then spreads the labels once
 * all of them are placed. The bar path measures the largest value's text first, because that width
 * shifts the scale area, whose height then sets the scale that gives each bar its height. Apart
 * from gradientForIndex, which keeps its colours between calls, the results depend on the
 * arguments alone.
 */
#include "core/browse/CBGraphGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trovex::CBGraphGeometry {

namespace {

Rect inset(const Rect& rect, double by) {
    return {rect.x + by, rect.y + by, rect.width - 2 * by, rect.height - 2 * by};
}

// Half-open on both axes: a point on the edge shared by two rectangles belongs to one of them, and
// the right and bottom edges lie outside.
bool contains(const Rect& rect, const Point& point) {
    return point.x >= rect.x && point.x < rect.right() && point.y >= rect.y && point.y < rect.bottom();
}

// The quarter of the bounds holding the point; 0 for none.
int sectionOf(const Rect& bounds, const Point& point) {
    // The centre of the bounds falls into quarter 4. In bounds of 400 by 300 at the origin, (200,
    // 150) is past the half in both directions, while (199, 150) is in quarter 3.
    const double halfWidth = bounds.width / 2, halfHeight = bounds.height / 2;
    const Rect quarters[] = {{bounds.x, bounds.y, halfWidth, halfHeight},
                             {bounds.x + halfWidth, bounds.y, halfWidth, halfHeight},
                             {bounds.x, bounds.y + halfHeight, halfWidth, halfHeight},
                             {bounds.x + halfWidth, bounds.y + halfHeight, halfWidth, halfHeight}};
    for (int i = 0; i < 4; ++i)
        if (contains(quarters[i], point)) return i + 1;
    return 0;
}

Point onCircle(const Point& centre, double radius, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    return {centre.x + radius * std::cos(radians), centre.y + radius * std::sin(radians)};
}

// The left edge of the scale area in bounds inset by 20.
double scaleLeft(const Rect& insetBounds, double maxValueSize, const BarStyle& style) {
    // The bounds arrive already inset by the style. With x at 20, a scaleMargin of 30 and numbers
    // 14 wide, the edge is 20.5 + 30 + 14 + 5 = 69.5.
    return std::floor(insetBounds.x) + 0.5 + style.scaleMargin + maxValueSize + 5;
}

}  // namespace

namespace {

// Labels of small neighbouring slices land on one another. Boxes (drawn 2 points around the text) that share some
// width are spread apart: each moves below the ones above it, then the column moves up again where it would leave
// the bounds. A label never moves sideways, so its leader line still reaches it.
void separatePieLabels(std::vector<PieLabel>& labels, const Rect& bounds) {
    // Two boxes reaching 2 points beyond their texts use 4 of these 6 points, which leaves 2
    // between them.
    constexpr double kGap = 6;
    std::vector<size_t> order(labels.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indexes, not labels, so labels stay parallel to the slices. Labels at the same height
    // keep their slice order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return labels[a].origin.y < labels[b].origin.y; });
    auto shareWidth = [&](const PieLabel& a, const PieLabel& b) {
        return a.origin.x < b.origin.x + b.size.width + kGap && b.origin.x < a.origin.x + a.size.width + kGap;
    };
    // Labels earlier in the order are already final for this pass, so taking the lowest limit
    // among them clears them all. With texts 14 high, labels at y 100 and 105 end at 100 and 100 +
    // 14 + 6 = 120.
    for (size_t k = 1; k < order.size(); ++k) {
        PieLabel& label = labels[order[k]];
        for (size_t m = 0; m < k; ++m) {
            const PieLabel& above = labels[order[m]];
            if (shareWidth(label, above))
                label.origin.y = std::max(label.origin.y, above.origin.y + above.size.height + kGap);
        }
    }
    // Runs from the bottom up, since each label needs the final place of those below it. With
    // bounds ending at 300, a label 14 high at 290 rises to 286, and one above it at 275 then
    // rises to 286 - 14 - 6 = 266. The test comes before the decrement, so the unsigned counter
    // ends cleanly at 0.
    for (size_t k = order.size(); k-- > 0;) {
        PieLabel& label = labels[order[k]];
        label.origin.y = std::min(label.origin.y, bounds.bottom() - label.size.height);
        for (size_t m = k + 1; m < order.size(); ++m) {
            const PieLabel& below = labels[order[m]];
            if (shareWidth(label, below))
                label.origin.y = std::min(label.origin.y, below.origin.y - label.size.height - kGap);
        }
        // The top edge is applied last and therefore wins: in a column taller than the bounds, the
        // upper labels stop there and may overlap.
        label.origin.y = std::max(label.origin.y, bounds.y);
    }
}

}  // namespace

PieGeometry pieGeometry(const Rect& bounds, const std::vector<double>& values, const std::vector<std::string>& names,
                        const TextMeasure& measureLabel) {
    PieGeometry pie;
    Rect square = inset(bounds, 50);
    const double side = std::min(square.width, square.height);
    // Centres the square in the longer direction. Bounds of 400 by 300 inset to 300 by 200 give a
    // side of 200 at (100, 50), so the centre is (200, 150) and the radius 100.
    square = {square.x + (square.width - side) / 2, square.y + (square.height - side) / 2, side, side};
    pie.pieRect = square;
    pie.centre = {square.x + side / 2, square.y + side / 2};
    pie.radius = side / 2;

    double total = 0;
    for (double value : values) total += value;
    if (values.empty() || total == 0) return pie;
    // The cap matters for totals below 1: a total of 0.5 would give 720 degrees per unit, and with
    // 360 its slices fill half the disc.
    const float degreesPerUnit = static_cast<float>(std::min(360.0 / total, 360.0));
    float start = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        PieSlice slice;
        slice.startAngle = start;
        // Each slice starts at the very float where the one before ended, so rounding opens no gap
        // between neighbours. Values 1 and 3 give 90 degrees per unit and slices of 0 to 90 and 90
        // to 360.
        slice.endAngle = start + static_cast<float>(values[i]) * degreesPerUnit;
        // Goes by the number of values, not the angle: a second value of 0 is enough to make this
        // false.
        slice.fullDisc = values.size() == 1;
        const float middle = slice.startAngle + (slice.endAngle - slice.startAngle) / 2;
        slice.anchor = onCircle(pie.centre, pie.radius, middle);
        pie.slices.push_back(slice);
        start = slice.endAngle;

        PieLabel label;
        label.text = i < names.size() ? names[i] : std::string();
        label.size = measureLabel ? measureLabel(label.text) : Size{};
        // The square shares its centre with the bounds, so quarters of the bounds are quarters of
        // the disc too. The anchor at 45 degrees, about (270.7, 220.7) in the example above, is in
        // quarter 4, and its label starts 10 points further right and down.
        label.section = sectionOf(bounds, slice.anchor);
        const Point p = slice.anchor;
        const double w = label.size.width, h = label.size.height;
        switch (label.section) {
            case 1: label.origin = {p.x - w - 10, p.y - h - 10}; break;
            case 2: label.origin = {p.x + 10, p.y - h - 10}; break;
            case 3: label.origin = {p.x - w - 10, p.y + 10}; break;
            case 4: label.origin = {p.x + 10, p.y + 10}; break;
            default: label.origin = p; break;
        }
        // The far edge is applied last, so a label larger than the bounds sticks out at the top or
        // left.
        label.origin.y = std::min(std::max(label.origin.y, bounds.y), bounds.bottom() - h);
        label.origin.x = std::min(std::max(label.origin.x, bounds.x), bounds.right() - w);
        pie.labels.push_back(std::move(label));
    }
    separatePieLabels(pie.labels, bounds);
    return pie;
}

BarScale barScale(int64_t maxValue, double scaleAreaHeight) {
    BarScale scale;
    const double usable = scaleAreaHeight - 5;
    // The 5 points taken off stay free above the highest ruler. A height of 165 leaves 160, room
    // for 8 rulers.
    scale.maxRulers = static_cast<int64_t>(std::floor(usable / 20));
    // Nothing to scale, or no room for one ruler: the step would divide by zero.
    if (maxValue <= 0 || scale.maxRulers < 1) {
        scale.maxRulers = std::max<int64_t>(scale.maxRulers, 0);
        return scale;
    }
    // Both divisions round up, so the top ruler is never below the largest value and rulesNeeded
    // never exceeds maxRulers. For 50 and 8 rulers the step is 57 / 8 = 7 and 56 / 7 = 8 rulers
    // are needed, 20 points apart, with the top one at 56.
    scale.ruleStep = (maxValue + scale.maxRulers - 1) / scale.maxRulers;
    scale.rulesNeeded = (maxValue + scale.ruleStep - 1) / scale.ruleStep;
    scale.heightStep = usable / static_cast<double>(scale.rulesNeeded);
    scale.pixelsPerUnit = scale.heightStep / static_cast<double>(scale.ruleStep);
    scale.drawable = true;
    return scale;
}

BarGeometry barGeometry(const Rect& visible, const Rect& own, const std::vector<double>& values,
                        const std::vector<std::string>& names, const TextMeasure& measureNumber,
                        const TextMeasure& measureName) {
    return barGeometry(visible, own, values, names, measureNumber, measureName, kStatisticsBars);
}

BarGeometry barGeometry(const Rect& visible, const Rect& own, const std::vector<double>& values,
                        const std::vector<std::string>& names, const TextMeasure& measureNumber,
                        const TextMeasure& measureName, const BarStyle& style) {
    BarGeometry bar;
    if (values.empty()) return bar;
    // The fraction is cut off: a largest value of 0.8 counts as 0, which makes the scale not
    // drawable.
    bar.maxValue = static_cast<int64_t>(*std::max_element(values.begin(), values.end()));
    bar.maxValueSize = measureNumber ? measureNumber(std::to_string(bar.maxValue)).width : 0;

    const Rect area = inset(visible, style.inset);
    bar.graphRect = {scaleLeft(area, bar.maxValueSize, style), std::floor(area.y) + 0.5,
                     std::ceil(area.width) - style.scaleMargin - bar.maxValueSize - 5,
                     std::ceil(area.height) - 10 - style.nameRoom};
    bar.scale = barScale(bar.maxValue, bar.graphRect.height);

    // The scale area follows the visible part, but the bars stand in the whole view, so their
    // baseline and first x come from its own bounds. When both rectangles are equal, the baseline
    // is the bottom of graphRect.
    const Rect ownArea = inset(own, style.inset);
    const double ownTop = std::floor(ownArea.y) + 0.5;
    bar.baseline = ownTop + std::ceil(ownArea.height) - 10 - style.nameRoom;
    bar.firstXCoordinate = scaleLeft(ownArea, bar.maxValueSize, style) + style.firstBarOffset;
    for (size_t i = 0; i < values.size(); ++i) {
        const double x = std::floor(static_cast<double>(i) * style.pitch + bar.firstXCoordinate) + 0.5;
        if (bar.scale.drawable) {
            // The height is taken from the rounded top, so the bar's foot stays exactly on the
            // baseline. A value of 0 gives a bar of height 0, which barAt never finds.
            const double top = std::floor(bar.baseline - values[i] * bar.scale.pixelsPerUnit) + 0.5;
            bar.bars.push_back({x, top, style.width, bar.baseline - top});
        }
        // Names are placed even when no bars are made, so nameSizes and nameOrigins have one entry
        // per value.
        const std::string name = i < names.size() ? names[i] : std::string();
        bar.nameSizes.push_back(measureName ? measureName(name) : Size{});
        bar.nameOrigins.push_back({x + style.width / 2, bar.baseline});
    }
    // With both rectangles at x 0, graphRect.x 69.5 and the statistics style, 3 bars need 120 + 20
    // + 10 + 69.5 = 219.5. The last bar ends at 189.5, leaving its 10 point gap and the inset.
    bar.minFrameWidth =
        static_cast<double>(values.size()) * style.pitch + style.inset + style.firstBarOffset + bar.graphRect.x;
    return bar;
}

int64_t barAt(const BarGeometry& geometry, const Point& point) {
    for (size_t i = 0; i < geometry.bars.size(); ++i)
        if (contains(geometry.bars[i], point)) return static_cast<int64_t>(i);
    return -1;
}

BarRange visibleBars(double dirtyX, double areaWidth, int64_t count, double pitch) {
    BarRange range;
    range.first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(dirtyX / pitch)));
    // The extra bar makes up for rounding first down. From x 100 over 200 points at pitch 40,
    // first is 2 and last is 2 + 5 + 1 = 8; without it bar 7, starting at 280, would be missed.
    range.last = std::min(count, range.first + static_cast<int64_t>(std::ceil(areaWidth / pitch)) + 1);
    // An area beyond the last bar gives an empty range: with 5 bars and first at 10, last becomes
    // 10, not 5.
    range.last = std::max(range.last, range.first);
    return range;
}

Gradient randomGradient(std::mt19937& random) {
    auto component = [&random] { return static_cast<double>(random() % 100) / 100.0; };
    Color from{component(), component(), component(), 1};
    // Subtracts a fixed 0.25 instead of scaling, so 0.80 becomes 0.55 and 0.10 stops at 0.
    auto darker = [](double c) { return std::clamp(c - 0.25, 0.0, 1.0); };
    return {from, {darker(from.red), darker(from.green), darker(from.blue), 1}};
}

Gradient gradientForIndex(Chart chart, size_t index) {
    // Both charts draw from this one generator, so the colours depend on the order in which
    // indexes are first asked for. Entries are only appended, and the result is a copy, since
    // growing the list may move its elements.
    static std::mt19937 random{std::random_device{}()};
    static std::vector<Gradient> lists[2];
    std::vector<Gradient>& list = lists[chart == Chart::Pie ? 0 : 1];
    while (list.size() <= index) list.push_back(randomGradient(random));
    return list[index];
}

}  // namespace trovex::CBGraphGeometry
