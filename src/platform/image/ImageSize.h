#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace trovex::platform {

// An image's pixel size.
struct ImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The pixel size a PNG or JPEG header states, read without decoding the picture: the PNG IHDR chunk, the
// JPEG frame header (any SOFn marker). nullopt for other formats, a truncated or malformed header, or a zero
// size.
[[nodiscard]] std::optional<ImageSize> imageSizeOfBytes(std::span<const uint8_t> bytes);

// The same for a file; reads only as far as the header goes (at most 1 MB of JPEG segments before the frame
// header). nullopt when the file cannot be read.
[[nodiscard]] std::optional<ImageSize> imageSizeOfFile(const std::string& path);

}  // namespace trovex::platform
