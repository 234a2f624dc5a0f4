#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trovex::platform {

// A bitmap in memory: 8-bit RGBA pixels with straight (not premultiplied) alpha, rows top to bottom
// without padding. Every image the decoders produce and the encoders take has this layout.
class Image {
public:
    static constexpr size_t kChannels = 4;
    using Pixel = std::array<uint8_t, kChannels>;

    // An empty image (0 x 0).
    Image() = default;
    // A fully transparent image of the given size.
    Image(uint32_t width, uint32_t height);
    // An image over the given pixels; throws std::invalid_argument when their count does not match the size.
    Image(uint32_t width, uint32_t height, std::vector<uint8_t> rgba);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool isEmpty() const { return width_ == 0 || height_ == 0; }

    std::span<const uint8_t> pixels() const { return pixels_; }
    std::span<uint8_t> pixels() { return pixels_; }
    std::span<const uint8_t> row(uint32_t y) const;
    std::span<uint8_t> row(uint32_t y);

    // The pixel at (x, y); the coordinates must lie inside the image.
    Pixel pixel(uint32_t x, uint32_t y) const;
    void setPixel(uint32_t x, uint32_t y, Pixel value);

    // True when any pixel is not fully opaque.
    bool hasTransparency() const;

    bool operator==(const Image& other) const = default;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace trovex::platform
