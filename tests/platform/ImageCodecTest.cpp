/*
 * Checks how pictures are decoded and encoded: exact and lossy round trips, other colour layouts,
 * refusals with their codes and messages, files on disk and thumbnails. The inputs are built in
 * code: pngBytes and jpegBytes use the encoder under test, libjpegBytes writes layouts it does not
 * produce, and pngDeclaring and jpegDeclaring change the size in a finished header. The replaced
 * operator new serves the whole program but records block sizes only while
 * largestAllocationDecoding has its flag on. ImageFileTest adds a folder for the tests that need
 * paths.
 */
#include "platform/image/ImageCodec.h"
#include "support/FailingReads.h"
#include "support/MemoryLimitedChild.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>

#include <unistd.h>

using namespace trovex::platform;

// The largest single block operator new hands out while a test watches: shows that a refused image took no
// pixel memory. Every form that shares operator delete is replaced, so allocation and release always match.
namespace {
// Atomic because operator new may run on several threads at once. Both are initialised with
// constants, so allocations made by other static objects before main already find valid values.
std::atomic<bool> gWatchingAllocations{false};
std::atomic<size_t> gLargestAllocation{0};
}  // namespace

void* operator new(size_t size) {
    if (gWatchingAllocations.load(std::memory_order_relaxed)) {
        // Raises the maximum without a lock. A failed exchange loads the current value into
        // largest, so the loop tries again only while this block is still the bigger one and ends
        // as soon as another thread has stored something at least as large.
        size_t largest = gLargestAllocation.load();
        while (size > largest && !gLargestAllocation.compare_exchange_weak(largest, size)) {}
    }
    // malloc(0) may return null, which would look like exhausted memory here, while operator new
    // has to return a usable pointer even for size 0.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Goes through the throwing form, so these allocations are measured too.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// GCC cannot see that the replaced operator new above allocates with malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
// Called when a constructor throws inside a new (std::nothrow) expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// The largest allocation that decoding the bytes makes.
size_t largestAllocationDecoding(const std::vector<uint8_t>& data, ImageError* error) {
    // The maximum is cleared before watching starts, and watching stops right after the decode, so
    // that neither earlier blocks nor those of the expectation below count. Only operator new is
    // seen: what a C library takes with malloc directly is not in the figure.
    gLargestAllocation = 0;
    gWatchingAllocations = true;
    std::optional<Image> decoded = decodeImage(data, error);
    gWatchingAllocations = false;
    EXPECT_FALSE(decoded);
    return gLargestAllocation;
}

// A test picture: colour gradients, with an alpha ramp when asked, so that a swapped channel, a flipped
// row or a lost alpha shows.
Image testImage(uint32_t width, uint32_t height, bool withAlpha) {
    // Red runs from 0 in the first column to 255 in the last, green likewise down the rows; in a
    // picture 5 wide, column 2 gets 2 * 255 / 4 = 127. The max keeps a side of one pixel from
    // dividing by zero. Blue jumps between 40 and 200 from pixel to pixel, which JPEG keeps badly,
    // so that a difference in quality shows.
    Image image(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.setPixel(x, y,
                           {static_cast<uint8_t>(x * 255 / std::max(1u, width - 1)),
                            static_cast<uint8_t>(y * 255 / std::max(1u, height - 1)),
                            static_cast<uint8_t>((x + y) % 2 == 0 ? 40 : 200),
                            static_cast<uint8_t>(withAlpha ? (x * 37 + y * 11) % 256 : 255)});
    return image;
}

// A smooth picture, as photographs are: JPEG keeps these close.
Image smoothImage(uint32_t width, uint32_t height) {
    // Both sides must be at least 2, because the gradients divide by the side less one.
    Image image(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.setPixel(
                x, y,
                {static_cast<uint8_t>(x * 255 / (width - 1)), static_cast<uint8_t>(y * 255 / (height - 1)), 128, 255});
    return image;
}

// The mean absolute difference per byte. Both pictures must have the same size and at least one
// pixel, since a's length is used for both and as the divisor. Alpha counts as well: between two
// opaque pictures it adds only zeros, so a mean of 2.0 stands for about 2.7 per colour channel.
double meanDifference(const Image& a, const Image& b) {
    double total = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i) total += std::abs(int(a.pixels()[i]) - int(b.pixels()[i]));
    return total / static_cast<double>(a.pixels().size());
}

using trovex::testsupport::bytesOf;

std::vector<uint8_t> pngBytes(const Image& image) {
    auto png = encodePNG(image);
    // A failed encode is reported here, but the caller goes on with empty bytes instead of reading
    // an optional that holds nothing.
    EXPECT_TRUE(png.has_value());
    return png.value_or(std::vector<uint8_t>{});
}

std::vector<uint8_t> jpegBytes(const Image& image, float factor = 0.9f) {
    auto jpeg = encodeJPEG(image, factor);
    EXPECT_TRUE(jpeg.has_value());
    return jpeg.value_or(std::vector<uint8_t>{});
}

// JPEG files in layouts our encoder does not write (grey, CMYK), made with libjpeg directly.
std::vector<uint8_t> libjpegBytes(int width, int height, int components, J_COLOR_SPACE space,
                                  const std::vector<uint8_t>& samples, unsigned restartInterval = 0) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which already reports its
    // own errors through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates this buffer with malloc and replaces it as the file grows. The pointer and
    // the size are final only after jpeg_finish_compress, so the bytes are copied after that call
    // and the buffer is then released with free.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The order matters: the defaults are chosen from the input colour space, so that must be set
    // before, and they reset the quality and the restart interval, so those must be set after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.restart_interval = restartInterval;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are read straight from the samples, which must therefore hold width * height *
        // components bytes without padding. The cast is needed because libjpeg's row type is not
        // const, though compressing only reads the row.
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) + cinfo.next_scanline * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> result(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return result;
}

void putBigEndian32(std::vector<uint8_t>& data, size_t at, uint32_t value) {
    // The shifts are 24, 16, 8 and 0, the highest byte first: 5000 is 0x1388 and becomes 00 00 13
    // 88.
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A PNG whose header declares another size, with the header's checksum made right again.
std::vector<uint8_t> pngDeclaring(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
    // Signature (8), chunk length (4), "IHDR" (4), then width and height; the CRC covers type and data.
    putBigEndian32(png, 16, width);
    putBigEndian32(png, 20, height);
    // 17 bytes are the 4 of the type and the 13 of the header data. They start at 12, so the
    // checksum lies at 12 + 17 = 29. With the old checksum the file would count as damaged for
    // that reason, and the declared size would not be what is tested.
    uint32_t crc = crc32(0, png.data() + 12, 17);
    putBigEndian32(png, 29, crc);
    return png;
}

// A JPEG whose frame header declares another size.
std::vector<uint8_t> jpegDeclaring(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
    // Looks for a baseline (FF C0) or progressive (FF C2) frame header, starting after the two
    // bytes of the start marker. Behind the marker come a two-byte length and one byte of
    // precision, then the height before the width. A height of 4104 is 0x1008 and is written as 10
    // 08. The bound i + 8 keeps the last width byte inside the data.
    for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = height >> 8, jpeg[i + 6] = height & 0xFF;
            jpeg[i + 7] = width >> 8, jpeg[i + 8] = width & 0xFF;
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// A uniform grey JPEG of side x side pixels (side a multiple of 16), made without its pixels: a 16 x 16 one's scan
// repeated. Every block of a uniform mid-grey picture codes the same bits (no coefficient, no difference of the
// first ones), and the 16 x 16 scan's four blocks fill whole bytes.
std::vector<uint8_t> uniformGreyJpeg(uint16_t side) {
    const std::vector<uint8_t> tile = libjpegBytes(16, 16, 1, JCS_GRAYSCALE, std::vector<uint8_t>(256, 128));
    size_t scan = 0;
    // FF DA opens the scan header. Its two-byte length counts itself but not the marker, so i + 2
    // plus the length is the first byte of coded data. The condition scan == 0 ends the search at
    // the first hit.
    for (size_t i = 2; i + 3 < tile.size() && scan == 0; ++i)
        if (tile[i] == 0xFF && tile[i + 1] == 0xDA) scan = i + 2 + (size_t{tile[i + 2]} << 8 | tile[i + 3]);
    // Four blocks of six bits each make 24 bits, which is three bytes; the 2 taken off is the end
    // marker. If a block took another number of bits, padding would fall between the tiles and the
    // repeated scan would no longer be valid.
    EXPECT_EQ(tile.size() - 2 - scan, 3u) << "the tile's scan is not the three bytes of four plain blocks";
    std::vector<uint8_t> jpeg = jpegDeclaring(std::vector<uint8_t>(tile.begin(), tile.begin() + scan), side, side);
    // For a side of 10,000 this is 625 * 625 = 390,625 tiles, or 1,171,875 bytes of scan. The
    // division drops a remainder, so with a side that is no multiple of 16 the scan would be too
    // short for the declared size.
    const size_t tiles = size_t{side / 16u} * (side / 16u);
    jpeg.reserve(jpeg.size() + tiles * 3 + 2);
    for (size_t i = 0; i < tiles; ++i) jpeg.insert(jpeg.end(), tile.begin() + scan, tile.end() - 2);
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

class ImageFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time from writing
        // into, or removing, each other's folder.
        dir_ = std::filesystem::path(testing::TempDir()) / ("image-codec-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::vector<uint8_t>& data) {
        std::string path = (dir_ / name).string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // on disk before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        return path;
    }
    std::filesystem::path dir_;
};

}  // namespace

TEST(ImageCodec, PNGRoundTripIsExact) {
    for (bool withAlpha : {true, false}) {
        SCOPED_TRACE(withAlpha ? "with alpha" : "opaque");
        // The sides are odd and unequal, so that swapped width and height or a wrong row length
        // cannot go unnoticed.
        Image original = testImage(23, 17, withAlpha);
        std::vector<uint8_t> png = pngBytes(original);
        EXPECT_EQ(detectImageFormat(png), ImageFormat::png);
        ImageError error;
        std::optional<Image> decoded = decodeImage(png, &error);
        ASSERT_TRUE(decoded) << error.message;
        EXPECT_EQ(error.code, ImageError::None);
        EXPECT_EQ(*decoded, original);
    }
}

TEST(ImageCodec, GreyPNGBecomesRGBA) {
    std::vector<uint8_t> grey = {0, 128, 255, 7};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // The first call only works out how many bytes are needed, the second writes them and sets
    // size to what it used, hence the resize afterwards. A row stride of 0 means rows without
    // padding, so the samples 255 and 7 form the second row.
    ASSERT_TRUE(png_image_write_get_memory_size(image, size, 0, grey.data(), 0, nullptr));
    std::vector<uint8_t> png(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, grey.data(), 0, nullptr));
    png.resize(size);

    std::optional<Image> decoded = decodeImage(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixel(0, 0), (Image::Pixel{0, 0, 0, 255}));
    EXPECT_EQ(decoded->pixel(1, 0), (Image::Pixel{128, 128, 128, 255}));
    EXPECT_EQ(decoded->pixel(0, 1), (Image::Pixel{255, 255, 255, 255}));
}

TEST(ImageCodec, JPEGRoundTripKeepsThePicture) {
    Image original = smoothImage(64, 48);
    std::vector<uint8_t> jpeg = jpegBytes(original, 0.9f);
    EXPECT_EQ(detectImageFormat(jpeg), ImageFormat::jpeg);
    std::optional<Image> decoded = decodeImage(jpeg);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width(), 64u);
    ASSERT_EQ(decoded->height(), 48u);
    // JPEG loses detail, so the picture is compared by its mean error, and the corners by range
    // rather than by exact values.
    EXPECT_LT(meanDifference(*decoded, original), 2.0);
    EXPECT_GT(decoded->pixel(63, 0)[0], 240) << "red runs left to right, not mirrored";
    EXPECT_LT(decoded->pixel(0, 47)[0], 15);
    EXPECT_GT(decoded->pixel(0, 47)[1], 240) << "green runs top to bottom";
}

