/*
 * Checks MD5 digests and random identifiers. The digest takes text, bytes, a file or a stream, and
 * the tests hold these forms against known values or against each other, so that they cannot drift
 * apart. The identifiers are checked for their form, for repeats within one process and for
 * repeats across a fork.
 */
#include "platform/Digest.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <sys/wait.h>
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
    // A file that cannot be opened gives no value, which keeps it apart from an empty file, whose
    // digest is d41d8cd9 and so on.
    EXPECT_FALSE(Digest::MD5DigestHexOfFile(path));
}

TEST(Digest, MD5DigestBytesAndHexAgree) {
    const std::array<uint8_t, 16> empty = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                           0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    EXPECT_EQ(Digest::MD5Digest(std::span<const uint8_t>()), empty);
    EXPECT_EQ(Digest::MD5DigestHex(std::span<const uint8_t>()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Digest::hex(std::vector<uint8_t>{0x0a, 0x00, 0xff}), "0a00ff");
}

TEST(Digest, MD5OfStreamReadsToTheEnd) {
    // Longer than two of the stream digest's blocks, and not a multiple of one.
    std::string data;
    // i * 7 alone repeats every 256 bytes, which could make whole blocks equal and hide a block
    // read twice or out of order. Adding i / 300 shifts the pattern as it goes.
    for (int i = 0; i < 20000; ++i) data.push_back(static_cast<char>(i * 7 + i / 300));
    std::istringstream whole(data);
    EXPECT_EQ(Digest::MD5DigestHex(whole), Digest::MD5DigestHex(std::string_view(data)));

    std::istringstream rest(data);
    rest.ignore(100);  // the digest starts where the stream stands
    EXPECT_EQ(Digest::MD5DigestHex(rest), Digest::MD5DigestHex(std::string_view(data).substr(100)));

    std::istringstream empty("");
    EXPECT_EQ(Digest::MD5DigestHex(empty), "d41d8cd98f00b204e9800998ecf8427e");

    std::ifstream missing(testing::TempDir() + "no-such-file-" + std::to_string(getpid()));
    EXPECT_FALSE(Digest::MD5Digest(missing));
}

TEST(Digest, RandomBytes) {
    EXPECT_EQ(Digest::randomBytes(16).size(), 16u);
    EXPECT_NE(Digest::randomBytes(16), Digest::randomBytes(16));
}

TEST(Uuid, StandardVersion4FormAndUnique) {
    // The third group must start with the version digit 4 and the fourth with 8, 9, A or B, the
    // standard variant; letters are upper case.
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    // Several times as many as one draw of the random generator serves.
    for (int i = 0; i < 1000; ++i) {
        std::string u = newUUIDString();
        EXPECT_TRUE(std::regex_match(u, form)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

// A forked process must not hand out the UUIDs its parent is about to.
TEST(Uuid, AForkedProcessMakesOthersThanItsParent) {
    (void)newUUIDString();  // the parent's random bytes are drawn
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string u = newUUIDString();
        // _exit ends the child without running the test program's exit handlers or flushing output
        // buffers copied from the parent.
        _exit(write(ends[1], u.data(), u.size()) == static_cast<ssize_t>(u.size()) ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 instead
    // of blocking forever.
    close(ends[1]);
    std::string fromChild(36, '\0');
    const ssize_t got = read(ends[0], fromChild.data(), fromChild.size());
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, 36);
    // The parent draws its next UUID after the fork; had both gone on from the same copied random
    // bytes, the two would be equal.
    EXPECT_NE(fromChild, newUUIDString());
}
