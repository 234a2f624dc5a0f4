/*
 * Holds the quick reader XmlPlainTree to the results of XmlDocument, which reads with libxml2. The
 * quick reader may decline a text, but what it accepts must give the same names, texts, attributes
 * and children. One test lists texts it must accept, one lists texts it must decline, and the last
 * alters a stored text byte by byte and allows either outcome, as long as an accepted text reads
 * alike.
 */
#include "platform/xml/XmlPlainTree.h"

#include <gtest/gtest.h>

#include "platform/xml/XmlDocument.h"

using namespace trovex::platform::xml;

namespace {

// Where the quick tree differs from libxml2's ("" when it reads the same).
std::string differenceBetween(const XmlPlainTree::Node& plain, const XmlNode& full, const std::string& path = "") {
    // Walks both trees together, depth first, and returns the first difference with the path
    // leading to it. The child counts are compared before the loop, so one index serves both
    // lists.
    std::string here = path + "/" + full.name();
    if (plain.name() != full.name()) return here + ": named " + plain.name();
    if (plain.text() != full.text()) return here + ": text \"" + plain.text() + "\" beside \"" + full.text() + "\"";
    if (plain.attributes() != full.attributes()) return here + ": other attributes";
    std::vector<XmlPlainTree::Node> plainChildren = plain.childElements();
    std::vector<XmlNode> fullChildren = full.childElements();
    if (plainChildren.size() != fullChildren.size()) return here + ": other children";
    for (size_t i = 0; i < plainChildren.size(); ++i)
        if (std::string found = differenceBetween(plainChildren[i], fullChildren[i], here); !found.empty())
            return found;
    return "";
}

// The quick reader either declines the text or reads what libxml2 reads.
void expectDeclinedOrAlike(const std::string& text) {
    std::optional<XmlPlainTree> plain = XmlPlainTree::parse(text);
    // Declining is a valid answer here, so there is nothing to compare. The tests that require a
    // text to be accepted must check that themselves.
    if (!plain) return;
    XmlParseResult full = XmlDocument::parse(text);
    ASSERT_TRUE(full) << "read by the quick reader only: " << text;
    EXPECT_EQ(differenceBetween(plain->root(), full.document->root()), "") << text;
}

// Mixes the forms that the one-byte changes work on: named, decimal and hexadecimal references,
// both kinds of quotes, a non-ASCII letter and an empty element with a space before its slash.
const std::string kStored =
    "<userdefinedvalues><userdefinedvalue><userdefinedfield><label>Shelf &amp; Box</label><type>lookup</type>"
    "<index>0</index><listtypes><listtype>movie</listtype></listtypes></userdefinedfield>"
    "<value id=\"12\">Über &lt;oben&gt; &#13;&#x1F600;</value></userdefinedvalue>"
    "<userdefinedvalue><values><value id='3'>a</value><value id=\"4\" /></values></userdefinedvalue>"
    "</userdefinedvalues>";

}  // namespace

TEST(XmlPlainTree, ReadsWhatLibxml2Reads) {
    const std::vector<std::string> texts = {
        kStored,
        "<a/>",
        "  <a >x</a >\n",
        "<a b = \"1\"\n c='&quot;&apos;&gt;' d=\"\"><e/><e>two</e>tail</a>",
        "<a>mixed <b>inner <c>deep</c></b> after</a>",
        "<a>&#65;&#x42;&#x10FFFF; ]] &gt; \xE2\x82\xAC \xF0\x9F\x8E\xAC</a>",
        "<a x=\"&#10;&#9;&#38;\">\t\n</a>",
        "<a.b-c_d><_e/></a.b-c_d>",
    };
    for (const std::string& text : texts) {
        std::optional<XmlPlainTree> plain = XmlPlainTree::parse(text);
        ASSERT_TRUE(plain) << text;
        XmlParseResult full = XmlDocument::parse(text);
        ASSERT_TRUE(full) << text;
        EXPECT_EQ(differenceBetween(plain->root(), full.document->root()), "") << text;
    }
    std::optional<XmlPlainTree> plain = XmlPlainTree::parse(kStored);
    ASSERT_TRUE(plain);
    std::vector<XmlPlainTree::Node> values = plain->elementsNamed("value");
    // The search covers every depth and matches whole names, so values and userdefinedvalue are
    // not counted; the three ids are 12, 3 and 4.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].attribute("id"), "12");
    // The carriage return survives because it was written as &#13;. A raw one would be turned into
    // a line feed by XML's line-end rule.
    EXPECT_EQ(values[0].text(), "Über <oben> \r\xF0\x9F\x98\x80");
    EXPECT_FALSE(values[2].attribute("boolvalue"));
    EXPECT_EQ(plain->elementsNamed("userdefinedvalues").size(), 1u);
}

