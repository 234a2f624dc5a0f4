#include <gtest/gtest.h>

#include "core/browse/CBThumbnailGeometry.h"

namespace trovex {
namespace {

using namespace CBThumbnailGeometry;

TEST(ThumbnailGeometryTest, TheCoverSitsInsideTheInsetFrameByItsLimitingDirection) {
    const CBRect cell{0, 0, 100, 100};
    EXPECT_EQ(imageInsetFrame(cell), (CBRect{6, 11, 88, 83}));
    struct Case {
        CBRect cell;
        CBSize image;
        CBRect expected;
    };
    for (const Case& c : {
             // Taller than the inner frame: 0.87 of its height, centred across.
             Case{cell, {70, 100}, {27, 24, 46, 66}},
             // Wider: 0.87 of its width at its left edge.
             Case{cell, {200, 100}, {10, 24, 70, 35}},
             // The origin follows the cell; a larger cell scales the cover.
             Case{{50, 20, 200, 200}, {70, 100}, {96, 56, 107, 153}},
             // Nothing to draw.
             Case{cell, {0, 100}, {}},
             Case{cell, {70, 0}, {}},
             Case{{0, 0, 100, 25}, {70, 100}, {}},
         }) {
        EXPECT_EQ(imageFrame(c.cell, c.image), c.expected) << c.image.width << "x" << c.image.height;
    }
}

TEST(ThumbnailGeometryTest, TheShadowFramesTheCoverByOnePointAndFlipsIntoTopDownSpace) {
    const CBRect cell{50, 20, 100, 100};
    CBRect image = imageFrame(cell, {70, 100});
    EXPECT_EQ(image, (CBRect{77, 44, 46, 66}));
    EXPECT_EQ(shadowFrame(cell, image), (CBRect{26, 23, 48, 68}));
    // 24 points above the bottom is 100 - 24 - 66 = 10 below the top.
    EXPECT_EQ(flippedInCell(cell, image), (CBRect{77, 30, 46, 66}));
    EXPECT_DOUBLE_EQ(cellSide(1.5), 150);
}

}  // namespace
}  // namespace trovex
