#pragma once

#include <cstdint>
#include <memory>

namespace trovex::platform {

class RWObject;

// Pixels in memory, row after row from the top without padding: pixel (x, y) starts at byte
// (y * width + x) * bytesPerPixel. A surface whose width or height is not positive has no pixels.
class Surface {
public:
    Surface(int width, int height, int bytesPerPixel);

    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    int bytesPerPixel() const { return bytesPerPixel_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int Bytes() const { return width_ * bytesPerPixel_ * height_; }

    // Copies a width x height block of source from (sourceX, sourceY) to (destinationX, destinationY), cut to
    // both surfaces. Both must have the same bytes per pixel.
    void Blit(const Surface* source, int destinationX, int destinationY, int sourceX, int sourceY, int width,
              int height);

private:
    std::unique_ptr<uint8_t[]> data_;
    int bytesPerPixel_;
    int width_;
    int height_;
};

namespace Png {
// Reads a PNG from the stream: 3 bytes per pixel for RGB, 4 for anything with alpha or transparency (and grey,
// which keeps its one or two channels in the first bytes of each pixel); none on any error.
std::unique_ptr<Surface> Read(RWObject* stream);
}  // namespace Png

}  // namespace trovex::platform
