/*
 * Keeps an image's pixels in one vector, row after row, and finds them by byte offset. The sized
 * constructors establish that the vector holds width x height x 4 bytes; the row and pixel
 * accessors count on that and check no coordinates.
 */
#include "platform/image/Image.h"

#include <stdexcept>

namespace trovex::platform {

namespace {

size_t byteCount(uint32_t width, uint32_t height) {
    // Widened before multiplying: 40000 x 30000 pixels take 4800000000 bytes, more than 32 bits
    // hold.
    return static_cast<size_t>(width) * static_cast<size_t>(height) * Image::kChannels;
}

}  // namespace

Image::Image(uint32_t width, uint32_t height) : width_(width), height_(height), pixels_(byteCount(width, height), 0) {}

Image::Image(uint32_t width, uint32_t height, std::vector<uint8_t> rgba)
    : width_(width), height_(height), pixels_(std::move(rgba)) {
    if (pixels_.size() != byteCount(width, height))
        throw std::invalid_argument("The pixel data does not match the image size");
}

std::span<const uint8_t> Image::row(uint32_t y) const {
    size_t stride = static_cast<size_t>(width_) * kChannels;
    return std::span<const uint8_t>(pixels_).subspan(static_cast<size_t>(y) * stride, stride);
}

std::span<uint8_t> Image::row(uint32_t y) {
    size_t stride = static_cast<size_t>(width_) * kChannels;
    return std::span<uint8_t>(pixels_).subspan(static_cast<size_t>(y) * stride, stride);
}

Image::Pixel Image::pixel(uint32_t x, uint32_t y) const {
    // In an image 10 pixels wide, (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
    const uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x) * kChannels;
    return {p[0], p[1], p[2], p[3]};
}

void Image::setPixel(uint32_t x, uint32_t y, Pixel value) {
    uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x) * kChannels;
    for (size_t c = 0; c < kChannels; ++c) p[c] = value[c];
}

bool Image::hasTransparency() const {
    // Steps from alpha byte to alpha byte; an empty image has none and answers false.
    for (size_t i = 3; i < pixels_.size(); i += kChannels)
        if (pixels_[i] != 255) return true;
    return false;
}

}  // namespace trovex::platform
