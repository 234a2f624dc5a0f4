/*
 * Tests the image commands on a fixture collection: marking wide covers behind a progress sheet,
 * and the viewer with its strip of pictures. The fixture opens the collection and installs the
 * tools with lambdas that hand out its window and document. The tests write generated covers into
 * the image folder, start a command through the shared seams and answer the alerts or the viewer
 * from prepared answers or a timer. What was installed in shared state is taken out again after
 * each test.
 */
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>

#include <utility>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/image/Image.h"
#include "platform/image/ImageCodec.h"
#include "support/ScriptedMessageService.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/editing/CBImageTools.h"
#include "ui/editing/CBMultipleImagesWindow.h"

namespace trovex::ui {

namespace {

class ImageToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Images.tqbx");
        ASSERT_TRUE(document_);
        mainWindow_ = std::make_unique<QWidget>();
        // The window and document are handed over as lambdas that read the members at each call,
        // so uninstall() has to come before either is released.
        CBImageTools::install([this] { return mainWindow_.get(); }, [this] { return document_.get(); },
                              delegate_.registries());
        mainWindow_->resize(900, 600);
        mainWindow_->show();
    }
    void TearDown() override {
        CBImageTools::uninstall();
        mainWindow_.reset();
        CBSubsystemSeams::shared().currentSelectedCollectible = nullptr;
        document_.reset();
        // Iterates over a copy of the list, because closing a document may change the
        // application's own list during the loop.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }
    // An index past the end throws through at(); an object that is not a movie gives null.
    CBMovie* movieAt(size_t index) {
        std::vector<platform::ManagedObjectPtr> all = document_->allRootObjects();
        return dynamic_cast<CBMovie*>(all.at(index).get());
    }
    // A JPEG front cover of that width for the movie, stored in the database's image folder.
    void giveCover(CBMovie* movie, uint32_t width, uint8_t shade) {
        platform::Image image(width, 200);
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t x = 0; x < width; ++x)
                image.setPixel(x, y, platform::Image::Pixel{shade, 90, static_cast<uint8_t>(x % 256), 255});
        std::optional<std::vector<uint8_t>> jpeg = platform::encodeJPEG(image, 0.9f);
        ASSERT_TRUE(jpeg);
        ASSERT_TRUE(movie->saveCoverData(*jpeg, CBModelEnvironment::internalCoverDirectory().value(), 1, true));
    }

    // Members are destroyed in reverse order, so the folder outlives the application and the
    // delegate that work with files in it. app_ stands before delegate_, which is constructed with
    // it.
    testsupport::TemporaryFolder folder_{"trovex-image-tools"};
    testsupport::ScriptedMessageService messages_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<QWidget> mainWindow_;
};

}  // namespace

TEST_F(ImageToolsTest, TheAutoMarkCommandAsksThenMarksWideCoversBehindAProgressSheet) {
    CBMovie* wide = movieAt(0);
    CBMovie* narrow = movieAt(1);
    giveCover(wide, 640, 30);
    giveCover(narrow, 300, 200);
    // Both answers are queued before the command starts and are used in order, the question first
    // and the summary second.
    messages_.answerAlert(0);  // Yes
    messages_.answerAlert(0);  // OK on the summary
    // Returns while the marking is still going on, which is why the sheet can be examined here and
    // the second alert has to be waited for.
    ASSERT_TRUE(CBSubsystemSeams::shared().performWindowCommand("autoMarkCustomImages:"));
    auto* sheet = mainWindow_->findChild<CBProgressWindow*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    uitest::saveScreenshot(sheet, "auto-mark-progress");
    ASSERT_TRUE(uitest::pumpUntil([this] { return messages_.alerts().size() == 2; }));
    EXPECT_EQ(messages_.alerts()[1].informativeText,
              "Processed " + std::to_string(document_->allRootObjects().size()) + " items.");
    // Both covers are 200 high, so 640 by 200 must be marked and 300 by 200 must not.
    EXPECT_TRUE(wide->syncFrontCover());
    EXPECT_FALSE(narrow->syncFrontCover());
    // The window and its controller go once the summary is acknowledged.
    EXPECT_TRUE(uitest::pumpUntil([this] { return mainWindow_->findChild<CBProgressWindow*>() == nullptr; }));
}

