/*
 * Pins the escaping and decoding helpers with tables of input and exact output, then feeds results
 * to the XML parser and the predicate engine to show that they read back. Two kinds of escaping
 * are kept apart: one first undoes entities already in the text, the other takes the text
 * literally. Characters that XML cannot carry are dropped in both. The tests share no state and
 * can run in any order; a small recursive LIKE matcher checks patterns without the engine.
 */
#include "core/model/EscapedStrings.h"

#include "platform/Predicate.h"
#include "platform/xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

using namespace trovex;

namespace {

// LIKE as the predicate engine reads it: "?" one character, "*" any run, a backslash
// makes the next character literal. Byte-wise is enough for the ASCII cases below.
bool like(std::string_view pattern, std::string_view text) {
    // An empty pattern matches only empty text, which also ends the recursion when both run out
    // together.
    if (pattern.empty()) return text.empty();
    char p = pattern.front();
    if (p == '*') {
        // Tries every length for the run, from none to the whole rest; i reaches text.size() so
        // that a final "*" can match nothing. The time can grow steeply with several stars, which
        // short names keep harmless.
        for (size_t i = 0; i <= text.size(); ++i)
            if (like(pattern.substr(1), text.substr(i))) return true;
        return false;
    }
    if (p == '?') return !text.empty() && like(pattern.substr(1), text.substr(1));
    // A backslash that ends the pattern has nothing to make literal, so it falls through to the
    // last line and matches itself.
    if (p == '\\' && pattern.size() > 1) {
        return !text.empty() && text.front() == pattern[1] && like(pattern.substr(2), text.substr(1));
    }
    return !text.empty() && text.front() == p && like(pattern.substr(1), text.substr(1));
}

}  // namespace

// Existing entities are undone before escaping, so "a &amp; b" does not become "&amp;amp;". For
// "&amp;quot;" the steps give "&quot;", then a plain quote, then "&quot;" again. "&#151;" is
// replaced by a hyphen before "&amp;" is undone, so "&amp;#151;" does not turn into a hyphen.
TEST(EscapedStrings, EscapedXMLString) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"it's", "it's"},
        {"a &amp; b < c?", "a &amp; b &lt; c&#63;"},
        {"Tom & \"Jerry\" <3>", "Tom &amp; &quot;Jerry&quot; &lt;3&gt;"},
        {"&quot;x&quot; &lt;y&gt;", "&quot;x&quot; &lt;y&gt;"},
        {"a&#151;b", "a-b"},
        {"bell\x07 tab\tline\n", "bell tab\tline\n"},
        // "&amp;" is undone before the other entities, so these arrive as one escaped entity.
        {"&amp;quot;", "&quot;"},
        {"&amp;lt;", "&lt;"},
        {"&amp;#151;", "&amp;#151;"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapedStrings::escapedXMLString(c.in), c.out) << c.in;
}

