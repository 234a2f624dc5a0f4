// The missing-barcode submission: formats, the adjusted details, the message and its replies against the
// stand-in.
#include <gtest/gtest.h>

#include "OnlineTestSupport.h"
#include "core/online/CBMovieMissingBarcodeController.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBSearchResultMovieOnline.h"
#include "platform/xml/XmlDocument.h"

namespace trovex::onlinetest {
namespace {

using Controller = CBMovieMissingBarcodeController;

std::string texts(const std::string& xml, const std::string& path) {
    auto parsed = platform::xml::XmlDocument::parse(xml);
    if (!parsed) return "(no xml)";
    std::string out;
    for (const auto& node : parsed.document->xpath(path)) out += "[" + node.text() + "]";
    return out;
}

TEST(MissingBarcodeRules, TenFormatsFillFourRowsOfThree) {
    std::string reply = "<vantoria><data><formats>";
    for (int i = 1; i <= 10; ++i)
        reply += "<format id=\"" + std::to_string(i) + "\">F" + std::to_string(i) + "</format>";
    reply += "</formats></data></vantoria>";
    std::vector<CBKWOFormat> formats = Controller::parseFormats(reply);
    ASSERT_EQ(formats.size(), 10u);
    // The last entry shows that order is kept and that the id stays text.
    EXPECT_EQ(formats[9], (CBKWOFormat{"10", "F10"}));
    // Ten formats in three columns need four rows, since three rows hold only nine. Four rows make
    // 12 cells, so 12 - 10 = 2 are hidden. Exactly three formats fill one row, and none give no
    // row.
    Controller::FormatMatrix matrix = Controller::formatMatrix(formats.size());
    EXPECT_EQ(matrix.rows, 4);
    EXPECT_EQ(matrix.columns, 3);
    EXPECT_EQ(matrix.hiddenCells, 2);
    EXPECT_EQ(Controller::formatMatrix(3).rows, 1);
    EXPECT_EQ(Controller::formatMatrix(0).rows, 0);
    // An unreadable reply counts as one without formats.
    EXPECT_TRUE(Controller::parseFormats("not xml").empty());
}

TEST(MissingBarcodeRules, ModifyXMLWritesTheSameElementsWithOrWithoutAMovieId) {
    // These details already hold a format, a cover and a media id, so those must be replaced in
    // place. The second text has none of them, so they must be added. A single bracket pair in
    // each result shows that nothing was written twice.
    const std::string withID =
        "<movieinfo><movielist><movie><title>A &amp; B</title><bpmovieid>12</bpmovieid><format><displayname>DVD"
        "</displayname></format><coverfront>http://old/f.jpg</coverfront><bpmediaid>1</bpmediaid></movie>"
        "</movielist></movieinfo>";
    const std::string withoutID = "<movieinfo><movielist><movie><title>Plain</title></movie></movielist></movieinfo>";
    // In order: barcode, format name, cover address and media id. The first three contain
    // characters that XML reserves, so they survive the round trip only if they are escaped.
    Controller::Adjustments all{"0123 <5>", std::string("Blu-ray & more"), std::string("http://new/c.jpg?a=1&b=2"),
                                std::string("777")};
    for (const std::string& details : {withID, withoutID}) {
        std::string adjusted = Controller::modifyXML(details, all);
        EXPECT_EQ(texts(adjusted, "//movie/upc"), "[0123 <5>]") << adjusted;
        EXPECT_EQ(texts(adjusted, "//movie/format/displayname"), "[Blu-ray & more]") << adjusted;
        EXPECT_EQ(texts(adjusted, "//movie/coverfront"), "[http://new/c.jpg?a=1&b=2]") << adjusted;
        EXPECT_EQ(texts(adjusted, "//movie/bpmediaid"), "[777]") << adjusted;
    }
    // Only the placeholder picked, no format, no media id: the candidate's own cover stays.
    std::string kept = Controller::modifyXML(withID, {"42", std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(texts(kept, "//coverfront"), "[http://old/f.jpg]");
    EXPECT_EQ(texts(kept, "//format/displayname"), "[DVD]");
    EXPECT_EQ(texts(kept, "//bpmediaid"), "[1]");
    EXPECT_EQ(texts(kept, "//title"), "[A & B]");
    // A picked thumbnail without address empties the cover.
    EXPECT_EQ(texts(Controller::modifyXML(withID, {"42", std::nullopt, std::string(), std::nullopt}), "//coverfront"),
              "[]");
}

// A database is open: the candidates of a title search are read through its registries.
class MissingBarcodeTest : public OnlineDocumentTest {
protected:
    struct RecordingView : CBMissingBarcodeView {
        std::vector<int64_t> ends;
        int formats = 0;
        // Counted so that a test can wait for the formats, which arrive some time after the
        // request.
        void formatsChanged() override { ++formats; }
        void endWindow(int64_t code) override { ends.push_back(code); }
        void imagesChanged() override { ++images; }
        int images = 0;
    };

    // The candidate carries two different titles: the detail "Tom & Jerry <3>" goes into the
    // message, while the details document says "Tom". The document is the text that the submission
    // later adjusts.
    std::shared_ptr<Controller> controllerFor(const std::string& barcode) {
        auto search = CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"barcode", platform::Value(barcode)}});
        auto controller = std::make_shared<Controller>(search);
        controller->setView(&view);
        auto candidate = std::make_shared<CBSearchResultMovieOnline>();
        candidate->setKwoID(std::string("1001"));
        candidate->setDetail("title", "Tom & Jerry <3>");
        candidate->setDetailXML(
            std::string("<movieinfo><movielist><movie><title>Tom</title><bpmovieid>1001</bpmovieid></movie></movielist>"
                        "</movieinfo>"));
        controller->setCurrentResult(candidate);
        return controller;
    }
    bool ended() {
        return testsupport::waitUntil([&] { return !view.ends.empty(); }, 10);
    }
    RecordingView view;
};

TEST_F(MissingBarcodeTest, TheSubmissionEscapesItsValuesAndItsMediaIdGoesIntoTheDetails) {
    auto controller = controllerFor("400000099990");
    EXPECT_EQ(controller->missingHeader(), "Barcode 400000099990 was not recognized");
    controller->setFormatList({{"2", "Blu-ray"}, {"7", "Video CD"}});
    // The tag is the format's id, not its position: 7 selects the second entry. The message sends
    // the id, and the adjusted details carry the name, Video CD.
    controller->setSelectedFormatTag(7);
    controller->setPickedCoverURL(std::string("http://covers/x.jpg?a=1&b=2"));
    const std::string text = controller->submissionText();
    // Parsed first, because an unescaped ampersand in the title or the cover address would already
    // make the message unreadable.
    ASSERT_TRUE(platform::xml::XmlDocument::parse(text)) << text;
    EXPECT_EQ(texts(text, "/vantoria/data/title"), "[Tom & Jerry <3>]");
    EXPECT_EQ(texts(text, "/vantoria/data/formatid"), "[7]");
    EXPECT_EQ(texts(text, "/vantoria/data/coverurl"), "[http://covers/x.jpg?a=1&b=2]");
    EXPECT_EQ(texts(text, "/vantoria/meta/action"), "[missingbarcode]");

    controller->submitMissingBarcode();
    ASSERT_TRUE(ended());
    EXPECT_EQ(view.ends, (std::vector<int64_t>{1}));
    // The media id comes from the reply. It is kept on the search and also written into the
    // details, so both must agree.
    EXPECT_EQ(controller->submissionSearch()->kwoMediaID(), "9400000");
    ASSERT_TRUE(controller->submissionSearch()->submissionXML());
    const std::string& adjusted = *controller->submissionSearch()->submissionXML();
    EXPECT_EQ(texts(adjusted, "//movie/bpmediaid"), "[9400000]");
    EXPECT_EQ(texts(adjusted, "//movie/upc"), "[400000099990]");
    EXPECT_EQ(texts(adjusted, "//movie/format/displayname"), "[Video CD]");
}

TEST_F(MissingBarcodeTest, AnErrorOrEmptyReplyShowsTheMessageAndEndsWithZero) {
    struct Case {
        const char* barcode;
        size_t panels;
        size_t alerts;
    };
    // The two barcodes draw different replies: the first is reported in a panel, the second in a
    // plain alert. Either way exactly one message appears and the window ends with 0.
    for (const Case& c : {Case{"000000000000", 1, 0}, Case{"111111111111", 0, 1}}) {
        // The view and the alerts are shared by both cases. Without clearing, ended() would be
        // true at once from the code of the case before.
        view.ends.clear();
        alerts.panels.clear();
        alerts.alerts.clear();
        auto controller = controllerFor(c.barcode);
        controller->submitMissingBarcode();
        ASSERT_TRUE(ended()) << c.barcode;
        EXPECT_EQ(view.ends, (std::vector<int64_t>{0})) << c.barcode;
        EXPECT_EQ(alerts.panels.size(), c.panels) << c.barcode;
        EXPECT_EQ(alerts.alerts.size(), c.alerts) << c.barcode;
        if (!alerts.panels.empty()) {
            EXPECT_EQ(alerts.panels[0].title, "Data Error");
        }
        EXPECT_TRUE(controller->submissionSearch()->kwoMediaID().empty());
        EXPECT_FALSE(controller->submissionSearch()->submissionXML()) << "nothing to add";
    }
}

TEST_F(MissingBarcodeTest, TheFormatsRequest) {
    auto controller = controllerFor("400000099990");
    controller->requestFormats();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.formats > 0; }, 10));
    ASSERT_EQ(controller->formatList().size(), 10u);
    EXPECT_EQ(controller->formatList()[1], (CBKWOFormat{"2", "Blu-ray"}));
    const std::string request = decodedRequests().back();
    EXPECT_NE(request.find("<action>formats</action>"), std::string::npos);
    EXPECT_NE(request.find("<data></data>"), std::string::npos);

    // Answers the next formats request with nothing, once, after the normal reply has been
    // checked.
    standin().fault({{"pattern", "/xml/movies/formats.php"}, {"fault", "empty"}, {"count", 1}});
    auto empty = controllerFor("400000099990");
    empty->requestFormats();
    // The view's counter is already above zero from the first controller, so it cannot tell when
    // this reply is in. The journal reaching two requests shows that the second was received, and
    // the drained main queue lets its reply be handled.
    testsupport::waitUntil([&] { return standin().journal().size() >= 2; }, 10);
    testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 2);
    EXPECT_TRUE(empty->formatList().empty());
}

