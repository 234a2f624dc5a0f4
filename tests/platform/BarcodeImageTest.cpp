// The image helpers a camera barcode reader would read through: byte-order readers, the file stream, the PNG
// reader's pixel layouts and the clipped rectangle copy.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/image/RWObject.h"
#include "platform/image/Surface.h"
#include "support/TestFiles.h"

namespace trovex::platform {
namespace {

// A stream over bytes in memory that counts its reads.
class MemoryStream : public RWObject {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    void Close() override {}
    size_t Read(void* buffer, size_t size, size_t count) override {
        // Only whole elements are delivered: with 3 bytes left and elements of 2, one is copied
        // and 1 byte stays. An element size of zero gives 0 rather than a division by zero.
        size_t whole = size ? std::min(count, (bytes_.size() - at_) / size) : 0;
        std::memcpy(buffer, bytes_.data() + at_, whole * size);
        at_ += whole * size;
        // A read that delivers nothing is not counted, so an empty read at the end of a copy
        // leaves the count alone.
        if (whole) ++reads;
        return whole;
    }
    size_t Write(const void* buffer, size_t size, size_t count) override {
        auto* from = static_cast<const uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), from, from + size * count);
        return count;
    }
    // Neither seek moves anything; both report the read position, so a reader can only go forward
    // through this stream.
    long Seek(long, int) override { return static_cast<long>(at_); }
    int64_t Seek64(int64_t, int) override { return static_cast<int64_t>(at_); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    int reads = 0;

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

TEST(BarcodeImageStreams, ByteOrders) {
    // The reads share one position: the same pair 12 34 gives 0x1234 high byte first and 0x3412
    // low byte first. The first five reads use up all nine bytes.
    MemoryStream stream({0x12, 0x34, 0x12, 0x34, 0x80, 0x01, 0x01, 0x80, 0xFF});
    EXPECT_EQ(stream.ReadBE16(), 0x1234);
    EXPECT_EQ(stream.ReadLE16(), 0x3412);
    // The value comes back signed, as -32767. The bare literal is an int of 32769 and would not
    // compare equal without the cast.
    EXPECT_EQ(stream.ReadBE16(), static_cast<int16_t>(0x8001));
    EXPECT_LT(stream.ReadLE16(), 0);
    EXPECT_EQ(stream.ReadLE8(), -1);
    EXPECT_EQ(stream.ReadBE32(), 0);  // nothing left

    MemoryStream out({});
    out.WriteBE32(0x01020304);
    out.WriteLE32(0x01020304);
    out.WriteBE64(-2);
    EXPECT_EQ(out.bytes(),
              (std::vector<uint8_t>{1, 2, 3, 4, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST(BarcodeImageStreams, CopyAndFileObject) {
    testsupport::TemporaryFolder folder;
    std::string path = folder.file("data.bin");
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    FileObject file(std::fopen(path.c_str(), "wb"));
    EXPECT_EQ(file.Write(data.data(), 1, data.size()), data.size());
    // The file is opened for reading while written bytes may still sit in the old handle's buffer.
    // The copy below gets all 100000 only if that handle has been flushed by then.
    file.Open(std::fopen(path.c_str(), "rb"));
    MemoryStream copy({});
    EXPECT_EQ(copy.Copy(&file), 100000u);
    EXPECT_EQ(copy.bytes(), data);
    EXPECT_TRUE(file.isAtEnd());
    EXPECT_EQ(file.Seek(10, SEEK_SET), 10);
    EXPECT_EQ(copy.Copy(nullptr), 0u);
    file.Close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.Read(data.data(), 1, 1), 0u);

    MemoryStream source(data);
    MemoryStream target({});
    EXPECT_EQ(target.Copy(&source), 100000u);
    // Four reads carried 100000 bytes, 25000 on average: the copy goes in blocks, neither byte by
    // byte nor in one piece.
    EXPECT_EQ(source.reads, 4);
}

// A 2 x 2 PNG written with libpng's simple writer in the given format.
std::vector<uint8_t> pngOf(png_uint_32 format, const std::vector<uint8_t>& pixels,
                           const std::vector<uint8_t>& colormap = {}) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = format;
    // The colormap is given in bytes but counted in entries: 6 bytes of RGB or 8 bytes of RGBA
    // both make 2. Without a colormap this is 0.
    image.colormap_entries = static_cast<png_uint_32>(colormap.size() / PNG_IMAGE_SAMPLE_CHANNELS(format));
    png_alloc_size_t size = 0;
    const void* map = colormap.empty() ? nullptr : colormap.data();
    // With no buffer, libpng only stores the size needed; the second call then writes into a
    // vector of that size.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map);
    std::vector<uint8_t> bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, map));
    bytes.resize(size);
    return bytes;
}

// The reader gives 3 or 4 bytes per pixel whatever the file holds. Grey 10 with alpha 20 becomes
// 10, 10, 10, 20, and palette index 0 becomes the colour of entry 0, with its alpha as fourth byte
// if the palette has one.
TEST(BarcodeImagePng, LayoutsFollowTheColourType) {
    struct Case {
        const char* name;
        std::vector<uint8_t> png;
        int bytesPerPixel;
        std::vector<uint8_t> firstPixel;
    } cases[] = {
        {"rgb", pngOf(PNG_FORMAT_RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 3, {1, 2, 3}},
        {"rgba", pngOf(PNG_FORMAT_RGBA, std::vector<uint8_t>(16, 200)), 4, {200, 200, 200, 200}},
        {"grey with alpha", pngOf(PNG_FORMAT_GA, {10, 20, 30, 40, 50, 60, 70, 80}), 4, {10, 10, 10, 20}},
        {"palette", pngOf(PNG_FORMAT_RGB_COLORMAP, {0, 1, 1, 0}, {9, 8, 7, 1, 2, 3}), 3, {9, 8, 7}},
        {"palette with transparency",
         pngOf(PNG_FORMAT_RGBA_COLORMAP, {0, 1, 1, 0}, {9, 8, 7, 100, 1, 2, 3, 255}),
         4,
         {9, 8, 7, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.png);
        std::unique_ptr<Surface> surface = Png::Read(&stream);
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->width(), 2);
        EXPECT_EQ(surface->height(), 2);
        EXPECT_EQ(surface->bytesPerPixel(), c.bytesPerPixel);
        EXPECT_EQ(std::vector<uint8_t>(surface->data(), surface->data() + c.bytesPerPixel), c.firstPixel);
    }
}

TEST(BarcodeImagePng, BrokenFilesGiveNothing) {
    std::vector<uint8_t> png = pngOf(PNG_FORMAT_RGB, std::vector<uint8_t>(12, 1));
    // Half a file still begins with the PNG signature, so this must fail later in the reading than
    // the run of x below, which has no signature at all.
    MemoryStream truncated(std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)));
    EXPECT_FALSE(Png::Read(&truncated));
    MemoryStream notPng(std::vector<uint8_t>(100, 'x'));
    EXPECT_FALSE(Png::Read(&notPng));
    EXPECT_FALSE(Png::Read(nullptr));
}

TEST(BarcodeImageSurface, BlitIsClippedToBothSurfaces) {
    Surface source(10, 10, 3);
    std::memset(source.data(), 0xAB, static_cast<size_t>(source.Bytes()));
    Surface target(12, 12, 3);
    std::memset(target.data(), 0, static_cast<size_t>(target.Bytes()));
    // The source is 10 wide, but from column 5 only 12 - 5 = 7 columns remain, and likewise 7
    // rows, so 7 x 7 = 49 pixels arrive.
    target.Blit(&source, 5, 5, 0, 0, 10, 10);
    int copied = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            bool set = target.data()[(y * 12 + x) * 3] == 0xAB;
            copied += set;
            EXPECT_EQ(set, x >= 5 && y >= 5) << x << "," << y;
        }
    EXPECT_EQ(copied, 49);

    // A surface without area has no pixel buffer, so blits from it and into it must stop before
    // they touch the null pointer.
    Surface empty(0, 5, 3);
    EXPECT_EQ(empty.data(), nullptr);
    target.Blit(&empty, 0, 0, 0, 0, 5, 5);
    empty.Blit(&source, 0, 0, 0, 0, 5, 5);
    target.Blit(nullptr, 0, 0, 0, 0, 5, 5);
    Surface other(4, 4, 4);
    target.Blit(&other, 0, 0, 0, 0, 4, 4);  // different pixel sizes: nothing moves
    EXPECT_EQ(target.data()[0], 0);
}

}  // namespace
}  // namespace trovex::platform