// The user's own text, escaped exactly once: whatever looks like an entity is read back as typed, in element
// content, in an attribute and in a CDATA section.
TEST(EscapedStrings, ExactEscapingReadsBackAsTyped) {
    // The same input parts the two helpers: "a&#151;b" becomes "a-b" with escapedXMLString but
    // "a&amp;#151;b" here, because the ampersand is taken as typed.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"it's", "it's"},
        {"Tom & \"Jerry\" <3>?", "Tom &amp; &quot;Jerry&quot; &lt;3&gt;&#63;"},
        {"&lt;&#233;&amp;", "&amp;lt;&amp;#233;&amp;amp;"},
        {"a&#151;b", "a&amp;#151;b"},
        {"bell\x07 tab\tline\n", "bell tab\tline\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapedStrings::exactlyEscapedXMLString(c.in), c.out) << c.in;

    for (std::string text : {"&lt;&#233;&amp; \"q\" <b>", "a&#151;b ]]> &#x41;", "&amp;amp; & ?"}) {
        // One text goes into all three places, each with its own danger: the quote in the
        // attribute, the angle bracket in the content and "]]>" in the CDATA section. The texts
        // hold no tab or line break, since a parser turns those into spaces in an attribute value.
        std::string xml = "<r a=\"" + EscapedStrings::exactlyEscapedXMLString(text) + "\"><e>" +
                          EscapedStrings::exactlyEscapedXMLString(text) + "</e><c>" +
                          EscapedStrings::exactCDATAString(text) + "</c></r>";
        auto r = platform::xml::XmlDocument::parse(xml);
        ASSERT_TRUE(r) << r.error;
        const auto root = r.document->root();
        EXPECT_EQ(root.attribute("a").value_or(""), text);
        EXPECT_EQ(root.xpathString("string(e)").value_or(""), text);
        EXPECT_EQ(root.xpathString("string(c)").value_or(""), text);
    }
}

TEST(EscapedStrings, CDataEscapingReadsBack) {
    // The split leaves "x]]" in the first section and ">y" in the second, so neither holds the end
    // mark and the parser joins them to "x]]>y" again.
    EXPECT_EQ(EscapedStrings::realEscapedXMLString("x]]>y"), "x]]]]><![CDATA[>y");
    EXPECT_EQ(EscapedStrings::realEscapedXMLString("a &amp; b &#63; &lt;"), "a & b ? <");
    EXPECT_EQ(EscapedStrings::realEscapedXMLString("&amp;#63; &amp;#151;"), "? &#151;");  // order of the replacements
    EXPECT_EQ(EscapedStrings::realEscapedXMLString(""), "");

    for (std::string text : {"x]]>y", "]]>]]>", "plain <b> & text"}) {
        // The result goes straight into the element, so the helper itself has to protect "<" and
        // "&" as well as the end mark.
        auto r = platform::xml::XmlDocument::parse("<r>" + EscapedStrings::cdataEscapedXMLString(text) + "</r>");
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.document->root().text(), text);
    }
}

// The one step every writer path shares: what XML cannot carry goes, invalid bytes become U+FFFD.
TEST(EscapedStrings, XmlSafeString) {
    // Uses std::string because a C string would stop at the embedded nul. Some literals below are
    // split because a hex escape takes every hex digit that follows: "\x0B" directly before "ff"
    // would be read as one escape.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain <&> text", "plain <&> text"},
        {"vt\x0B"
         "ff\x0C"
         "bell\x07 nul" +
             std::string(1, '\0') + ".",
         "vtffbell nul."},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // U+FFFE, U+FFFF go
        {"bad\xC3 \xFF\xFE.", "bad\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD."},
        {"rlm\xE2\x80\x8F lrm\xE2\x80\x8E bom\xEF\xBB\xBF.", "rlm lrm bom."},      // format characters go
        {"zwj\xE2\x80\x8D zwnj\xE2\x80\x8C", "zwj\xE2\x80\x8D zwnj\xE2\x80\x8C"},  // but not these two
        {"tab\tlf\ncr\r nel\xC2\x85", "tab\tlf\ncr\r nel\xC2\x85"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapedStrings::xmlSafeString(c.in), c.out) << c.in;
    // Every escaping helper goes through it.
    EXPECT_EQ(EscapedStrings::escapedXMLString("a\x0B<\xFF"), "a&lt;\xEF\xBF\xBD");
    // U+FFFE is valid UTF-8 but not allowed in XML, so it is removed and not replaced. Bytes that
    // are not valid UTF-8, such as the lone C3 in the next line, become U+FFFD.
    EXPECT_EQ(EscapedStrings::realEscapedXMLString("a\x0C<\xEF\xBF\xBE"), "a<");
    EXPECT_EQ(EscapedStrings::attributeSafeString("a\x0B\"<&\xC3"), "a&quot;&lt;&amp;\xEF\xBF\xBD");
}

// "]]>" is split after the removals, so a removed character cannot bring it back.
TEST(EscapedStrings, CDataSplitComesLast) {
    // In the first case removing U+0001 joins the brackets to "x]]>y", which is then split.
    // Splitting first would find no end mark and let the removal create one. In the last case the
    // removal gives "]]]]>>", and only the final "]]>" in it is split.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"x]\x01]>y", "x]]]]><![CDATA[>y"},
        {"x]]\x0B>y", "x]]]]><![CDATA[>y"},
        {"]\xE2\x80\x8E]>", "]]]]><![CDATA[>"},
        {"]]\x01]]>>", "]]]]]]><![CDATA[>>"},
    };
    for (const auto& c : cases) {
        // The inputs hold no entities, so the helper that decodes them and the one that does not
        // must agree.
        EXPECT_EQ(EscapedStrings::realEscapedXMLString(c.in), c.out) << c.in;
        EXPECT_EQ(EscapedStrings::cdataSafeString(c.in), c.out) << c.in;
    }
}

