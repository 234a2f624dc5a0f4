// The single-image window: opened by a click on the cover in the add window's preview with the picture clicked,
// and for a web address with the picture once it has arrived, or a sentence saying why it cannot be shown.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <optional>
#include <string>

#include "core/document/CBSubsystemSeams.h"
#include "ui/AddWindowFixture.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/editing/CBEditingWindows.h"
#include "ui/editing/CBImagePopupController.h"
#include "ui/online/CBSearchTabPane.h"

namespace trovex::ui {
namespace {

using std::chrono::seconds;

class ImagePopupTest : public AddWindowFixture {
protected:
    ImagePopupTest() : AddWindowFixture("trovex-image-popup", "Popup.tqbx") {}
    void SetUp() override {
        // Leaves SetUp if the base class failed fatally, so the windows are not installed without
        // the setup they rely on.
        ASSERT_NO_FATAL_FAILURE(AddWindowFixture::SetUp());
        // The document is looked up at each call and not captured, so the windows see whatever
        // document_ holds at that moment.
        CBEditingWindows::install([this] { return document_.get(); });
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the installed lambda reads document_ through this
        // fixture, so it goes before the base class takes its own things down.
        CBEditingWindows::uninstall();
        AddWindowFixture::TearDown();
    }

    // What the single-image window showed: its picture's size, or its text once nothing is loading any more.
    struct Shown {
        QString window;
        // Stays the default QSize, for which isEmpty() is true, when the label has no pixmap. The
        // tests tell a shown picture from a refused one by this.
        QSize picture;
        QString text;
    };
    // Runs open, answering the modal window it brings up; nullopt when none came up.
    static std::optional<Shown> showing(const std::function<void()>& open, const char* screenshot) {
        std::optional<Shown> shown;
        uitest::answerNextModal<QWidget>([&](QWidget* popup) {
            auto* view = popup->findChild<QLabel*>(QStringLiteral("imageView"));
            // The picture may arrive after the window has opened, so events are pumped until the
            // text no longer begins with "Loading". Without an image label the condition cannot
            // come true: the wait then lasts its 15 seconds, and an empty size and text are
            // reported.
            uitest::pumpUntil([&] { return view && !view->text().startsWith(QStringLiteral("Loading")); }, seconds(15));
            shown = Shown{popup->objectName(), view && !view->pixmap().isNull() ? view->pixmap().size() : QSize(),
                          view ? view->text() : QString()};
            uitest::saveScreenshot(popup, screenshot);
            popup->close();
        });
        open();
        // Covers a window that comes up from the event loop after open() has returned. If none has
        // been answered within 20 seconds, the result is nullopt.
        uitest::pumpUntil([&] { return shown.has_value(); }, seconds(20));
        return shown;
    }
    // Where the preview draws the image inside the link, in its viewport.
    static std::optional<QPoint> linkedImage(CBDetailsBrowser& preview, const QString& link) {
        // Walks the text fragment by fragment, because the image is a character in the document
        // and not a widget that could be looked up.
        for (QTextBlock block = preview.document()->begin(); block.isValid(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                QTextCharFormat format = fragment.fragment().charFormat();
                // Both conditions are needed, link and image: a text link to the same address is
                // passed over. The address is compared by its beginning, so what follows it does
                // not matter.
                if (!format.isAnchor() || !format.anchorHref().startsWith(link) || !format.isImageFormat()) continue;
                QTextCursor at(preview.document());
                at.setPosition(fragment.fragment().position());
                QRect rect = preview.cursorRect(at);
                // The cursor's rectangle is a narrow strip at the image's left edge, so the point
                // is moved 10 pixels to the right to fall on the picture: a left edge at 12 gives
                // 22.
                return QPoint(rect.left() + 10, rect.center().y());
            }
        return std::nullopt;
    }
};

TEST_F(ImagePopupTest, TheClickedCoverOfThePreviewOpensLargeInTheSingleImageWindow) {
    openAddWindow();
    CBMovieSearchController& search = window_->searchController();
    CBSearchTabPane& pane = *window_->searchPane();
    window_->titleTextField()->setText(QStringLiteral("Silver Orchard"));
    window_->searchButton()->click();
    // The click needs a settled page: the first result retrieved, the cover's link in the HTML and
    // no resource still refused.
    ASSERT_TRUE(uitest::pumpUntil(
        [&] {
            return !search.searchResults().empty() && search.searchResults().front()->retrieved() &&
                   pane.lastPage().html.find("file:///front.html") != std::string::npos &&
                   pane.preview()->refusedResources().isEmpty();
        },
        seconds(15)));
    CBSearchResult::Ptr movie = search.searchResults().front();
    // Lets pending events run before the position is measured, since a later layout could move the
    // image away from it.
    uitest::pumpFor(std::chrono::milliseconds(100));
    std::optional<QPoint> cover = linkedImage(*pane.preview(), QStringLiteral("file:///front.html"));
    ASSERT_TRUE(cover);
    // linkedImage answers in viewport coordinates, so the click goes to the viewport and not to
    // the browser widget.
    std::optional<Shown> shown = showing(
        [&] { QTest::mouseClick(pane.preview()->viewport(), Qt::LeftButton, {}, *cover); }, "add-window-cover-popup");
    ASSERT_TRUE(shown) << "no window came up";
    EXPECT_EQ(shown->window, QStringLiteral("imagePopup"));
    ASSERT_TRUE(movie->localFrontCover());
    // The size is taken from the downloaded file, not from the preview, which may draw the cover
    // at another size.
    const QSize downloaded = QImage(QString::fromStdString(*movie->localFrontCover())).size();
    ASSERT_FALSE(downloaded.isEmpty());
    EXPECT_EQ(shown->picture, downloaded) << "the picture clicked, at its own size";
}

TEST_F(ImagePopupTest, AWebPictureIsShownOnceFetchedOrSaidToBeUnshowable) {
    const auto& popup = CBSubsystemSeams::shared().showSingleImagePopup;
    // Calling an empty std::function would throw, so the seam is checked first.
    ASSERT_TRUE(popup);
    const std::string cover = standin().baseURL() + "/covers/1001-1f.jpg";
    std::optional<Shown> shown = showing([&] { popup(cover); }, "image-popup-web");
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->picture.isEmpty()) << shown->text.toStdString();

    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string address;
        // Text expected in the message in addition to the fixed opening sentence.
        const char* reason;
    };
    // The first case uses the address that has just been shown successfully, with one request set
    // to fail, so it passes only if the picture is requested again. The second address answers,
    // but not with a picture; its reason is the fixed sentence itself.
    const Case cases[] = {
        {"server error",
         [] {
             standin().fault({{"pattern", "/covers/"}, {"fault", "http500"}, {"count", 1}});
         },
         cover, "500"},
        {"no picture", [] {}, standin().baseURL() + "/_standin/journal", "The picture cannot be shown."},
        {"missing file", [] {}, "/no/such/cover.jpg", "/no/such/cover.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to run before the window is opened, as the fault must be in place when the picture
        // is requested.
        c.arrange();
        shown = showing([&] { popup(c.address); }, "image-popup-unshowable");
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->picture.isEmpty());
        EXPECT_TRUE(shown->text.startsWith(QStringLiteral("The picture cannot be shown.")))
            << shown->text.toStdString();
        EXPECT_TRUE(shown->text.contains(QString::fromUtf8(c.reason))) << shown->text.toStdString();
    }
}

}  // namespace
}  // namespace trovex::ui
