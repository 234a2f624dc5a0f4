#include "platform/image/ImageSize.h"

#include <fstream>
#include <vector>

#include "platform/image/ImageFormat.h"

namespace trovex::platform {

namespace {

// A JPEG may carry large metadata segments (EXIF thumbnails, ICC profiles) before its frame header; past this
// many bytes the file is not treated as an image we can size.
constexpr size_t kMaxJPEGHeaderBytes = 1 << 20;
constexpr size_t kPNGHeaderBytes = 8 + 8 + 13;

uint32_t bigEndian32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
           uint32_t{bytes[at + 3]};
}

uint16_t bigEndian16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(uint16_t{bytes[at]} << 8 | uint16_t{bytes[at + 1]});
}

std::optional<ImageSize> checked(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    return ImageSize{width, height};
}

std::optional<ImageSize> pngSize(std::span<const uint8_t> bytes) {
    // The signature, then the first chunk, which must be IHDR of length 13.
    if (bytes.size() < kPNGHeaderBytes) return std::nullopt;
    if (bigEndian32(bytes, 8) != 13) return std::nullopt;
    if (bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' || bytes[15] != 'R') return std::nullopt;
    const uint32_t width = bigEndian32(bytes, 16);
    const uint32_t height = bigEndian32(bytes, 20);
    // The format allows at most 2^31 - 1 each way.
    if (width > 0x7fffffffu || height > 0x7fffffffu) return std::nullopt;
    return checked(width, height);
}

bool isFrameMarker(uint8_t marker) {
    // SOF0–SOF15 without DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments after SOI. `more` says whether bytes beyond the span exist (a file read in part): then a
// segment running past the end answers "need more" through `needed`.
std::optional<ImageSize> jpegSize(std::span<const uint8_t> bytes, size_t* needed) {
    size_t at = 2;
    while (true) {
        // Fill bytes (0xFF) may precede a marker.
        while (at < bytes.size() && bytes[at] == 0xFF && at + 1 < bytes.size() && bytes[at + 1] == 0xFF) ++at;
        if (at + 4 > bytes.size()) {
            if (needed) *needed = at + 4;
            return std::nullopt;
        }
        if (bytes[at] != 0xFF) return std::nullopt;
        const uint8_t marker = bytes[at + 1];
        // Markers without a length: TEM and RST0–7. SOI again or EOI before a frame: no size.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
        const uint16_t length = bigEndian16(bytes, at + 2);
        if (length < 2) return std::nullopt;
        if (isFrameMarker(marker)) {
            // Length, precision, height, width.
            if (length < 7) return std::nullopt;
            if (at + 9 > bytes.size()) {
                if (needed) *needed = at + 9;
                return std::nullopt;
            }
            return checked(bigEndian16(bytes, at + 7), bigEndian16(bytes, at + 5));
        }
        at += 2 + size_t{length};
    }
}

}  // namespace

std::optional<ImageSize> imageSizeOfBytes(std::span<const uint8_t> bytes) {
    switch (detectImageFormat(bytes)) {
        case ImageFormat::png: return pngSize(bytes);
        case ImageFormat::jpeg: return jpegSize(bytes, nullptr);
        default: return std::nullopt;
    }
}

std::optional<ImageSize> imageSizeOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes;
    // Reads in growing steps: most headers sit in the first few kilobytes.
    size_t want = 4096;
    while (true) {
        const size_t had = bytes.size();
        bytes.resize(want);
        in.read(reinterpret_cast<char*>(bytes.data() + had), static_cast<std::streamsize>(want - had));
        if (in.bad()) return std::nullopt;
        bytes.resize(had + static_cast<size_t>(in.gcount()));
        const bool atEnd = bytes.size() < want;
        std::span<const uint8_t> view(bytes);
        switch (detectImageFormat(view)) {
            case ImageFormat::png: return pngSize(view);
            case ImageFormat::jpeg: {
                size_t needed = 0;
                std::optional<ImageSize> size = jpegSize(view, &needed);
                if (size || needed == 0 || atEnd) return size;
                if (needed > kMaxJPEGHeaderBytes) return std::nullopt;
                want = std::max(needed, std::min(want * 4, kMaxJPEGHeaderBytes));
                break;
            }
            default: return std::nullopt;
        }
    }
}

}  // namespace trovex::platform
