/*
 * Exercises HttpClient's static helpers: one test takes addresses apart, tells loopback hosts from
 * others and escapes text, the other turns awkward download names into plain file names and saves
 * bytes under them. The first test keeps no state. The second works in a temporary folder, and its
 * two saves depend on their order, because the second must meet the file that the first has left
 * there.
 */
#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "support/TestFiles.h"

using namespace trovex::platform::net;

TEST(HttpClient, UrlPiecesAndLoopbackHosts) {
    EXPECT_EQ(HttpClient::scheme("https://core.example:8443/core.php?q=1"), "https");
    EXPECT_EQ(HttpClient::host("https://core.example:8443/core.php?q=1"), "core.example");
    EXPECT_EQ(HttpClient::host("not an address"), "");
    EXPECT_EQ(HttpClient::port("https://core.example:8443/core.php"), 8443);
    // Without a port in the address the scheme decides: 443 for https, 80 for http.
    EXPECT_EQ(HttpClient::port("https://core.example/core.php"), 443);
    EXPECT_EQ(HttpClient::port("http://127.0.0.1/"), 80);
    EXPECT_EQ(HttpClient::port("not an address"), std::nullopt);
    for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"})
        EXPECT_TRUE(HttpClient::isLoopbackHost(host)) << host;
    for (const char* host : {"127.0.0.1.example.org", "128.0.0.1", "example.org", ""})
        EXPECT_FALSE(HttpClient::isLoopbackHost(host)) << host;
    EXPECT_EQ(HttpClient::percentEncode("a+b/c=d e~"), "a%2Bb%2Fc%3Dd%20e~");
}

TEST(HttpClient, DownloadsGetASafeUniqueNameAndNeverReplaceAFile) {
    trovex::testsupport::TemporaryFolder folder("trovex-downloads");
    EXPECT_EQ(HttpClient::sanitisedFileName("http://x/covers/../../etc/passwd"), "passwd");
    EXPECT_EQ(HttpClient::sanitisedFileName("..hidden"), "hidden");
    EXPECT_EQ(HttpClient::sanitisedFileName("a\nb:c.jpg"), "a_b_c.jpg");
    EXPECT_EQ(HttpClient::sanitisedFileName("/"), "download");

    // A long name is cut before its extension, on a character boundary: the file keeps ".jpg" and valid UTF-8.
    std::string accented = "a";
    for (int i = 0; i < 150; ++i) accented += "\u00e9";  // two bytes each
    // 199 letters and ".jpg" make 203 bytes, so the stem loses three and the name has 200. The
    // accented stem is 1 + 300 bytes: of the 196 left for it, the "a" takes one and 97 whole
    // characters take 194, so the name has 199.
    for (const std::string& stem : {std::string(199, 'a'), accented}) {
        SCOPED_TRACE(stem.size());
        const std::string name = HttpClient::sanitisedFileName(stem + ".jpg");
        EXPECT_LE(name.size(), 200u);
        EXPECT_GE(name.size(), 199u);
        EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
        EXPECT_EQ(name.substr(0, name.size() - 4), stem.substr(0, name.size() - 4));
        EXPECT_TRUE(trovex::platform::Text::isValidUtf8(name));
    }

    std::vector<uint8_t> first{1, 2, 3};
    std::vector<uint8_t> second{4, 5};
    auto a = HttpClient::saveDownload(folder.path(), "../cover.jpg", first);
    auto b = HttpClient::saveDownload(folder.path(), "cover.jpg", second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, folder.file("cover.jpg"));
    EXPECT_EQ(*b, folder.file("cover 2.jpg"));
    EXPECT_EQ(trovex::testsupport::readFile(*a), std::string("\x01\x02\x03"));
    EXPECT_FALSE(HttpClient::saveDownload(folder.file("missing-folder"), "x.jpg", first));
}
