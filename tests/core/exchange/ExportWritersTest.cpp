/*
 * Checks the plain text and XML export writers by writing into a temporary folder and reading the
 * files back. The tests take their paths from the fixture, drive a writer through its calls and
 * compare the file's text, the counted length or the writer's state. Several read the file while
 * its writer is still open, so they rely on the bytes being in the file once a write call returns.
 * Opening a path empties it, which is why moving a writer to another path and naming its current
 * path again are tested apart.
 */
#include "core/exchange/CBTxtExportWriter.h"
#include "core/exchange/CBXMLWriter.h"

#include "platform/xml/XmlDocument.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace trovex;

namespace {

using testsupport::readFile;

class ExportWritersTest : public testing::Test {
protected:
    std::string path(const char* name) const { return folder_.file(name); }

    testsupport::TemporaryFolder folder_{"trovex-writers"};
    // Must stay below folder_: members are initialised in the order of declaration, and this one
    // reads folder_.
    const std::string dir_ = folder_.path();
};

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

}  // namespace

TEST_F(ExportWritersTest, OpeningReplacesAnExistingFile) {
    std::string p = path("out.xml");
    { std::ofstream(p) << "old content that must go"; }
    {
        CBXMLWriter w(p);
        EXPECT_TRUE(w.isOpen());
        // The declaration is 38 ASCII characters and a line feed, so a fresh file counts 39 bytes
        // and none of the old text's 24.
        EXPECT_EQ(w.fileLength(), 39);
    }
    EXPECT_EQ(readFile(p), kDeclaration);

    std::string t = path("out.txt");
    { std::ofstream(t) << "old"; }
    { CBTxtExportWriter w(t); }
    EXPECT_EQ(readFile(t), "");
}

TEST_F(ExportWritersTest, WritesIndentedElements) {
    std::string p = path("movies.xml");
    {
        CBXMLWriter w(p);
        w.startXMLElement("movieinfo", {{"version", "1"}});
        w.startXMLElement("movie");
        w.insertXMLElement("title", {}, std::string_view("Tom & Jerry"));
        w.insertXMLElement("empty", {}, std::nullopt);
        w.insertXMLElement("blank", {}, std::string_view(""));
        // An attribute changes how a missing value is written: this gives a start and an end tag,
        // while "empty" above, without attributes, collapses to one self-closing tag.
        w.insertXMLElement("attr", {{"id", "a&\"b"}}, std::nullopt);
        // A CDATA section cannot hold "]]>", so the text is split inside it: the first section
        // ends after "]]" and a second one starts with ">". A parser joins the two back into the
        // original text.
        w.insertXMLElementWithCData("plot", {}, std::string_view("x <b> ]]> y"));
        w.startXMLElement("discs");
        w.endXMLElement();
        w.endXMLElement();
        w.endXMLElement();
        w.endXMLElement();  // nothing open: ignored
        EXPECT_EQ(w.tabCount(), 0);
        // Compared inside the scope, before the destructor runs, so text still held in a buffer
        // would make the two lengths differ.
        EXPECT_EQ(w.fileLength(), static_cast<int64_t>(std::filesystem::file_size(p)));
    }
    std::string expected = kDeclaration +
                           "<movieinfo version=\"1\">\n"
                           "\t<movie>\n"
                           "\t\t<title>Tom &amp; Jerry</title>\n"
                           "\t\t<empty/>\n"
                           "\t\t<blank/>\n"
                           "\t\t<attr id=\"a&amp;&quot;b\"></attr>\n"
                           "\t\t<plot><![CDATA[x <b> ]]]]><![CDATA[> y]]></plot>\n"
                           "\t\t<discs>\n"
                           "\t\t</discs>\n"
                           "\t</movie>\n"
                           "</movieinfo>\n";
    EXPECT_EQ(readFile(p), expected);
}

TEST_F(ExportWritersTest, BlockElementAfterAnEmptyInsertStartsItsOwnLine) {
    std::string p = path("empty-then-block.xml");
    {
        CBXMLWriter w(p);
        w.startXMLElement("r");
        w.insertXMLElement("none", {}, std::nullopt);
        w.startXMLElement("block");
        w.endXMLElement();
        // A blank CDATA value must collapse like a missing one and still end its line, or the next
        // block would start behind it.
        w.insertXMLElementWithCData("blankcdata", {}, std::string_view(""));
        w.startXMLElement("block");
        w.endXMLElement();
        w.endXMLElement();
    }
    EXPECT_EQ(readFile(p), kDeclaration +
                               "<r>\n"
                               "\t<none/>\n"
                               "\t<block>\n"
                               "\t</block>\n"
                               "\t<blankcdata/>\n"
                               "\t<block>\n"
                               "\t</block>\n"
                               "</r>\n");
}

