/*
 * Builds the localized text and metadata fragments through a CBMovieDocument, then parses them and
 * reads attributes back by XPath, so escaping is judged by what a reader of the XML gets. The text
 * fragment depends on a caption in the standard user defaults, the metadata fragment on the
 * registries that CBModelEnvironment points to. Both are shared state, so the fixture asks for
 * fresh defaults before each test and installs the registries just for the length of one call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DocumentTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieDocument.h"
#include "core/model/CBModelEnvironment.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/UserDefaults.h"
#include "platform/xml/XmlDocument.h"

// The movie database's two fixed fragments of the template input document.

namespace trovex {
namespace {

using platform::xml::XmlDocument;

class TemplateFragmentsTest : public ::testing::Test {
protected:
    void SetUp() override { documenttest::freshDefaults(); }

    // The collection's field metadata as the program writes it with registries in place.
    std::optional<std::string> metadataWith(CBRegistries& registries) {
        // The environment gets a plain pointer to registries that live on the calling test's
        // stack. It is set back to null before the return, as it would dangle once that test ends;
        // the XML is held as a string of its own and stays usable.
        CBModelEnvironment::setRegistries(&registries);
        std::optional<std::string> xml = document_.metadataXML();
        CBModelEnvironment::setRegistries(nullptr);
        return xml;
    }

    CBApplication app_{"3.1.0"};
    CBMovieDocument document_{app_};
};

TEST_F(TemplateFragmentsTest, UserDefinedHeadingTakesTheUsersCaptionEscaped) {
    // An empty optional means that no caption is stored and the built-in label applies. An empty
    // string is a stored caption and must give an empty label, not the built-in one.
    struct Case {
        std::optional<std::string> caption;
        std::string label;
    } cases[] = {{std::nullopt, "User Defined"},
                 {"Mine <&> \"x\"", "Mine <&> \"x\""},
                 {"", ""},
                 {"A &amp; B", "A &amp; B"},  // text that looks like an entity is shown as typed
                 {"caf&#233; &lt;1&gt;?", "caf&#233; &lt;1&gt;?"}};
    for (const Case& c : cases) {
        if (c.caption) {
            EXPECT_TRUE(platform::UserDefaults::standard().setObject(platform::Value(*c.caption),
                                                                     "kPreferencesUDFHeaderTitle"));
        } else {
            platform::UserDefaults::standard().removeObjectForKey("kPreferencesUDFHeaderTitle");
        }
        std::optional<std::string> xml = document_.localizedTemplateTextXML();
        ASSERT_TRUE(xml);
        // The round trip shows the escaping: a caption typed as "A &amp; B" has to be written as
        // "A &amp;amp; B", for the parser to hand back the typed text. Written unescaped, it would
        // come back as "A & B".
        auto parsed = XmlDocument::parse(*xml);
        ASSERT_TRUE(parsed) << parsed.error << "\n" << *xml;
        EXPECT_EQ(parsed.document->xpath("/localizedtemplatetexts/field").size(), 14u);
        EXPECT_EQ(*parsed.document->xpathString("string(/localizedtemplatetexts/field[@id='ttUserDefined']/@label)"),
                  c.label);
        EXPECT_EQ(*parsed.document->xpathString("string(/localizedtemplatetexts/field[1]/@label)"), "Movie Details");
    }
}

TEST_F(TemplateFragmentsTest, MetadataListsTheFieldsAndTheFixedOnes) {
    CBRegistries registries{std::make_shared<CBMovieRegistryRows>()};
    registries.initFieldNameMetadata();
    std::optional<std::string> xml = metadataWith(registries);
    ASSERT_TRUE(xml);
    auto parsed = XmlDocument::parse(*xml);
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_GT(parsed.document->xpath("/moviemetadata/field").size(), 5u);
    EXPECT_EQ(*parsed.document->xpathString("string(/moviemetadata/field[@id='dfDynRating']/@name)"), "My Rating");
    // The raw text is searched here because the tab and space between two elements, and the
    // self-closing form, are lost in attribute lookups.
    EXPECT_NE(xml->find("\"dfInCollectionBit\" label=\"In Collection (0/1)\"/>\t <field"), std::string::npos);
    EXPECT_TRUE(xml->ends_with("label=\"My Rating\"/></moviemetadata>"));
}

// A field named with text that looks like an entity, or with XML's own characters, is shown by its name as the
// person wrote it.
TEST_F(TemplateFragmentsTest, AFieldsNameIsShownAsWritten) {
    CBRegistries registries{std::make_shared<CBMovieRegistryRows>()};
    registries.initFieldNameMetadata();
    // A copy of the records, so the new name reaches the registries only through
    // setFieldNameMetadata below.
    auto records = registries.fieldNameMetadata();
    std::string id;
    for (auto& [key, field] : records) {
        // The record must have a name to replace and a metadata key, which serves as the id in the
        // XPath lookup. The first such record is enough.
        if (!field.fieldName || !field.metadataKey) continue;
        field.fieldName = "A &amp; B <\"&#63;\">";
        id = *field.metadataKey;
        break;
    }
    ASSERT_FALSE(id.empty());
    registries.setFieldNameMetadata(records);
    std::optional<std::string> xml = metadataWith(registries);
    ASSERT_TRUE(xml);
    auto parsed = XmlDocument::parse(*xml);
    ASSERT_TRUE(parsed) << parsed.error;
    for (const char* attribute : {"name", "label"})
        EXPECT_EQ(*parsed.document->xpathString("string(/moviemetadata/field[@id='" + id + "']/@" + attribute + ")"),
                  "A &amp; B <\"&#63;\">")
            << attribute;
}

}  // namespace
}  // namespace trovex
