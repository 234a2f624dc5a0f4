#include "platform/Deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "support/MemoryLimitedChild.h"

using namespace trovex::platform;

namespace {
std::span<const uint8_t> bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A raw deflate stream of mebibytes MiB of zero bytes, made without holding them: one mebibyte compressed as a
// block that refers to nothing before it, repeated, and a closing empty block.
std::vector<uint8_t> deflatedZeros(size_t mebibytes) {
    const std::vector<uint8_t> zeros(1024 * 1024, 0);
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> block(deflateBound(&zs, zeros.size()) + 64);
    zs.next_in = const_cast<Bytef*>(zeros.data());
    zs.avail_in = static_cast<uInt>(zeros.size());
    zs.next_out = block.data();
    zs.avail_out = static_cast<uInt>(block.size());
    deflate(&zs, Z_FULL_FLUSH);
    block.resize(block.size() - zs.avail_out);
    uint8_t end[16];
    zs.next_out = end;
    zs.avail_out = sizeof end;
    deflate(&zs, Z_FINISH);
    const size_t endSize = sizeof end - zs.avail_out;
    deflateEnd(&zs);
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < mebibytes; ++i) stream.insert(stream.end(), block.begin(), block.end());
    stream.insert(stream.end(), end, end + endSize);
    return stream;
}
}  // namespace

TEST(Deflate, RoundTripsShortEmptyAndIncompressibleInput) {
    for (std::string text :
         {std::string(), std::string("a"), std::string("hello world"), std::string("\x01\xFF\x80\x00\x7F", 5)}) {
        auto packed = Deflate::rawDeflate(bytes(text));
        ASSERT_TRUE(packed);
        EXPECT_FALSE(packed->empty());
        auto unpacked = Deflate::rawInflate(*packed);
        ASSERT_TRUE(unpacked) << text;
        EXPECT_EQ(std::string(unpacked->begin(), unpacked->end()), text);
    }
}

TEST(Deflate, StreamIsRawWithoutZlibHeader) {
    std::string text = "abc";
    auto packed = Deflate::rawDeflate(bytes(text));
    ASSERT_TRUE(packed);
    // A zlib header would start with 0x78.
    EXPECT_NE((*packed)[0], 0x78);
}

TEST(Deflate, InflateGrowsBeyondAnyFixedRatio) {
    // Expands far more than 100 times: must still come back whole.
    std::string text(5'000'000, 'x');
    auto packed = Deflate::rawDeflate(bytes(text));
    ASSERT_TRUE(packed);
    ASSERT_GT(text.size(), packed->size() * 100 + 1000);
    auto unpacked = Deflate::rawInflate(*packed);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked->size(), text.size());
}

