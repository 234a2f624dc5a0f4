/*
 * Checks the about window, the loading panel, two background views and a link label by building
 * each one directly. The tests drive them through their methods or through mouse events, then read
 * back child widgets or the pixels of a grabbed image. grab() runs a widget's paint code even if
 * it was never shown, so it can also change the state a test looks at next.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QtTest/QTest>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/DebugLogCapture.h"
#include "ui/UiTestSupport.h"
#include "ui/document/CBAboutWindowController.h"
#include "ui/document/CBBackgroundImageView.h"
#include "ui/document/CBBackgroundView.h"
#include "ui/document/CBLinkLabel.h"
#include "ui/document/CBLoadingPanel.h"

namespace trovex::ui {
namespace {

class AboutAndViewsTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::application(); }
};

TEST_F(AboutAndViewsTest, TheAboutWindowShowsTheNameThePictureAndTheWholeVersion) {
    EXPECT_EQ(CBAboutWindowController::versionFieldText(CBApplication("18.2.7")), "Version 18.2.7");

    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), CBApplication::shared());
    auto about = CBWindowController::modalWindowWithSubClass<CBAboutWindowController>();
    about->loadWindow();
    EXPECT_EQ(about->appTitle()->text(), QStringLiteral("Movie Trovex"));
    // The two literals are joined at compile time, so TROVEX_VERSION has to be a string literal.
    EXPECT_EQ(about->appVersion()->text().toStdString(), "Version " TROVEX_VERSION);
    ASSERT_FALSE(about->imageView()->pixmap().isNull());
    EXPECT_TRUE(about->aboutWebView()->toPlainText().isEmpty());
    about->window()->show();
    uitest::saveScreenshot(about->window(), "about");
    about->window()->hide();
}

TEST_F(AboutAndViewsTest, TheLoadingPanelShowsItsTextAndARunningSpinner) {
    CBLoadingPanel panel;
    panel.showWithText(QString::fromUtf8(CBApplicationDelegate::kUpdatingText));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.loadingTextField()->text().toStdString(), CBApplicationDelegate::kUpdatingText);
    EXPECT_EQ(panel.loadingSpinner()->maximum(), 0);  // indeterminate
    // The text is changed while the panel is up; the label has to follow without another
    // showWithText.
    panel.setLoadingText(QString::fromUtf8(CBApplicationDelegate::kLoadingText));
    EXPECT_EQ(panel.loadingTextField()->text().toStdString(), CBApplicationDelegate::kLoadingText);
    uitest::saveScreenshot(&panel, "loading-panel");
}

TEST_F(AboutAndViewsTest, APlainBackgroundViewTakesTheBlueGreyUntilToldOtherwise) {
    CBBackgroundView view;
    view.resize(40, 30);
    // The colour is an empty optional until the first paint, so this check has to come before
    // grab(), which fills in the default.
    EXPECT_FALSE(view.bgColor());
    QImage first = view.grab().toImage();
    ASSERT_TRUE(view.bgColor());
    EXPECT_EQ(*view.bgColor(), CBBackgroundView::defaultColor());
    EXPECT_EQ(first.pixelColor(20, 15).rgb(), CBBackgroundView::defaultColor().rgb());
    view.setBgColor(Qt::red);
    EXPECT_EQ(view.grab().toImage().pixelColor(5, 5).rgb(), QColor(Qt::red).rgb());
}

TEST_F(AboutAndViewsTest, TheShelfPictureIsTiledFromTheTopAtTheZoomedSize) {
    // Created before the view, so that the log lines counted at the end of the test fall within
    // its lifetime.
    testsupport::DebugLogCapture capture;
    CBBackgroundImageView view;
    view.resize(500, 300);
    // A null picture gives a plain white background, not a texture.
    view.setBackgroundImage(QImage());
    EXPECT_EQ(view.bgColor().color(), QColor(Qt::white));
    EXPECT_EQ(view.grab().toImage().pixelColor(10, 10).rgb(), QColor(Qt::white).rgb());

    // Rows 0 to 11 of the picture are yellow and the rest green, so the colour of a drawn row
    // tells whether a tile has just begun.
    QImage shelf(458, 91, QImage::Format_RGB32);
    shelf.fill(Qt::darkGreen);
    for (int y = 0; y < 12; ++y)  // a band at the top marks the tile's edge
        for (int x = 0; x < 458; ++x) shelf.setPixelColor(x, y, Qt::yellow);
    view.setBackgroundImage(shelf);
    EXPECT_DOUBLE_EQ(view.bgImageSize(), 1.0);
    struct Case {
        double scale;
        int width, height;
    };
    // The width follows the scale: 458 * 0.5 = 229, and 458 * 1.337 = 612.3, expected as 612. The
    // height is not the picture's own 91 rows scaled, since scale 1.0 gives 120, so each case
    // lists it.
    for (const Case& c : {Case{1.0, 458, 120}, Case{0.5, 229, 70}, Case{1.337, 612, 153}}) {
        view.setBgImageSize(c.scale);
        QSize tile = view.bgColor().textureImage().size();
        EXPECT_EQ(tile, QSize(c.width, c.height)) << c.scale;
        QImage drawn = view.grab().toImage();
        // Tiles start at the top edge: a tile boundary on the first row and one tile height below.
        EXPECT_EQ(drawn.pixelColor(5, 1).rgb(), QColor(Qt::yellow).rgb()) << c.scale;
        // At scale 0.5 the tile is 70 high, so row 71 is the second row of the second tile and
        // lies in its yellow band. The tallest case needs row 154, within the view's 300.
        EXPECT_EQ(drawn.pixelColor(5, c.height + 1).rgb(), QColor(Qt::yellow).rgb()) << c.scale;
        // A row near the tile's bottom must not be yellow; otherwise the check above would also
        // pass on an all-yellow picture.
        EXPECT_NE(drawn.pixelColor(5, c.height - 2).rgb(), QColor(Qt::yellow).rgb()) << c.scale;
    }
    // The 1.337 case gives floor(133.7 + 0.5) = 134, and its line may be logged only once. Scales
    // 1.0 and 0.5 would give 100 and 50.
    EXPECT_EQ(capture.count("floor(100 * bgImageSize + 0.5) 134"), 1);
}

// A link label acts once for a click and once for a double click: the second click of it is no click.
TEST_F(AboutAndViewsTest, ALinkLabelActsOncePerClickAndOncePerDoubleClick) {
    CBLinkLabel label;
    label.setText(QStringLiteral("Show all results"));
    label.resize(200, 20);
    label.show();
    int actions = 0;
    label.setAction([&actions] { ++actions; });
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    // A double click as the window system delivers it: a click, then a press, the double click and a release.
    QTest::mouseClick(&label, Qt::LeftButton);
    QTest::mousePress(&label, Qt::LeftButton);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), label.mapToGlobal(QPointF(5, 5)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the label has handled the double click
    // when the release arrives.
    QCoreApplication::sendEvent(&label, &doubleClick);
    QTest::mouseRelease(&label, Qt::LeftButton);
    // The plain click that opens the sequence brings the count from 1 to 2; the press, double
    // click and release after it must add nothing.
    EXPECT_EQ(actions, 2);
}

}  // namespace
}  // namespace trovex::ui
