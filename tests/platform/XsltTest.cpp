/*
 * Checks that an XSLT stylesheet loads, turns XML into HTML and stays within one folder, and that
 * a term is marked in finished HTML. The stylesheet tests share one path: write the files to disk,
 * load the main one together with the folder it may read from, then transform a small XML string.
 * On failure load gives a null pointer and transform an empty optional, with the reason in the
 * error string when one is passed. The marking test needs no files and works on strings alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/xml/HtmlMarkup.h"
#include "platform/xml/Xslt.h"
#include "support/TestFiles.h"

namespace trovex::platform::xml {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since an ofstream does not make them and would fail without a
// word. The stream is a temporary, so the file is flushed and closed when the statement ends and
// can be loaded straight after. An existing file is overwritten, which lets one name serve several
// cases.
void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// The xsl:output element follows body because XSLT wants xsl:import ahead of all other top-level
// elements, and some bodies are imports.
std::string stylesheet(const std::string& body, const std::string& method = "html") {
    return "<?xml version=\"1.0\"?>\n<xsl:stylesheet version=\"1.0\" "
           "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n" +
           body + "\n<xsl:output method=\"" + method + "\"/>\n</xsl:stylesheet>\n";
}

// The empty br element tells the output methods apart, as html and xml serialize it differently.
const std::string kTitlePage =
    "<xsl:template match=\"/\"><html><body><p><xsl:value-of select=\"movie/title\"/></p><br/></body></html>"
    "</xsl:template>";

class XsltTest : public ::testing::Test {
protected:
    // Must stay declared before folder_, whose initializer calls root_.file: members are
    // initialized in declaration order. Files put in root_ but not under Templates play the part
    // of "outside" in the tests below.
    testsupport::TemporaryFolder root_{"trovex-xslt"};
    std::string folder_ = root_.file("Templates");
};

TEST_F(XsltTest, RendersHtmlFromFoldersWithAnyName) {
    // A folder name holding "&", "<", "?", "#", "%" and blanks loads and imports like any other.
    for (const std::string name : {"Plain", "Mine & <Yours>", "What?", "50% #1", "a  b"}) {
        std::string folder = folder_ + "/" + name;
        write(folder + "/common.xsl", stylesheet(kTitlePage));
        // main.xsl holds no template of its own, so a rendered title proves that the relative href
        // was resolved inside the oddly named folder. By XSLT's import precedence its xml method
        // outranks the html of common.xsl.
        write(folder + "/main.xsl", stylesheet("<xsl:import href=\"common.xsl\"/>", "xml"));
        std::string error;
        auto style = XsltStylesheet::load(folder + "/main.xsl", folder, &error);
        ASSERT_TRUE(style) << name << ": " << error;
        std::optional<std::string> html = style->transform("<movie><title>A &amp; B</title></movie>", &error);
        ASSERT_TRUE(html) << name << ": " << error;
        // The output method is html even where the stylesheet asked for xml: "<br>" without a closing slash.
        EXPECT_NE(html->find("<p>A &amp; B</p>"), std::string::npos) << *html;
        EXPECT_NE(html->find("<br>"), std::string::npos) << *html;
        EXPECT_EQ(html->find("<br/>"), std::string::npos) << *html;
    }
}

TEST_F(XsltTest, StylesheetsAreConfinedToTheirFolder) {
    write(root_.file("secret.xml"), "<secret>outside</secret>");
    write(folder_ + "/inside.xml", "<data>inside</data>");
    // The two flags are separate because an import is resolved while loading, whereas document()
    // and xsl:document act only when the template runs. So the stylesheet naming ../secret.xml
    // loads and then fails to transform, while the one importing ../outside.xsl fails at load and
    // its transforms flag is not read.
    struct Case {
        const char* what;
        std::string body;
        bool loads;
        bool transforms;
    };
    const std::vector<Case> cases{
        {"a document inside the folder",
         "<xsl:template match=\"/\"><p><xsl:value-of select=\"document('inside.xml')\"/></p></xsl:template>", true,
         true},
        {"a document outside by ..",
         "<xsl:template match=\"/\"><p><xsl:value-of select=\"document('../secret.xml')\"/></p></xsl:template>", true,
         false},
        {"a document outside by absolute path",
         "<xsl:template match=\"/\"><p><xsl:value-of select=\"document('" + root_.file("secret.xml") +
             "')\"/></p></xsl:template>",
         true, false},
        {"a web address",
         "<xsl:template match=\"/\"><p><xsl:value-of "
         "select=\"document('http://127.0.0.1:9/x.xml')\"/></p></xsl:template>",
         true, false},
        {"a written file",
         "<xsl:template match=\"/\"><xsl:document href=\"" + root_.file("written.html") +
             "\"><p>x</p></xsl:document></xsl:template>",
         true, false},
        {"a file written inside the folder",
         "<xsl:template match=\"/\"><xsl:document href=\"made/out.html\"><p>x</p></xsl:document></xsl:template>", true,
         false},
        {"an import from outside", "<xsl:import href=\"../outside.xsl\"/>", false, false},
    };
    // This file exists and is a complete stylesheet, so a refusal below comes from where it lies,
    // not from a missing or broken file.
    write(root_.file("outside.xsl"), stylesheet(kTitlePage));
    for (const Case& c : cases) {
        write(folder_ + "/t.xsl", stylesheet(c.body));
        std::string error;
        auto style = XsltStylesheet::load(folder_ + "/t.xsl", folder_, &error);
        ASSERT_EQ(style != nullptr, c.loads) << c.what << ": " << error;
        if (!style) continue;
        std::optional<std::string> html = style->transform("<movie/>", &error);
        EXPECT_EQ(html.has_value(), c.transforms) << c.what << ": " << error << (html ? *html : "");
        if (html) {
            // secret.xml holds this word, so finding it would mean the page was built from a file
            // beyond the folder.
            EXPECT_EQ(html->find("outside"), std::string::npos) << c.what;
        }
    }
    // A transform that reports failure could still have written its file before giving up, so the
    // disk is checked too.
    EXPECT_FALSE(fs::exists(root_.file("written.html")));
    EXPECT_FALSE(fs::exists(folder_ + "/made"));
    // A stylesheet outside its folder is not loaded at all.
    EXPECT_FALSE(XsltStylesheet::load(root_.file("outside.xsl"), folder_));
}

TEST_F(XsltTest, InputAndStylesheetAreReadWithoutExternalEntities) {
    write(root_.file("secret.txt"), "outside");
    std::string entity = "<!DOCTYPE movie [<!ENTITY x SYSTEM \"file://" + root_.file("secret.txt") + "\">]>";
    // Swaps the DOCTYPE's name to match this root element: characters 0 to 9 are the opening and
    // its blank, "movie" fills 10 to 14, and the text from 15 on declares the entity x that the
    // template uses.
    write(folder_ + "/t.xsl", "<?xml version=\"1.0\"?>" + entity.substr(0, 10) + "xsl:stylesheet" + entity.substr(15) +
                                  "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                  "<xsl:template match=\"/\"><p>&x;<xsl:value-of select=\"movie\"/></p></xsl:template>"
                                  "</xsl:stylesheet>");
    auto style = XsltStylesheet::load(folder_ + "/t.xsl", folder_);
    ASSERT_TRUE(style);
    std::optional<std::string> html = style->transform("<?xml version=\"1.0\"?>" + entity + "<movie>&x;</movie>");
    // A refused input and a page lacking the entity's text both pass; only the secret's text in
    // the page fails.
    if (html) {
        EXPECT_EQ(html->find("outside"), std::string::npos) << *html;
    }
}

TEST_F(XsltTest, BrokenFilesAreReported) {
    write(folder_ + "/bad.xsl", "<xsl:stylesheet");
    // Unlike bad.xsl, which breaks off inside a tag, this is well-formed XML; its match pattern is
    // what cannot be compiled.
    write(folder_ + "/invalid.xsl", stylesheet("<xsl:template match=\"[[[\"/>"));
    std::string error;
    EXPECT_FALSE(XsltStylesheet::load(folder_ + "/bad.xsl", folder_, &error));
    EXPECT_NE(error.find("not well-formed"), std::string::npos) << error;
    EXPECT_FALSE(XsltStylesheet::load(folder_ + "/missing.xsl", folder_, &error));
    EXPECT_FALSE(XsltStylesheet::load(folder_ + "/invalid.xsl", folder_, &error));
    write(folder_ + "/ok.xsl", stylesheet(kTitlePage));
    auto style = XsltStylesheet::load(folder_ + "/ok.xsl", folder_);
    ASSERT_TRUE(style);
    EXPECT_FALSE(style->transform("<movie>", &error));
}

TEST(HtmlMarkup, MarksTheTermOncePerElementInTextOnly) {
    // A string from this list in an element's content keeps that element's own text unmarked, but
    // a nested element is judged by its own content: with a link inside a paragraph, the paragraph
    // is skipped and the link's text still marked.
    const std::vector<std::string> skips{"file:///", "url(", "<img", "http://", "https://"};
    struct Case {
        const char* html;
        const char* term;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"<p>The Moth and the moth</p>", "moth", "<p>The <span class=\"hit\">Moth</span> and the moth</p>"},
        {"<p>one</p><p>MOTH</p>", "moth", "<p>one</p><p><span class=\"hit\">MOTH</span></p>"},
        // An element whose content holds a link address or an image is left whole; a link's own text is
        // marked, its address kept.
        {"<p>moth <a href=\"http://x/\">site</a></p>", "moth", "<p>moth <a href=\"http://x/\">site</a></p>"},
        {"<p>moth <img src=\"a.png\"></p>", "moth", "<p>moth <img src=\"a.png\"></p>"},
        {"<p><a href=\"http://x/moth\">moth</a></p>", "moth",
         "<p><a href=\"http://x/moth\"><span class=\"hit\">moth</span></a></p>"},
        // A term in an attribute or a tag name is never touched.
        {"<p title=\"moth\">lamp</p>", "moth", "<p title=\"moth\">lamp</p>"},
        {"<p>b</p>", "b", "<p><span class=\"hit\">b</span></p>"},
        // Each element once, in document order: the walk of an element ends at its mark.
        {"<p><b>moth</b> moth moth</p>", "moth",
         "<p><b><span class=\"hit\">moth</span></b> <span class=\"hit\">moth</span> moth</p>"},
        {"<p>moth <b>moth</b></p>", "moth", "<p><span class=\"hit\">moth</span> <b>moth</b></p>"},
        {"<p>Amélie ÉTÉ</p>", "été", "<p>Amélie <span class=\"hit\">ÉTÉ</span></p>"},
        {"<p>nothing</p>", "moth", "<p>nothing</p>"},
        {"<p>moth</p>", "", "<p>moth</p>"},
    };
    for (const Case& c : cases) {
        std::string page = std::string("<html><body>") + c.html + "</body></html>";
        std::string out = markTermInHtml(page, c.term, "hit", skips);
        // Only the expected piece is looked for, so the markup around it may be serialized in any
        // form.
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.html << " -> " << out;
    }
}

}  // namespace
}  // namespace trovex::platform::xml