TEST_F(ExportWritersTest, OutputParsesBackAndLengthCountsUtf8Bytes) {
    std::string p = path("utf8.xml");
    CBXMLWriter w(p);
    w.startXMLElement("r");
    // The value has 9 characters but 14 bytes in UTF-8, and escaping the angle brackets adds more,
    // so only a count of the bytes written can match the file's size.
    w.insertXMLElement("t", {}, std::string_view("Été 🎬 <x>"));
    w.insertXMLElementWithCData("c", {}, std::string_view("a]]>b"));
    w.endXMLElement();
    EXPECT_EQ(w.fileLength(), static_cast<int64_t>(readFile(p).size()));
    auto doc = platform::xml::XmlDocument::parseFile(p);
    // Has to stop the test on failure, since the lines below dereference the document.
    ASSERT_TRUE(doc) << doc.error;
    EXPECT_EQ(doc.document->firstXPath("/r/t").text(), "Été 🎬 <x>");
    EXPECT_EQ(doc.document->firstXPath("/r/c").text(), "a]]>b");
}

TEST_F(ExportWritersTest, SetFileURLMovesToANewFile) {
    std::string a = path("a.txt"), b = path("b.txt");
    CBTxtExportWriter w(a);
    w.writeString("one");
    // Reopening would empty the file and lose "one"; the "onetwo" below shows that it was kept.
    w.setFileURL(a);  // same path: nothing changes
    w.writeString("two");
    EXPECT_EQ(readFile(a), "onetwo");
    w.setFileURL(b);
    w.writeString("three");
    EXPECT_EQ(w.fileURL(), b);
    // The count starts again with the new file: 5 for "three", not 11 for all three strings.
    EXPECT_EQ(w.fileLength(), 5);
    EXPECT_EQ(readFile(b), "three");

    CBXMLWriter x(a);
    x.startXMLElement("open");
    x.setFileURL(b);
    // Moving with "open" still open drops the nesting, so the new file begins at depth 0 with the
    // declaration alone. The declaration also replaces the "three" that the text writer left
    // there.
    EXPECT_EQ(x.tabCount(), 0);
    EXPECT_TRUE(x.elementStack().empty());
    EXPECT_EQ(readFile(b), kDeclaration);
}

TEST_F(ExportWritersTest, UnopenableFileIsReportedNotSilent) {
    std::string bad = path("no-such-folder/out.xml");
    CBXMLWriter w(bad);
    EXPECT_FALSE(w.isOpen());
    // The message must name the path that failed, not just say that opening did.
    EXPECT_NE(w.errorText().find("no-such-folder"), std::string::npos);
    w.startXMLElement("x");  // later writes do nothing and do not crash
    w.insertXMLElement("y", {}, std::string_view("z"));
    w.endXMLElement();
    EXPECT_EQ(w.fileLength(), 0);
    EXPECT_FALSE(std::filesystem::exists(bad));

    CBTxtExportWriter t(bad);
    EXPECT_FALSE(t.isOpen());
    EXPECT_FALSE(t.errorText().empty());
    t.writeString("lost");
    EXPECT_EQ(t.fileLength(), 0);

    // Moving to a good file clears the error.
    t.setFileURL(path("good.txt"));
    EXPECT_TRUE(t.isOpen());
    EXPECT_TRUE(t.errorText().empty());
}

TEST_F(ExportWritersTest, TildeIsExpanded) {
    // Copied into a string because the pointer from getenv may not outlive the setenv below.
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    ::setenv("HOME", dir_.c_str(), 1);
    // HOME points at the test folder only while the constructor runs, so the path has to be
    // expanded there and not at a later write.
    CBTxtExportWriter w("~/home.txt");
    ::setenv("HOME", oldHome.c_str(), 1);
    EXPECT_EQ(w.fileURL(), path("home.txt"));
    EXPECT_TRUE(w.isOpen());
}