TEST(ImageCodec, JPEGCompressionFactorSetsQuality) {
    Image original = testImage(64, 64, false);
    std::vector<uint8_t> small = jpegBytes(original, 0.1f);
    std::vector<uint8_t> large = jpegBytes(original, 1.0f);
    EXPECT_LT(small.size(), large.size());
    EXPECT_LT(meanDifference(*decodeImage(large), original), meanDifference(*decodeImage(small), original));

    ImageError error;
    // NaN compares false with every number, so a check such as factor < 0 or factor > 1 does not
    // catch it; it has to be refused as such.
    EXPECT_FALSE(encodeJPEG(original, std::nanf(""), &error));
    EXPECT_EQ(error.code, ImageError::EncodeFailed);
    EXPECT_FALSE(encodeJPEG(Image(), 0.5f, &error));
    EXPECT_FALSE(encodePNG(Image(), &error));
    EXPECT_EQ(error.code, ImageError::EncodeFailed);
}

TEST(ImageCodec, JPEGPutsTransparencyOverWhite) {
    Image image(16, 16);                                                     // fully transparent black
    for (uint32_t x = 0; x < 16; ++x) image.setPixel(x, 0, {0, 0, 0, 255});  // one opaque black row
    std::optional<Image> decoded = decodeImage(jpegBytes(image, 1.0f));
    ASSERT_TRUE(decoded);
    // Dropping the alpha would leave these pixels black. Row 10 lies in the second row of 8 x 8
    // blocks, away from the edge that the black row makes in the first, so compression does not
    // blur the two together.
    Image::Pixel middle = decoded->pixel(8, 10);
    EXPECT_GE(middle[0], 250);
    EXPECT_GE(middle[1], 250);
    EXPECT_GE(middle[2], 250);
    EXPECT_LE(decoded->pixel(8, 0)[0], 20);
}

