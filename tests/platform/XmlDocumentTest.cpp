/*
 * Checks the XML layer along its two ways of reading. XmlDocument parses a whole text or file into
 * a tree whose nodes are queried, changed and written back, while the forEachElement and
 * countElements functions go through a file and hand over or count the matching elements. Several
 * tests compare two routes to one answer: plain child paths and XmlChildIndex against the XPath
 * engine, counting against visiting, and text in memory against the same text in a file. The tests
 * with files put the process id in the name, so that test processes running side by side do not
 * overwrite each other's input.
 */
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace trovex::platform::xml;

namespace {
// Several tests rely on the details here: two movies, an escaped ampersand, a CDATA section, and a
// second movie without kind or cover for the lookups that must find nothing.
const char* kSample = R"(<?xml version="1.0" encoding="utf-8"?>
<movieinfo>
  <movie id="1" kind="dvd"><title>Alpha &amp; Omega</title><cover><![CDATA[a<b]]></cover></movie>
  <movie id="2"><title>Beta</title></movie>
</movieinfo>)";
}

TEST(XmlDocument, ParsesAndQueries) {
    auto r = XmlDocument::parse(kSample);
    ASSERT_TRUE(r) << r.error;
    // doc refers into the parse result, so r has to stay alive as long as doc is used.
    XmlDocument& doc = *r.document;
    EXPECT_EQ(doc.root().name(), "movieinfo");

    auto movies = doc.xpath("/movieinfo/movie");
    ASSERT_EQ(movies.size(), 2u);
    EXPECT_EQ(movies[0].attribute("id"), "1");
    EXPECT_FALSE(movies[1].attribute("kind"));
    EXPECT_EQ(movies[0].attributes(), (std::vector<std::pair<std::string, std::string>>{{"id", "1"}, {"kind", "dvd"}}));
    EXPECT_EQ(movies[0].firstXPath("title").text(), "Alpha & Omega");  // relative to the node
    EXPECT_EQ(movies[0].firstXPath("cover").text(), "a<b");
    EXPECT_EQ(movies[1].parent(), doc.root());
    // The root element answers an empty node here, although in the tree it hangs below the
    // document.
    EXPECT_FALSE(doc.root().parent());
    EXPECT_EQ(doc.root().childElements().size(), 2u);
    EXPECT_EQ(movies[0].firstChildElement("title").text(), "Alpha & Omega");
    EXPECT_FALSE(movies[1].firstChildElement("cover"));
    EXPECT_EQ(doc.xpathString("count(//movie)"), "2");
    EXPECT_EQ(doc.xpathString("string(//movie[2]/title)"), "Beta");
    EXPECT_TRUE(doc.xpath("//nothing").empty());
    // A malformed expression gives an empty list, just as one that matches nothing does.
    // xpathString answers it with an empty optional.
    EXPECT_TRUE(doc.xpath("///bad[").empty());
    EXPECT_FALSE(doc.xpathString("///bad["));
}

TEST(XmlDocument, RemovesNodesAndSerialises) {
    auto r = XmlDocument::parse(kSample);
    ASSERT_TRUE(r);
    XmlNode second = r.document->firstXPath("//movie[@id='2']");
    second.remove();
    // remove() also empties the handle it was called on, so second no longer refers to the node
    // taken out of the tree.
    EXPECT_FALSE(second);
    EXPECT_EQ(r.document->xpath("//movie").size(), 1u);

    // Text is passed in unescaped and escaped on writing. A caller that escaped it first would get
    // &amp;lt; in the file.
    XmlNode added = r.document->root().appendChild("note", "x < y & z");
    added.setAttribute("lang", "en");
    std::string out = r.document->serialise();
    EXPECT_NE(out.find("<?xml"), std::string::npos);
    EXPECT_EQ(out.find("id=\"2\""), std::string::npos);
    EXPECT_NE(out.find("<note lang=\"en\">x &lt; y &amp; z</note>"), std::string::npos);
    // Serialising a node writes that element alone, without the XML declaration that the whole
    // document begins with.
    EXPECT_EQ(added.serialise(), "<note lang=\"en\">x &lt; y &amp; z</note>");

    auto again = XmlDocument::parse(out);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.document->firstXPath("//note").text(), "x < y & z");
}

