// Pictures shown in the small views (Remove Orphan Images' thumbnails, the cards' status icons, and the read the other
// views share) whose disk fails part-way through the file: nothing is shown, as for a file that cannot be read, never
// a picture cut short.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/FailingReads.h"
#include "support/MemoryLimitedChild.h"
#include "support/TestFiles.h"
#include "ui/UiTestSupport.h"
#include "ui/WholeFileImage.h"
#include "ui/browse/CBCollectionViewItem.h"
#include "ui/media/CBOrphanThumbnails.h"

namespace trovex::ui {
namespace {

// The cards' icon reader, reached as the card's painting reaches it.
struct CardIconReader : CBCollectionViewItem {
    using CBCollectionViewItem::icon;
};

// Whether Remove Orphan Images' thumbnail view shows a picture for the file. A thumbnail that never arrives counts as
// shown: the view did not answer that the file holds none.
bool orphanThumbnailShown(const std::string& file) {
    CBOrphanThumbnails thumbnails(128);
    bool arrived = false;
    thumbnails.ready = [&arrived](const std::string&) { arrived = true; };
    thumbnails.load({file});
    EXPECT_TRUE(uitest::pumpUntil([&arrived] { return arrived; }));
    return !arrived || !thumbnails.icon(file).isNull();
}

bool cardIconShown(const std::string& file) { return !CardIconReader::icon(QString::fromStdString(file)).isNull(); }

// A view that shows pictures, and whether it shows one for the file.
struct PictureShowingView {
    const char* view;
    std::function<bool(const std::string&)> shown;
};
// The views that decode the picture they show.
std::vector<PictureShowingView> pictureShowingViews() {
    return {
        {"orphan-thumbnail", orphanThumbnailShown},
        {"card-icon", cardIconShown},
        {"whole-file-image", [](const std::string& file) { return !readWholeFileImage(file).isNull(); }},
    };
}

TEST(PicturesShownReads, APictureWhoseDiskFailsPartWayIsNotShownCutShort) {
    uitest::application();
    testsupport::TemporaryFolder folder("trovex-pictures-shown");
    QImage picture(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
    for (const PictureShowingView& c : pictureShowingViews()) {
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(std::string(c.view) + (failing ? ", the disk fails part-way" : ", read whole"));
            // A file of its own each time: the cards keep each icon they read.
            const std::string file = folder.file(std::string(c.view) + (failing ? "-failing" : "-whole") + ".jpg");
            ASSERT_TRUE(picture.save(QString::fromStdString(file), "JPG", 90));
            std::optional<testsupport::FailingReads> reads;
            if (failing) reads.emplace(std::vector<std::string>{file}, EIO, std::filesystem::file_size(file) - 300);
            EXPECT_EQ(c.shown(file), !failing);
            if (failing) {
                EXPECT_GT(reads->failures(), 0);
            }
        }
    }
}

// A picture file larger than the memory the program may still take (a scan of many hundred megabytes, a file that
// only carries a picture's name): the views show nothing for it, as for a file that cannot be read, and the program
// goes on. The file is sparse, so it costs no disk; each reader runs in a child whose memory may grow by less than
// the file's size.
TEST(PicturesShownReads, APictureLargerThanMemoryAllowsIsNotShownAndTheProgramGoesOn) {
    if (!testsupport::memoryLimitApplies()) GTEST_SKIP() << "no memory limit can be set under AddressSanitizer";
    uitest::application();
    testsupport::TemporaryFolder folder("trovex-pictures-huge");
    constexpr size_t kMegabyte = 1024 * 1024;
    std::vector<PictureShowingView> cases = pictureShowingViews();
    cases.push_back({"whole-file-data", [](const std::string& file) { return readWholeFileData(file).has_value(); }});
    // Larger than the bound, and small enough to be read once but not copied for the decoder.
    for (const size_t megabytes : {512, 96}) {
        for (const PictureShowingView& c : cases) {
            SCOPED_TRACE(std::string(c.view) + ", " + std::to_string(megabytes) + " MB");
            const std::string file = folder.file(std::string(c.view) + "-" + std::to_string(megabytes) + ".tiff");
            { std::ofstream create(file); }
            std::filesystem::resize_file(file, megabytes * kMegabyte);
            EXPECT_TRUE(testsupport::runWithMemoryLimit(128 * kMegabyte, [&] { return !c.shown(file); }));
        }
    }
}

}  // namespace
}  // namespace trovex::ui