TEST(XmlPlainTree, DeclinesWhatItDoesNotReadAlike) {
    // Being declined does not mean being malformed: a declaration, a comment, CDATA or a namespace
    // is good XML that is left to the full parser. Raw line ends and tabs in attributes belong
    // here because XML requires them to be normalised. Others, such as "<a></b>", are not well
    // formed.
    const std::vector<std::string> texts = {
        "",
        "   ",
        "<?xml version=\"1.0\"?><a/>",
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<a>&e;</a>",
        "<a><![CDATA[x]]></a>",
        "<a><!-- note --></a>",
        "<a><?pi x?></a>",
        "<p:a xmlns:p=\"urn:x\"/>",
        "<a xmlns=\"urn:x\"/>",
        "<a>one\r\ntwo</a>",
        "<a b=\"tab\there\"/>",
        "<a b=\"line\nfeed\"/>",
        "<a>\x01</a>",
        "<a>\xC3</a>",
        "<a>\xC0\xAF</a>",
        "<a>\xED\xA0\x80</a>",
        "<a>\xEF\xBF\xBE</a>",
        "<a>&#0;</a>",
        "<a>&#xD800;</a>",
        "<a>&#X41;</a>",
        "<a>&amp</a>",
        "<a>]]></a>",
        "<a></b>",
        "<a><b></a></b>",
        "<a/><b/>",
        "<a/>text",
        "<a b=1/>",
        "<a b=\"1\"c=\"2\"/>",
        "<a b=\"1\" b=\"2\"/>",
        "<a b=\"<\"/>",
        "< a/>",
        "<1a/>",
        "<a>",
        "\xEF\xBB\xBF<a/>",
    };
    for (const std::string& text : texts) EXPECT_FALSE(XmlPlainTree::parse(text)) << text;
    // Deeper than the program's own texts go.
    std::string deep;
    // This shows that the depth limit lies below 100 levels, not where exactly.
    for (int i = 0; i < 100; ++i) deep += "<a>";
    for (int i = 0; i < 100; ++i) deep += "</a>";
    EXPECT_FALSE(XmlPlainTree::parse(deep));
}

// Every text one byte away from a stored form: whatever the quick reader takes, libxml2 reads alike.
TEST(XmlPlainTree, NeverReadsATextOtherwiseThanLibxml2) {
    std::string bytes = "<>&;#\"'/= \r\t\n]!?x:\xC3\x80\xFF";
    // The zero byte is added separately because the literal above would end at it. That makes 22
    // bytes to try, so each position gives one removal, 22 replacements and 22 insertions, 45
    // texts in all.
    bytes.push_back('\0');
    for (size_t at = 0; at < kStored.size(); ++at) {
        std::string removed = kStored;
        removed.erase(at, 1);
        expectDeclinedOrAlike(removed);
        for (char byte : bytes) {
            std::string changed = kStored;
            changed[at] = byte;
            expectDeclinedOrAlike(changed);
            std::string inserted = kStored;
            inserted.insert(at, 1, byte);
            expectDeclinedOrAlike(inserted);
        }
    }
}