TEST_F(ImageToolsTest, TheViewerShowsTheCurrentItemsCoverAndSizesTheWindowToIt) {
    CBMovie* movie = movieAt(2);
    giveCover(movie, 500, 120);
    // Holds a plain pointer to a movie of the document; TearDown clears the seam before it
    // releases the document.
    CBSubsystemSeams::shared().currentSelectedCollectible = [movie] { return movie->as<platform::ManagedObject>(); };
    const std::string path = movie->frontCoverImageLocation().value_or("");
    ASSERT_FALSE(path.empty());
    QString shownPath;
    int rows = -1;
    // Scheduled before the viewer is opened, because showImagePopup returns after the viewer is
    // dismissed and the timer has to fire while it is up. If no viewer is found, rows stays at -1
    // and the check below fails.
    QTimer::singleShot(50, [&] {
        CBMultipleImagesWindow* viewer = CBImageTools::imageViewer();
        if (!viewer) return;
        rows = viewer->imageStrip()->count();
        shownPath = viewer->imagePathLabel()->text();
        uitest::saveScreenshot(viewer, "image-viewer");
        viewer->reject();
    });
    CBSubsystemSeams::shared().showImagePopup(path);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(shownPath.toStdString(), path);
    // The viewer can still be asked for after it was rejected, so its controller and title are
    // read here. The width of 500 is the one given to giveCover.
    CBMultipleImagesWindow* viewer = CBImageTools::imageViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->controller().bitmapWidth(), 500);
    EXPECT_EQ(viewer->windowTitle().toStdString(), movie->outlineTitle());
}

// Opened again, the strip paints the pictures it painted before; a picture whose file has changed since (written
// again in place, as an image editor saves it) shows as it is now.
TEST_F(ImageToolsTest, TheViewerShowsAPictureChangedSinceItsLastOpening) {
    CBMovie* movie = movieAt(2);
    giveCover(movie, 300, 40);
    CBSubsystemSeams::shared().currentSelectedCollectible = [movie] { return movie->as<platform::ManagedObject>(); };
    const std::string path = movie->frontCoverImageLocation().value_or("");
    ASSERT_FALSE(path.empty());
    // The strip's first icon and the colour at its middle, at each opening.
    auto open = [&] {
        // The cache key tells whether the same icon was used again, and the colour tells what it
        // shows.
        std::pair<qint64, QColor> shown;
        QTimer::singleShot(50, [&] {
            CBMultipleImagesWindow* viewer = CBImageTools::imageViewer();
            if (!viewer) return;
            if (viewer->imageStrip()->count() > 0) {
                const QIcon icon = viewer->imageStrip()->item(0)->icon();
                shown = {icon.cacheKey(), icon.pixmap(40, 40).toImage().pixelColor(20, 20)};
            }
            viewer->reject();
        });
        CBSubsystemSeams::shared().showImagePopup(path);
        return shown;
    };
    const auto first = open();
    // Equal pairs mean an equal cache key too, so the unchanged picture was taken over and not
    // decoded into a new icon.
    EXPECT_EQ(open(), first);
    QImage other(300, 200, QImage::Format_RGB32);
    other.fill(QColor(10, 200, 10));
    // Written to the same path, so the path alone cannot tell the two pictures apart; the viewer
    // has to notice that the file itself has changed.
    ASSERT_TRUE(other.save(QString::fromStdString(path), "JPEG"));
    const auto changed = open();
    EXPECT_NE(changed.first, first.first);
    // The cover was drawn with green at 90 and the new picture has 200. The limit of 150 lies
    // between them and leaves room for what JPEG compression and scaling do to the colours.
    EXPECT_GT(changed.second.green(), 150);
    EXPECT_LT(first.second.green(), 150);
}

}  // namespace trovex::ui