// An attribute value escaped already stays as it is; a raw one gets the entities it needs.
TEST(EscapedStrings, AttributeSafeString) {
    // Only a complete reference that XML itself understands is kept. "&nbsp;" is not predefined in
    // XML, U+0001 and U+FFFE are not allowed characters, 110000 lies beyond the last code point,
    // and "&amp" lacks its semicolon, so their ampersands are escaped. The apostrophe and ">" may
    // stand in a double-quoted value as they are.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Tom & \"Jerry\" <3> it's", "Tom &amp; &quot;Jerry&quot; &lt;3> it's"},
        {"&amp;&lt;&gt;&quot;&apos;&#63;&#x1F3AC;", "&amp;&lt;&gt;&quot;&apos;&#63;&#x1F3AC;"},
        {"&nbsp; &#1; &#xFFFE; &#x110000; &#; &# &amp",
         "&amp;nbsp; &amp;#1; &amp;#xFFFE; &amp;#x110000; &amp;#; &amp;# &amp;amp"},
        {"&", "&amp;"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapedStrings::attributeSafeString(c.in), c.out) << c.in;
}

TEST(EscapedStrings, LikePatternMatchesExactlyTheName) {
    // The wildcards and the backslash get a backslash in front. Quotes stay, and control
    // characters go, except the tab.
    EXPECT_EQ(EscapedStrings::likePredicateString(""), "");
    EXPECT_EQ(EscapedStrings::likePredicateString("Who?"), "Who\\?");
    EXPECT_EQ(EscapedStrings::likePredicateString("a*b"), "a\\*b");
    EXPECT_EQ(EscapedStrings::likePredicateString("back\\slash"), "back\\\\slash");
    EXPECT_EQ(EscapedStrings::likePredicateString("O'Brien \"Bud\""), "O'Brien \"Bud\"");
    EXPECT_EQ(EscapedStrings::likePredicateString("tab\tbell\x07"), "tab\tbell");

    // Chosen so that a missing escape shows: as raw patterns "Who?" would also match "Whom", and
    // "a*b" would match "a**b" and "axyb".
    const std::string names[] = {"Who?",        "Whom", "a*b", "a**b", "axyb", "back\\slash", "O'Brien \"Bud\"",
                                 "O'Brien Bud", "\\?*", "x"};
    for (const auto& name : names) {
        std::string pattern = EscapedStrings::likePredicateString(name);
        for (const auto& other : names) EXPECT_EQ(like(pattern, other), name == other) << name << " vs " << other;
    }
}

TEST(EscapedStrings, LikePatternWorksWithThePredicateEngine) {
    const std::string names[] = {"Who?", "WHO!", "a*b", "A*B", "aXb", "back\\slash", "O'Brien \"Bud\"", "Zoë?"};
    for (const auto& name : names) {
        // The pattern is passed as an argument and not pasted into the format, so quotes in a name
        // cannot end a string literal.
        auto p =
            platform::Predicate::parse("SELF LIKE[c] %@", {platform::Value(EscapedStrings::likePredicateString(name))});
        ASSERT_TRUE(p) << name;
        for (const auto& other : names) {
            // The expected answer comes from the engine's own case-insensitive equality, so both
            // sides fold case by the same rules, also for "Zoë?".
            bool sameIgnoringCase =
                platform::Predicate::parse("SELF ==[c] %@", {platform::Value(name)})->evaluate(platform::Value(other));
            EXPECT_EQ(p->evaluate(platform::Value(other)), sameIgnoringCase) << name << " vs " << other;
        }
    }
}

TEST(EscapedStrings, ValidXMLString) {
    // These characters lie at the edges of the ranges XML allows: U+D7FF is the last before the
    // surrogates, U+FFFD the last before the two excluded values, U+10FFFF the last of all.
    std::string kept = "a\t\n\r\xED\x9F\xBF\xEF\xBF\xBD\xF4\x8F\xBF\xBF";  // tab LF CR U+D7FF U+FFFD U+10FFFF
    EXPECT_EQ(EscapedStrings::validXMLString(kept), kept);
    EXPECT_EQ(EscapedStrings::validXMLString("a\x01z\xEF\xBF\xBEq"), "azq");  // U+0001, U+FFFE
    EXPECT_EQ(EscapedStrings::validXMLString("ok\xC3"), "ok\xEF\xBF\xBD");    // broken byte sequence: U+FFFD
    EXPECT_EQ(EscapedStrings::validXMLString(""), "");
}

