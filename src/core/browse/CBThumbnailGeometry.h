#pragma once

#include "core/document/CBWindowGeometry.h"

namespace trovex {

// Where a thumbnail cell draws its cover and the cover's dark frame. Frames are in the cell's own space with y
// growing upwards (the origin is the cell's bottom-left corner); flippedInCell turns one into a top-down space.
namespace CBThumbnailGeometry {

// The side of a square cell at a thumbnail size (1.0 = cells of 100 points).
double cellSide(double thumbnailSize);

// The cell inset by 6 points on every side, its bottom then raised by 5 more.
CBRect imageInsetFrame(const CBRect& cell);

// The cover of the given size inside the cell: 0.87 of the inner frame (the inset frame less 4 points on every
// side) in its limiting direction, keeping the cover's aspect, 0.12 of the inner height above its bottom, centred
// across when the height limits it and at its left edge otherwise; origin rounded down, size up. Empty for a cover
// without width or height, or when nothing is left inside.
CBRect imageFrame(const CBRect& cell, const CBSize& image);

// The dark frame behind a cover, relative to the cell's origin: one point around the image, rounded up.
CBRect shadowFrame(const CBRect& cell, const CBRect& image);

// A frame of the cell's bottom-up space in a top-down space whose cell has the same origin.
CBRect flippedInCell(const CBRect& cell, const CBRect& frame);

bool isEmpty(const CBRect& rect);

}  // namespace CBThumbnailGeometry

}  // namespace trovex
