#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trovex::platform {

// What a file or a byte buffer really holds, told by its leading bytes ("magic"), never by a file name
// or a content type.
enum class ImageFormat { unknown, png, jpeg, gif, bmp, tiff, webp };

// The format of the bytes; unknown when they are not one of the image formats above.
ImageFormat detectImageFormat(std::span<const uint8_t> bytes);

// The format of a file's first bytes; unknown for a file of another kind or too short to tell,
// nullopt when the file cannot be read, with the reason in error.
[[nodiscard]] std::optional<ImageFormat> detectImageFormatOfFile(const std::string& path, std::string* error = nullptr);

// The file extension for the format, without the dot ("png", "jpg", "gif", "bmp", "tiff", "webp");
// empty for unknown.
std::string_view fileExtensionForImageFormat(ImageFormat format);

// The format's name for messages ("PNG", "JPEG", ...; "unknown").
std::string_view imageFormatName(ImageFormat format);

// True for the formats decodeImage can read (PNG and JPEG).
bool canDecodeImageFormat(ImageFormat format);

}  // namespace trovex::platform