TEST(EscapedStrings, ControlCharactersAndSpaces) {
    EXPECT_EQ(EscapedStrings::removeControlCharacters("a\tb\nc\x07"
                                                      "d\xE2\x80\x8E"
                                                      "e\r\x0B\x0C\xC2\x85"),
              "a\tb\ncde\r\x0B\x0C\xC2\x85");  // U+0007 and U+200E go; white space and line breaks stay
    // The zero-width joiner and non-joiner belong to words and emoji sequences.
    EXPECT_EQ(EscapedStrings::removeControlCharacters(
                  "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB \xD9\x85\xE2\x80\x8C\xDB\x8C"),
              "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB \xD9\x85\xE2\x80\x8C\xDB\x8C");
    // Despite its name the helper turns "%20" back into a space, and it drops the control
    // character, which leaves the second space directly before ".avi".
    EXPECT_EQ(EscapedStrings::escapeWhiteSpaces("My%20Movie%20\x01.avi"), "My Movie .avi");
}

TEST(EscapedStrings, DecodingHTMLEntities) {
    // Decoding is a single pass, so "&amp;lt;" yields "&lt;" and not "<". A number may lack its
    // semicolon: in "&#65&#66;C" the next ampersand ends the first one. Unknown names such as
    // "&nbsp;" and references without digits stay as written.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"no entities", "no entities"},
        {"&#233;t&#xE9;", "été"},
        {"&#8212;", "—"},
        {"a&nbsp;b", "a&nbsp;b"},
        {"&#zz;", "&#zz;"},
        {"&amp;lt; &apos;x&apos; &quot;&lt;&gt;", "&lt; 'x' \"<>"},
        {"&#65&#66;C", "ABC"},
        {"&#x1F3AC;", "🎬"},
        {"trailing &", "trailing &"},
        {"&#", "&#"},
        {"&#x;", "&#x;"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapedStrings::stringByDecodingHTMLEntities(c.in), c.out) << c.in;
}

// In the second case the message quotes the text up to the space and adds a semicolon of its own,
// while the returned string keeps the input unchanged.
TEST(EscapedStrings, UnreadableNumericEntityIsKeptAndReported) {
    struct Case {
        const char* in;
        const char* out;
        const char* message;
    } cases[] = {
        {"&#zz;", "&#zz;", "Expected numeric character entity but got &#zz;\n"},
        {"a&#xq b", "a&#xq b", "Expected numeric character entity but got &#xq;\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        std::string decoded = EscapedStrings::stringByDecodingHTMLEntities(c.in);
        // Compares the whole captured output, so any other line written to stderr during decoding
        // fails the test.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.in;
        EXPECT_EQ(decoded, c.out) << c.in;
    }
}

// The helper reads the bytes as UTF-8, writes the characters as Latin-1 and reads those bytes as
// UTF-8 again. C3 83 C2 A9 becomes U+00C3 U+00A9, then the bytes C3 A9, then "é". A failure at any
// of the steps gives no value, while ASCII passes through unchanged.
TEST(EscapedStrings, GetStringFromCString) {
    EXPECT_FALSE(EscapedStrings::getStringFromCString(nullptr));
    EXPECT_EQ(EscapedStrings::getStringFromCString("plain"), "plain");
    // "é" encoded twice (C3 83 C2 A9) comes back as "é".
    EXPECT_EQ(EscapedStrings::getStringFromCString("\xC3\x83\xC2\xA9"), "é");
    // Properly encoded "é" cannot be read twice: Latin-1 byte E9 alone is not UTF-8.
    EXPECT_FALSE(EscapedStrings::getStringFromCString("\xC3\xA9"));
    EXPECT_FALSE(EscapedStrings::getStringFromCString("\xE2\x82\xAC"));  // € is not Latin 1
    EXPECT_FALSE(EscapedStrings::getStringFromCString("\xFF"));
}
