/*
 * Checks how an image's format is told from its leading bytes, in memory and on disk, and how a
 * bitmap is scaled to fit a target size. The format tests run tables of samples, with near misses
 * among the real signatures, through the detector and the lookups that take its result. The
 * scaling tests build small images of known pixels, pass them to Scaling::imageScaledToFitSize and
 * compare sizes and colours exactly, so the expected numbers pin down rounding, averaging and
 * alpha. An empty optional is the answer when there is nothing to scale.
 */
#include "platform/image/ImageFormat.h"
#include "platform/image/Scaling.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace trovex::platform;

namespace {

using trovex::testsupport::bytesOf;

// A bitmap file header followed by the size field of the header that comes next.
std::vector<uint8_t> bmpHead(uint32_t infoHeaderSize) {
    std::vector<uint8_t> b = bytesOf("BM");
    // 14 bytes of file header plus 4 bytes of size make 18. The other fields stay zero, so the
    // samples have to be accepted on the letters BM and the size alone.
    b.resize(18, 0);
    // The size is stored lowest byte first: 40 becomes 28 00 00 00 in hex at offsets 14 to 17.
    for (int i = 0; i < 4; ++i) b[14 + i] = static_cast<uint8_t>(infoHeaderSize >> (8 * i));
    return b;
}

Image filled(uint32_t width, uint32_t height, Image::Pixel colour) {
    Image image(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) image.setPixel(x, y, colour);
    return image;
}

}  // namespace

