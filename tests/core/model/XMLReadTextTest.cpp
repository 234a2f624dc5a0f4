#include "core/model/CBXMLReadText.h"

#include "platform/xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

using namespace trovex;

// The on-line service's text carries HTML entities inside the XML text; the program's own movie files and
// cloud items are escaped exactly once, so their text is taken as the parser gives it.
TEST(XMLReadText, OnlyTheProgramsOwnFormsKeepEntityLikeText) {
    auto parsed = platform::xml::XmlDocument::parse("<r>Tom &amp;amp; &amp;#233; &lt;b&gt;</r>");
    ASSERT_TRUE(parsed) << parsed.error;
    struct Case {
        CBQueryType type;
        const char* expected;
    } cases[] = {
        {CBQueryType::ImportFile, "Tom &amp; &#233; <b>"}, {CBQueryType::CloudItem, "Tom &amp; &#233; <b>"},
        {CBQueryType::Add, "Tom & \xC3\xA9 <b>"},          {CBQueryType::Update, "Tom & \xC3\xA9 <b>"},
        {CBQueryType::Search, "Tom & \xC3\xA9 <b>"},       {CBQueryType::Disc, "Tom & \xC3\xA9 <b>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CBXMLReadText::readText(parsed.document->root(), c.type), c.expected) << static_cast<int>(c.type);
    }
    EXPECT_EQ(CBXMLReadText::readText(platform::xml::XmlNode(), CBQueryType::Add), "");
}
