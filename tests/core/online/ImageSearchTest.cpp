// The cover image search: its request and image-link texts, its replies, and the find-cover controller's
// keyword, check-box and crop rules, with searches against the stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "OnlineTestSupport.h"
#include "core/online/CBFindCover.h"
#include "core/online/CBImageSearch.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBSearchImagesController.h"
#include "core/online/CBSearchResultImage.h"
#include "platform/image/ImageCodec.h"
#include "platform/xml/XmlDocument.h"
#include "support/DebugLogCapture.h"

namespace trovex::onlinetest {
namespace {

// Builds one keyword. Passing nullopt leaves out the type or value, which the tests below treat
// differently from an empty string; checked is the state its box starts with.
std::shared_ptr<CBImageKeyword> keyword(std::optional<std::string> type, std::optional<std::string> value,
                                        bool checked = true) {
    auto k = std::make_shared<CBImageKeyword>();
    k->setKeywordType(std::move(type));
    k->setKeywordValue(std::move(value));
    k->setDefaultChecked(checked);
    return k;
}

std::vector<std::pair<std::string, std::string>> pairsOf(const CBImageKeywords& keywords) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& k : keywords) out.emplace_back(k->keywordType().value_or("-"), k->keywordValue().value_or("-"));
    return out;
}

// Completeness means that both parts are present, not that they hold text: format with an empty
// value is written as format=, while the keyword without a type and the barcode without a value
// are dropped. Parameters follow the same rule, so kwomediaid appears once and showadult not at
// all.
TEST(ImageSearchText, WritesOnlyCompleteKeywordsAndParametersAsValidXML) {
    auto search = CBImageSearch::newSearch();
    EXPECT_EQ(search->searchStatus(), "Not Searched");
    // The value a]]>b holds the sequence that ends a CDATA section, so it would cut the text short
    // if written there unchanged; it must come back whole from the parser.
    search->setKeywords({keyword("title", "alien"), keyword(std::nullopt, "lost"), keyword("barcode", std::nullopt),
                         keyword("string", "a]]>b"), keyword("format", "")});
    search->setImageParams({CBImageParam::make(std::string("imagetype"), std::string("backdrop")),
                            CBImageParam::make(std::nullopt, std::string("x")),
                            CBImageParam::make(std::string("showadult"), std::nullopt),
                            CBImageParam::make(std::string("kwomediaid"), std::string(""))});
    const std::string text = search->searchRequestText();
    EXPECT_EQ(text.rfind("<vantoria><meta>", 0), 0u) << "no XML declaration";
    auto parsed = platform::xml::XmlDocument::parse(text);
    ASSERT_TRUE(parsed) << text;
    const auto& doc = *parsed.document;
    EXPECT_EQ(doc.xpathString("string(/vantoria/meta/action)"), "searchimages");
    // The envelope header, not the search request's: platform and data-set version, with the account.
    EXPECT_EQ(doc.xpathString("string(/vantoria/meta/platform)"), "M");
    EXPECT_EQ(doc.xpathString("string(/vantoria/meta/datasetversion)"), "6");
    EXPECT_EQ(doc.xpath("/vantoria/meta/user/name").size(), 1u);
    EXPECT_EQ(doc.xpathString("string(/vantoria/data/maxresults)"), "40");
    EXPECT_EQ(doc.xpathString("string(/vantoria/data/imagetype)"), "backdrop");
    EXPECT_EQ(doc.xpath("/vantoria/data/kwomediaid").size(), 1u);
    EXPECT_EQ(doc.xpath("/vantoria/data/showadult").size(), 0u);
    std::vector<std::string> keywords;
    for (const auto& node : doc.xpath("/vantoria/data/keywords/keyword"))
        keywords.push_back(node.attribute("type").value_or("?") + "=" + node.text());
    EXPECT_EQ(keywords, (std::vector<std::string>{"title=alien", "string=a]]>b", "format="}));

    // The ampersand and angle brackets must be protected, or the link text would not parse. This
    // text begins with an XML declaration, unlike the search request above, and has a keywords
    // element too.
    search->setNotificationParams({CBImageParam::make(std::string("title"), std::string("Tom & Jerry <2>")),
                                   CBImageParam::make(std::string("barcode"), std::nullopt)});
    const std::string link = search->notificationText();
    EXPECT_EQ(link.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria>", 0), 0u);
    auto linkDoc = platform::xml::XmlDocument::parse(link);
    ASSERT_TRUE(linkDoc) << link;
    EXPECT_EQ(linkDoc.document->xpathString("string(/vantoria/meta/action)"), "imagelink");
    EXPECT_EQ(linkDoc.document->xpathString("string(/vantoria/meta/platform)"), "M");
    EXPECT_EQ(linkDoc.document->xpathString("string(/vantoria/meta/datasetversion)"), "6");
    EXPECT_EQ(linkDoc.document->xpathString("string(/vantoria/data/title)"), "Tom & Jerry <2>");
    EXPECT_EQ(linkDoc.document->xpath("/vantoria/data/keywords").size(), 1u);
    EXPECT_EQ(linkDoc.document->xpath("/vantoria/data/barcode").size(), 0u);
}

// A reply naming far more images than a search asks for keeps the first of them, in order, and says so in the log.
TEST(ImageSearchText, AReplyKeepsNoMoreImagesThanASearchAsksFor) {
    std::string images = "<vantoria><images>";
    for (int i = 0; i < 20000; ++i)
        images += "<image><description>" + std::to_string(i) + "</description><thumb>http://x/" + std::to_string(i) +
                  "</thumb></image>";
    images += "</images></vantoria>";
    testsupport::DebugLogCapture log;
    auto found = CBSearchResultImage::imagesFromXML(images);
    // Of the 20000 images kMaxResults stay, the 40 that the request asks for in maxresults.
    // Comparing each description with its index shows that the first ones are kept in reply order.
    ASSERT_EQ(found.size(), size_t(CBImageSearch::kMaxResults));
    for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i]->description(), std::to_string(i));
    EXPECT_NE(log.text().find("names 20000 images; only the first 40 asked for are kept"), std::string::npos);
}

