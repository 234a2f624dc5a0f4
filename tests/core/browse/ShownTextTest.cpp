// What a page shows of a value is bounded: long values are cut, long words get places to break, and nothing else of
// the document or the page changes.
#include <gtest/gtest.h>

#include <string>

#include "core/browse/CBShownText.h"

namespace trovex {
namespace {

TEST(ShownText, LongValuesAreCutWholeCharactersAndReferencesKept) {
    struct Case {
        std::string xml;
        std::string bounded;
    };
    const std::string e = "\u2026";
    const Case cases[] = {
        {"<a>abcdef</a>", "<a>abcd" + e + "</a>"},
        {"<a>abcd</a><b>xyz</b>", "<a>abcd</a><b>xyz</b>"},
        // Characters, not bytes; a character is never split.
        {"<a>\u00e9\u00e9\u00e9\u00e9\u00e9</a>", "<a>\u00e9\u00e9\u00e9\u00e9" + e + "</a>"},
        // A reference stays whole or goes.
        {"<a>ab&amp;cd</a>", "<a>ab" + e + "</a>"},
        {"<a>&lt;bc</a>", "<a>&lt;" + e + "</a>"},
        // CDATA sections are values too; markup and attributes stay as they are.
        {"<a><![CDATA[<br>x<br>y]]></a>", "<a><![CDATA[<br>" + e + "]]></a>"},
        {"<?xml-stylesheet href=\"file:///a/very/long/path.xsl\"?><!-- a long comment --><a href=\"0123456789\"/>",
         "<?xml-stylesheet href=\"file:///a/very/long/path.xsl\"?><!-- a long comment --><a href=\"0123456789\"/>"},
        {"<a title='x>yz'>12345</a>", "<a title='x>yz'>1234" + e + "</a>"},
    };
    for (const Case& c : cases) EXPECT_EQ(CBShownText::boundedValues(c.xml, 4), c.bounded) << c.xml;
}

TEST(ShownText, LongWordsGetPlacesToBreakInTheTextOnly) {
    struct Case {
        std::string html;
        std::string broken;
    };
    const std::string z = "\u200B";
    const Case cases[] = {
        {"<p>abcdefghij</p>", "<p>abcd" + z + "efgh" + z + "ij</p>"},
        {"<p>abc defg hij</p>", "<p>abc defg hij</p>"},
        // Addresses in attributes, style sheets and scripts stay whole; a reference is one character.
        {"<a href=\"http://local_/films/abcdefgh.mkv\">ab</a>", "<a href=\"http://local_/films/abcdefgh.mkv\">ab</a>"},
        {"<style>.abcdefgh{color:red}</style><p>x</p>", "<style>.abcdefgh{color:red}</style><p>x</p>"},
        {"<p>a&amp;&amp;&amp;b</p>", "<p>a&amp;&amp;&amp;" + z + "b</p>"},
        // A word split by inline tags is still one word; a cell or a break ends it.
        {"<p>ab<span>cd</span>ef</p>", "<p>ab<span>cd</span>" + z + "ef</p>"},
        {"<td>abcd</td><td>efgh</td>", "<td>abcd</td><td>efgh</td>"},
        {"<p>\u00e9\u00e9\u00e9\u00e9\u00e9</p>", "<p>\u00e9\u00e9\u00e9\u00e9" + z + "\u00e9</p>"},
    };
    for (const Case& c : cases) EXPECT_EQ(CBShownText::brokenLongWords(c.html, 4), c.broken) << c.html;
}

}  // namespace
}  // namespace trovex
