#include "platform/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace trovex::platform;

namespace {
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }
}  // namespace

TEST(Base64, EncodesRfc4648Vectors) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(bytes(c.plain)), c.encoded) << c.plain;
        EXPECT_EQ(text(Base64::decode(c.encoded)), c.plain) << c.encoded;
    }
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    std::string enc = Base64::encode(all);
    EXPECT_EQ(enc.find('\n'), std::string::npos);
    EXPECT_EQ(Base64::decode(enc), all);
    EXPECT_EQ(Base64::encode(all.data(), 1), "AA==");
    EXPECT_EQ(Base64::encode(nullptr, 0), "");
}

TEST(Base64, DecodingIsForgiving) {
    EXPECT_EQ(text(Base64::decode("TWE=")), "Ma");
    EXPECT_EQ(text(Base64::decode("TWE")), "Ma");  // missing padding
    // Outside the alphabet counts as zero bits ("A").
    EXPECT_EQ(Base64::decode("TW!u"), Base64::decode("TWAu"));
    EXPECT_EQ(Base64::decode("\xC3\xA9QQ"), Base64::decode("AAQQ"));
    // A line break inside gives wrong bytes rather than an error.
    std::vector<uint8_t> broken = Base64::decode("Zm9v\nYmFy");
    EXPECT_NE(text(broken), "foobar");
    EXPECT_EQ(broken.size(), 6u);  // (3 x 9) / 4
    EXPECT_FALSE(Base64::decode(nullptr, 0));
    auto fromPointer = Base64::decode("Zm9vYmFy", 4);
    ASSERT_TRUE(fromPointer);
    EXPECT_EQ(text(*fromPointer), "foo");
}

TEST(Base64, StrictDecodingSkipsLineBreaksAndRefusesForeignBytesAndBadPadding) {
    struct Case {
        std::string_view text;
        std::optional<std::vector<uint8_t>> expected;
    };
    const Case cases[] = {
        {"TWE=", bytes("Ma")},        {"TWFu", bytes("Man")},     {"TQ==", bytes("M")}, {"", bytes("")},
        {"TW\r\nFu\n", bytes("Man")},                          // line breaks and blanks of a wrapped reply are skipped
        {" TW Fu\t", bytes("Man")},   {"TW*u", std::nullopt},  // a foreign byte
        {"TWFu\x80", std::nullopt},   {"TWF", std::nullopt},   // not a whole group and no padding
        {"TQ=", std::nullopt},                                 // padding that does not fill the group
        {"TQ===", std::nullopt},      {"TQ==TWFu", std::nullopt},  // data after padding
        {"T===", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Base64::decodeStrict(c.text), c.expected) << c.text;
    // The forgiving decoder is unchanged: a line break yields wrong bytes rather than an error.
    EXPECT_NE(Base64::decode("TW\nFu"), bytes("Man"));
}