TEST(ImageCodec, GreyAndCMYKJPEGsBecomeRGBA) {
    {
        SCOPED_TRACE("grey");
        std::vector<uint8_t> grey(16 * 8);
        // 64 samples are the first four of the eight rows. The expectations look at rows 1 and 6
        // and allow a small error, because the edge runs through the middle of the blocks.
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = i < 64 ? 0 : 255;
        std::optional<Image> decoded = decodeImage(libjpegBytes(16, 8, 1, JCS_GRAYSCALE, grey));
        ASSERT_TRUE(decoded);
        Image::Pixel top = decoded->pixel(3, 1), bottom = decoded->pixel(3, 6);
        EXPECT_LE(top[0], 3);
        EXPECT_EQ(top[0], top[1]);
        EXPECT_EQ(top[0], top[2]);
        EXPECT_GE(bottom[0], 252);
        EXPECT_EQ(bottom[3], 255);
    }
    {
        SCOPED_TRACE("CMYK, inverted as Adobe writes it");
        // Left half full cyan ink (0 after inversion), right half no ink at all.
        std::vector<uint8_t> cmyk;
        // The halves meet at x = 8, on a block boundary, so each block is uniform and comes back
        // nearly unchanged. In the inverted form a stored 0 is full ink: cyan takes away the red
        // and leaves green and blue.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) cmyk.insert(cmyk.end(), {uint8_t(x < 8 ? 0 : 255), 255, 255, 255});
        std::vector<uint8_t> jpeg = libjpegBytes(16, 8, 4, JCS_CMYK, cmyk);
        std::optional<Image> decoded = decodeImage(jpeg);
        ASSERT_TRUE(decoded);
        Image::Pixel cyan = decoded->pixel(2, 4), white = decoded->pixel(13, 4);
        EXPECT_LE(cyan[0], 5);
        EXPECT_GE(cyan[1], 250);
        EXPECT_GE(cyan[2], 250);
        EXPECT_GE(white[0], 250);
        EXPECT_EQ(white[3], 255);
    }
}

