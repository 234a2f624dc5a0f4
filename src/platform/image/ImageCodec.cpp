#include "platform/image/ImageCodec.h"

#include "platform/WholeFile.h"
#include "platform/image/Scaling.h"

#include <png.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

// After jpeglib.h, whose configuration decides which of its warnings exist (arithmetic coding's).
#include <jerror.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace trovex::platform {

namespace {

// A progressive JPEG may hold any number of scans, and every scan costs a pass over the whole image;
// real files hold about ten.
constexpr int kMaxJPEGScans = 500;

void setError(ImageError* error, ImageError::Code code, std::string message, ImageFormat format) {
    if (error == nullptr) return;
    error->code = code;
    error->message = std::move(message);
    error->format = format;
}

std::string sizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Checks the declared size before any pixel memory is taken.
bool withinLimits(uint64_t width, uint64_t height, const ImageDecodeLimits& limits, ImageFormat format,
                  const std::string& subject, ImageError* error) {
    if (width == 0 || height == 0) {
        setError(error, ImageError::Corrupt,
                 subject + " is a damaged " + std::string(imageFormatName(format)) + " image (it declares no pixels).",
                 format);
        return false;
    }
    if (width * height > limits.maxPixels) {
        setError(error, ImageError::TooLarge,
                 subject + " is too large an image: " + sizeText(width, height) + ", more than " +
                     std::to_string(limits.maxPixels / 1'000'000) + " million.",
                 format);
        return false;
    }
    return true;
}

// A small file can declare a huge size; decoding it would take the pixel memory and a long time only to
// find the data missing. leastBytes is what the declared pixels need at the format's best compression.
bool bytesCanHold(uint64_t width, uint64_t height, uint64_t leastBytes, size_t byteCount, ImageFormat format,
                  const std::string& subject, ImageError* error) {
    if (leastBytes <= byteCount) return true;
    setError(error, ImageError::Corrupt,
             subject + " is a damaged " + std::string(imageFormatName(format)) + " image (it declares " +
                 sizeText(width, height) + ", more than its " + std::to_string(byteCount) + " bytes can hold).",
             format);
    return false;
}

// ---- PNG, through libpng's simplified interface (it catches libpng's errors itself) ----

// libpng's reason as a person reads it: without the name of the part it was reading, which it writes with the
// codes of odd bytes ("[20]is[20]: invalid chunk type"), and in words for the usual faults.
std::string readablePNGReason(const std::string& message) {
    std::string reason = message;
    if (const size_t colon = reason.find(": ");
        colon != std::string::npos && reason.find(' ') == colon + 1 && colon <= 24)
        reason = reason.substr(colon + 2);
    static const std::pair<const char*, const char*> words[] = {
        {"invalid chunk type", "it holds a part that is not PNG data"},
        {"CRC error", "a part of it fails its checksum"},
        {"Not a PNG file", "it is not a PNG file"},
        {"corrupted by ASCII conversion", "it was changed by a text transfer"},
        {"Read Error", "it ends too early"},
        {"Not enough image data", "it ends too early"},
    };
    for (const auto& [found, said] : words)
        if (reason.find(found) != std::string::npos) return said;
    // Anything else: the text without the codes of odd bytes.
    std::string plain;
    for (size_t i = 0; i < reason.size(); ++i) {
        if (reason[i] == '[' && i + 3 < reason.size() && reason[i + 3] == ']' &&
            std::isxdigit(static_cast<unsigned char>(reason[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(reason[i + 2]))) {
            i += 3;
            continue;
        }
        plain += reason[i];
    }
    return plain.empty() ? std::string("its data cannot be read") : plain;
}

struct PngImage {
    png_image image;
    PngImage() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

// Deflate packs at most 1032 bytes into one (runs of 258 bytes, each in two one-bit codes).
constexpr uint64_t kMaxDeflateRatio = 1032;

// The least file size the declared pixels need: their raw bits at deflate's best ratio. The header that the
// library has just accepted sits at its fixed place (bit depth at 24, colour type at 25).
uint64_t leastPNGBytes(std::span<const uint8_t> bytes, uint64_t width, uint64_t height) {
    uint64_t channels = 1;  // grey, palette
    switch (bytes[25]) {
        case 2: channels = 3; break;  // RGB
        case 4: channels = 2; break;  // grey and alpha
        case 6: channels = 4; break;  // RGBA
    }
    uint64_t rawBytes = width * height * channels * bytes[24] / 8;
    return rawBytes / kMaxDeflateRatio;
}

std::optional<Image> decodePNG(std::span<const uint8_t> bytes, const ImageDecodeLimits& limits,
                               const std::string& subject, ImageError* error) {
    PngImage png;
    auto damaged = [&] {
        setError(error, ImageError::Corrupt,
                 subject + " is a damaged PNG image (" + readablePNGReason(png.image.message) + ").", ImageFormat::png);
        return std::nullopt;
    };
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) return damaged();
    if (!withinLimits(png.image.width, png.image.height, limits, ImageFormat::png, subject, error)) return std::nullopt;
    if (!bytesCanHold(png.image.width, png.image.height, leastPNGBytes(bytes, png.image.width, png.image.height),
                      bytes.size(), ImageFormat::png, subject, error))
        return std::nullopt;
    png.image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(static_cast<size_t>(png.image.width) * png.image.height * Image::kChannels);
    if (!png_image_finish_read(&png.image, nullptr, pixels.data(), 0, nullptr)) return damaged();
    return Image(png.image.width, png.image.height, std::move(pixels));
}

// ---- JPEG, through libjpeg with an error manager that jumps back instead of ending the program ----

struct JpegErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// libjpeg only warns about damaged data and decodes on, filling what it lost with grey. Such a picture
// is not the image, so every warning about the data ends the decoding as an error would.
bool isCorruptDataWarning(int code) {
    switch (code) {
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_ICC:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL: return true;
        default: return false;
    }
}

// Messages are never printed; the other warnings (an unknown JFIF revision or colour transform code) leave
// the picture whole.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    cinfo->err->num_warnings++;
    if (isCorruptDataWarning(cinfo->err->msg_code)) jpegErrorExit(cinfo);
}

void jpegLimitScans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxJPEGScans) return;
    auto* errors = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxJPEGScans);
    std::longjmp(errors->jump, 1);
}