// Texts given to a document keep only what XML can carry, so the serialised document always reads back.
TEST(XmlDocument, WrittenTextsAlwaysReadBack) {
    // The literals are split after some escapes because a hex escape in C++ takes every hex digit
    // that follows: joined up, \x0B and the "ff" behind it would be read as one escape.
    struct Case {
        std::string text;
        std::string readBack;
    } cases[] = {
        {"vt\x0B"
         "ff\x0C"
         "bell\x07.",
         "vtffbell."},
        {"non\xEF\xBF\xBE"
         "char\xEF\xBF\xBF.",
         "nonchar."},
        {"bad\xC3 \xFF.", "bad\xEF\xBF\xBD \xEF\xBF\xBD."},  // invalid bytes read as U+FFFD
        {"kept \xE2\x80\x8F\xE2\x80\x8D \xF4\x8F\xBF\xBF <&>", "kept \xE2\x80\x8F\xE2\x80\x8D \xF4\x8F\xBF\xBF <&>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cleaning is checked by itself first, then through a document both as element text
        // and as an attribute value. Characters that XML forbids, such as U+FFFE, are dropped,
        // while each invalid byte here becomes one U+FFFD: the space between \xC3 and \xFF
        // survives.
        EXPECT_EQ(xmlCharacters(c.text), c.readBack);
        auto doc = XmlDocument::create("r");
        doc->root().appendChild("t", c.text).setAttribute("a", c.text);
        auto again = XmlDocument::parse(doc->serialise());
        ASSERT_TRUE(again) << again.error << ": " << doc->serialise();
        EXPECT_EQ(again.document->firstXPath("/r/t").text(), c.readBack);
        EXPECT_EQ(again.document->firstXPath("/r/t").attribute("a"), c.readBack);
    }
}

TEST(XmlDocument, MalformedInputGivesAnError) {
    // The last text has a declaration but no root element, which is an error too, as is the empty
    // text.
    for (const char* bad : {"", "<a>", "<a></b>", "not xml at all", "<a attr=\"x></a>", "<?xml version=\"1.0\"?>"}) {
        auto r = XmlDocument::parse(bad);
        EXPECT_FALSE(r) << bad;
        EXPECT_FALSE(r.error.empty()) << bad;
    }
    EXPECT_FALSE(XmlDocument::parseFile("/nonexistent/file.xml"));
}

// text() joins the text of all descendants in document order, with CDATA and declared entities
// resolved: "one", "two" and "three" come out as "onetwothree" although the middle part sits in a
// child.
TEST(XmlDocument, AnElementsTextIsAllTheTextBelowIt) {
    struct Case {
        const char* xml;
        const char* text;
    };
    const Case cases[] = {
        {"<r>plain</r>", "plain"},
        {"<r><![CDATA[a<b]]></r>", "a<b"},
        {"<r>a &amp; b</r>", "a & b"},
        {"<r/>", ""},
        {"<r>one<b>two</b>three</r>", "onetwothree"},
        {"<r><b><c>deep</c></b></r>", "deep"},
        {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"E\">]><r>&e;</r>", "E"},
        {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"E\">]><r>a&e;b</r>", "aEb"},
    };
    for (const Case& c : cases) {
        auto r = XmlDocument::parse(c.xml);
        ASSERT_TRUE(r) << c.xml << ": " << r.error;
        EXPECT_EQ(r.document->root().text(), c.text) << c.xml;
    }
    auto r = XmlDocument::parse("<r>a<b/>c</r>");
    ASSERT_TRUE(r);
    // The empty b element splits the text of r, so text() as a path finds two nodes, "a" and "c".
    std::vector<XmlNode> texts = r.document->root().xpath("text()");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].text(), "c");  // a text node is its own text
}