TEST(ImageCodec, RefusesWhatIsNotAnImage) {
    // A PNG whose second part has a name no PNG part has (" is "): said in words, not in the codes of its bytes.
    std::vector<uint8_t> oddPart = pngBytes(testImage(4, 4, true));
    // 37 is 8 bytes of signature, 25 of the whole header chunk (4 length, 4 type, 13 data, 4
    // checksum) and the 4 length bytes of the next chunk, whose name starts there.
    std::memcpy(oddPart.data() + 37, " is ", 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        ImageError::Code code;
        ImageFormat format;
        const char* messagePart;
    };
    // Three kinds of refusal are kept apart: no known signature, a known format that cannot be
    // read, and a readable format with damaged data. The format found is reported in the error
    // even though decoding fails. The WebP bytes are given with their length because the zeros
    // among them would otherwise end the string early.
    const Case cases[] = {
        {"empty", {}, ImageError::NotAnImage, ImageFormat::unknown, "The data is not an image."},
        {"text", bytesOf("<html><body>Not found</body></html>"), ImageError::NotAnImage, ImageFormat::unknown,
         "not an image"},
        {"GIF", bytesOf("GIF89a\x01\x00\x01\x00\x00\x00\x00;"), ImageError::UnsupportedFormat, ImageFormat::gif,
         "GIF image, which cannot be read"},
        {"WebP", bytesOf(std::string_view("RIFF\x10\x00\x00\x00WEBPVP8 ", 16)), ImageError::UnsupportedFormat,
         ImageFormat::webp, "WebP"},
        {"signature only", bytesOf("\x89PNG\r\n\x1a\n"), ImageError::Corrupt, ImageFormat::png, "damaged PNG"},
        {"a part no PNG has", oddPart, ImageError::Corrupt, ImageFormat::png,
         "is a damaged PNG image (it holds a part that is not PNG data)."},
        {"JPEG start only", bytesOf("\xff\xd8\xff"), ImageError::Corrupt, ImageFormat::jpeg, "damaged JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageError error;
        EXPECT_FALSE(decodeImage(c.data, &error));
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.format, c.format);
        EXPECT_NE(error.message.find(c.messagePart), std::string::npos) << error.message;
    }
}