JpegErrorManager* installErrorManager(j_common_ptr cinfo, JpegErrorManager& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.emit_message = jpegEmitMessage;
    errors.message[0] = '\0';
    cinfo->err = &errors.manager;
    return &errors;
}

// Lives on the heap so that nothing the jump skips over needs its destructor, and so that its fields hold
// their values across the jump.
struct JpegDecoder {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager errors{};
    jpeg_progress_mgr progress{};
    bool created = false;
    ~JpegDecoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// Adobe's CMYK JPEGs store the inks inverted; others store them plainly.
void cmykRowToRGBA(const uint8_t* cmyk, uint8_t* rgba, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        rgba[0] = static_cast<uint8_t>((c * k + 127) / 255);
        rgba[1] = static_cast<uint8_t>((m * k + 127) / 255);
        rgba[2] = static_cast<uint8_t>((y * k + 127) / 255);
        rgba[3] = 255;
    }
}

// Every 8 x 8 block of a component costs at least one bit of Huffman code for its first coefficient, so
// the component with the most blocks bounds the file size. Arithmetic coding can go below a bit, but a real
// picture never comes near one bit a block.
uint64_t leastJPEGBytes(const jpeg_decompress_struct& cinfo) {
    uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& component = cinfo.comp_info[i];
        blocks = std::max(blocks, uint64_t{component.width_in_blocks} * component.height_in_blocks);
    }
    return blocks / 8;
}

