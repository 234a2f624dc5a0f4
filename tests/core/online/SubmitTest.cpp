// Sending movies to the on-line database: the record, the reply rules, the cover uploads' multipart bodies and
// images, and whole runs against the stand-in with the report page at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "OnlineTestSupport.h"
#include "core/online/CBSubmitController.h"
#include "platform/image/ImageCodec.h"

namespace trovex::onlinetest {
namespace {

using platform::Value;

// Stands in for the submit window. It pulls the text from the controller on every progress call,
// so the controller pointer, which is not owned here, must be set before the run starts.
struct RecordingSubmitView : CBSubmitView {
    std::vector<std::string> messages;
    CBSubmitController* controller = nullptr;
    bool closed = false;
    void progressChanged() override {
        // Without a controller nothing is recorded. Only a repeat of the last message is dropped,
        // so the same text can appear again after a different one, and tests can index messages
        // without counting repeated notifications.
        if (controller && (messages.empty() || messages.back() != controller->progressMessage()))
            messages.push_back(controller->progressMessage());
    }
    // This flag is what the tests wait on as the end of a run. It is not reset here, so one view
    // serves one run.
    void closeWindow() override { closed = true; }
};

// The png flag picks the encoding, not the extension in the path, so a file named other.bmp can
// hold PNG bytes. Returns the path so that the call can be nested in another.
std::string writeImage(const std::string& path, uint32_t width, uint32_t height, bool png) {
    platform::Image image(width, height);
    // The red channel follows x and wraps at 256, so x = 300 gives 44.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) image.setPixel(x, y, {static_cast<uint8_t>(x), 90, 160, 255});
    auto bytes = png ? platform::encodePNG(image) : platform::encodeJPEG(image, 0.8f);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed back for reading.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return path;
}

TEST(SubmitPieces, RepliesGiveIdsOnlyWhenTheyAreIds) {
    struct Case {
        const char* reply;
        std::optional<std::string> id;
    };
    // Surrounding blanks and line ends are cut before the reply is judged, so " 5001\r\n" gives
    // 5001 and "  \n" gives nothing. "error" is refused in either case, a sentence is refused too,
    // while "0" still counts as an id at this level.
    for (const Case& c : {Case{" 5001\r\n", "5001"}, Case{"error", std::nullopt}, Case{"ERROR\n", std::nullopt},
                          Case{"Your submission could not be read", std::nullopt}, Case{"", std::nullopt},
                          Case{"  \n", std::nullopt}, Case{"0", "0"}})
        EXPECT_EQ(CBSubmitController::submissionIDFromReply(c.reply), c.id) << c.reply;
}

TEST(SubmitPieces, TheMultipartBodyByteForByte) {
    // Just the JPEG start and end markers around one byte and not a decodable image: the body
    // builder has to copy the bytes as they are.
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0x01, 0xFF, 0xD9};
    // The folder is dropped, and the quote, CR, LF and semicolon each become an underscore, so
    // a"b\r\n;x.png is sent as a_b___x.jpg. Left alone, those characters could end the quoted name
    // or the header line early.
    std::vector<uint8_t> body = CBSubmitController::multipartBody("5001", false, "/covers/a\"b\r\n;x.png", jpeg);
    const std::string b = "---------------------------7cf29e12c04";
    // Each delimiter is "--" plus the boundary, and the last one has a further "--" to close the
    // body. A blank line parts each field's headers from its content.
    const std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"MAX_FILE_SIZE\"\r\n\r\n300000\r\n--" + b +
        "\r\nContent-Disposition: form-data; name=\"submissionid\"\r\n\r\n5001\r\n--" + b +
        "\r\nContent-Disposition: form-data; name=\"imagecount\"\r\n\r\n1\r\n--" + b +
        "\r\nContent-Disposition: form-data; name=\"picturefile\"; filename=\"a_b___x.jpg\"\r\nContent-Type: "
        "image/jpeg\r\n\r\n" +
        std::string(jpeg.begin(), jpeg.end()) + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(std::string(body.begin(), body.end()), expected);
    // True marks the front cover and gives imagecount 0, where false gave 1 above. A name without
    // an extension still gets .jpg.
    std::vector<uint8_t> front = CBSubmitController::multipartBody("7", true, "cover", jpeg);
    const std::string text(front.begin(), front.end());
    EXPECT_NE(text.find("name=\"imagecount\"\r\n\r\n0\r\n"), std::string::npos);
    EXPECT_NE(text.find("filename=\"cover.jpg\""), std::string::npos);
}

TEST(SubmitPieces, CoversAreUploadedAsJPEGNoLargerThan750) {
    testsupport::TemporaryFolder folder{"trovex-submit-images"};
    struct Case {
        const char* name;
        uint32_t width, height;
        bool png;
        std::optional<std::pair<uint32_t, uint32_t>> sent;
    };
    // The longer side is brought down to 750 and the shape kept: 1500x1000 is halved to 750x500,
    // and 500x1000 times 0.75 gives 375x750. 600x400 already fits and is not enlarged. The last
    // two hold readable images but are refused by name, since upper-case .JPG does not match.
    for (const Case& c :
         {Case{"large.jpg", 1500, 1000, false, std::pair<uint32_t, uint32_t>{750, 500}},
          Case{"tall.png", 500, 1000, true, std::pair<uint32_t, uint32_t>{375, 750}},
          Case{"small.jpeg", 600, 400, false, std::pair<uint32_t, uint32_t>{600, 400}},
          Case{"upper.JPG", 60, 40, false, std::nullopt}, Case{"other.bmp", 60, 40, true, std::nullopt}}) {
        std::string path = writeImage(folder.file(c.name), c.width, c.height, c.png);
        std::optional<std::vector<uint8_t>> bytes = CBSubmitController::uploadImageBytes(path);
        // Compared before any dereference, so that a refused file leaves the loop body at the next
        // line.
        ASSERT_EQ(bytes.has_value(), c.sent.has_value()) << c.name;
        if (!bytes) continue;
        auto image = platform::decodeImage(*bytes);
        ASSERT_TRUE(image) << c.name;
        // Matters most for tall.png, which goes in as PNG and must come out as JPEG.
        EXPECT_EQ(platform::detectImageFormat(*bytes), platform::ImageFormat::jpeg) << c.name;
        EXPECT_EQ(std::make_pair(image->width(), image->height()), *c.sent) << c.name;
    }
}

class SubmitTest : public OnlineDocumentTest {
protected:
    void SetUp() override {
        OnlineDocumentTest::SetUp();
        CBApplicationDelegate::setWebPageOpener([this](const std::string& url) { opened.push_back(url); });
    }
    void TearDown() override {
        // The opener captures this fixture, so it has to be removed before the fixture is
        // destroyed.
        CBApplicationDelegate::setWebPageOpener(nullptr);
        OnlineDocumentTest::TearDown();
    }
    std::shared_ptr<CBMovie> movie(const std::string& title) {
        auto m = std::dynamic_pointer_cast<CBMovie>(document_->addCollectible());
        m->setValueForKey(Value(title), "Title");
        return m;
    }
    // View and controller are linked both ways before submitting, so that the first message is
    // recorded too. Returns false if the window has not closed within the time limit.
    bool runToEnd(CBSubmitController& controller, std::vector<std::shared_ptr<CBCollectible>> items) {
        controller.setView(&view);
        view.controller = &controller;
        controller.setCollectibles(std::move(items));
        controller.submitCollectibles();
        return testsupport::waitUntil([&] { return view.closed; }, 20);
    }
    // Keeps the journal's order, so an index into the result tells which request came first.
    std::vector<nlohmann::json> requestsTo(const std::string& path) {
        std::vector<nlohmann::json> out;
        for (const auto& entry : standin().journal())
            if (entry["path"] == path) out.push_back(entry);
        return out;
    }

