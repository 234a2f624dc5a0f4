#pragma once

#include "platform/image/Image.h"
#include "platform/image/ImageFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trovex::platform {

// Why an image could not be read or written. The message is a whole sentence for the user.
struct ImageError {
    enum Code {
        None = 0,
        NotAnImage,         // the bytes are no image format known here
        UnsupportedFormat,  // a known image format that cannot be decoded (GIF, BMP, TIFF, WebP)
        Corrupt,            // damaged or truncated data
        TooLarge,           // more pixels (or, for files, more bytes) than the limits allow
        ReadFailed,         // the file could not be read
        EncodeFailed,       // the encoder refused the image
    };

    Code code = None;
    std::string message;
    // The format the bytes were recognised as (unknown when they were not).
    ImageFormat format = ImageFormat::unknown;
};

// Images larger than this are refused before any pixel memory is taken: a small file can declare a
// huge size ("decompression bomb").
inline constexpr uint64_t kMaxImagePixels = 100'000'000;
// Image files larger than this are refused before they are read.
inline constexpr uint64_t kMaxImageFileBytes = uint64_t{512} * 1024 * 1024;

struct ImageDecodeLimits {
    uint64_t maxPixels = kMaxImagePixels;
    uint64_t maxFileBytes = kMaxImageFileBytes;
};

// Decodes PNG or JPEG bytes into RGBA pixels. Every other input (not an image, another image format,
// damaged or truncated data, too many pixels) gives nullopt and, when error is given, the reason.
// Safe on hostile input: the libraries' errors are caught and never end the program.
[[nodiscard]] std::optional<Image> decodeImage(std::span<const uint8_t> bytes, ImageError* error = nullptr,
                                               const ImageDecodeLimits& limits = {});
// The most pixels a thumbnail's picture is decoded at (64 MB): a PNG larger than that is refused as too large.
inline constexpr uint64_t kMaxThumbnailDecodePixels = 16'000'000;

// A thumbnail of PNG or JPEG bytes: the picture no larger than width x height (aspect kept, never enlarged), decoded
// with little memory. A JPEG is decoded at the smallest of its reduced sizes (1/2, 1/4, 1/8) that still holds the
// thumbnail's pixels, so even the largest the limits allow costs a few megabytes; a PNG, which cannot be decoded
// reduced, must have no more than kMaxThumbnailDecodePixels. nullopt, with the reason, as for decodeImage.
[[nodiscard]] std::optional<Image> decodeThumbnail(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                                                   ImageError* error = nullptr);
// The same for a file; the error message names the file.
[[nodiscard]] std::optional<Image> decodeImageFile(const std::string& path, ImageError* error = nullptr,
                                                   const ImageDecodeLimits& limits = {});

// JPEG bytes of the image. The compression factor runs from 0 (smallest file) to 1 (best quality) and
// maps to the encoder's quality 1..100. JPEG has no transparency: transparent parts come out over white.
// nullopt for an empty image or a factor that is not a number.
[[nodiscard]] std::optional<std::vector<uint8_t>> encodeJPEG(const Image& image, float compressionFactor,
                                                             ImageError* error = nullptr);

// PNG bytes of the image (8-bit RGBA, or RGB when every pixel is opaque). nullopt for an empty image.
[[nodiscard]] std::optional<std::vector<uint8_t>> encodePNG(const Image& image, ImageError* error = nullptr);

}  // namespace trovex::platform