// With a fit size, the picture is for showing within it: libjpeg then decodes at 1/2, 1/4 or 1/8 of the size, for a
// fraction of the memory and time, taking the largest reduction that still keeps the pixels the fitted picture has.
std::optional<Image> decodeJPEG(std::span<const uint8_t> bytes, const ImageDecodeLimits& limits,
                                const std::string& subject, ImageError* error, uint32_t fitWidth = 0,
                                uint32_t fitHeight = 0) {
    // Everything with a destructor is made before setjmp, so the jump back skips none.
    auto decoder = std::make_unique<JpegDecoder>();
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> cmykRow;
    JpegDecoder* d = decoder.get();
    j_decompress_ptr cinfo = &d->cinfo;
    installErrorManager(reinterpret_cast<j_common_ptr>(cinfo), d->errors);

    if (setjmp(d->errors.jump) != 0) {
        setError(error, ImageError::Corrupt, subject + " is a damaged JPEG image (" + d->errors.message + ").",
                 ImageFormat::jpeg);
        return std::nullopt;
    }
    jpeg_create_decompress(cinfo);
    d->created = true;
    d->progress.progress_monitor = jpegLimitScans;
    cinfo->progress = &d->progress;
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    if (!withinLimits(cinfo->image_width, cinfo->image_height, limits, ImageFormat::jpeg, subject, error) ||
        !bytesCanHold(cinfo->image_width, cinfo->image_height, leastJPEGBytes(*cinfo), bytes.size(), ImageFormat::jpeg,
                      subject, error))
        return std::nullopt;

    bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    if (fitWidth > 0 && fitHeight > 0) {
        const double fit = std::min(static_cast<double>(fitWidth) / cinfo->image_width,
                                    static_cast<double>(fitHeight) / cinfo->image_height);
        unsigned reduction = 1;
        while (reduction < 8 && fit * reduction * 2 <= 1.0) reduction *= 2;
        cinfo->scale_num = 1;
        cinfo->scale_denom = reduction;
    }
    jpeg_start_decompress(cinfo);
    const uint32_t width = cinfo->output_width;
    const uint32_t height = cinfo->output_height;
    if (cinfo->output_components != 4) {
        setError(error, ImageError::Corrupt, subject + " is a JPEG image in a colour layout that cannot be read.",
                 ImageFormat::jpeg);
        return std::nullopt;
    }
    const size_t stride = static_cast<size_t>(width) * Image::kChannels;
    pixels.resize(stride * height);
    if (cmyk) cmykRow.resize(stride);
    while (cinfo->output_scanline < height) {
        uint8_t* target = pixels.data() + static_cast<size_t>(cinfo->output_scanline) * stride;
        JSAMPROW row = cmyk ? cmykRow.data() : target;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;  // cannot happen with a memory source
        if (cmyk) cmykRowToRGBA(cmykRow.data(), target, width, cinfo->saw_Adobe_marker);
    }
    if (cinfo->output_scanline < height) {
        setError(error, ImageError::Corrupt, subject + " is a damaged JPEG image (the data ends early).",
                 ImageFormat::jpeg);
        return std::nullopt;
    }
    // Reads on to the end, where a stream that stops short or trails garbage still warns.
    jpeg_finish_decompress(cinfo);
    return Image(width, height, std::move(pixels));
}

std::optional<Image> decode(std::span<const uint8_t> bytes, const ImageDecodeLimits& limits, const std::string& subject,
                            ImageError* error) {
    if (error != nullptr) *error = ImageError{};
    ImageFormat format = detectImageFormat(bytes);
    switch (format) {
        case ImageFormat::png: return decodePNG(bytes, limits, subject, error);
        case ImageFormat::jpeg: return decodeJPEG(bytes, limits, subject, error);
        case ImageFormat::unknown:
            setError(error, ImageError::NotAnImage, subject + " is not an image.", format);
            return std::nullopt;
        default:
            setError(error, ImageError::UnsupportedFormat,
                     subject + " is a " + std::string(imageFormatName(format)) +
                         " image, which cannot be read; only PNG and JPEG images can.",
                     format);
            return std::nullopt;
    }
}

// ---- Encoding ----

struct JpegEncoder {
    jpeg_compress_struct cinfo{};
    JpegErrorManager errors{};
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    bool created = false;
    ~JpegEncoder() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(output);  // jpeg_mem_dest's buffer, allocated with malloc
    }
};

// One row over white: JPEG keeps no alpha, and a transparent background is meant to look empty.
void flattenRow(std::span<const uint8_t> rgba, uint8_t* rgb) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4, rgb += 3) {
        unsigned a = rgba[i + 3];
        for (size_t c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>((rgba[i + c] * a + 255 * (255 - a) + 127) / 255);
    }
}

}  // namespace

std::optional<Image> decodeImage(std::span<const uint8_t> bytes, ImageError* error, const ImageDecodeLimits& limits) {
    return decode(bytes, limits, "The data", error);
}

std::optional<Image> decodeThumbnail(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                                     ImageError* error) {
    if (error != nullptr) *error = ImageError{};
    if (width == 0 || height == 0) return std::nullopt;
    std::optional<Image> decoded;
    switch (detectImageFormat(bytes)) {
        case ImageFormat::jpeg: decoded = decodeJPEG(bytes, {}, "The data", error, width, height); break;
        case ImageFormat::png:
            decoded = decodePNG(bytes, {.maxPixels = kMaxThumbnailDecodePixels}, "The data", error);
            break;
        default: decoded = decode(bytes, {}, "The data", error); break;
    }
    if (!decoded) return std::nullopt;
    return Scaling::imageScaledToFitSize(*decoded, static_cast<float>(width), static_cast<float>(height));
}

