/*
 * Exercises the UTF-8 text helpers: case mapping, comparison, code point conversion, character
 * classes, trimming and regular expressions. Many inputs hold accented letters or an emoji, so
 * code that treated one byte as one character would fail here.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace trovex::platform;

TEST(Text, CaseMappingIsUnicodeAware) {
    EXPECT_EQ(Text::toLower("ÉCOLE Été"), "école été");
    // Upper-casing can lengthen a text: one "ß" becomes two letters, so the result cannot be
    // written over the input letter by letter.
    EXPECT_EQ(Text::toUpper("straße"), "STRASSE");
    EXPECT_EQ(Text::capitalized("hELLO wORLD\tagain"), "Hello World\tAgain");
    EXPECT_EQ(Text::capitalized("élan"), "Élan");
    // The rest of a word is lowered with its first letter before it: a word-final capital sigma is the final one.
    EXPECT_EQ(Text::capitalized("ΟΣ ΟΔΟΣ"), "Ος Οδος");
}

TEST(Text, CompareIsCaseInsensitiveAndNumeric) {
    EXPECT_LT(Text::compareCaseInsensitiveNumeric("Disc 9", "Disc 10"), 0);
    EXPECT_EQ(Text::compareCaseInsensitiveNumeric("ABC", "abc"), 0);
    EXPECT_GT(Text::compareCaseInsensitiveNumeric("b", "A"), 0);
    EXPECT_LT(Text::compareCaseInsensitiveNumeric("9", "10"), 0);
    EXPECT_LT(Text::compareCaseInsensitiveNumeric("10", "A"), 0);
    EXPECT_NE(Text::compareCaseInsensitiveNumeric("e", "é"), 0);  // accents still count
}

TEST(Text, CodePointsAndClasses) {
    std::string s = "a\xC3\xA9\xF0\x9F\x8E\xAC";  // a é 🎬
    // The seven bytes of the text split as 1 + 2 + 4, giving three code points.
    EXPECT_EQ(Text::codePointCount(s), 3u);
    EXPECT_EQ(Text::toUtf32(s), std::u32string(U"a\u00E9\U0001F3AC"));
    EXPECT_EQ(Text::fromUtf32(U"a\u00E9\U0001F3AC"), s);
    EXPECT_TRUE(Text::isValidUtf8(s));
    // 0xC3 opens a two-byte sequence, and the text ends before its second byte.
    EXPECT_FALSE(Text::isValidUtf8("a\xC3"));
    EXPECT_FALSE(Text::isValidUtf8("\xED\xA0\x80"));  // an encoded surrogate

    EXPECT_TRUE(Text::isControlOrFormat(0x07));
    EXPECT_TRUE(Text::isControlOrFormat(0x200E));
    EXPECT_FALSE(Text::isControlOrFormat('a'));
    EXPECT_TRUE(Text::isWhitespace('\t'));
    EXPECT_TRUE(Text::isWhitespace(0x00A0));
    // A line feed counts as a newline and not as whitespace, so trimming has to test for both
    // classes.
    EXPECT_FALSE(Text::isWhitespace('\n'));
    EXPECT_TRUE(Text::isNewline(0x85));
    EXPECT_EQ(Text::trimWhitespaceAndNewlines(" \n\tab c \r\n"), "ab c");
    EXPECT_EQ(Text::trimWhitespaceAndNewlines(" \n "), "");
}

TEST(Text, Regex) {
    auto re = Text::Regex::compile("(\\d+)-(\\d+)");
    ASSERT_TRUE(re);
    EXPECT_TRUE(re->search("pages 10-12 here"));
    // A search may hit anywhere, while matches needs the pattern to cover the whole text.
    EXPECT_FALSE(re->matches("pages 10-12 here"));
    EXPECT_TRUE(re->matches("10-12"));
    auto groups = re->firstMatch("x 3-4 y 5-6");
    ASSERT_TRUE(groups);
    // Index 0 holds the whole match and the capture groups follow; the later "5-6" is left out.
    EXPECT_EQ(*groups, (std::vector<std::string>{"3-4", "3", "4"}));
    EXPECT_EQ(re->allMatches("3-4 é 5-6"), (std::vector<std::string>{"3-4", "5-6"}));
    EXPECT_EQ(re->replaceAll("é 3-4, 5-6", "$2..$1"), "é 4..3, 6..5");

    auto comma = Text::Regex::compile("\\s*,\\s*");
    ASSERT_TRUE(comma);
    EXPECT_EQ(comma->split("Drama , Comedy,Été"), (std::vector<std::string>{"Drama", "Comedy", "Été"}));

    auto ci = Text::Regex::compile("^the", {.caseInsensitive = true});
    ASSERT_TRUE(ci);
    EXPECT_TRUE(ci->search("THE Keeper"));

    // A malformed pattern yields an empty result from compile, so callers must test it before use.
    EXPECT_FALSE(Text::Regex::compile("(unclosed"));
}
