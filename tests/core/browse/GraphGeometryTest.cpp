/*
 * Checks the layout arithmetic of pie and bar charts by comparing computed rectangles, angles and
 * colours, without drawing anything. Text measuring is passed in as a function, so the tests
 * supply simple fixed rules instead of font metrics and the expected positions can be worked out
 * by hand. Pie tests go from values to slices, then to the anchors on the arc and the labels
 * placed beside them. Bar tests first check the scale alone, then the full layout built for a set
 * of values, and finally the lookups for scrolling and the pointer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/browse/CBGraphGeometry.h"

namespace trovex {
namespace {

using namespace CBGraphGeometry;

// Every text 60 × 14 points.
Size fixedSize(const std::string&) { return {60, 14}; }

TEST(GraphGeometryTest, PieSlicesSpanTheirShareAndLabelsPointAtTheArcMiddles) {
    const Rect bounds{0, 0, 500, 400};
    PieGeometry pie = pieGeometry(bounds, {1, 1, 2}, {"a", "b", "c"}, fixedSize);
    // A square inset by 50, centred.
    EXPECT_DOUBLE_EQ(pie.pieRect.width, 300);
    // The inset leaves 400 × 300, so the square's side is 300 and its left edge lies at (500 -
    // 300) / 2 = 100.
    EXPECT_DOUBLE_EQ(pie.pieRect.x, 100);
    EXPECT_DOUBLE_EQ(pie.radius, 150);
    ASSERT_EQ(pie.slices.size(), 3u);
    // The values add up to 4, which gives 360 / 4 = 90 degrees per unit; the slice of value 2
    // therefore takes 180.
    const float spans[][2] = {{0, 90}, {90, 180}, {180, 360}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(pie.slices[i].startAngle, spans[i][0]);
        EXPECT_FLOAT_EQ(pie.slices[i].endAngle, spans[i][1]);
        EXPECT_FALSE(pie.slices[i].fullDisc);
        const double middle = (spans[i][0] + spans[i][1]) / 2 * M_PI / 180;
        // The disc's centre is (250, 200). Adding the sine to y makes angles run clockwise on
        // screen, because y grows downwards.
        EXPECT_NEAR(pie.slices[i].anchor.x, 250 + 150 * std::cos(middle), 1e-3);
        EXPECT_NEAR(pie.slices[i].anchor.y, 200 + 150 * std::sin(middle), 1e-3);
    }
    // 45 degrees is bottom right on screen, 135 bottom left, 270 straight up (the top right quarter's edge).
    EXPECT_EQ(pie.labels[0].section, 4);
    EXPECT_EQ(pie.labels[1].section, 3);
    EXPECT_DOUBLE_EQ(pie.labels[0].origin.x, pie.slices[0].anchor.x + 10);
    // A label left of the disc has to end 10 points before its anchor, so its own width of 60 is
    // subtracted as well.
    EXPECT_DOUBLE_EQ(pie.labels[1].origin.x, pie.slices[1].anchor.x - 60 - 10);
}

TEST(GraphGeometryTest, PieDegreesPerUnitAreCappedAndEmptyDataDrawsNoSlice) {
    // Sharing 360 degrees over a total of 0.5 would give 720 per unit. The cap is 360 per unit, so
    // each slice gets 90 degrees and half the disc stays empty. The missing names must yield empty
    // label texts.
    PieGeometry half = pieGeometry({0, 0, 400, 400}, {0.25, 0.25}, {}, fixedSize);
    ASSERT_EQ(half.slices.size(), 2u);
    EXPECT_FLOAT_EQ(half.slices[1].endAngle, 180);
    EXPECT_EQ(half.labels[0].text, "");

    // A total of 0 leaves nothing to divide the circle by, so neither slices nor labels may
    // appear, although names are given.
    for (const std::vector<double>& values : {std::vector<double>{}, std::vector<double>{0, 0, 0}}) {
        PieGeometry none = pieGeometry({0, 0, 400, 400}, values, {"x", "y", "z"}, fixedSize);
        EXPECT_TRUE(none.slices.empty());
        EXPECT_TRUE(none.labels.empty());
    }

    PieGeometry single = pieGeometry({0, 0, 400, 400}, {7}, {"only"}, fixedSize);
    ASSERT_EQ(single.slices.size(), 1u);
    EXPECT_TRUE(single.slices[0].fullDisc);
    EXPECT_FLOAT_EQ(single.slices[0].endAngle, 360);
    // The arc's middle is opposite the start: the label sits left of the disc.
    EXPECT_NEAR(single.slices[0].anchor.x, 50, 1e-3);
    EXPECT_LT(single.labels[0].origin.x, 50);
}

TEST(GraphGeometryTest, PieLabelsStayInsideTheBounds) {
    const Rect bounds{0, 0, 220, 220};
    // The disc is only 120 wide here, from 50 to 170. The first slice's anchor is near x = 162, so
    // an unshifted label would run from 172 to 322, far past the right edge at 220.
    auto wide = [](const std::string&) { return Size{150, 20}; };
    PieGeometry pie = pieGeometry(bounds, {1, 1, 1, 1, 1, 1}, {"a", "b", "c", "d", "e", "f"}, wide);
    for (const PieLabel& label : pie.labels) {
        EXPECT_GE(label.origin.x, bounds.x);
        EXPECT_GE(label.origin.y, bounds.y);
        EXPECT_LE(label.origin.x + label.size.width, bounds.right());
        EXPECT_LE(label.origin.y + label.size.height, bounds.bottom());
    }
}

TEST(GraphGeometryTest, PieLabelsOfSmallNeighbouringSlicesDoNotOverlap) {
    // Each thin slice spans 360 / 105, about 3.4 degrees. On a radius of 200 that puts
    // neighbouring anchors about 12 points apart, less than the text height of 14, so labels
    // placed purely by anchor would collide.
    const Rect bounds{0, 0, 600, 500};
    // Five thin slices at the start (bottom right) and one large one: their anchors lie close together.
    PieGeometry pie = pieGeometry(bounds, {1, 1, 1, 1, 1, 100}, {"a", "b", "c", "d", "e", "rest"}, fixedSize);
    ASSERT_EQ(pie.labels.size(), 6u);
    for (size_t i = 0; i < pie.labels.size(); ++i) {
        const PieLabel& a = pie.labels[i];
        EXPECT_GE(a.origin.y, bounds.y);
        EXPECT_LE(a.origin.y + a.size.height, bounds.bottom());
        for (size_t j = i + 1; j < pie.labels.size(); ++j) {
            // Being clear along one axis is enough. The texts need a gap of more than 4 points
            // there, 2 for each box.
            const PieLabel& b = pie.labels[j];
            // The drawn boxes reach 2 points around the text.
            const bool apart =
                a.origin.x + a.size.width + 2 < b.origin.x - 2 || b.origin.x + b.size.width + 2 < a.origin.x - 2 ||
                a.origin.y + a.size.height + 2 < b.origin.y - 2 || b.origin.y + b.size.height + 2 < a.origin.y - 2;
            EXPECT_TRUE(apart) << a.text << " and " << b.text;
        }
    }
}

TEST(GraphGeometryTest, BarScaleHasWholeStepsAtLeastTwentyPointsApart) {
    // The numbers follow from 5 points kept free: (205 - 5) / 20 = 10 rulers, and 95 over 10
    // rulers rounds up to a step of 10. Ten steps cover 100 units on 200 points, hence 2 points
    // per unit.
    BarScale scale = barScale(95, 205);
    EXPECT_TRUE(scale.drawable);
    EXPECT_EQ(scale.maxRulers, 10);
    EXPECT_EQ(scale.ruleStep, 10);
    EXPECT_EQ(scale.rulesNeeded, 10);
    EXPECT_DOUBLE_EQ(scale.heightStep, 20);
    EXPECT_DOUBLE_EQ(scale.pixelsPerUnit, 2);

    BarScale seven = barScale(7, 205);
    EXPECT_EQ(seven.ruleStep, 1);
    EXPECT_EQ(seven.rulesNeeded, 7);

    // No value above 0, or no room for one ruler: nothing to scale.
    for (auto [value, height] : {std::pair<int64_t, double>{0, 205}, {95, 24}, {95, -300}, {-3, 205}}) {
        BarScale none = barScale(value, height);
        EXPECT_FALSE(none.drawable) << value << " in " << height;
        EXPECT_EQ(none.ruleStep, 0);
        // Dividing by a zero step or ruler count would give infinity or NaN, which would spread
        // into every position computed from it.
        EXPECT_TRUE(std::isfinite(none.pixelsPerUnit));
    }
    // 25 is the smallest whole height that fits one ruler, 5 + 20; the 24 above just misses it.
    EXPECT_TRUE(barScale(3, 25).drawable);
}

TEST(GraphGeometryTest, BarsWidenTheViewAndOnlyTheVisibleOnesAreDrawn) {
    std::vector<double> values;
    // Values fall from 150 to 1, so the largest comes first and its three digits measure 3 × 7 =
    // 21 points.
    for (int i = 0; i < 150; ++i) values.push_back(150 - i);
    auto number = [](const std::string& text) { return Size{7.0 * static_cast<double>(text.size()), 12}; };
    const Rect visible{0, 0, 600, 400};
    BarGeometry bar = barGeometry(visible, visible, values, {}, number, fixedSize);
    EXPECT_EQ(bar.maxValue, 150);
    EXPECT_DOUBLE_EQ(bar.maxValueSize, 21);
    EXPECT_DOUBLE_EQ(bar.graphRect.x, 20.5 + 30 + 21 + 5);
    EXPECT_DOUBLE_EQ(bar.graphRect.height, 360 - 130);
    // 150 bars at 40 points each need over 6000 points, so the frame must grow far beyond the
    // visible 600.
    EXPECT_DOUBLE_EQ(bar.minFrameWidth, 150 * 40 + 30 + bar.graphRect.x);
    ASSERT_EQ(bar.bars.size(), 150u);
    EXPECT_DOUBLE_EQ(bar.bars[0].x, std::floor(bar.graphRect.x + 10) + 0.5);
    EXPECT_DOUBLE_EQ(bar.bars[1].x - bar.bars[0].x, 40);
    EXPECT_DOUBLE_EQ(bar.bars[0].bottom(), bar.baseline);
    // The tolerance of 1 leaves room for rounding the bar to whole points.
    EXPECT_NEAR(bar.bars[0].height, 150 * bar.scale.pixelsPerUnit, 1);
    EXPECT_DOUBLE_EQ(bar.nameOrigins[3].x, bar.bars[3].x + 15);

    BarRange first = visibleBars(0, bar.graphRect.width, 150);
    EXPECT_EQ(first.first, 0);
    EXPECT_EQ(first.last, static_cast<int64_t>(std::ceil(bar.graphRect.width / 40)) + 1);
    // An offset of 5000 / 40 skips 125 bars, and 600 / 40 = 15 fit in the view. One more is
    // included because a view that starts inside a bar shows part of another at its end.
    BarRange scrolled = visibleBars(5000, 600, 150);
    EXPECT_EQ(scrolled.first, 125);
    EXPECT_EQ(scrolled.last, 125 + 15 + 1);
    // All bars end at 150 × 40 = 6000, so an offset of 9000 must give an empty range, not indexes
    // past the data.
    BarRange beyond = visibleBars(9000, 600, 150);
    EXPECT_EQ(beyond.first, beyond.last);
}

TEST(GraphGeometryTest, RatingValueBarsAreCompactAndFoundUnderThePointer) {
    const Rect bounds{0, 0, 400, 260};
    BarGeometry bar = barGeometry(bounds, bounds, {3, 5, 2}, {"1", "2", "3"}, fixedSize, fixedSize, kRatingValueBars);
    // Inset 5, the scale 10 + the number's 60 + 5 in, bars 19 apart and 16 wide from 3 past the scale.
    EXPECT_DOUBLE_EQ(bar.graphRect.x, 5.5 + 10 + 60 + 5);
    EXPECT_DOUBLE_EQ(bar.graphRect.height, 250 - 10 - 20);
    ASSERT_EQ(bar.bars.size(), 3u);
    EXPECT_DOUBLE_EQ(bar.bars[0].width, 16);
    EXPECT_DOUBLE_EQ(bar.bars[1].x - bar.bars[0].x, 19);
    EXPECT_DOUBLE_EQ(bar.minFrameWidth, 3 * 19 + 5 + 3 + bar.graphRect.x);
    // One point above the baseline is inside the bar whatever its height, so this checks the
    // horizontal hit alone.
    EXPECT_EQ(barAt(bar, {bar.bars[1].x + 1, bar.bars[1].bottom() - 1}), 1);
    EXPECT_EQ(barAt(bar, {bar.bars[1].x + 17, bar.bars[1].bottom() - 1}), -1);  // the gap between bars
    EXPECT_EQ(barAt(bar, {1, 1}), -1);
}

TEST(GraphGeometryTest, AllZeroBarsOrAShortAreaDrawNoBar) {
    const Rect tall{0, 0, 600, 400}, low{0, 0, 600, 190};
    // The list's element type is deduced from the first entry, which is why only that one spells
    // out its pair. The low area keeps 190 - 40 - 130 = 20 points for the graph, less than the 25
    // one ruler needs.
    for (auto [values, rect] : {std::pair{std::vector<double>{0}, tall},
                                {std::vector<double>{0, 0, 0}, tall},
                                {std::vector<double>{4, 9}, low}}) {
        BarGeometry bar = barGeometry(rect, rect, values, {""}, fixedSize, fixedSize);
        EXPECT_FALSE(bar.scale.drawable);
        EXPECT_TRUE(bar.bars.empty());
        // Name positions depend on the number of values, not on drawn bars or on the single name
        // passed in.
        EXPECT_EQ(bar.nameOrigins.size(), values.size());
    }
}

TEST(GraphGeometryTest, RandomColoursStayWithinZeroAndOne) {
    // The fixed seed repeats the same 500 gradients on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 500; ++i) {
        Gradient gradient = randomGradient(random);
        for (const Color& c : {gradient.from, gradient.to})
            for (double component : {c.red, c.green, c.blue, c.alpha}) {
                EXPECT_GE(component, 0.0);
                EXPECT_LE(component, 1.0);
            }
        // The end colour's red is 0.25 below the start's but stops at 0: a start of 0.1 gives 0,
        // not -0.15.
        EXPECT_NEAR(gradient.to.red, std::max(0.0, gradient.from.red - 0.25), 1e-12);
    }
    // Stable within a run, separate per chart kind.
    Gradient again = gradientForIndex(Chart::Bar, 20);
    // Exact comparison is intended, since asking for the same index again must return the same
    // colour, not a similar one.
    EXPECT_EQ(gradientForIndex(Chart::Bar, 20).from.red, again.from.red);
    EXPECT_EQ(gradientForIndex(Chart::Bar, 20).to.blue, again.to.blue);
}

}  // namespace
}  // namespace trovex