TEST(ImageCodec, TruncatedFilesAreRefused) {
    const std::vector<uint8_t> png = pngBytes(testImage(40, 30, true));
    const std::vector<uint8_t> jpeg = jpegBytes(testImage(40, 30, false));
    for (const auto* data : {&png, &jpeg}) {
        // Every cut falls before the end of the pixel data.
        for (size_t keep : {size_t{4}, size_t{10}, size_t{30}, data->size() / 3, data->size() / 2, data->size() - 20}) {
            SCOPED_TRACE("kept " + std::to_string(keep) + " of " + std::to_string(data->size()));
            // A PNG ends with a 12-byte end chunk, preceded by the 4-byte checksum of the data, so
            // leaving out 20 bytes still takes the last 4 bytes of the compressed pixels.
            std::vector<uint8_t> cut(data->begin(), data->begin() + static_cast<long>(keep));
            ImageError error;
            EXPECT_FALSE(decodeImage(cut, &error));
            // No particular code is asked for: four bytes are only half of a PNG signature, so a
            // short cut may fail at detection and a longer one in the decoder.
            EXPECT_NE(error.code, ImageError::None);
            EXPECT_FALSE(error.message.empty());
        }
    }
}

TEST(ImageCodec, DamagedBytesNeverCrash) {
    const std::vector<uint8_t> png = pngBytes(testImage(24, 24, true));
    const std::vector<uint8_t> jpeg = jpegBytes(testImage(24, 24, false));
    // The fixed seed gives the same damage in each run, so a failure can be repeated.
    std::mt19937 random(19);
    for (const auto* data : {&png, &jpeg}) {
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> damaged = *data;
            for (int n = 0; n < 4; ++n) {
                // Keep the signature so the decoders, not the detection, meet the damage.
                size_t at = 4 + random() % (damaged.size() - 4);
                damaged[at] = static_cast<uint8_t>(random());
            }
            ImageError error;
            std::optional<Image> decoded = decodeImage(damaged, &error);
            if (decoded) {
                // Success is allowed, because changed bytes can still form a valid picture with
                // other colours. What must hold is that the buffer matches the size reported, four
                // bytes a pixel; the product is computed in size_t so that it does not wrap in 32
                // bits.
                EXPECT_EQ(decoded->pixels().size(), size_t{decoded->width()} * decoded->height() * 4);
            } else {
                EXPECT_FALSE(error.message.empty());
            }
        }
    }
}

