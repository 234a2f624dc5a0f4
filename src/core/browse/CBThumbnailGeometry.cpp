/*
 * Computes cell, cover and frame rectangles from plain numbers without any state; the cover frame
 * builds on the inset frame, and its result is what the shadow and flip functions take.
 */
#include "core/browse/CBThumbnailGeometry.h"

#include <cmath>

namespace trovex::CBThumbnailGeometry {

namespace {

constexpr double kCellSide = 100.0;
constexpr double kInset = 6.0;
constexpr double kBottomRaise = 5.0;
constexpr double kImageInset = 4.0;
constexpr double kImageShare = 0.87;
constexpr double kBottomShare = 0.12;

CBRect insetBy(const CBRect& r, double d) { return {r.x + d, r.y + d, r.width - 2 * d, r.height - 2 * d}; }

}  // namespace

// The negated comparisons also count a NaN side as empty.
bool isEmpty(const CBRect& rect) { return !(rect.width > 0) || !(rect.height > 0); }

double cellSide(double thumbnailSize) { return kCellSide * thumbnailSize; }

CBRect imageInsetFrame(const CBRect& cell) {
    CBRect r = insetBy(cell, kInset);
    r.y += kBottomRaise;
    r.height -= kBottomRaise;
    return r;
}

CBRect imageFrame(const CBRect& cell, const CBSize& image) {
    if (!(image.width > 0) || !(image.height > 0)) return {};
    CBRect inner = insetBy(imageInsetFrame(cell), kImageInset);
    if (!(inner.height > 0) || !(inner.width > 0)) return {};
    double aspect = image.width / image.height;
    CBRect f;
    // In a cell of 100 by 100 at the origin the inner frame is {10, 15, 80, 75}. A 100 by 200
    // cover is limited by height and gives {33, 24, 33, 66}; a 200 by 100 cover is limited by
    // width and gives {10, 24, 70, 35}.
    if (inner.width / inner.height > aspect) {
        f.height = kImageShare * inner.height;
        f.width = aspect * f.height;
        f.x = inner.x + (inner.width - f.width) / 2;
    } else {
        f.width = kImageShare * inner.width;
        f.height = f.width / aspect;
        f.x = inner.x;
    }
    f.y = inner.y + kBottomShare * inner.height;
    return {std::floor(f.x), std::floor(f.y), std::ceil(f.width), std::ceil(f.height)};
}

CBRect shadowFrame(const CBRect& cell, const CBRect& image) {
    return {std::ceil(image.x - cell.x - 1), std::ceil(image.y - cell.y - 1), std::ceil(image.width + 2),
            std::ceil(image.height + 2)};
}

// Flipping twice gives the frame back. In a cell of height 100 at y 0, a frame at y 24 of height
// 66 moves to y 10.
CBRect flippedInCell(const CBRect& cell, const CBRect& frame) {
    return {frame.x, cell.y + cell.height - (frame.y - cell.y) - frame.height, frame.width, frame.height};
}

}  // namespace trovex::CBThumbnailGeometry