    RecordingSubmitView view;
    std::vector<std::string> opened;
};

TEST_F(SubmitTest, TheRecordWrapsTheItemsXMLWithBlanksWrittenAsPercent20) {
    auto m = movie("Night Harbor");
    const std::string record = CBSubmitController::submissionRecord(*m);
    const CBApplication& application = CBApplication::shared();
    const std::string header = "120 " + std::to_string(application.majorNumber()) + " " +
                               std::to_string(application.minorNumber()) + " " +
                               std::to_string(application.buildNumber()) + " M ";
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(record.rfind(header + "<?xml%20version=\"1.0\"%20encoding=\"utf-8\"%20?>\n<movieinfo><movielist>", 0), 0u)
        << record.substr(0, 120);
    EXPECT_NE(record.find("Night%20Harbor"), std::string::npos);
    const std::string footer = "</movielist></movieinfo>  English ";
    EXPECT_EQ(record.substr(record.size() - footer.size()), footer);
    // The first blank after the header must be the one behind the two closing tags, which are 12
    // characters each, hence 24.
    EXPECT_EQ(record.find(' ', header.size()), record.size() - footer.size() + 24) << "no blank inside the XML";
}

TEST_F(SubmitTest, OnlyRealIdsCountAndOnlyTheyUploadCoversThenTheReportPageOpens) {
    auto sent = movie("Night Harbor");
    ASSERT_TRUE(sent->loadCoverFromFile(writeImage(tmp.file("front.jpg"), 1500, 1000, false), 1));
    ASSERT_TRUE(sent->loadCoverFromFile(writeImage(tmp.file("back.png"), 600, 400, true), 2));
    ASSERT_TRUE(sent->frontCoverImageLocation());
    EXPECT_TRUE(std::filesystem::exists(*sent->frontCoverImageLocation())) << *sent->frontCoverImageLocation();
    auto refused = movie("An error here");
    ASSERT_TRUE(refused->loadCoverFromFile(writeImage(tmp.file("refused.jpg"), 100, 100, false), 1));
    auto unread = movie("Text with blanks back");
    auto submit = std::make_shared<CBMovieSubmitController>();
    // Three records go out, but only the first item yields an id. The refused item has a cover as
    // well, which shows that a cover alone does not lead to an upload.
    ASSERT_TRUE(runToEnd(*submit, {sent, refused, unread}));

    EXPECT_EQ(view.messages.front(), "Start submitting");
    EXPECT_EQ(view.messages[1], "Submitting: Night Harbor");
    auto records = requestsTo("/xml/movies/submit.php");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(records[0]["decoded"].get<std::string>().find("Night%20Harbor"), std::string::npos);
    EXPECT_EQ(submit->submissionIDs(), (std::vector<std::string>{"5001"}));
    auto uploads = requestsTo("/xml/movies/uploadfile.php");

    ASSERT_EQ(uploads.size(), 2u) << "front and back of the one item with an id";
    for (size_t i = 0; i < 2; ++i) {
        const auto& u = uploads[i]["upload"];
        EXPECT_TRUE(u["read"].get<bool>());
        EXPECT_EQ(u["submissionid"], "5001");
        // The front cover goes first with 0, then the back cover with 1.
        EXPECT_EQ(u["imagecount"], i == 0 ? "0" : "1");
        EXPECT_EQ(u["MAX_FILE_SIZE"], "300000");
        EXPECT_EQ(u["type"], "image/jpeg");
        EXPECT_TRUE(u["jpeg"].get<bool>());
        EXPECT_EQ(u["filename"].get<std::string>().substr(u["filename"].get<std::string>().size() - 4), ".jpg");
    }
    EXPECT_EQ(uploads[0]["upload"]["width"], 750);
    EXPECT_EQ(uploads[0]["upload"]["height"], 500);
    EXPECT_EQ(uploads[1]["upload"]["width"], 600);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Items Submitted");
    EXPECT_EQ(alerts.alerts[0].informativeText, "1 item submitted successfully.");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("/movies/report/detail/movie?id=5001&movieid=0&mediaid=0"), std::string::npos)
        << opened[0];
}