TEST(ImageCodec, HugeDeclaredSizesAreRefusedBeforeDecoding) {
    const std::vector<uint8_t> png = pngBytes(testImage(8, 8, false));
    const std::vector<uint8_t> jpeg = jpegBytes(testImage(8, 8, false));
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        ImageError::Code code;
    };
    // 100001 x 1000 and 10001 x 10000 declare 100,001,000 and 100,010,000 pixels, just over a
    // hundred million, so they test the limit closely in both formats. A size that the format
    // itself does not allow, such as a zero width, counts as damage and not as too large.
    const Case cases[] = {
        {"PNG 20000 x 20000", pngDeclaring(png, 20000, 20000), ImageError::TooLarge},
        {"PNG 100001 x 1000", pngDeclaring(png, 100001, 1000), ImageError::TooLarge},
        {"PNG beyond the format's limit", pngDeclaring(png, 0x7FFFFFFF, 0x7FFFFFFF), ImageError::Corrupt},
        {"PNG zero width", pngDeclaring(png, 0, 8), ImageError::Corrupt},
        {"JPEG 65000 x 65000", jpegDeclaring(jpeg, 65000, 65000), ImageError::TooLarge},
        {"JPEG 10001 x 10000", jpegDeclaring(jpeg, 10001, 10000), ImageError::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageError error;
        EXPECT_FALSE(decodeImage(c.data, &error));
        EXPECT_EQ(error.code, c.code) << error.message;
    }

    ImageError error;
    // The picture has 8 * 8 = 64 pixels: a limit of 63 refuses it and 64 accepts it, so the limit
    // itself is still allowed.
    EXPECT_FALSE(decodeImage(png, &error, ImageDecodeLimits{.maxPixels = 63}));
    EXPECT_EQ(error.code, ImageError::TooLarge);
    EXPECT_NE(error.message.find("8 x 8 pixels"), std::string::npos) << error.message;
    EXPECT_TRUE(decodeImage(png, &error, ImageDecodeLimits{.maxPixels = 64}));
    EXPECT_EQ(error.code, ImageError::None) << "a success clears an earlier error";
}

TEST(ImageCodec, JPEGsWhoseDataWarnsOfDamageAreRefused) {
    const std::vector<uint8_t> jpeg = jpegBytes(testImage(40, 30, false));
    auto find = [](const std::vector<uint8_t>& data, std::vector<uint8_t> marker) {
        // When the marker is not found, search returns the end and the result is data.size(),
        // which the ASSERT_LT checks rule out before the position is used.
        return static_cast<size_t>(std::search(data.begin(), data.end(), marker.begin(), marker.end()) - data.begin());
    };
    const size_t scan = find(jpeg, {0xFF, 0xDA});
    ASSERT_LT(scan, jpeg.size());
    const std::vector<uint8_t> eoi = {0xFF, 0xD9};

    // The scan cut in the middle and closed properly: libjpeg meets the end marker while it still needs data.
    std::vector<uint8_t> cutScan(jpeg.begin(), jpeg.begin() + static_cast<long>(scan + (jpeg.size() - scan) / 2));
    // Coded data writes a byte FF as FF 00. If the cut falls between the two, the lone FF would
    // stand directly before the end marker, so it is dropped.
    if (cutScan.back() == 0xFF) cutScan.pop_back();
    cutScan.insert(cutScan.end(), eoi.begin(), eoi.end());

    // Garbage between the scan and the end marker.
    std::vector<uint8_t> trailingGarbage(jpeg.begin(), jpeg.end() - 2);
    // The old end marker was left off above, so this filler sits between the scan and the new one.
    // It holds no FF and so cannot be taken for a marker itself.
    trailingGarbage.insert(trailingGarbage.end(), 64, 0x5A);
    trailingGarbage.insert(trailingGarbage.end(), eoi.begin(), eoi.end());

    // A restart marker out of sequence.
    std::vector<uint8_t> grey(32 * 32);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7);
    // An interval of 1 puts a restart marker after each 8 x 8 block: 16 blocks with 15 markers
    // between them, numbered from RST0 to RST7 and over again.
    std::vector<uint8_t> wrongRestart = libjpegBytes(32, 32, 1, JCS_GRAYSCALE, grey, 1);
    // The untouched file has to decode first, so that the refusal later can only come from the
    // changed marker.
    ASSERT_TRUE(decodeImage(wrongRestart));
    const size_t rst0 = find(wrongRestart, {0xFF, 0xD0});
    ASSERT_LT(rst0, wrongRestart.size());
    // FF D5 is RST5, where the decoder expects RST0.
    wrongRestart[rst0 + 1] = 0xD5;

    struct Case {
        const char* name;
        const std::vector<uint8_t>& data;
        const char* reason;
    };
    // The reasons are libjpeg's own warning texts. It does not stop at such damage but carries on
    // and fills in what it lacks, so a decoder that heeds only its fatal errors would return a
    // partly invented picture.
    for (const Case& c : {Case{"cut scan", cutScan, "premature end of data segment"},
                          Case{"trailing garbage", trailingGarbage, "extraneous bytes before marker 0xd9"},
                          Case{"restart out of sequence", wrongRestart, "instead of RST0"}}) {
        SCOPED_TRACE(c.name);
        ImageError error;
        EXPECT_FALSE(decodeImage(c.data, &error));
        EXPECT_EQ(error.code, ImageError::Corrupt);
        EXPECT_NE(error.message.find("damaged JPEG image"), std::string::npos) << error.message;
        EXPECT_NE(error.message.find(c.reason), std::string::npos) << error.message;
    }
}

