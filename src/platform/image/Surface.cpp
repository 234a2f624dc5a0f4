/*
 * Holds pixel blocks in memory, copies rectangles between them and decodes PNG streams into them
 * with libpng. Decoding pulls its bytes from the stream through a callback, has libpng convert the
 * stored format, sizes a surface from the converted header and lets libpng write the rows straight
 * into the surface's memory. A libpng error during decoding jumps back into Read, which releases
 * the libpng structures and answers none.
 */
#include "platform/image/Surface.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/image/RWObject.h"

namespace trovex::platform {

Surface::Surface(int width, int height, int bytesPerPixel)
    : bytesPerPixel_(bytesPerPixel), width_(width), height_(height) {
    // The new pixels start as zero bytes. Widening width first makes the whole product size_t, so
    // 40000 x 20000 with 4 bytes per pixel asks for 3,200,000,000 bytes instead of overflowing
    // int.
    if (width > 0 && height > 0 && bytesPerPixel > 0)
        data_ = std::make_unique<uint8_t[]>(static_cast<size_t>(width) * height * bytesPerPixel);
}

void Surface::Blit(const Surface* source, int destinationX, int destinationY, int sourceX, int sourceY, int width,
                   int height) {
    if (!source || !data_ || !source->data_) return;
    width = std::max(width, 0);
    height = std::max(height, 0);
    destinationX = std::clamp(destinationX, 0, width_);
    destinationY = std::clamp(destinationY, 0, height_);
    sourceX = std::clamp(sourceX, 0, source->width_);
    sourceY = std::clamp(sourceY, 0, source->height_);
    // The origins lie within the surfaces or on their edge by now, so these differences are not
    // negative. Copying 5 columns to x = 8 of a 10 wide destination leaves min(5, 10 - 8) = 2.
    width = std::min({width, width_ - destinationX, source->width_ - sourceX});
    height = std::min({height, height_ - destinationY, source->height_ - sourceY});
    // Mixed pixel sizes would read past the source's rows.
    if (width <= 0 || height <= 0 || bytesPerPixel_ != source->bytesPerPixel_) return;
    size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel_;
    for (int row = 0; row < height; ++row) {
        uint8_t* to = data_.get() + (static_cast<size_t>(destinationY + row) * width_ + destinationX) * bytesPerPixel_;
        const uint8_t* from = source->data_.get() +
                              (static_cast<size_t>(sourceY + row) * source->width_ + sourceX) * source->bytesPerPixel_;
        std::memcpy(to, from, rowBytes);
    }
}

namespace Png {

namespace {

void readFromStream(png_structp png, png_bytep buffer, png_size_t length) {
    auto* stream = static_cast<RWObject*>(png_get_io_ptr(png));
    // Asked for one element of length bytes, Read answers 1 only for a complete delivery.
    // png_error does not return.
    if (stream->Read(buffer, length, 1) != 1) png_error(png, "read past the end of the stream");
}

// libpng requires that its error handler does not return, so this jumps to the setjmp in Read.
void reportError(png_structp png, png_const_charp message) {
    std::printf("png error: %s\n", message);
    png_longjmp(png, 1);
}

void reportWarning(png_structp, png_const_charp message) { std::printf("png warning: %s\n", message); }

}  // namespace

std::unique_ptr<Surface> Read(RWObject* stream) {
    if (!stream) return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, reportError, reportWarning);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    // Kept on the heap and set up before setjmp: locals changed after it hold no defined value once libpng jumps
    // back.
    struct ReadState {
        std::unique_ptr<Surface> surface;
        std::vector<png_bytep> rows;
    };
    auto owner = std::make_unique<ReadState>();
    ReadState* const state = owner.get();
    // The direct call answers 0 and goes on. A libpng error comes back here with 1, and owner then
    // releases the surface and the rows.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, stream, readFromStream);
    png_read_info(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    int colorType = png_get_color_type(png, info);
    if (bitDepth == 16) png_set_strip_16(png);
    if (bitDepth < 8) png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // Has to follow the conversions above: the channel count and row size read below then describe
    // the converted rows, for example 4 channels for a palette image with transparency.
    png_read_update_info(png, info);
    int width = static_cast<int>(png_get_image_width(png, info));
    int height = static_cast<int>(png_get_image_height(png, info));
    int channels = png_get_channels(png, info);
    state->surface = std::make_unique<Surface>(width, height, channels == 3 ? 3 : 4);
    Surface* surface = state->surface.get();
    // The row pointers lie width * bytesPerPixel apart, so a longer decoded row would run into the
    // next one and, at the bottom, past the buffer.
    if (!surface->data() || png_get_rowbytes(png, info) > static_cast<size_t>(width) * surface->bytesPerPixel()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    state->rows.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        state->rows[static_cast<size_t>(y)] =
            surface->data() + static_cast<size_t>(y) * surface->bytesPerPixel() * static_cast<size_t>(width);
    png_read_image(png, state->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(state->surface);
}

}  // namespace Png

}  // namespace trovex::platform
