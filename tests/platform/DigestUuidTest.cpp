#include "platform/Digest.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include <unistd.h>

using namespace trovex::platform;

TEST(Digest, MD5OfKnownTexts) {
    EXPECT_EQ(Digest::MD5DigestHex(std::string_view("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Digest::MD5DigestHex(std::string_view("The quick brown fox jumps over the lazy dog")),
              "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Digest, MD5OfFile) {
    std::string path = testing::TempDir() + "md5-" + std::to_string(getpid()) + ".txt";
    { std::ofstream(path) << "The quick brown fox jumps over the lazy dog"; }
    EXPECT_EQ(Digest::MD5DigestHexOfFile(path), "9e107d9d372bb6826bd81d3542a419d6");
    std::remove(path.c_str());
    EXPECT_FALSE(Digest::MD5DigestHexOfFile(path));
}

TEST(Digest, RandomBytes) {
    EXPECT_EQ(Digest::randomBytes(16).size(), 16u);
    EXPECT_NE(Digest::randomBytes(16), Digest::randomBytes(16));
}

TEST(Uuid, StandardVersion4FormAndUnique) {
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string u = newUUIDString();
        EXPECT_TRUE(std::regex_match(u, form)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
}