TEST(ImageCodec, SmallFilesDeclaringHugeSizesAreRefusedWithoutTakingThePixels) {
    std::vector<uint8_t> grey(8 * 8, 128);
    // 11977 x 4104 pixels would take about 197 MB as RGBA and 5000 x 5000 take 100 MB. Both sizes
    // pass the default pixel limit, so the refusal has to come from comparing the declared size
    // with the length of the file.
    const std::vector<uint8_t> jpeg = jpegDeclaring(libjpegBytes(8, 8, 1, JCS_GRAYSCALE, grey), 11977, 4104);
    const std::vector<uint8_t> png = pngDeclaring(pngBytes(testImage(8, 8, false)), 5000, 5000);
    for (const auto* data : {&jpeg, &png}) {
        SCOPED_TRACE(data == &jpeg ? "JPEG" : "PNG");
        ASSERT_LT(data->size(), 400u);
        ImageError error;
        // One mebibyte is far below either pixel buffer, so staying under it shows that the
        // refusal came before the buffer was allocated.
        EXPECT_LT(largestAllocationDecoding(*data, &error), size_t{1} << 20);
        EXPECT_EQ(error.code, ImageError::Corrupt);
        EXPECT_NE(error.message.find("more than its " + std::to_string(data->size()) + " bytes can hold"),
                  std::string::npos)
            << error.message;
    }

    // Pictures as flat as they come still read: the bound is what the formats can pack, not a guess.
    Image white(2000, 1000);
    for (uint32_t y = 0; y < white.height(); ++y)
        for (uint32_t x = 0; x < white.width(); ++x) white.setPixel(x, y, {255, 255, 255, 255});
    EXPECT_TRUE(decodeImage(pngBytes(white)));
    // The factor 0.0 asks for the strongest compression, which brings the file closest to the
    // bound for colour JPEGs; the grey one below has a single channel and so even fewer bits for
    // each pixel.
    EXPECT_TRUE(decodeImage(jpegBytes(white, 0.0f)));
    std::vector<uint8_t> flatGrey(2000 * 1000, 255);
    EXPECT_TRUE(decodeImage(libjpegBytes(2000, 1000, 1, JCS_GRAYSCALE, flatGrey)));
}