TEST(ImageSearchText, RepliesAndErrorReplies) {
    const std::string images =
        "<vantoria><images><image><description>A</description><thumb>t1</thumb><url>u1</url><width>600</width>"
        "<height>900</height></image><image><description>B</description><thumb>t2</thumb><width>wide</width>"
        "</image></images></vantoria>";
    // Fields are read leniently: B has no url and a width of "wide", and still becomes an image,
    // with an empty address and width 0. A reply that is no XML gives an empty list just like one
    // without images, so an empty list alone does not tell the two apart.
    auto found = CBSearchResultImage::imagesFromXML(images);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->description(), "A");
    EXPECT_EQ(found[0]->fullURL(), "u1");
    EXPECT_EQ(found[0]->width(), 600);
    EXPECT_EQ(found[0]->imageUID(), "t1");
    EXPECT_TRUE(found[1]->fullURL().empty()) << "an image without url";
    EXPECT_EQ(found[1]->width(), 0) << "a width that is no number";
    // imageUID is the thumbnail's address, t1 for the first image, and falls back to the
    // thumbnail's file once the address is empty; the image then no longer counts as a URL.
    found[1]->setThumbURL("");
    found[1]->setThumbFile("/tmp/t.png");
    EXPECT_EQ(found[1]->imageUID(), "/tmp/t.png");
    EXPECT_FALSE(found[1]->imageRepresentationIsURL());
    EXPECT_TRUE(CBSearchResultImage::imagesFromXML("<vantoria><images/></vantoria>").empty());
    EXPECT_TRUE(CBSearchResultImage::imagesFromXML("no xml").empty());

    struct Case {
        const char* reply;
        bool error;
    };
    // Text that can't be parsed counts as an error. Code 100 by itself does not, but 101 does,
    // also when it follows a 100, so looking at the first code alone would miss it.
    for (const Case& c : {Case{"no xml at all", true}, Case{"<v><error><code>101</code></error></v>", true},
                          Case{"<v><error><code>100</code><code>101</code></error></v>", true},
                          Case{"<v><error><code>100</code></error></v>", false}, Case{images.c_str(), false}})
        EXPECT_EQ(CBImageSearch::isCoreV2ErrorResponse(c.reply), c.error) << c.reply;
}

