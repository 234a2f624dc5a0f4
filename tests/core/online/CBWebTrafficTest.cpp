/*
 * Exercises the text encodings used for web traffic in both directions. Requests are compressed
 * behind a varying letter prefix, written as Base64 and rotated; submitted strings are compressed
 * and written as Base64 only. Replies take that second form but go through a stricter reader that
 * limits how far they may expand. Damaged input must give an empty result, not partial text.
 */
#include "core/model/CBWebTraffic.h"

#include "core/model/CBString.h"
#include "core/model/WebTrafficEncoding.h"
#include "platform/Base64.h"
#include "platform/Deflate.h"
#include "support/DebugLogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace trovex;
using trovex::testsupport::DebugLogCapture;

TEST(CBString, WebTrafficEncodingRoundTrips) {
    const std::string request = "<request><search title=\"Alien\" barcode=\"123\"/></request>";
    auto mangled = CBString::mangledString(request);
    ASSERT_TRUE(mangled);
    EXPECT_EQ(CBString::unmangleRequest(*mangled), request);

    // The prefix letters come from the agreed subset and vary.
    std::set<std::string> prefixes;
    // One call could not show that the prefix varies, so twenty are made and at least two
    // different prefixes are expected. Each text must still decode to the same request.
    for (int i = 0; i < 20; ++i) {
        auto m = CBString::mangledString(request);
        ASSERT_TRUE(m);
        // Undoes only the two outer layers, which leaves the prefix letters at the front of the
        // payload. The length check below must come before the iterators step over the prefix.
        std::vector<uint8_t> payload = platform::Base64::decode(WebTrafficEncoding::unrotate(*m));
        ASSERT_GE(payload.size(), WebTrafficEncoding::kPrefixLength);
        std::string prefix(payload.begin(), payload.begin() + WebTrafficEncoding::kPrefixLength);
        for (char c : prefix) EXPECT_NE(WebTrafficEncoding::kPrefixLetters.find(c), std::string_view::npos);
        prefixes.insert(prefix);
        EXPECT_EQ(CBString::unmangleRequest(*m), request);
    }
    EXPECT_GT(prefixes.size(), 1u);

    // The rotated text is not plain Base64 of the payload.
    std::string plainBase64 = WebTrafficEncoding::unrotate(*mangled);
    EXPECT_NE(plainBase64, *mangled);
    // Rotating the unrotated text restores the original, so the two functions are exact inverses.
    EXPECT_EQ(WebTrafficEncoding::rotate(plainBase64), *mangled);

    EXPECT_FALSE(CBString::unmangleRequest("garbage!"));
    EXPECT_FALSE(CBString::unmangleRequest(""));
}

TEST(CBString, SubmitStringIsPlainBase64OfDeflate) {
    auto s = CBString::mangledSubmitString("Été");
    ASSERT_TRUE(s);
    EXPECT_EQ(CBString::unmangledString(*s), "Été");
    // Decodes by hand without unrotating or skipping a prefix, which shows that this form has
    // neither. The accented letters take several bytes each and must come back unchanged.
    auto raw = platform::Deflate::rawInflate(platform::Base64::decode(*s));
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::string(raw->begin(), raw->end()), "Été");
}

TEST(CBString, UnmangledStringKeepsHighlyCompressibleRepliesAndLogsCorruptOnes) {
    // Two million equal letters shrink far more than a hundredfold. unmangledString() accepts
    // that, unlike unmangledReply() in the next test.
    std::string text = "<values>" + std::string(2'000'000, 'a') + "</values>";
    auto mangled = CBString::mangledSubmitString(text);
    ASSERT_TRUE(mangled);
    EXPECT_EQ(CBString::unmangledString(*mangled), text);

    DebugLogCapture log;
    // Valid Base64 for three zero bytes. As raw deflate they open a stored block whose length
    // fields are cut short, so the failure comes from unzipping and is logged once.
    EXPECT_FALSE(CBString::unmangledString("AAAA"));
    EXPECT_EQ(log.count("unzipping failed"), 1);
}

TEST(CBString, RepliesAreReadStrictlyAndWithinTheirBound) {
    const std::string text = "<movieinfo><movielist/></movieinfo>";
    auto compressed = platform::Deflate::rawDeflate(platform::Deflate::bytesOf(text));
    ASSERT_TRUE(compressed);
    std::string reply = platform::Base64::encode(*compressed);
    EXPECT_EQ(CBString::unmangledReply(reply), text);
    // Wrapped lines are fine; a foreign byte, a cut text or bytes after the stream are not.
    std::string wrapped = reply.substr(0, 8) + "\r\n" + reply.substr(8);
    EXPECT_EQ(CBString::unmangledReply(wrapped), text);
    EXPECT_FALSE(CBString::unmangledReply(reply.substr(0, 8) + "*" + reply.substr(8)));
    EXPECT_FALSE(CBString::unmangledReply(reply.substr(0, reply.size() / 2)));
    std::vector<uint8_t> trailing = *compressed;
    // The compressed stream is complete before this byte, so the refusal comes only from what
    // follows it.
    trailing.push_back(0);
    EXPECT_FALSE(CBString::unmangledReply(platform::Base64::encode(trailing)));
    // A megabyte of zeros packs into about a kilobyte: well past the hundredfold bound.
    auto bomb = platform::Deflate::rawDeflate(std::vector<uint8_t>(1024 * 1024, 'a'));
    ASSERT_TRUE(bomb);
    EXPECT_FALSE(CBString::unmangledReply(platform::Base64::encode(*bomb)));
    // The same bytes unpack without trouble at the lower level, so the refusal above comes from
    // the reply's bound and not from a damaged stream.
    EXPECT_TRUE(platform::Deflate::rawInflate(*bomb));
    // Within the ratio, a reply is still held to the caller's ceiling on its text.
    EXPECT_EQ(CBString::unmangledReply(reply, text.size()), text);
    // The ceiling is inclusive: a text of exactly that size passes, and one byte less refuses it
    // entirely instead of cutting it short.
    EXPECT_FALSE(CBString::unmangledReply(reply, text.size() - 1));
}