TEST_F(ImageFileTest, DecodesFilesAndNamesThemInErrors) {
    Image original = testImage(5, 4, true);
    std::optional<Image> decoded = decodeImageFile(write("cover.png", pngBytes(original)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, original);

    // The name does not decide: a PNG called .jpg is read as PNG, a text called .jpg is refused.
    EXPECT_TRUE(decodeImageFile(write("really-a-png.jpg", pngBytes(original))));
    ImageError error;
    EXPECT_FALSE(decodeImageFile(write("notes.jpg", bytesOf("just some text")), &error));
    EXPECT_EQ(error.code, ImageError::NotAnImage);
    // The message gives the file's name without its folder.
    EXPECT_EQ(error.message, "The file \"notes.jpg\" is not an image.");

    EXPECT_FALSE(decodeImageFile((dir_ / "missing.png").string(), &error));
    EXPECT_EQ(error.code, ImageError::ReadFailed);
    EXPECT_NE(error.message.find("missing.png"), std::string::npos);

    // A folder exists but has no bytes to read, so it counts as a failed read and not as data that
    // is no image.
    EXPECT_FALSE(decodeImageFile(dir_.string(), &error));
    EXPECT_EQ(error.code, ImageError::ReadFailed);

    // A picture whose disk fails to read it: the disk's reason, not a picture cut short.
    {
        const std::string unreadable = write("unreadable.png", pngBytes(original));
        // The file is written before this object exists, and reads of its path fail only until the
        // end of the block.
        trovex::testsupport::FailingReads failing({unreadable});
        EXPECT_FALSE(decodeImageFile(unreadable, &error));
        EXPECT_EQ(error.code, ImageError::ReadFailed);
        EXPECT_EQ(error.message, "The file \"unreadable.png\" cannot be read (Input/output error).");
        // Shows that the read really met the injected failure.
        EXPECT_GT(failing.failures(), 0);
    }

    std::string png = write("big.png", pngBytes(original));
    // The refusal for the file's length still reports the format as PNG.
    EXPECT_FALSE(decodeImageFile(png, &error, ImageDecodeLimits{.maxFileBytes = 10}));
    EXPECT_EQ(error.code, ImageError::TooLarge);
    EXPECT_EQ(error.format, ImageFormat::png);
}

// A thumbnail is decoded small: a 10,000 x 10,000 JPEG (400 MB of pixels decoded whole) in a child that could not
// hold a sixth of them, each picture fitted to the size asked for and never enlarged, and a PNG too large to decode
// for a thumbnail refused.
TEST(ImageCodec, ThumbnailsAreDecodedSmallAndFitted) {
    const std::vector<uint8_t> huge = uniformGreyJpeg(10000);
    EXPECT_LT(huge.size(), size_t{2} * 1024 * 1024);
    // Expectations that fail in a child process do not reach the parent's report, so the lambda
    // joins its checks into the one bool it returns. The huge JPEG is built beforehand, outside
    // the lambda.
    EXPECT_TRUE(trovex::testsupport::runWithMemoryLimit(size_t{64} * 1024 * 1024, [&] {
        std::optional<Image> thumbnail = decodeThumbnail(huge, 96, 96);
        return thumbnail && thumbnail->width() == 96 && thumbnail->height() == 96 &&
               std::abs(int(thumbnail->pixel(40, 40)[0]) - 128) <= 2;
    }));

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t width, height;
        uint32_t expectedWidth, expectedHeight;  // 0: refused
        ImageError::Code error;
    } cases[] = {
        {"a cover", jpegBytes(smoothImage(600, 900)), 70, 85, 56, 85, ImageError::None},
        {"a wide JPEG reduced to an eighth", jpegBytes(smoothImage(2048, 512)), 96, 96, 96, 24, ImageError::None},
        {"a small PNG", pngBytes(testImage(50, 40, true)), 96, 96, 50, 40, ImageError::None},
        {"a PNG too large for a thumbnail", pngDeclaring(pngBytes(testImage(8, 8, false)), 5000, 4000), 96, 96, 0, 0,
         ImageError::TooLarge},
        {"no image", bytesOf("not an image"), 96, 96, 0, 0, ImageError::NotAnImage},
    };
    // In the first case the height is the tighter side: 600 * 85 / 900 is 56.7, and 56 is
    // expected. In the second an eighth of 2048 x 512 is 256 x 64, still too wide, so a further
    // step has to bring it to 96 x 24. The 5000 x 4000 PNG has fewer pixels than the 5000 x 5000
    // one that passes decodeImage's limit, so thumbnails have a lower limit for PNG.
    for (const auto& c : cases) {
        ImageError error;
        std::optional<Image> thumbnail = decodeThumbnail(c.bytes, c.width, c.height, &error);
        EXPECT_EQ(error.code, c.error) << c.name << ": " << error.message;
        // A wrong outcome ends the whole test here, before the sizes of a missing thumbnail could
        // be read; the code and message have been reported by then.
        ASSERT_EQ(thumbnail.has_value(), c.expectedWidth != 0) << c.name;
        if (!thumbnail) continue;
        EXPECT_EQ(thumbnail->width(), c.expectedWidth) << c.name;
        EXPECT_EQ(thumbnail->height(), c.expectedHeight) << c.name;
    }
}