TEST_F(MissingBarcodeTest, TheTitleSearchOffersItsCandidatesAndTheCoverSearchKeepsThePlaceholderFirst) {
    auto controller = controllerFor("400000010010");
    // Removes the prepared candidate to show the state before any search: a hint in place of a
    // title, and no submitting.
    controller->setCurrentResult(nullptr);
    EXPECT_EQ(controller->cellText(nullptr, "title"), "Search for a movie");
    EXPECT_FALSE(controller->isSubmitEnabled());

    controller->searchImages();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller->isSearchingImages(); }, 10));
    const auto& images = controller->currentImageResults();
    // Two are needed: the placeholder and at least one real picture to pick below.
    ASSERT_GE(images.size(), 2u);
    EXPECT_TRUE(images[0]->fullURL().empty()) << "the placeholder";
    const std::string request = decodedRequests().back();
    EXPECT_NE(request.find("<keyword type=\"barcode\"><![CDATA[400000010010]]></keyword>"), std::string::npos)
        << request;
    EXPECT_NE(request.find("<imagetype><![CDATA[moviebarcodesubmission]]></imagetype>"), std::string::npos);
    controller->pickImage(1);
    EXPECT_EQ(controller->pickedCoverURL(), images[1]->fullURL());
    // Picking the placeholder takes the choice back. The address becomes absent rather than empty,
    // which in modifyXML keeps the candidate's own cover.
    controller->pickImage(0);
    EXPECT_FALSE(controller->pickedCoverURL());

    struct Case {
        const char* title;
        const char* firstRow;
        bool candidate;
    };
    // A search without matches still fills one row, but that row is only a message. It must not
    // become the current result, or the window would allow submitting it.
    for (const Case& c : {Case{"Night Harbor", "Night Harbor", true}, Case{"zzzz", "No results found", false}}) {
        SCOPED_TRACE(c.title);
        controller->performSearch(c.title);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return controller->theSearch()->isSearched() && !platform::MainQueue::hasReadyWork(); }, 10));
        ASSERT_FALSE(controller->rows().empty());
        EXPECT_EQ(controller->cellText(controller->rows()[0].get(), "title"), c.firstRow);
        EXPECT_EQ(controller->currentResult(), c.candidate ? controller->rows()[0] : nullptr);
        EXPECT_EQ(controller->isSubmitEnabled(), c.candidate);
    }
    // Belongs to the last search of the loop, the one without matches.
    EXPECT_EQ(controller->theSearch()->searchStatus(), "No Results");
}

}  // namespace
}  // namespace trovex::onlinetest