TEST(Deflate, InflateRefusesCorruptTruncatedAndOversizedStreams) {
    std::string text(100'000, 'y');
    auto packed = Deflate::rawDeflate(bytes(text));
    ASSERT_TRUE(packed);

    std::vector<uint8_t> truncated(packed->begin(), packed->begin() + static_cast<long>(packed->size() / 2));
    EXPECT_FALSE(Deflate::rawInflate(truncated));

    std::vector<uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x12};
    EXPECT_FALSE(Deflate::rawInflate(garbage));
    EXPECT_FALSE(Deflate::rawInflate(std::span<const uint8_t>()));

    EXPECT_FALSE(Deflate::rawInflate(*packed, 50'000));  // beyond the caller's bound
    EXPECT_TRUE(Deflate::rawInflate(*packed, 100'000));
}

TEST(Deflate, SameTextGivesSameBytesWhateverCameBefore) {
    // The compressor is kept between calls; nothing of an earlier text may leak into a later one.
    std::string text = "<userdefinedvalues><value>Row 1</value><value>Row 1</value></userdefinedvalues>";
    auto first = Deflate::rawDeflate(bytes(text));
    ASSERT_TRUE(first);
    for (const std::string& other : {std::string(200'000, 'z'), std::string(), std::string("Row 1 Row 2 Row 3")}) {
        ASSERT_TRUE(Deflate::rawDeflate(bytes(other)));
        auto again = Deflate::rawDeflate(bytes(text));
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *first);
    }
}

TEST(Deflate, ExactInflateRefusesBytesAfterTheStreamAndKeepsItsBound) {
    std::string text(10000, 'a');
    auto compressed = Deflate::rawDeflate(Deflate::bytesOf(text));
    ASSERT_TRUE(compressed);
    auto whole = Deflate::rawInflateExact(*compressed, 20000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), text.size());
    std::vector<uint8_t> trailing = *compressed;
    trailing.push_back('x');
    EXPECT_FALSE(Deflate::rawInflateExact(trailing, 20000));
    EXPECT_TRUE(Deflate::rawInflate(trailing, 20000));  // the lenient form reads past them
    EXPECT_FALSE(Deflate::rawInflateExact(*compressed, 9999));
}

// Inflating costs memory for what it produced, not a guess from the input's size made before the first byte:
// a 64 MiB input that is no deflate stream fails at once, in a child that could not hold four times it.
TEST(Deflate, InflateHoldsOnlyWhatItProduced) {
    const std::vector<uint8_t> notDeflate(size_t{64} * 1024 * 1024, 0xFF);
    EXPECT_TRUE(trovex::testsupport::runWithMemoryLimit(size_t{96} * 1024 * 1024, [&] {
        return !Deflate::rawInflate(notDeflate) && !Deflate::rawInflateExact(notDeflate, size_t{1} << 30);
    }));
    // A stream that expands a thousandfold still comes out whole.
    std::vector<uint8_t> zeros(size_t{4} * 1024 * 1024, 0);
    auto packed = Deflate::rawDeflate(zeros);
    ASSERT_TRUE(packed);
    auto unpacked = Deflate::rawInflate(*packed);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(*unpacked, zeros);
}

// A stream is refused as it passes its bound, having held nothing of it: 600 MiB of zeros in a child that could
// not hold a tenth of them. Under the bound it comes out whole.
TEST(Deflate, AStreamPastItsBoundIsRefusedHoldingNothing) {
    const std::vector<uint8_t> stream = deflatedZeros(600);
    EXPECT_TRUE(trovex::testsupport::runWithMemoryLimit(size_t{32} * 1024 * 1024, [&] {
        return !Deflate::rawInflate(stream) && !Deflate::rawInflateExact(stream, size_t{64} * 1024 * 1024) &&
               !Deflate::rawInflateExactText(stream, size_t{64} * 1024 * 1024);
    }));
    const std::vector<uint8_t> small = deflatedZeros(3);
    auto whole = Deflate::rawInflateExact(small, size_t{3} * 1024 * 1024);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, std::vector<uint8_t>(size_t{3} * 1024 * 1024, 0));
    EXPECT_FALSE(Deflate::rawInflateExact(small, size_t{3} * 1024 * 1024 - 1));
}

TEST(Deflate, ExactTextInflateTakesWholeUtf8TextWithinItsBound) {
    const std::string text = "<movie><title>Caf\u00e9 Nights</title></movie>";
    const struct {
        const char* name;
        std::string input;
        size_t bound;
        bool taken;
    } cases[] = {
        {"text", text, text.size(), true},
        {"empty", "", 0, true},
        {"one byte past the bound", text, text.size() - 1, false},
        {"not UTF-8", "title \xFF\xFE", 100, false},
    };
    for (const auto& c : cases) {
        auto packed = Deflate::rawDeflate(bytes(c.input));
        ASSERT_TRUE(packed) << c.name;
        auto unpacked = Deflate::rawInflateExactText(*packed, c.bound);
        EXPECT_EQ(unpacked.has_value(), c.taken) << c.name;
        if (unpacked) {
            EXPECT_EQ(*unpacked, c.input) << c.name;
        }
        packed->push_back('x');
        EXPECT_FALSE(Deflate::rawInflateExactText(*packed, c.bound)) << c.name << " with a byte after it";
    }
}