// ---- The controller's rules ----

struct RecordingImagesView : CBSearchImagesView {
    // One list for all calls, so the tests can compare their order; SearchImagesTest lets the
    // alerts write into it too.
    std::vector<std::string> events;
    // Not owned, and dereferenced by reloadBrowser, so it must be set before a search can report
    // its results.
    CBSearchImagesController* controller = nullptr;
    void reloadBrowser() override { events.push_back("reload " + std::to_string(controller->currentResults().size())); }
    void beginProgressSheet() override { events.push_back("sheet"); }
    void endProgressSheet() override { events.push_back("sheet ends"); }
    void closeWindow() override { events.push_back("close"); }
};

// Of these five keywords three remain: the one without a type and the barcode made of blanks get
// no box. The title's padding and capital letter exercise trimming and lowering, and format starts
// unchecked.
std::shared_ptr<CBSearchImagesController> movieKeywords() {
    auto controller = std::make_shared<CBSearchImagesController>();
    controller->setKeywords({keyword("title", " Alien\n"), keyword("barcode", "012345"),
                             keyword("format", "DVD", false), keyword(std::nullopt, "dropped"),
                             keyword("barcode", " \n")});
    // opened() passes true here and then finds a search running; the rules are tested without one.
    controller->windowDidLoad(false);
    return controller;
}

TEST(SearchImagesRules, KeywordsCheckBoxesAndTypedWords) {
    auto controller = movieKeywords();
    EXPECT_EQ(controller->searchText(), "alien 012345 ");
    EXPECT_EQ(pairsOf(controller->currentSearch()->keywords()),
              (std::vector<std::pair<std::string, std::string>>{{"title", "alien"}, {"barcode", "012345"}}));
    EXPECT_EQ(controller->keywords().size(), 3u) << "the keywords without type or with a blank value have no box";
    EXPECT_EQ(controller->checkBoxStates(), (std::vector<bool>{true, true, false}));

    struct Step {
        int64_t tag;
        bool checked;
        const char* text;
    };
    // The steps build on each other, with tags as keyword indexes: 0 title, 1 barcode, 2 format. A
    // checked word goes to the front, so ticking 2 turns "alien 012345" into "dvd alien 012345",
    // and unticking takes the word out again. Tags 7 and -1 belong to no box and change nothing.
    for (const Step& s : {Step{2, true, "dvd alien 012345"}, Step{2, false, "alien 012345"}, Step{0, false, "012345"},
                          Step{2, true, "dvd 012345"}, Step{7, true, "dvd 012345"}, Step{-1, false, "dvd 012345"}}) {
        controller->checkClicked(s.tag, s.checked);
        EXPECT_EQ(controller->searchText(), s.text) << s.tag << " " << s.checked;
    }

    // Typed words are lowered and split at spaces. A word equal to one of the window's keywords
    // takes that keyword's type, so alien is sent as title although box 0 was unticked above; the
    // others go as string.
    controller->setSearchText("alien Director's Cut");
    controller->generateKeywords();
    EXPECT_EQ(pairsOf(controller->currentSearch()->keywords()),
              (std::vector<std::pair<std::string, std::string>>{
                  {"title", "alien"}, {"string", "director's"}, {"string", "cut"}}));

    auto bare = std::make_shared<CBSearchImagesController>();
    bare->windowDidLoad(false);
    bare->setSearchText("typed words");
    bare->generateKeywords();
    EXPECT_TRUE(bare->currentSearch()->keywords().empty()) << "a window without keywords sends none";
}

