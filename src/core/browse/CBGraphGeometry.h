#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace trovex {

// The geometry of the statistics pane's charts, without a window: where the pie's slices and labels go, the bar
// chart's value scale, its bars and the width it needs, and the colours of both. The views compute it whenever
// their data or frame change and draw from it. Coordinates are flipped (y grows downwards); angles are degrees
// from the positive x axis towards positive y, so clockwise on screen.
namespace CBGraphGeometry {

struct Point {
    double x = 0, y = 0;
};
struct Size {
    double width = 0, height = 0;
};
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
};
// Components from 0 to 1.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
};
struct Gradient {
    Color from, to;
};

// The size a text takes in the font the view draws it with.
using TextMeasure = std::function<Size(const std::string& text)>;

// A view lower than this draws nothing.
constexpr double kMinimumDrawableHeight = 195;

// ---- Pie ----
struct PieSlice {
    float startAngle = 0, endAngle = 0;
    Point anchor;           // the midpoint of the slice's arc, where its label points
    bool fullDisc = false;  // the only slice: a whole disc without a radius line
};
struct PieLabel {
    std::string text;
    Point origin;  // the top-left corner of the text, kept inside the bounds
    Size size;
    int section = 0;  // the quarter holding the anchor: 1 top left, 2 top right, 3 bottom left, 4 bottom right
};
struct PieGeometry {
    Rect pieRect;  // the square the disc fills
    Point centre;
    double radius = 0;
    std::vector<PieSlice> slices;
    std::vector<PieLabel> labels;
};
// The pie of the values in the bounds: a square inset by 50, one slice per value at 360 / total degrees per unit
// (never more than 360), each label moved outwards from its anchor by its quarter. No values, or values that
// add up to 0: the disc alone, no slices.
PieGeometry pieGeometry(const Rect& bounds, const std::vector<double>& values, const std::vector<std::string>& names,
                        const TextMeasure& measureLabel);

// ---- Bars ----
constexpr double kBarPitch = 40;
constexpr double kBarWidth = 30;
// The value scale of a bar chart whose scale area is height points high: rulers at least 20 points apart with a
// whole step. drawable is false when the largest value is not above 0 or the area has no room for one ruler:
// then only the axes and the background are drawn.
struct BarScale {
    int64_t maxRulers = 0, ruleStep = 0, rulesNeeded = 0;
    double heightStep = 0, pixelsPerUnit = 0;
    bool drawable = false;
};
BarScale barScale(int64_t maxValue, double scaleAreaHeight);

struct BarGeometry {
    int64_t maxValue = 0;
    double maxValueSize = 0;  // the width of the largest value's text
    Rect graphRect;           // the scale area, from the visible part of the view
    BarScale scale;
    double baseline = 0;
    double firstXCoordinate = 0;
    std::vector<Rect> bars;          // empty while the scale is not drawable
    std::vector<Point> nameOrigins;  // the centre of each bar's foot
    std::vector<Size> nameSizes;
    double minFrameWidth = 0;  // the width all bars need
};
// The measures of a kind of bar chart: the statistics pane's, and the compact rating-value chart's.
struct BarStyle {
    double inset = 20;           // around the bounds
    double scaleMargin = 30;     // left of the scale's numbers
    double nameRoom = 120;       // below the bars, for the names
    double firstBarOffset = 10;  // from the scale to the first bar
    double pitch = kBarPitch, width = kBarWidth;
};
constexpr BarStyle kStatisticsBars{};
constexpr BarStyle kRatingValueBars{5, 10, 20, 3, 19, 16};
// visible: the bounds of the part of the view that shows (its scroll area); own: the view's bounds.
BarGeometry barGeometry(const Rect& visible, const Rect& own, const std::vector<double>& values,
                        const std::vector<std::string>& names, const TextMeasure& measureNumber,
                        const TextMeasure& measureName);
BarGeometry barGeometry(const Rect& visible, const Rect& own, const std::vector<double>& values,
                        const std::vector<std::string>& names, const TextMeasure& measureNumber,
                        const TextMeasure& measureName, const BarStyle& style);
// The index of the bar under a point, -1 for none.
int64_t barAt(const BarGeometry& geometry, const Point& point);
// The bars a redraw of the dirty area from x on needs: [first, last).
struct BarRange {
    int64_t first = 0, last = 0;
};
BarRange visibleBars(double dirtyX, double areaWidth, int64_t count, double pitch = kBarPitch);

// ---- Colours ----
// A gradient from a random colour (each component a random whole percent) to the same a quarter darker, every
// component kept within 0 to 1.
Gradient randomGradient(std::mt19937& random);
// The gradient of a slice or bar: one list per kind of chart, kept for the whole run and grown with random
// gradients as higher indexes are asked for, so a colour stays the same while the program runs.
enum class Chart { Pie, Bar };
Gradient gradientForIndex(Chart chart, size_t index);

}  // namespace CBGraphGeometry

}  // namespace trovex