TEST(ImageFormat, DetectsByLeadingBytes) {
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        ImageFormat format;
    };
    // The sv suffix keeps the full length of each literal, so the zero bytes inside the samples
    // reach the detector; a plain char pointer would end at the first one. In the text that starts
    // with BM, offsets 14 to 17 hold the letters "ub n", which read as a header size give a huge
    // number, and so it must not pass for a bitmap.
    const Case cases[] = {
        {"PNG", bytesOf("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv), ImageFormat::png},
        {"PNG signature cut short", bytesOf("\x89PNG\r\n\x1a"sv), ImageFormat::unknown},
        {"PNG signature with a changed line end", bytesOf("\x89PNG\n\n\x1a\n"sv), ImageFormat::unknown},
        {"JPEG (JFIF)", bytesOf("\xff\xd8\xff\xe0\0\x10JFIF"sv), ImageFormat::jpeg},
        {"JPEG (Exif)", bytesOf("\xff\xd8\xff\xe1"sv), ImageFormat::jpeg},
        {"two JPEG bytes only", bytesOf("\xff\xd8"sv), ImageFormat::unknown},
        {"GIF87a", bytesOf("GIF87a"sv), ImageFormat::gif},
        {"GIF89a", bytesOf("GIF89a\x01\0"sv), ImageFormat::gif},
        {"GIF of an unknown version", bytesOf("GIF90a"sv), ImageFormat::unknown},
        {"BMP (Windows header)", bmpHead(40), ImageFormat::bmp},
        {"BMP (OS/2 header)", bmpHead(12), ImageFormat::bmp},
        {"BMP (version 5 header)", bmpHead(124), ImageFormat::bmp},
        {"text starting with BM", bytesOf("BMW owners' club newsletter"sv), ImageFormat::unknown},
        {"TIFF little-endian", bytesOf("II*\0\x08\0\0\0"sv), ImageFormat::tiff},
        {"TIFF big-endian", bytesOf("MM\0*\0\0\0\x08"sv), ImageFormat::tiff},
        {"BigTIFF", bytesOf("II+\0"sv), ImageFormat::tiff},
        {"WebP", bytesOf("RIFF\x24\0\0\0WEBPVP8 "sv), ImageFormat::webp},
        {"RIFF sound", bytesOf("RIFF\x24\0\0\0WAVEfmt "sv), ImageFormat::unknown},
        {"PDF", bytesOf("%PDF-1.7"sv), ImageFormat::unknown},
        {"HTML error page", bytesOf("<!DOCTYPE html>"sv), ImageFormat::unknown},
        {"empty", {}, ImageFormat::unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(detectImageFormat(c.data), c.format) << c.name;
}

TEST(ImageFormat, ExtensionsNamesAndDecodability) {
    struct Case {
        ImageFormat format;
        const char* extension;
        const char* name;
        bool decodable;
    };
    // GIF, BMP, TIFF and WebP are recognised and named although they cannot be decoded, so a
    // caller can tell a known format it cannot open from an unknown one.
    const Case cases[] = {
        {ImageFormat::png, "png", "PNG", true},       {ImageFormat::jpeg, "jpg", "JPEG", true},
        {ImageFormat::gif, "gif", "GIF", false},      {ImageFormat::bmp, "bmp", "BMP", false},
        {ImageFormat::tiff, "tiff", "TIFF", false},   {ImageFormat::webp, "webp", "WebP", false},
        {ImageFormat::unknown, "", "unknown", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileExtensionForImageFormat(c.format), c.extension);
        EXPECT_EQ(imageFormatName(c.format), c.name);
        EXPECT_EQ(canDecodeImageFormat(c.format), c.decodable) << c.name;
    }
}

TEST(ImageFormat, DetectsFiles) {
    // The process id keeps test processes running at the same time from writing into, or removing,
    // each other's folder.
    std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("image-format-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary that is flushed and closed at the end of its statement, so the
    // detector reads a complete file once the path is returned.
    auto write = [&](const char* name, std::string_view content) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    };
    using namespace std::string_view_literals;
    // The file names carry misleading extensions on purpose: the content alone decides the format.
    EXPECT_EQ(detectImageFormatOfFile(write("a.jpg", "\x89PNG\r\n\x1a\n and the rest"sv)), ImageFormat::png);
    EXPECT_EQ(detectImageFormatOfFile(write("b.png", "GIF89a"sv)), ImageFormat::gif);
    EXPECT_EQ(detectImageFormatOfFile(write("c.jpg", "hello"sv)), ImageFormat::unknown);
    EXPECT_EQ(detectImageFormatOfFile(write("d.jpg", ""sv)), ImageFormat::unknown);
    // A file that cannot be read gives no value, while one that exists but is empty gives unknown.
    // Callers can rely on that difference.
    EXPECT_EQ(detectImageFormatOfFile((dir / "missing.jpg").string()), std::nullopt);
    std::filesystem::remove_all(dir);
}

TEST(Scaling, FitsInsideTheTargetKeepingTheAspect) {
    struct Case {
        uint32_t width, height;
        float targetWidth, targetHeight;
        uint32_t expectedWidth, expectedHeight;
    };
    // The smaller of the two ratios scales both sides: 1500 x 1000 into 750 x 750 has ratios 0.5
    // and 0.75, so 0.5 applies and gives 750 x 500. Nothing is enlarged, which is why 700 x 700
    // stays as it is in a larger target.
    const Case cases[] = {
        {100, 50, 200, 200, 100, 50},                                     // smaller both ways: unchanged
        {400, 200, 100, 100, 100, 50},    {100, 300, 200, 200, 67, 200},  // 66.67 rounds up
        {100, 50, 100, 200, 100, 50},  // as wide as the target: redrawn at its own size
        {1500, 1000, 750, 750, 750, 500}, {700, 700, 750, 750, 700, 700},
        {1000, 1, 10, 10, 10, 1},  // a side that would round to nothing keeps one pixel
        {3, 2000, 100, 100, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::optional<Image> scaled =
            Scaling::imageScaledToFitSize(filled(c.width, c.height, {10, 20, 30, 255}), c.targetWidth, c.targetHeight);
        // ASSERT_TRUE leaves the test when there is no image, because the lines after it
        // dereference the optional.
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->width(), c.expectedWidth);
        EXPECT_EQ(scaled->height(), c.expectedHeight);
        // The last pixel covers the far corner of the source, where a rounding error would read
        // outside it or leave the result unfilled. Averaging a single colour must give back
        // exactly that colour.
        EXPECT_EQ(scaled->pixel(scaled->width() - 1, scaled->height() - 1), (Image::Pixel{10, 20, 30, 255}));
    }
}

TEST(Scaling, SmallerImageComesBackUnchangedWhateverTheFraction) {
    Image image = filled(4, 3, {1, 2, 3, 200});
    image.setPixel(0, 0, {255, 0, 0, 255});
    // 4 x 3 is smaller than 5 x 4 on both sides, so the image skips drawing altogether and the
    // fraction of 0.5 has no effect. The differing corner pixel would show any averaging or
    // shifting.
    EXPECT_EQ(Scaling::imageScaledToFitSize(image, 5, 4, CompositingOperation::sourceOver, 0.5f), image);
}

TEST(Scaling, AveragesTheAreaEachPixelCovers) {
    // Four 2 x 2 blocks become four pixels of exactly the blocks' colours.
    Image blocks(4, 4);
    const Image::Pixel colours[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) blocks.setPixel(x, y, colours[y / 2][x / 2]);
    std::optional<Image> half = Scaling::imageScaledToFitSize(blocks, 2, 2);
    ASSERT_TRUE(half);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(half->pixel(x, y), colours[y][x]) << x << "," << y;

    // Stripes one pixel wide average to grey instead of picking one stripe.
    Image stripes(6, 6);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            stripes.setPixel(x, y, x % 2 ? Image::Pixel{255, 255, 255, 255} : Image::Pixel{0, 0, 0, 255});
    // Each result pixel covers 3 x 3 source pixels, so one white column in three gives 255 / 3 =
    // 85 and two give 510 / 3 = 170.
    std::optional<Image> third = Scaling::imageScaledToFitSize(stripes, 2, 2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->width(), 2u);
    EXPECT_EQ(third->pixel(0, 1)[0], 85);   // black, white, black
    EXPECT_EQ(third->pixel(1, 1)[0], 170);  // white, black, white

    // A pixel straddling two source pixels takes each in proportion: 3 pixels onto 2.
    Image three(3, 1);
    three.setPixel(0, 0, {0, 0, 0, 255});
    three.setPixel(1, 0, {90, 90, 90, 255});
    three.setPixel(2, 0, {180, 180, 180, 255});
    // The ratios are 2/3 and 2, so the result is 2 x 1 and each of its pixels covers 1.5 source
    // pixels; the middle one is shared half and half.
    std::optional<Image> two = Scaling::imageScaledToFitSize(three, 2, 2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->pixel(0, 0)[0], 30);   // (0 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ(two->pixel(1, 0)[0], 150);  // (90 * 0.5 + 180 * 1) / 1.5
}

TEST(Scaling, TransparentPixelsDoNotTintTheirNeighbours) {
    Image image(2, 1);
    image.setPixel(0, 0, {0, 255, 0, 0});    // invisible green
    image.setPixel(1, 0, {255, 0, 0, 255});  // opaque red
    std::optional<Image> scaled = Scaling::imageScaledToFitSize(image, 1, 1);
    ASSERT_TRUE(scaled);
    // Colours are weighted by their alpha, so the green with alpha 0 adds nothing and red stays at
    // 255. Alpha itself is a plain average: (0 + 255) / 2 = 127.5, rounded to 128.
    EXPECT_EQ(scaled->pixel(0, 0), (Image::Pixel{255, 0, 0, 128}));
}

TEST(Scaling, FractionScalesTheOpacity) {
    for (auto operation : {CompositingOperation::sourceOver, CompositingOperation::copy}) {
        Image image = filled(8, 8, {100, 150, 200, 255});
        std::optional<Image> scaled = Scaling::imageScaledToFitSize(image, 4, 4, operation, 0.5f);
        ASSERT_TRUE(scaled);
        // The fraction changes only the alpha, 255 * 0.5 = 127.5 rounded to 128, and leaves the
        // colour channels as they were, under either operation.
        EXPECT_EQ(scaled->pixel(2, 2), (Image::Pixel{100, 150, 200, 128}));
        // The width equals the target's, so the image is not smaller both ways: it keeps its size
        // but is still redrawn, and the fraction applies.
        std::optional<Image> sameSize = Scaling::imageScaledToFitSize(image, 8, 100, operation, 0.5f);
        ASSERT_TRUE(sameSize);
        EXPECT_EQ(sameSize->pixel(2, 2), (Image::Pixel{100, 150, 200, 128}));
        // A fraction of zero still gives an image, a fully transparent one, and not an empty
        // optional.
        std::optional<Image> gone = Scaling::imageScaledToFitSize(image, 4, 4, operation, 0.0f);
        ASSERT_TRUE(gone);
        EXPECT_TRUE(gone->hasTransparency());
        EXPECT_EQ(gone->pixel(1, 1)[3], 0);
    }
}

TEST(Scaling, NothingToScaleGivesNothing) {
    Image image = filled(10, 10, {0, 0, 0, 255});
    EXPECT_FALSE(Scaling::imageScaledToFitSize(Image(), 10, 10));
    EXPECT_FALSE(Scaling::imageScaledToFitSize(image, 0, 10));
    EXPECT_FALSE(Scaling::imageScaledToFitSize(image, 10, -5));
    // NaN compares false with every number, so a test for sizes of zero or less would let it
    // through; it has to be refused in its own right, as a size here and as a fraction below.
    EXPECT_FALSE(Scaling::imageScaledToFitSize(image, std::nanf(""), 10));
    EXPECT_FALSE(Scaling::imageScaledToFitSize(image, 5, 5, CompositingOperation::sourceOver, std::nanf("")));
}