TEST(XmlDocument, DoesNotLoadExternalEntities) {
    std::string secret = testing::TempDir() + "xml-secret-" + std::to_string(getpid()) + ".txt";
    { std::ofstream(secret) << "SECRET"; }
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + "\">]><r>&e;</r>";
    auto r = XmlDocument::parse(text);
    // The parser may refuse the document or read it without the entity. Both are accepted, as long
    // as the file's content does not appear in the text.
    if (r) {
        EXPECT_EQ(r.document->root().text().find("SECRET"), std::string::npos);
    }
    std::remove(secret.c_str());
}

TEST(XmlDocument, ParsesFile) {
    // The stream below is a temporary that is destroyed at the end of its statement, so the text
    // is on file before parseFile opens it.
    std::string path = testing::TempDir() + "xml-doc-" + std::to_string(getpid()) + ".xml";
    { std::ofstream(path) << kSample; }
    auto r = XmlDocument::parseFile(path);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.document->xpath("//movie").size(), 2u);
    std::remove(path.c_str());
}

// Plain child paths are answered without the XPath engine; they must find what the engine finds ("./" + the
// path goes through the engine), in the same order, from elements, the document and other nodes.
TEST(XmlDocument, ChildPathsFindWhatTheXPathEngineFinds) {
    auto r = XmlDocument::parse(R"(<list xmlns:o="urn:other">
  <movie><title>A</title><cast><person><name>P1</name></person><person><name>P2</name><name>P3</name></person></cast>
    <title>B</title><o:title>namespaced</o:title><cast><person><name>P4</name></person></cast></movie>
  <movie><title xmlns="urn:default">default namespace</title><my-key.x_1>k</my-key.x_1><div>d</div></movie>
  <!-- <title>comment</title> --><movie/>
</list>)");
    ASSERT_TRUE(r) << r.error;
    XmlDocument& doc = *r.document;
    XmlNode first = doc.root().firstChildElement("movie");
    XmlNode second = doc.root().childElements()[1];
    // A text node has no children, so a child path from it must find nothing; this is the context
    // that is not an element.
    XmlNode text = first.firstChildElement("title").children().front();
    struct Case {
        XmlNode context;
        const char* path;
        size_t expected;
    };
    // The counts follow from the markup: the first movie has two cast elements holding persons
    // with one, two and one names, which makes 3 for cast/person and 4 for cast/person/name. Its
    // o:title is in a namespace, so title finds only A and B.
    const Case cases[] = {
        {first, "title", 2},       {first, "cast/person/name", 4},
        {first, "cast/person", 3}, {first, "nothing/name", 0},
        {second, "title", 0},  // an unprefixed name never matches an element in a namespace
        {second, "my-key.x_1", 1}, {second, "div", 1},
        {doc.root(), "movie", 3},  {doc.root(), "movie/title", 2},
        {text, "title", 0},
    };
    auto texts = [](const std::vector<XmlNode>& nodes) {
        std::vector<std::string> out;
        for (const XmlNode& n : nodes) out.push_back(n.text());
        return out;
    };
    for (const Case& c : cases) {
        std::vector<XmlNode> found = c.context.xpath(c.path);
        EXPECT_EQ(found.size(), c.expected) << c.path;
        // The nodes themselves are compared, not just their number, so a wrong order or a
        // different node with the same text fails. The leading "./" keeps the second query off the
        // plain path route.
        EXPECT_EQ(found, c.context.xpath(std::string("./") + c.path)) << c.path;
        EXPECT_EQ(texts(found), texts(c.context.xpath(std::string("./") + c.path))) << c.path;
        std::vector<XmlNode> byEngine = c.context.xpath(std::string("./") + c.path);
        // The last match must be the last of the full list, and an empty node when there is none.
        EXPECT_EQ(c.context.lastXPath(c.path), byEngine.empty() ? XmlNode() : byEngine.back()) << c.path;
        EXPECT_EQ(XmlChildIndex(c.context).xpath(c.path), byEngine) << c.path;
    }
    // The index hands whatever is no plain child path to the XPath engine.
    for (const char* expression : {"./title", "title[2]", "cast//name", "//title", "o:title", "*", "title | cast", "..",
                                   "", "title/", "cast/person[name='P2']/name"}) {
        // Broken expressions such as "" and "title/" are among these: the index must answer them
        // just as the node does.
        EXPECT_EQ(XmlChildIndex(first).xpath(expression), first.xpath(expression)) << expression;
    }
    EXPECT_EQ(XmlChildIndex(text).xpath("title"), text.xpath("title"));
    EXPECT_TRUE(XmlChildIndex(XmlNode()).xpath("title").empty());
    EXPECT_EQ(doc.xpath("list/movie").size(), 3u);
    EXPECT_EQ(doc.xpath("list/movie"), doc.xpath("./list/movie"));
    // A path from the document starts above the root element, so it has to name the root first;
    // movie is a child of list, not of the document.
    EXPECT_TRUE(doc.xpath("movie").empty());
    EXPECT_EQ(first.xpath("cast/person/name").back().text(), "P4");
}

