/*
 * Feeds an XML parser piece by piece and checks both of its outputs: the callbacks registered for
 * an element name, and the tree of dictionaries that stays behind in the document once parseEnd
 * has closed the input.
 */
#include "core/exchange/XMLStreamParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace trovex;
using platform::Value;

TEST(XMLStreamParser, BuildsDictionariesFromPiecesAndHandsOverCompletedElements) {
    XMLStreamParser parser;
    std::vector<std::string> started;
    std::vector<Value> movies;
    parser.setStartCallback([&](const std::string& name) { started.push_back(name); }, "movie");
    // Names are matched without their prefix, so k:movie counts as the third movie and is reported
    // as plain "movie".
    parser.setCompleteCallback([&](const Value& value) { movies.push_back(value); }, "movie");
    const std::string xml =
        "<?xml version=\"1.0\"?><k:info xmlns:k=\"urn:k\"><b>1</b><c>2</c><empty/>"
        "<list><movie id=\"7\"><title>Tom &amp; Jerry</title><![CDATA[ignored beside children]]></movie>"
        "<movie><title><![CDATA[<cdata>]]></title></movie><k:movie>flat text</k:movie></list></k:info>";
    // Fed a few bytes at a time: text split across chunks arrives whole.
    for (size_t at = 0; at < xml.size(); at += 5) parser.parseData(xml.substr(at, 5));
    parser.parseEnd();
    EXPECT_TRUE(parser.errors().empty());
    EXPECT_EQ(started, (std::vector<std::string>{"movie", "movie", "movie"}));
    ASSERT_EQ(movies.size(), 3u);
    EXPECT_EQ(movies[0].objectForKey("title").stringValue(), "Tom & Jerry");
    EXPECT_EQ(movies[1].objectForKey("title").stringValue(), "<cdata>");
    // An element holding only text becomes a string; one with child elements becomes a dictionary,
    // and text beside those children is dropped.
    EXPECT_EQ(movies[2].stringValue(), "flat text");
    Value info = parser.document().objectForKey("info");
    EXPECT_EQ(info.objectForKey("b").stringValue(), "1");
    EXPECT_EQ(info.objectForKey("c").stringValue(), "2");
    EXPECT_TRUE(info.objectForKey("empty").isString());
    EXPECT_EQ(info.objectForKey("empty").stringValue(), "");
    // The handed-over movies are no longer in the tree.
    EXPECT_TRUE(info.objectForKey("list").objectForKey("movie").isNull());
}

TEST(XMLStreamParser, ReportsErrorsAndExpandsNothingFromOutside) {
    XMLStreamParser parser;
    // Two things are wrong here: c and a are never closed, which gives the errors, and x points to
    // an outside file, whose content must not appear, so b stays empty.
    parser.parseData(std::string_view("<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><a><b>&x;</b><c>"));
    parser.parseEnd();
    EXPECT_FALSE(parser.errors().empty());
    EXPECT_EQ(parser.document().objectForKey("a").objectForKey("b").stringValue(), "");
}
