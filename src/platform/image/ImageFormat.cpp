/*
 * Recognises an image format by matching fixed signatures against the leading bytes, then maps the
 * enum value to a file extension, a display name or whether it can be decoded. The file variant
 * reads a short head for the same matcher, keeping a failed read (nullopt) apart from bytes that
 * match nothing (unknown).
 */
#include "platform/image/ImageFormat.h"

#include <vector>

#include "platform/WholeFile.h"

namespace trovex::platform {

namespace {

// Enough for every signature below (WebP needs 12).
constexpr size_t kSignatureBytes = 16;

// A signature that would run past the end is no match, so a short or empty buffer needs no check
// beforehand.
bool startsWith(std::span<const uint8_t> bytes, std::string_view signature, size_t at = 0) {
    if (bytes.size() < at + signature.size()) return false;
    // Where char is signed, 0x89 would be negative without the cast and never equal the byte 137.
    for (size_t i = 0; i < signature.size(); ++i)
        if (bytes[at + i] != static_cast<uint8_t>(signature[i])) return false;
    return true;
}

uint32_t littleEndian32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// "BM" alone starts plenty of text files, so the size of the header that follows the file header must
// also be one the bitmap format defines.
bool isBMP(std::span<const uint8_t> bytes) {
    // The size field takes four bytes from offset 14, so 18 must be present before littleEndian32
    // indexes them.
    if (!startsWith(bytes, "BM") || bytes.size() < 18) return false;
    switch (littleEndian32(bytes, 14)) {
        case 12:
        case 16:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124: return true;
        default: return false;
    }
}

}  // namespace

// The sv suffix keeps the NUL bytes in the TIFF signatures; a plain literal would be cut at the
// first one.
ImageFormat detectImageFormat(std::span<const uint8_t> bytes) {
    using namespace std::string_view_literals;
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::png;
    if (startsWith(bytes, "\xff\xd8\xff"sv)) return ImageFormat::jpeg;
    if (startsWith(bytes, "GIF87a"sv) || startsWith(bytes, "GIF89a"sv)) return ImageFormat::gif;
    if (isBMP(bytes)) return ImageFormat::bmp;
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    if (startsWith(bytes, "II\x2a\x00"sv) || startsWith(bytes, "MM\x00\x2a"sv) || startsWith(bytes, "II\x2b\x00"sv) ||
        startsWith(bytes, "MM\x00\x2b"sv))
        return ImageFormat::tiff;
    // RIFF also opens WAV and AVI files; bytes 4 to 7 hold a varying length and are skipped.
    if (startsWith(bytes, "RIFF"sv) && startsWith(bytes, "WEBP"sv, 8)) return ImageFormat::webp;
    return ImageFormat::unknown;
}

std::optional<ImageFormat> detectImageFormatOfFile(const std::string& path, std::string* error) {
    std::optional<std::vector<uint8_t>> head = readFileStart(path, kSignatureBytes, error);
    if (!head) return std::nullopt;
    return detectImageFormat(*head);
}

std::string_view fileExtensionForImageFormat(ImageFormat format) {
    // Without a default label, compilers that check enum switches can warn here when a format is
    // added.
    switch (format) {
        case ImageFormat::png: return "png";
        case ImageFormat::jpeg: return "jpg";
        case ImageFormat::gif: return "gif";
        case ImageFormat::bmp: return "bmp";
        case ImageFormat::tiff: return "tiff";
        case ImageFormat::webp: return "webp";
        case ImageFormat::unknown: break;
    }
    return "";
}

std::string_view imageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::png: return "PNG";
        case ImageFormat::jpeg: return "JPEG";
        case ImageFormat::gif: return "GIF";
        case ImageFormat::bmp: return "BMP";
        case ImageFormat::tiff: return "TIFF";
        case ImageFormat::webp: return "WebP";
        case ImageFormat::unknown: break;
    }
    return "unknown";
}

bool canDecodeImageFormat(ImageFormat format) { return format == ImageFormat::png || format == ImageFormat::jpeg; }

}  // namespace trovex::platform