std::optional<Image> decodeImageFile(const std::string& path, ImageError* error, const ImageDecodeLimits& limits) {
    if (error != nullptr) *error = ImageError{};
    const std::string subject = "The file \"" + std::filesystem::path(path).filename().string() + "\"";
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        setError(error, ImageError::ReadFailed, subject + " cannot be read (" + ec.message() + ").",
                 ImageFormat::unknown);
        return std::nullopt;
    }
    if (size > limits.maxFileBytes) {
        setError(error, ImageError::TooLarge,
                 subject + " is too large to be read as an image (" + std::to_string(size) + " bytes).",
                 detectImageFormatOfFile(path).value_or(ImageFormat::unknown));
        return std::nullopt;
    }
    std::string why;
    std::optional<std::vector<uint8_t>> bytes = readWholeFileBytes(path, &why);
    if (!bytes) {
        setError(error, ImageError::ReadFailed, subject + " cannot be read (" + why + ").", ImageFormat::unknown);
        return std::nullopt;
    }
    if (bytes->size() > limits.maxFileBytes) {
        setError(error, ImageError::TooLarge,
                 subject + " is too large to be read as an image (" + std::to_string(bytes->size()) + " bytes).",
                 detectImageFormat(*bytes));
        return std::nullopt;
    }
    return decode(*bytes, limits, subject, error);
}

std::optional<std::vector<uint8_t>> encodeJPEG(const Image& image, float compressionFactor, ImageError* error) {
    if (error != nullptr) *error = ImageError{};
    if (image.isEmpty() || !std::isfinite(compressionFactor)) {
        setError(error, ImageError::EncodeFailed,
                 image.isEmpty() ? "An empty image cannot be written as JPEG."
                                 : "The JPEG compression factor is not a number.",
                 ImageFormat::jpeg);
        return std::nullopt;
    }
    const int quality = std::clamp(static_cast<int>(std::lround(compressionFactor * 100.0f)), 1, 100);

    auto encoder = std::make_unique<JpegEncoder>();
    std::vector<uint8_t> rgbRow(static_cast<size_t>(image.width()) * 3);
    JpegEncoder* e = encoder.get();
    j_compress_ptr cinfo = &e->cinfo;
    installErrorManager(reinterpret_cast<j_common_ptr>(cinfo), e->errors);
    if (setjmp(e->errors.jump) != 0) {
        setError(error, ImageError::EncodeFailed,
                 std::string("The image cannot be written as JPEG (") + e->errors.message + ").", ImageFormat::jpeg);
        return std::nullopt;
    }
    jpeg_create_compress(cinfo);
    e->created = true;
    jpeg_mem_dest(cinfo, &e->output, &e->outputSize);
    cinfo->image_width = image.width();
    cinfo->image_height = image.height();
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        flattenRow(image.row(cinfo->next_scanline), rgbRow.data());
        JSAMPROW row = rgbRow.data();
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return std::vector<uint8_t>(e->output, e->output + e->outputSize);
}

std::optional<std::vector<uint8_t>> encodePNG(const Image& image, ImageError* error) {
    if (error != nullptr) *error = ImageError{};
    if (image.isEmpty()) {
        setError(error, ImageError::EncodeFailed, "An empty image cannot be written as PNG.", ImageFormat::png);
        return std::nullopt;
    }
    // An opaque image is written without its alpha channel, a quarter smaller before compression.
    std::vector<uint8_t> rgb;
    const void* buffer = image.pixels().data();
    PngImage png;
    png.image.width = image.width();
    png.image.height = image.height();
    png.image.format = PNG_FORMAT_RGBA;
    if (!image.hasTransparency()) {
        rgb.reserve(static_cast<size_t>(image.width()) * image.height() * 3);
        std::span<const uint8_t> p = image.pixels();
        for (size_t i = 0; i < p.size(); i += 4) rgb.insert(rgb.end(), p.begin() + i, p.begin() + i + 3);
        buffer = rgb.data();
        png.image.format = PNG_FORMAT_RGB;
    }
    png_alloc_size_t size = 0;
    std::vector<uint8_t> out;
    if (png_image_write_get_memory_size(png.image, size, 0, buffer, 0, nullptr)) {
        out.resize(size);
        if (png_image_write_to_memory(&png.image, out.data(), &size, 0, buffer, 0, nullptr)) {
            out.resize(size);
            return out;
        }
    }
    setError(error, ImageError::EncodeFailed,
             std::string("The image cannot be written as PNG (") + png.image.message + ").", ImageFormat::png);
    return std::nullopt;
}

}  // namespace trovex::platform