TEST(SearchImagesRules, CheckBoxGeometry) {
    struct Case {
        int64_t count;
        int64_t columns, rows;
        double growth;
    };
    // There are three columns at most and the height grows by 35 points a row: 7 boxes need 3
    // rows, so 105.
    for (const Case& c : {Case{1, 1, 1, 35}, Case{3, 3, 1, 35}, Case{4, 3, 2, 70}, Case{7, 3, 3, 105}}) {
        CBKeywordBoxLayout layout = CBSearchImagesController::checkBoxLayout(c.count, 301);
        EXPECT_EQ(layout.columns, c.columns) << c.count;
        EXPECT_EQ(layout.rows, c.rows) << c.count;
        EXPECT_EQ(layout.heightGrowth, c.growth) << c.count;
        ASSERT_EQ(layout.boxes.size(), static_cast<size_t>(c.count));
        const CBRect& last = layout.boxes.back();
        EXPECT_EQ(last.x + last.width, 301 - 2) << "the last box reaches to 2 points from the edge";
    }
    // Box 3 opens the second row at x 2 and 20 points lower, from 12 to -8. As the last box it is
    // widened to 296, so it ends at 298, 2 points short of the width 300.
    CBKeywordBoxLayout four = CBSearchImagesController::checkBoxLayout(4, 300);
    EXPECT_EQ(four.boxes[0], (CBRect{2, 12, 100, 30}));
    EXPECT_EQ(four.boxes[2], (CBRect{202, 12, 100, 30}));
    EXPECT_EQ(four.boxes[3], (CBRect{2, -8, 296, 30}));
    EXPECT_TRUE(CBSearchImagesController::checkBoxLayout(0, 300).boxes.empty());
}

TEST(SearchImagesRules, CropRectangleAndArea) {
    auto controller = std::make_shared<CBSearchImagesController>();
    EXPECT_EQ(CBSearchImagesController::cropArea(controller->cropRect()), "0 0 0 0");
    EXPECT_FALSE(controller->cropImage(CBRect{10, 20, 0, 50}, 600));
    // The rectangle is turned over vertically within the image height: with 600, a y of 20 and a
    // height of 50, the new y is 600 - 20 - 50 = 530. The rectangle of zero width before it is
    // refused.
    ASSERT_TRUE(controller->cropImage(CBRect{10, 20, 100, 50}, 600));
    EXPECT_EQ(controller->cropRect(), (CBRect{10, 530, 100, 50}));
    // The area is written as two corners, not as a corner and a size: 10 + 100 = 110 and 530 + 50
    // = 580. Fractions are rounded to the nearest whole number, so 0.4 + 10.5 = 10.9 becomes 11
    // and 0.6 + 2.2 = 2.8 becomes 3.
    EXPECT_EQ(CBSearchImagesController::cropArea(controller->cropRect()), "10 530 110 580");
    EXPECT_EQ(CBSearchImagesController::cropArea(CBRect{0.4, 0.6, 10.5, 2.2}), "0 1 11 3");
}

// ---- Against the stand-in ----

class SearchImagesTest : public OnlineTest {
protected:
    // Alerts and view calls share one list, so their order relative to each other can be checked.
    // TMPDIR points into the test's own folder, where the file of the used picture is then
    // expected; as it is set for the whole process, TearDown unsets it again.
    void SetUp() override {
        OnlineTest::SetUp();
        alerts.events = &view.events;
        setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        OnlineTest::TearDown();
    }
    // Opens a controller and starts its search. The view needs the controller before
    // windowDidLoad(true), as the reload event reads the result count through it; a second call in
    // the same test points the view at the newer controller.
    std::shared_ptr<CBSearchImagesController> opened(CBImageKeywords keywords) {
        auto controller = std::make_shared<CBSearchImagesController>();
        controller->setView(&view);
        view.controller = controller.get();
        controller->setKeywords(std::move(keywords));
        controller->setImageParams({CBImageParam::make(std::string("imagetype"), std::string("movieposter"))});
        controller->windowDidLoad(true);
        return controller;
    }
    bool searched(CBSearchImagesController& controller) {
        return testsupport::waitUntil([&] { return !controller.isSearching(); }, 10);
    }
    std::vector<nlohmann::json> requestsTo(const std::string& path) {
        std::vector<nlohmann::json> out;
        for (const auto& entry : standin().journal())
            if (entry["path"] == path) out.push_back(entry);
        return out;
    }

