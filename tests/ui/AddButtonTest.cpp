// The flat colour button, the image drop view and the add window's split add button with its add-mode menu.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "support/TestFiles.h"
#include "ui/UiTestSupport.h"
#include "ui/document/CBImageView.h"
#include "ui/document/CMBackGroundButton.h"
#include "ui/online/CMAddButton.h"

namespace trovex::ui {
namespace {

// Tests a coloured push button, an image view that takes drops and edit commands, and a two-part
// add button with a menu, by calling their methods directly or sending them synthetic events.
// Results are read from the widgets' own state or from delegates that write down callbacks as
// short strings, so one comparison checks both which calls came and in what order. Hovering is
// imitated by enter and leave events delivered synchronously, without a real pointer. The add
// button's tests share a fixture that resets the stored preferences before it builds the bar.
void hover(QWidget* widget, bool enter) {
    if (enter) {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &event);
    }
}

TEST(CMBackGroundButtonTest, CornersAndHoverColours) {
    uitest::application();
    CMBackGroundButton byCode;
    EXPECT_EQ(byCode.CornerRadius(), 0);
    CMBackGroundButton fromLayout;
    // A radius set before awakeFromNib does not survive it: 10 goes in and 4 comes out.
    fromLayout.setCornerRadius(10);
    fromLayout.awakeFromNib();
    EXPECT_EQ(fromLayout.CornerRadius(), 4) << "a layout's button always ends with radius 4";

    struct Case {
        bool enabled;
        QColor afterEnter;
    };
    // Both cases start from a blue fill: the enabled button turns red on entry, the disabled one
    // stays blue, and leaving must end in blue for both. A new button per case keeps one case's
    // hover state from reaching the next.
    for (const Case& c : std::vector<Case>{{true, Qt::red}, {false, Qt::blue}}) {
        CMBackGroundButton button;
        button.setBGColor(Qt::blue);
        button.setBGColorHover(Qt::red);
        button.setTextColor(Qt::white);
        button.setEnabled(c.enabled);
        hover(&button, true);
        EXPECT_EQ(button.currentBackground(), c.afterEnter) << c.enabled;
        hover(&button, false);
        EXPECT_EQ(button.currentBackground(), QColor(Qt::blue));
    }
    // The standard look comes back on request, also on a disabled button.
    CMBackGroundButton button;
    button.setBGColor(Qt::blue);
    button.setBGColorHover(Qt::red);
    // The hover comes before the disabling because a disabled button does not take the hover
    // colour; in the other order the fill would be blue already and the reset would prove nothing.
    hover(&button, true);
    button.setEnabled(false);
    button.setColorsToStandard();
    EXPECT_EQ(button.currentBackground(), QColor(Qt::blue));
}

// Relative luminance and contrast ratio of two colours, as legibility guidelines measure them.
double luminanceOf(const QColor& colour) {
    // Turns one gamma-coded channel from 0 to 1 into linear light: a straight line near black, a
    // power curve above it. The ends stay fixed, 0 giving 0 and 1 giving 1.
    auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0, while pure red has 0.2126.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The order of the arguments does not matter. Equal colours give 1, the lowest ratio possible, and
// black against white gives 1.05 / 0.05 = 21.
double contrastBetween(const QColor& a, const QColor& b) {
    const double lighter = std::max(luminanceOf(a), luminanceOf(b)), darker = std::min(luminanceOf(a), luminanceOf(b));
    return (lighter + 0.05) / (darker + 0.05);
}

// A coloured button that has the keyboard shows it with a ring that stands out from its fill (at least 3:1), whatever
// the fill: the add window's blue search button and a light and a dark one.
TEST(CMBackGroundButtonTest, TheKeyboardsRingStandsOutFromTheFill) {
    uitest::application();
    for (const QColor& fill : {QColor(42, 164, 204), QColor(Qt::white), QColor(20, 20, 20)}) {
        SCOPED_TRACE(fill.name().toStdString());
        QWidget window;
        auto* button = new CMBackGroundButton(&window);
        // The second button holds the focus for the first picture, so both pictures come from an
        // active window and differ in where the focus is.
        auto* other = new QPushButton(QStringLiteral("Other"), &window);
        button->awakeFromNib();
        button->setBGColor(fill);
        // Lightness is the mean of the largest and smallest channel: the blue fill gives (204 +
        // 42) / 2 = 123 and gets white text, as the dark fill does; white gives 255 and gets
        // black.
        button->setTextColor(fill.lightness() > 128 ? Qt::black : Qt::white);
        button->setText(QStringLiteral("Search"));
        button->setGeometry(10, 10, 140, 26);
        other->setGeometry(10, 50, 80, 26);
        window.resize(200, 90);
        window.show();
        window.activateWindow();
        // Qt gives a widget the focus only in the active window, so without this wait hasFocus
        // could be false below.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        const QImage plain = button->grab().toImage();
        button->setFocus();
        ASSERT_TRUE(button->hasFocus());
        const QImage focused = button->grab().toImage();
        // Starts at the lowest possible ratio. Each pixel is compared with the same pixel of the
        // other picture, so unchanged fill and text count as 1, and a single pixel changed by 3:1
        // is enough to pass.
        double best = 1;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                best = std::max(best, contrastBetween(plain.pixelColor(x, y), focused.pixelColor(x, y)));
        EXPECT_GE(best, 3.0) << "the keyboard's place cannot be told on this button";
    }
}

// Answers true to every callback and keeps them in order of arrival, with the path, link or image
// width after the kind, so a test can compare the whole sequence at once.
struct ImageDelegate : CBImageViewDelegate {
    std::vector<std::string> events;
    bool didDroppedFile(const std::string& path, CBImageView&) override {
        events.push_back("file " + path);
        return true;
    }
    bool didDroppedURL(const std::string& url, CBImageView&) override {
        events.push_back("url " + url);
        return true;
    }
    bool didDroppedData(const QImage& image, CBImageView&) override {
        events.push_back("data " + std::to_string(image.width()));
        return true;
    }
    bool didCutDataOnImageView(CBImageView&) override {
        events.push_back("cut");
        return true;
    }
    bool didDeleteDataOnImageView(CBImageView&) override {
        events.push_back("delete");
        return true;
    }
};

TEST(CBImageViewTest, ImagesDropAsLinksAndEditCommandsReachTheDelegate) {
    uitest::application();
    // The file extension decides, for local files and web links alike, and its case is ignored:
    // cover.JPG passes. A link that ends in a slash has no extension and is refused.
    for (const char* accepted : {"file:///a/cover.JPG", "https://img.example/x.png", "file:///b.jpeg"})
        EXPECT_TRUE(CBImageView::acceptsURL(QUrl(QString::fromLatin1(accepted)))) << accepted;
    for (const char* refused : {"file:///a/cover.gif", "https://img.example/page.html", "file:///dir/"})
        EXPECT_FALSE(CBImageView::acceptsURL(QUrl(QString::fromLatin1(refused)))) << refused;

    testsupport::TemporaryFolder home{"trovex-image-view"};
    // A copy is taken because the pointer from getenv may no longer be valid after setenv, and a
    // null result cannot be made into a string.
    std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // HOME points to the empty temporary folder during the drop, so a Downloads folder made under
    // it would show up in the check below.
    setenv("HOME", home.path().c_str(), 1);
    CBImageView view;
    ImageDelegate delegate;
    view.setDelegate(&delegate);
    // One drop may mix kinds: the local file reaches the delegate as a plain path, the web link as
    // its full address, in the order dropped.
    EXPECT_TRUE(view.dropURLs({QUrl::fromLocalFile(QStringLiteral("/pictures/front.jpg")),
                               QUrl(QStringLiteral("https://img.example/back.png"))}));
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"file /pictures/front.jpg", "url https://img.example/back.png"}));
    EXPECT_FALSE(std::filesystem::exists(home.file("Downloads"))) << "a drop writes nothing into Downloads";
    setenv("HOME", previousHome.c_str(), 1);
    EXPECT_FALSE(view.dropURLs({QUrl(QStringLiteral("ftp://img.example/x.png"))}));

    // Emptied so that the final comparison covers the edit commands alone.
    delegate.events.clear();
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Setting the picture from code is not reported: it happens twice here, yet the final list has
    // no entry for it.
    view.setPixmap(QPixmap::fromImage(picture));
    view.deleteImage();
    EXPECT_TRUE(view.pixmap().isNull());
    view.setPixmap(QPixmap::fromImage(picture));
    view.cut();
    EXPECT_TRUE(view.pixmap().isNull());
    // Replaces whatever the cut may have left on the clipboard, so the first paste finds text and
    // no image.
    QApplication::clipboard()->setText(QStringLiteral("just text"));
    view.paste();  // text changes nothing
    QApplication::clipboard()->setImage(picture);
    view.paste();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"delete", "cut", "data 4"}));
}