// A large file is read one element at a time: each element at the path arrives whole, in document order, and
// elements of the same name elsewhere are left alone.
TEST(XmlDocument, ReadsAFileOneElementAtATime) {
    std::string path = testing::TempDir() + "xml-stream-" + std::to_string(getpid()) + ".xml";
    {
        // Two movies here must not be visited by themselves: the one directly under movieinfo, and
        // the one inside a cast, which arrives as part of the first movie's subtree.
        std::ofstream(path) << R"(<?xml version="1.0"?>
<movieinfo><movie><title>not in the list</title></movie>
  <movielist>
    <movie id="1"><title>Alpha &amp; Omega</title><cast><movie>nested</movie></cast></movie>
    <!-- a comment --><other/>
    <movie id="2"/>
    <movie id="3"><title><![CDATA[a<b]]></title></movie>
  </movielist></movieinfo>)";
    }
    // The values are copied out as strings, so the checks after the reading do not depend on the
    // nodes that were handed over.
    struct Seen {
        std::string id, title, nested;
    };
    std::vector<Seen> seen;
    auto collect = [&](XmlNode movie) {
        seen.push_back({movie.attribute("id").value_or(""), movie.firstXPath("title").text(),
                        movie.firstXPath("cast/movie").text()});
        return true;
    };
    std::string error;
    ASSERT_TRUE(forEachElementInFile(path, "movieinfo/movielist/movie", collect, &error)) << error;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].id, "1");
    EXPECT_EQ(seen[0].title, "Alpha & Omega");
    EXPECT_EQ(seen[0].nested, "nested");
    EXPECT_EQ(seen[1].id, "2");
    EXPECT_EQ(seen[2].title, "a<b");

    // Answering false stops the reading, which still succeeds.
    seen.clear();
    // collect records the movie before the false takes effect, so exactly one is seen.
    EXPECT_TRUE(forEachElementInFile(
        path, "movieinfo/movielist/movie", [&](XmlNode movie) { return collect(movie) && false; }, &error));
    EXPECT_EQ(seen.size(), 1u);
    std::remove(path.c_str());
}

TEST(XmlDocument, ReadingOneElementAtATimeReportsABrokenFile) {
    std::string path = testing::TempDir() + "xml-stream-bad-" + std::to_string(getpid()) + ".xml";
    {
        // The mismatched end tag is on the fourth line of this text, which the message checked
        // below must name; moving a line break here changes that number.
        std::ofstream(path)
            << "<list>\n<movie><t>1</t></movie>\n<movie><t>2</t></movie>\n<movie><t>3</x></movie>\n</list>";
    }
    std::vector<std::string> seen;
    std::string error;
    EXPECT_FALSE(forEachElementInFile(
        path, "list/movie",
        [&](XmlNode movie) {
            seen.push_back(movie.text());
            return true;
        },
        &error));
    // The reader reads ahead, so only some of what came before the fault may have been handed over.
    EXPECT_LE(seen.size(), 2u);
    // Whatever was handed over must be the first movies in order: "1", then "2".
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::to_string(i + 1));
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;

    // Cleared so that the message of the first failure cannot satisfy the check on the second.
    error.clear();
    EXPECT_FALSE(forEachElementInFile(
        "/nonexistent/file.xml", "list/movie", [](XmlNode) { return true; }, &error));
    EXPECT_FALSE(error.empty());
    std::remove(path.c_str());
}