TEST_F(SubmitTest, ADroppedConnectionOrAZeroIdOpensNoReportPage) {
    auto dropped = movie("dropped here");
    auto submit = std::make_shared<CBMovieSubmitController>();
    // The window must close even when the connection is lost, otherwise this wait runs out.
    ASSERT_TRUE(runToEnd(*submit, {dropped}));
    EXPECT_TRUE(submit->submissionIDs().empty());
    EXPECT_TRUE(requestsTo("/xml/movies/uploadfile.php").empty());
    ASSERT_EQ(alerts.alerts.size(), 1u);
    // The summary is still shown when nothing got through, and zero takes the plural.
    EXPECT_EQ(alerts.alerts[0].informativeText, "0 items submitted successfully.");
    EXPECT_TRUE(opened.empty());
}

TEST_F(SubmitTest, CancelDuringTheFirstItemSendsNoFurtherOne) {
    auto submit = std::make_shared<CBMovieSubmitController>();
    submit->setView(&view);
    view.controller = submit.get();
    submit->setCollectibles({movie("First"), movie("Second"), movie("Third")});
    submit->submitCollectibles();
    // Called straight after the start, while the first item is under way, which is why runToEnd,
    // with its built-in wait, is not used here. That item is still finished and counted.
    submit->progressCancelClicked();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.closed; }, 20));
    EXPECT_EQ(requestsTo("/xml/movies/submit.php").size(), 1u);
    EXPECT_EQ(alerts.alerts.back().informativeText, "1 item submitted successfully.");
}

}  // namespace
}  // namespace trovex::onlinetest