// Stands in for the window that hosts the menu: it puts the view under parent when shown and
// detaches it when dismissed, after which no Qt parent owns the view. The parent must be set
// before the menu is opened.
struct RecordingDelegate : CMAddButtonDelegate {
    std::vector<std::string> events;
    void showExpandView(CMAddButton&, QWidget* view) override {
        events.push_back("show");
        view->setParent(parent);
    }
    void dismissExpandView(QWidget* view) override {
        events.push_back("dismiss");
        view->setParent(nullptr);
    }
    void didPushAddButton(CMAddButton&) override { events.push_back("add"); }
    void didPickAddMode(CMAddButton&) override { events.push_back("mode"); }
    QWidget* parent = nullptr;
};

class CMAddButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::application();
        // Must come before the bar is made, so an add mode stored by an earlier test cannot decide
        // its colour.
        ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(folder.path()).ok);
        window = std::make_unique<QWidget>();
        delegate.parent = window.get();
        // The window owns the bar, and the fixture's pointer is only for access.
        bar = new CMAddButton(window.get());
        // This size is the base of the geometry checked in the menu test.
        bar->resize(200, 30);
        bar->setDelegate(&delegate);
        window->show();
    }
    testsupport::TemporaryFolder folder{"trovex-add-button"};
    std::unique_ptr<QWidget> window;
    RecordingDelegate delegate;
    CMAddButton* bar = nullptr;
};