TEST(XmlDocument, ElementsAreFoundByLocalNameAtAnyDepth) {
    std::string path = testing::TempDir() + "xml-named-" + std::to_string(getpid()) + ".xml";
    {
        // The prefix is ignored, so k:movie counts as movie, but the whole local name has to
        // match: movies does not. The inner movie has no id and would show up as "?" if it were
        // visited separately.
        std::ofstream(path) << "<k:info xmlns:k=\"urn:k\"><k:list><k:movie id=\"1\"><t>A</t><sub><movie>inner</movie>"
                               "</sub></k:movie></k:list><movie id=\"2\"><t>B</t></movie>"
                               "<deep><deeper><movie id=\"3\"><t>C</t></movie></deeper></deep><movies/></k:info>";
    }
    std::vector<std::string> ids;
    std::string error;
    ASSERT_TRUE(forEachElementNamedInFile(
        path, "movie",
        [&](XmlNode movie) {
            ids.push_back(movie.attribute("id").value_or("?"));
            return true;
        },
        &error))
        << error;
    // The movie inside the first one is part of its subtree.
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(countElementsNamedInFile(path, "movie", nullptr, &error), std::optional<uint64_t>(3));

    int asked = 0;
    // A count that its callback stops, here at the second question, answers nullopt like a failed
    // one. The cleared error tells them apart, so it starts with a text that has to disappear.
    error = "unchanged";
    EXPECT_EQ(countElementsNamedInFile(
                  path, "movie", [&] { return ++asked == 2; }, &error),
              std::nullopt);
    EXPECT_EQ(error, "");

    { std::ofstream(path) << "<list><movie/><movie></list>"; }
    EXPECT_EQ(countElementsNamedInFile(path, "movie", nullptr, &error), std::nullopt);
    EXPECT_FALSE(error.empty());
    std::remove(path.c_str());
}

// The count reads the parser's events where it can; whatever the markup, it answers what the visits find, and a
// file the visits cannot read is refused by both with the same words.
TEST(XmlDocument, CountingAgreesWithTheVisitsWhateverTheMarkup) {
    std::string many = "<list>";
    // Each movie takes up to 40 bytes, so the list comes to roughly 119 kB.
    for (int i = 0; i < 3000; ++i) many += "<movie><title>Movie " + std::to_string(i) + "</title></movie>";
    many += "</list>";
    std::string utf16 = "\xFF\xFE";
    // The braces make a string of two characters, the letter and a zero byte, which is UTF-16 in
    // little-endian order for ASCII text. With parentheses the letter would be taken as a repeat
    // count.
    for (char c : std::string("<list><movie/></list>")) utf16 += std::string{c, '\0'};
    // No expected counts are listed: the visits set the standard. The movie tags in the comment,
    // the CDATA section and the escaped text are not elements, and a count that merely searched
    // for the tag would include them.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"plain", "<list><movie/><movie><t>A</t></movie></list>"},
        {"longer than a read", many},
        {"comments, text and sections",
         "<list><!-- <movie/> --><movie><![CDATA[<movie/>]]></movie>&lt;movie/&gt;</list>"},
        {"nested and prefixed",
         "<k:list xmlns:k=\"urn:k\" xmlns=\"urn:d\"><k:movie><movie/></k:movie><movie/></k:list>"},
        {"entities of a document type",
         "<!DOCTYPE list [<!ENTITY two \"<movie>x</movie><movie/>\">]><list><movie/>&two;&two;</list>"},
        {"a byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><list><movie/></list>"},
        {"UTF-16", utf16},
        {"an unclosed element", "<list><movie/><movie></list>"},
        {"an undeclared prefix", "<list><x:movie/></list>"},
        {"text after the root", "<list><movie/></list><movie/>"},
        {"a declaration alone", "<?xml version=\"1.0\"?>"},
        {"nothing", ""},
    };
    const std::string path = testing::TempDir() + "xml-count-" + std::to_string(getpid()) + ".xml";
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        { std::ofstream(path, std::ios::binary) << text; }
        uint64_t visits = 0;
        std::string visitError, countError;
        const bool read = forEachElementNamedInFile(
            path, "movie",
            [&](XmlNode) {
                ++visits;
                return true;
            },
            &visitError);
        const std::optional<uint64_t> counted = countElementsNamedInFile(path, "movie", nullptr, &countError);
        // Both must agree on whether the file can be read at all before the numbers are compared.
        EXPECT_EQ(counted.has_value(), read) << countError << " / " << visitError;
        if (read && counted) {
            EXPECT_EQ(*counted, visits);
        }
        if (!read) {
            EXPECT_EQ(countError, visitError);
        }
    }
    std::remove(path.c_str());
}

