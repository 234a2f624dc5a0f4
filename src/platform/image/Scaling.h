#pragma once

#include "platform/image/Image.h"

#include <optional>

namespace trovex::platform {

// How a drawn image combines with the new, fully transparent image it is drawn into. On such an empty
// destination both give the source pixels, their opacity multiplied by the drawing's fraction.
enum class CompositingOperation { sourceOver, copy };

namespace Scaling {

// An aspect-fit copy of the image no larger than width x height, never enlarged:
// - narrower and lower than the target: the image itself, unchanged;
// - otherwise the image scaled by the smaller of width / image width and height / image height, each side
//   rounded to a whole pixel (at least one), drawn whole with area averaging and the opacity multiplied by
//   fraction (0..1). An image as large as the target in one direction is redrawn at its own size.
// nullopt for an empty image or a target that is not a positive size.
[[nodiscard]] std::optional<Image> imageScaledToFitSize(
    const Image& image, float width, float height, CompositingOperation operation = CompositingOperation::sourceOver,
    float fraction = 1.0f);

}  // namespace Scaling

}  // namespace trovex::platform
