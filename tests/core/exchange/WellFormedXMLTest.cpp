// Whatever the user typed, every path through which the program writes XML gives a document that an XML
// parser reads, and the reader gets the text back minus only what XML cannot carry.

#include "core/exchange/CBXMLWriter.h"
#include "core/model/CBNamedItem.h"
#include "core/model/EscapedStrings.h"
#include "core/model/XMLExport.h"

#include "platform/xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

using namespace trovex;
using platform::xml::XmlDocument;

namespace {

// One hostile input with the result it must give. The result holds for element text and CDATA as
// it stands; for attributes it holds only when the text has no tab or line break.
struct Typed {
    std::string text;
    std::string readBack;  // what a reader gets from element text and CDATA
};

// U+FFFD in UTF-8. One stands for each malformed byte: in "bad\xC3 byte" the lead byte has no
// continuation, so it alone is replaced and the space after it stays.
const std::string kReplacement = "\xEF\xBF\xBD";

// Some literals are split because a hex escape takes every hex digit after it: "\x0B" followed
// directly by "ff" would be read as one longer escape. The NUL is appended as a std::string of
// length one, since a NUL inside a literal would end the text there. Entries such as "&nbsp;" and
// "&#1;" are typed characters, so they must come back letter for letter and not be taken as
// references.
std::vector<Typed> hostileTexts() {
    return {
        {"vt\x0B"
         "ff\x0C"
         "end",
         "vtffend"},
        {"bell\x07 esc\x1B nul" + std::string(1, '\0') + ".", "bell esc nul."},
        {"non\xEF\xBF\xBE"
         "char\xEF\xBF\xBF.",
         "nonchar."},                                                                  // U+FFFE, U+FFFF
        {"bad\xC3 byte \xFF.", "bad" + kReplacement + " byte " + kReplacement + "."},  // not UTF-8
        {"x]]>y", "x]]>y"},
        {"x]\x01]>y", "x]]>y"},                      // removing the control character re-creates "]]>"
        {"x]]\x0B>y ]\xE2\x80\x8E]>", "x]]>y ]]>"},  // so does removing a direction mark
        {"]]>]]>", "]]>]]>"},
        {"<&\"'>? &nbsp; &#1; &#xD800; &amp", "<&\"'>? &nbsp; &#1; &#xD800; &amp"},
        {"rlm\xE2\x80\x8F lrm\xE2\x80\x8E.", "rlm lrm."},
        // The zero-width joiner and non-joiner belong to the text.
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xD9\x85\xE2\x80\x8C\xDB\x8C",
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xD9\x85\xE2\x80\x8C\xDB\x8C"},
        {"tab\tlf\n.", "tab\tlf\n."},
    };
}

// ADD_FAILURE records the parse error and lets the test go on. The empty string returned then also
// fails the caller's comparison, as no expected text is empty.
std::string parsedText(const std::string& xml, const std::string& path) {
    auto r = XmlDocument::parse(xml);
    if (!r) {
        ADD_FAILURE() << "not well formed (" << r.error << "): " << xml;
        return {};
    }
    return r.document->firstXPath(path).text();
}

// An unreadable document gives nullopt, which differs from an attribute that is present but empty.
std::optional<std::string> parsedAttribute(const std::string& xml, const std::string& path, const char* name) {
    auto r = XmlDocument::parse(xml);
    if (!r) {
        ADD_FAILURE() << "not well formed (" << r.error << "): " << xml;
        return std::nullopt;
    }
    return r.document->firstXPath(path).attribute(name);
}

// True only for the "tab\tlf\n." entry. Vertical tab and form feed are not counted, because they
// are dropped and not turned into blanks.
bool hasWhitespaceOtherThanSpace(const std::string& s) { return s.find_first_of("\t\n\r") != std::string::npos; }

}  // namespace

