// The add window's cover search for an on-line result: what the find-cover window is given, and what the
// chosen picture becomes.
#include <gtest/gtest.h>

#include "OnlineTestSupport.h"
#include "core/online/CBFindCover.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBSearchImagesController.h"
#include "core/online/CBSearchResultMovieOnline.h"

namespace trovex::onlinetest {
namespace {

// Flattens the keywords to type=value; in their order, with a dash for an absent part, so that one
// string comparison checks content, order and missing values together.
std::string listed(const CBImageKeywords& keywords) {
    std::string out;
    for (const auto& k : keywords) out += k->keywordType().value_or("-") + "=" + k->keywordValue().value_or("-") + ";";
    return out;
}

std::string listed(const CBImageParams& params) {
    std::string out;
    for (const auto& p : params) out += p->paramName().value_or("-") + "=" + p->paramValue().value_or("-") + ";";
    return out;
}

class FindCoverOpenersTest : public OnlineTest {
protected:
    void TearDown() override {
        // The test's callback captures locals by reference, so the shared window object must not
        // keep it after the test.
        CBOnlineWindows::shared().runSearchImages = nullptr;
        OnlineTest::TearDown();
    }
    std::shared_ptr<CBSearchResultMovieOnline> result() {
        auto row = std::make_shared<CBSearchResultMovieOnline>();
        row->setKwoID(std::string("1001"));
        row->setDetail("kwoMediaID", "10011");
        row->setDetail("barcode", "400000010010");
        row->setDetail("title", "Night Harbor");
        return row;
    }
};

// The format keyword is kept although the row has no format, hence format=- at the end. The row's
// kwoID goes out as kwomovieid and its kwoMediaID as kwomediaid. A null result yields no
// controller.
TEST_F(FindCoverOpenersTest, AResultGivesItsKeywordsAndParametersButNoNotification) {
    EXPECT_EQ(CBFindCover::controllerForResult(nullptr), nullptr);
    auto controller = CBFindCover::controllerForResult(result().get());
    ASSERT_TRUE(controller);
    EXPECT_EQ(listed(controller->keywords()), "barcode=400000010010;title=Night Harbor;format=-;");
    EXPECT_EQ(listed(controller->imageParams()), "kwomovieid=1001;kwomediaid=10011;showadult=0;");
    EXPECT_TRUE(controller->notificationParams().empty());
}

TEST_F(FindCoverOpenersTest, TheChosenPictureBecomesTheResultsLocalFrontCover) {
    struct Case {
        const char* name;
        bool choose;
        bool retrieved;
    };
    for (const Case& c :
         {Case{"closed without a picture", false, false}, Case{"a picture for a result without details", true, false},
          Case{"a picture for a retrieved result", true, true}}) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> chosen;
        // Stands in for the window: returning without useImage is closing it without a choice, and
        // the path that useImage produced is kept for the comparisons below.
        CBOnlineWindows::shared().runSearchImages = [&](const std::shared_ptr<CBSearchImagesController>& controller) {
            if (!c.choose) return;
            auto image = std::make_shared<CBSearchResultImage>();
            image->setFullURL("http://127.0.0.1/covers/one.jpg");
            controller->setCurrentImage(image);
            platform::Image shown(8, 8);
            controller->useImage(&shown);
            chosen = controller->filePath();
        };
        auto row = result();
        if (c.retrieved) {
            // Only a row whose details were retrieved reports a new front cover afterwards; the
            // local cover is set in both picture cases.
            row->setRetrieved(true);
            row->setDetailXML(std::string(
                "<movieinfo><movielist><movie><title>Night Harbor</title><coverfront>http://x/f.jpg</coverfront>"
                "</movie></movielist></movieinfo>"));
        }
        EXPECT_EQ(CBFindCover::searchImagesForResult(row), c.choose);
        EXPECT_EQ(chosen.has_value(), c.choose);
        // Compares two optionals, so the case without a picture also requires that no local cover
        // was set.
        EXPECT_EQ(row->localFrontCover(), chosen);
        EXPECT_EQ(row->newFrontCoverWasSet(), c.retrieved);
        // The chosen picture was written to a real file, which the test deletes itself.
        if (chosen) std::remove(chosen->c_str());
    }
}

}  // namespace
}  // namespace trovex::onlinetest