// Entities a document declares may stand for far more text than the document holds; reading such a document
// is refused, in memory as in a file, while a few modest entities still read.
TEST(XmlDocument, EntitiesThatExpandBeyondTheBoundAreRefused) {
    // Builds a document type in which e0 holds 36 characters and each further entity repeats the
    // one before fanOut times. With 2 levels of 3, e2 stands for 36 * 3 * 3 = 324 characters; with
    // 9 levels of 10, e9 stands for 36 billion.
    auto laughs = [](int levels, int fanOut) {
        std::string dtd = "<!ENTITY e0 \"0123456789abcdefghijklmnopqrstuvwxyz\">";
        for (int i = 1; i <= levels; ++i) {
            dtd += "<!ENTITY e" + std::to_string(i) + " \"";
            for (int j = 0; j < fanOut; ++j) dtd += "&e" + std::to_string(i - 1) + ";";
            dtd += "\">";
        }
        return "<?xml version=\"1.0\"?><!DOCTYPE list [" + dtd + "]>";
    };
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // With no levels only e0 is declared, so this case has no nesting and has to be refused for
    // the sum of its many uses.
    std::string flat = laughs(0, 0) + "<list><movie><title>";
    for (int i = 0; i < 40000; ++i) flat += "&e0;";  // 160 kB standing for 1.4 MB
    flat += "</title></movie></list>";
    const Case cases[] = {
        {"modest entities", laughs(2, 3) + "<list><movie><title a=\"&e1;\">&e2; &amp; &#65;</title></movie></list>",
         true},
        {"nested", laughs(9, 10) + "<list><movie><title>&e9;</title></movie></list>", false},
        {"in an attribute", laughs(9, 10) + "<list><movie><title a=\"&e9;\"/></movie></list>", false},
        {"used many times", flat, false},
    };
    for (const Case& c : cases) {
        auto parsed = XmlDocument::parse(c.text);
        EXPECT_EQ(static_cast<bool>(parsed), c.readable) << c.name << ": " << parsed.error;
        std::string path = testing::TempDir() + "xml-entities-" + std::to_string(getpid()) + ".xml";
        { std::ofstream(path) << c.text; }
        auto fromFile = XmlDocument::parseFile(path);
        EXPECT_EQ(static_cast<bool>(fromFile), c.readable) << c.name;
        std::string error;
        size_t titles = 0;
        bool read = forEachElementInFile(
            path, "list/movie",
            [&](XmlNode movie) {
                // Asking for the text makes the visit use the expanded content and not just the
                // element's presence.
                titles += movie.firstChildElement("title").text().size();
                return true;
            },
            &error);
        EXPECT_EQ(read, c.readable) << c.name << ": " << error;
        // The reader refuses deep nesting itself; the rest is refused for what it would expand to.
        if (!c.readable) {
            EXPECT_FALSE(error.empty()) << c.name;
        }
        std::remove(path.c_str());
    }
    auto modest = XmlDocument::parse(laughs(2, 3) + "<r a=\"&e1;\">&e2;</r>");
    ASSERT_TRUE(modest);
    // e2 expands to nine copies of the 36 characters and e1 to three, so the bound cuts nothing
    // from a document it lets through.
    EXPECT_EQ(modest.document->root().text().size(), 9u * 36);
    EXPECT_EQ(modest.document->root().attribute("a")->size(), 3u * 36);
}