    testsupport::TemporaryFolder tmp{"trovex-images-tmp"};
    RecordingImagesView view;
};

TEST_F(SearchImagesTest, FindsCropsAndUsesAnImageAndTellsTheService) {
    auto controller = opened({keyword("title", "1001")});
    controller->setNotificationParams({CBImageParam::make(std::string("kwomovieid"), std::string("1001"))});
    EXPECT_EQ(controller->searchButtonTitle(), "Stop Search");
    ASSERT_TRUE(searched(*controller));
    EXPECT_EQ(controller->searchButtonTitle(), "Search");
    ASSERT_FALSE(controller->currentResults().empty());
    EXPECT_TRUE(controller->bottomLabel().empty());
    EXPECT_EQ(view.events.front(), "reload " + std::to_string(controller->currentResults().size()));
    auto request = requestsTo("/findcover_v2.php");
    ASSERT_EQ(request.size(), 1u);
    const std::string sent = request[0]["decoded"];
    EXPECT_NE(sent.find("<imagetype><![CDATA[movieposter]]></imagetype>"), std::string::npos) << sent;

    controller->selectImage(0);
    ASSERT_TRUE(controller->cropImage(CBRect{10, 20, 100, 50}, 600));
    platform::Image shown(100, 50);
    controller->useImage(&shown);
    ASSERT_TRUE(controller->filePath());
    EXPECT_EQ(std::filesystem::path(*controller->filePath()).parent_path(), std::filesystem::path(tmp.path()));
    auto written = platform::decodeImageFile(*controller->filePath());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width(), 100u);
    EXPECT_EQ(controller->currentImage()->fullFile(), *controller->filePath());
    // The sheet begins and ends before the window closes. The reload from the search is also in
    // the list, further up, so only the last three events are compared.
    EXPECT_EQ((std::vector<std::string>(view.events.end() - 3, view.events.end())),
              (std::vector<std::string>{"sheet", "sheet ends", "close"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !requestsTo("/find-cover-notify.php").empty(); }, 10));
    const std::string told = requestsTo("/find-cover-notify.php")[0]["decoded"];
    EXPECT_NE(told.find("<kwomovieid>1001</kwomovieid>"), std::string::npos) << told;
    EXPECT_NE(told.find("<imageurl>" + controller->currentImage()->fullURL() + "</imageurl>"), std::string::npos);
    EXPECT_NE(told.find("<croparea>10 530 110 580</croparea>"), std::string::npos) << told;
}

// Three openings share one view and one journal, so the events are cleared between them, while the
// final check that no notification was sent covers all three.
TEST_F(SearchImagesTest, RepliesWithoutImagesOrWithAnErrorAndImagesThatCannotBeUsed) {
    auto none = opened({keyword("title", "noimages")});
    ASSERT_TRUE(searched(*none));
    EXPECT_TRUE(none->currentResults().empty());
    EXPECT_EQ(none->bottomLabel(), "No images found");

    view.events.clear();
    auto failing = opened({keyword("title", "error101")});
    ASSERT_TRUE(searched(*failing));
    // The service's message, then the window goes without a file.
    EXPECT_EQ(view.events, (std::vector<std::string>{"alert", "close"}));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].informativeText, "The keywords could not be read");
    EXPECT_FALSE(failing->filePath());

    view.events.clear();
    auto odd = opened({keyword("title", "oddimages")});
    ASSERT_TRUE(searched(*odd));
    ASSERT_EQ(odd->currentResults().size(), 2u);
    EXPECT_EQ(odd->currentResults()[1]->width(), 0);
    odd->selectImage(0);  // no address: nothing can be used
    platform::Image shown(10, 10);
    // The window closes although no file was written, so filePath, not the closing, tells whether
    // a picture was taken.
    odd->useImage(&shown);
    EXPECT_FALSE(odd->filePath());
    EXPECT_EQ(view.events.back(), "close");
    EXPECT_TRUE(requestsTo("/find-cover-notify.php").empty());
}