TEST_F(CMAddButtonTest, ADisabledBarIsGreyOpensNoMenuAndAddsNothing) {
    EXPECT_FALSE(bar->isEnabled()) << "disabled until the window enables it";
    EXPECT_EQ(bar->addButton()->BGColor(), CMAddButton::disabledColor());
    // The push methods are called directly, past the disabled state of the Qt buttons, so the bar
    // itself has to turn them down.
    bar->chooseButtonPushed();
    bar->addButtonPushed();
    EXPECT_TRUE(delegate.events.empty());
    bar->setEnabled(true);
    EXPECT_EQ(bar->addButton()->BGColor(), CMAddButton::inCollectionColor());
    bar->addButtonPushed();
    EXPECT_EQ(delegate.events, std::vector<std::string>{"add"});
}

TEST_F(CMAddButtonTest, TheMenuPicksTheModeAndAPushWhileItIsOpenOnlyClosesIt) {
    bar->setEnabled(true);
    bar->chooseButtonPushed();
    ASSERT_TRUE(bar->isOptionViewShown());
    // Two rows of the bar's size with a one-point margin, "In Collection" above "Wish List".
    EXPECT_EQ(bar->optionView()->size(), QSize(200, 62));
    EXPECT_EQ(bar->inCollectionButton()->geometry(), QRect(0, 1, 200, 30));
    EXPECT_EQ(bar->onWishListButton()->geometry(), QRect(0, 31, 200, 30));
    bar->addButtonPushed();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"show", "dismiss"})) << "the push only closed the menu";
    bar->chooseButtonPushed();
    bar->onWishListButtonPushed();
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("kSearchPreferencesAddTo"), 1);
    EXPECT_EQ(bar->addButton()->BGColor(), CMAddButton::onWishListColor());
    EXPECT_FALSE(bar->isOptionViewShown());
    // The mode is the last event, so a dismissal reported to the delegate comes before it.
    EXPECT_EQ(delegate.events.back(), "mode");
    // The bar's two halves: the add button leaves 25 points, the chooser takes 24 of them.
    EXPECT_EQ(bar->addButton()->geometry(), QRect(0, 0, 175, 30));
    EXPECT_EQ(bar->chooseButton()->geometry(), QRect(176, 0, 24, 30));
}

}  // namespace
}  // namespace trovex::ui
