/*
 * Checks that the pixel size of PNG and JPEG images is read from their headers, and that broken
 * headers give no size. Real images are encoded first, then copies are cut short, altered or
 * padded. Each sample is written to a file and read back through imageSizeOfFile, and all but the
 * largest also go through imageSizeOfBytes, which must agree.
 */
#include "platform/image/ImageCodec.h"
#include "platform/image/ImageSize.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace trovex::platform;

namespace {

std::vector<uint8_t> encoded(uint32_t width, uint32_t height, bool jpeg) {
    // Only the dimensions matter here, so the pixels stay as the constructor leaves them.
    Image image(width, height);
    auto bytes = jpeg ? encodeJPEG(image, 0.9f) : encodePNG(image);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<uint8_t>{});
}

// A JPEG whose frame header comes after an application segment of `padding` bytes.
std::vector<uint8_t> withLargeSegmentFirst(const std::vector<uint8_t>& jpeg, size_t padding) {
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    for (size_t left = padding; left > 0;) {
        // A segment's 16-bit length counts its own two bytes, so at most 65535 - 2 = 65533 bytes
        // of content fit. Padding of 200,000 bytes becomes three full segments and one of 3401.
        const size_t chunk = std::min<size_t>(left, 65533);
        out.push_back(0xFF);
        out.push_back(0xE1);
        out.push_back(static_cast<uint8_t>((chunk + 2) >> 8));
        out.push_back(static_cast<uint8_t>((chunk + 2) & 0xFF));
        out.insert(out.end(), chunk, 0);
        left -= chunk;
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

}  // namespace

TEST(ImageSize, ReadsTheHeaderOfPNGAndJPEGFilesAndRefusesTruncatedOrHostileOnes) {
    trovex::testsupport::TemporaryFolder folder("trovex-image-size");
    const std::vector<uint8_t> png = encoded(1500, 7, false);
    const std::vector<uint8_t> jpeg = encoded(421, 600, true);
    // 20 bytes hold the signature, the chunk's length and type, and the width, but end before the
    // height.
    std::vector<uint8_t> truncatedPNG(png.begin(), png.begin() + 20);
    std::vector<uint8_t> zeroWidthPNG = png;
    // Bytes 16 to 19 are the width, the first field of the IHDR content.
    for (int i = 16; i < 20; ++i) zeroWidthPNG[static_cast<size_t>(i)] = 0;
    std::vector<uint8_t> notIHDR = png;
    // Byte 12 is the first letter of the chunk type.
    notIHDR[12] = 'X';
    std::vector<uint8_t> truncatedJPEG(jpeg.begin(), jpeg.begin() + 30);
    // A segment whose length says less than its own length field.
    std::vector<uint8_t> badLength = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xC0};
    // Scan data before any frame header.
    std::vector<uint8_t> scanFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<ImageSize> size;
    };
    const Case cases[] = {
        {"png", png, ImageSize{1500, 7}},
        {"jpeg", jpeg, ImageSize{421, 600}},
        {"jpeg after 200 KB of metadata", withLargeSegmentFirst(jpeg, 200'000), ImageSize{421, 600}},
        {"jpeg after 2 MB of metadata", withLargeSegmentFirst(jpeg, 2'000'000), std::nullopt},
        {"truncated png", truncatedPNG, std::nullopt},
        {"zero width", zeroWidthPNG, std::nullopt},
        {"first chunk not IHDR", notIHDR, std::nullopt},
        {"truncated jpeg", truncatedJPEG, std::nullopt},
        {"bad segment length", badLength, std::nullopt},
        {"scan before frame", scanFirst, std::nullopt},
        {"text", trovex::testsupport::bytesOf("just some text, not an image"), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path() + "/image";
        // All samples share one path, so truncating matters: a short sample must not keep the tail
        // of a longer one before it. The temporary stream closes before the size is read.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        EXPECT_EQ(imageSizeOfFile(path), c.size);
        // The sample with 2 MB of metadata is checked from disk only; its missing size is expected
        // of the file reader, and nothing is asserted for the same bytes in memory.
        if (c.bytes.size() < 1'000'000) {
            EXPECT_EQ(imageSizeOfBytes(c.bytes), c.size);
        }
    }
    EXPECT_EQ(imageSizeOfFile(folder.path() + "/missing.png"), std::nullopt);
}