TEST(WellFormedXML, ElementTextAndCDataReadBack) {
    // The EscapedStrings functions return content only, so the lambdas wrap it in <r>; the last
    // two write the element themselves. Either way "/r" finds the text.
    const std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> paths = {
        {"escapedXMLString", [](const std::string& t) { return "<r>" + EscapedStrings::escapedXMLString(t) + "</r>"; }},
        {"cdataEscapedXMLString",
         [](const std::string& t) { return "<r>" + EscapedStrings::cdataEscapedXMLString(t) + "</r>"; }},
        {"exactlyEscapedXMLString",
         [](const std::string& t) { return "<r>" + EscapedStrings::exactlyEscapedXMLString(t) + "</r>"; }},
        {"exactlyEscapedXMLStringKeepingReturns",
         [](const std::string& t) {
             return "<r>" + EscapedStrings::exactlyEscapedXMLStringKeepingReturns(t) + "</r>";
         }},
        {"exactCDATAString", [](const std::string& t) { return "<r>" + EscapedStrings::exactCDATAString(t) + "</r>"; }},
        {"XMLExport::toXML", [](const std::string& t) { return XMLExport::toXML(std::string_view(t), "r"); }},
        {"CBNamedItem::xmlElement", [](const std::string& t) { return CBNamedItem::xmlElement("r", t); }},
    };
    for (const Typed& typed : hostileTexts()) {
        for (const auto& [name, write] : paths) {
            SCOPED_TRACE(name + ": " + typed.text);
            EXPECT_EQ(parsedText(write(typed.text), "/r"), typed.readBack);
        }
    }
}

TEST(WellFormedXML, AttributeValuesReadBack) {
    for (const Typed& typed : hostileTexts()) {
        SCOPED_TRACE(typed.text);
        // The same text goes in raw as a and already escaped as b, and both must read back alike.
        std::string xml =
            XMLExport::xmlStartTag("r", {{"a", typed.text}, {"b", EscapedStrings::escapedXMLString(typed.text)}}) +
            XMLExport::xmlEndTag("r");
        // Both reads come before the skip below, so even the text with a tab must give a
        // well-formed tag.
        auto a = parsedAttribute(xml, "/r", "a");
        auto b = parsedAttribute(xml, "/r", "b");
        // A reader turns tabs and line breaks of an attribute into blanks.
        if (hasWhitespaceOtherThanSpace(typed.text)) continue;
        EXPECT_EQ(a, typed.readBack);
        EXPECT_EQ(b, typed.readBack);  // an escaped value is not escaped twice
    }
}

TEST(WellFormedXML, ExportFileReadsBack) {
    // The process id keeps test processes running at the same time out of each other's directory.
    auto dir = std::filesystem::path(testing::TempDir()) / ("wellformed-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "export.xml").string();
    const auto texts = hostileTexts();
    {
        // The writer lives in its own block, so it is destroyed before the file is parsed.
        CBXMLWriter w(file);
        // The note is not compared later, but a control character left in it would make the whole
        // file unreadable.
        w.startXMLElement("movies", {{"note", texts.front().text}});
        for (const Typed& typed : texts) {
            w.startXMLElement("movie", {{"title", typed.text}});
            w.insertXMLElement("title", {}, std::string_view(typed.text));
            w.insertXMLElementWithCData("plot", {}, std::string_view(typed.text));
            w.insertXMLElement("attributed", {{"v", typed.text}}, std::string_view(typed.text));
            w.endXMLElement();
        }
        w.endXMLElement();
        ASSERT_TRUE(w.isOpen()) << w.errorText();
    }
    auto r = XmlDocument::parseFile(file);
    // Removed before the assertions, so a failure in them leaves no directory behind; the parsed
    // document is already in memory.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(r) << r.error;
    auto movies = r.document->xpath("/movies/movie");
    // Must stop the test on a mismatch: the loop pairs movies[i] with texts[i] by position and
    // would run past the end if a movie were lost.
    ASSERT_EQ(movies.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].text);
        EXPECT_EQ(movies[i].firstChildElement("title").text(), texts[i].readBack);
        EXPECT_EQ(movies[i].firstChildElement("plot").text(), texts[i].readBack);
        EXPECT_EQ(movies[i].firstChildElement("attributed").text(), texts[i].readBack);
        if (!hasWhitespaceOtherThanSpace(texts[i].text)) {
            EXPECT_EQ(movies[i].attribute("title"), texts[i].readBack);
            EXPECT_EQ(movies[i].firstChildElement("attributed").attribute("v"), texts[i].readBack);
        }
    }
}