// ---- The openers ----

class FindCoverTest : public OnlineDocumentTest {
protected:
    // The selection callback holds the movie, so it is dropped before the base takes the document
    // down. A fresh CBOnlineWindows replaces whatever callbacks the test put in.
    void TearDown() override {
        CBOnlineWindows::shared() = CBOnlineWindows{};
        CBSubsystemSeams::shared().selectedRootItems = nullptr;
        OnlineDocumentTest::TearDown();
    }
    std::shared_ptr<CBMovie> movie() {
        auto m = std::dynamic_pointer_cast<CBMovie>(document_->addCollectible());
        m->setValueForKey(platform::Value("Night Harbor"), "Title");
        m->setValueForKey(platform::Value("400000010010"), "UPC");
        return m;
    }
};

// Of the kinds tried, 1 alone notifies the service and 4 alone carries a credit text; 5 and 7 ask
// for the same image type.
TEST_F(FindCoverTest, EachKindSetsItsImageTypeNotificationAndCredit) {
    auto m = movie();
    struct Case {
        int64_t kind;
        const char* imageType;
        bool notify;
        bool credit;
    };
    for (const Case& c :
         {Case{1, "", true, false}, Case{2, "", false, false}, Case{3, "previewart", false, false},
          Case{4, "movieposter", false, true}, Case{5, "backdrop", false, false}, Case{7, "backdrop", false, false}}) {
        auto controller = CBFindCover::controllerFor(m, c.kind);
        ASSERT_TRUE(controller);
        std::string type;
        // The type stays empty both without an imagetype parameter and with an empty one, so kinds
        // 1 and 2 accept either.
        for (const auto& p : controller->imageParams())
            if (p->paramName() == std::optional<std::string>("imagetype")) type = p->paramValue().value_or("");
        EXPECT_EQ(type, c.imageType) << c.kind;
        EXPECT_EQ(controller->doNotifyServer(), c.notify) << c.kind;
        EXPECT_EQ(!controller->poweredString().empty(), c.credit) << c.kind;
        EXPECT_FALSE(controller->hideSearchPanel());
        EXPECT_FALSE(controller->keywords().empty());
        EXPECT_FALSE(controller->notificationParams().empty());
    }
}

TEST_F(FindCoverTest, TheChosenPictureBecomesTheSelectedItemsFrontCoverAndIsSaved) {
    auto m = movie();
    CBSubsystemSeams::shared().selectedRootItems = [m] {
        CBRootItemSelection selection;
        selection.selected = {m};
        return selection;
    };
    bool choose = false;
    std::optional<std::string> written;
    CBOnlineWindows::shared().runSearchImages = [&](const std::shared_ptr<CBSearchImagesController>& controller) {
        EXPECT_TRUE(controller->doNotifyServer());
        if (!choose) return;  // closed without a choice
        // The window's own step: an image used.
        auto result = std::make_shared<CBSearchResultImage>();
        result->setFullURL(standin().baseURL() + "/covers/1001-1f.jpg");
        controller->setCurrentImage(result);
        platform::Image picture(60, 90);
        controller->useImage(&picture);
        written = controller->filePath();
    };
    CBFindCover::searchImagesForSelectedItem(*document_);
    EXPECT_TRUE(m->frontCover().empty()) << "nothing chosen, nothing changes";

    choose = true;
    CBFindCover::searchImagesForSelectedItem(*document_);
    ASSERT_TRUE(written);
    EXPECT_FALSE(m->frontCover().empty());
    EXPECT_FALSE(std::filesystem::exists(*written)) << "the temporary file is taken over";
    // No pending changes are left, which shows that the cover was saved as well as set.
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

}  // namespace
}  // namespace trovex::onlinetest
