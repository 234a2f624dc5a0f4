// File > Remove Orphan Images… on the fixture collection: the pictures of the database's image folder that
// nothing refers to are listed, and the checked ones go to the desktop's trash (a test XDG_DATA_HOME on the same
// file system, so the freedesktop rules pick its trash) while the referenced covers stay, persons' pictures and
// covers named in the home-folder form among them; the thumbnails are decoded once, off the main thread.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MediaWindowsFixture.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/media/CBMediaWindows.h"
#include "ui/media/CBOrphanImagesWindow.h"
#include "ui/media/CBOrphanThumbnails.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnvironment {
public:
    // The old value is copied into a string before setenv runs, because a later setenv may
    // overwrite what getenv's pointer refers to. A variable that was not set leaves old_ empty,
    // which is kept apart from one set to an empty string.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Runs when the test body ends, also after a failed ASSERT, so the fixture's own clean-up
    // already sees the old environment.
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

class OrphanImagesWindowTest : public MediaWindowsTest {};

TEST_F(OrphanImagesWindowTest, MovesTheCheckedOrphansToTheTrashAndKeepsTheCovers) {
    ScopedEnvironment dataHome("XDG_DATA_HOME", folder_.file("data"));
    fs::create_directories(folder_.file("data"));
    ASSERT_NO_FATAL_FAILURE(open("Orphans.tqbx"));
    const std::string images = document_->internalCoverDirectory();
    fs::create_directories(images);
    // The names found before the test adds its own files; each must still be there once the
    // orphans are gone.
    std::vector<std::string> before;
    for (const auto& entry : fs::directory_iterator(images)) before.push_back(entry.path().filename().string());
    // The sizes add up to 250,000 + 1,500,000 = 1,750,000 bytes, which the size label must show as
    // 1.75 MB, counting a million bytes to the megabyte. The contents are plain letters, so a file
    // has to be listed even if it cannot be decoded as a picture.
    ASSERT_TRUE(testsupport::writeFile(images + "/orphan-a.jpg", std::string(250000, 'a')));
    ASSERT_TRUE(testsupport::writeFile(images + "/orphan-b.png", std::string(1500000, 'b')));

    command(QStringLiteral("Remove Orphan Images…"))->trigger();
    CBOrphanImagesWindow* orphans = CBOrphanImagesWindow::openInstance();
    ASSERT_NE(orphans, nullptr);

    auto* table = orphans->findChild<QTableWidget*>(QStringLiteral("imagesTableView"));
    auto* remove = orphans->findChild<QPushButton*>(QStringLiteral("deleteButton"));
    ASSERT_TRUE(table && remove);
    // The rows are looked up by name, since the fixture's folder may add orphans of its own and no
    // order is assumed.
    std::vector<int> ours;
    for (int row = 0; row < table->rowCount(); ++row) {
        QString name = table->item(row, 1)->text();
        if (name == QStringLiteral("orphan-a.jpg") || name == QStringLiteral("orphan-b.png")) ours.push_back(row);
    }
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_FALSE(remove->isEnabled());
    for (int row : ours) table->item(row, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(orphans->findChild<QLabel*>(QStringLiteral("countLabel"))->text(),
              QStringLiteral("2 of %1 images").arg(table->rowCount()));
    EXPECT_TRUE(orphans->findChild<QLabel*>(QStringLiteral("sizeLabel"))->text().startsWith(QStringLiteral("1.75 MB")));
    orphans->findChild<QPushButton*>(QStringLiteral("thumbnailViewButton"))->click();
    // Both views must show the same set: one thumbnail for each row of the table, not just for the
    // checked ones.
    EXPECT_EQ(orphans->findChild<QListWidget*>(QStringLiteral("imagesBrowserView"))->count(), table->rowCount());
    uitest::saveScreenshot(orphans, "orphan-images");

    // The answer is queued before the click, because the question is asked and answered while
    // click() is still running.
    messages_.answerAlert(0);  // Yes
    ASSERT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_EQ(messages_.alerts().size(), 1u);  // the question only: nothing failed
    EXPECT_FALSE(fs::exists(images + "/orphan-a.jpg"));
    // The trash keeps the file under files and its record under info. Reading back all 1,500,000
    // bytes shows that the picture arrived whole, and the other orphan is checked through its
    // record.
    EXPECT_EQ(testsupport::readFile(folder_.file("data") + "/Trash/files/orphan-b.png").size(), 1500000u);
    EXPECT_TRUE(fs::exists(folder_.file("data") + "/Trash/info/orphan-a.jpg.trashinfo"));
    for (const std::string& name : before) EXPECT_TRUE(fs::exists(images + "/" + name)) << name;
    // The table must have dropped the moved rows by itself, without the window being opened again.
    for (int row = 0; row < table->rowCount(); ++row)
        EXPECT_FALSE(table->item(row, 1)->text().startsWith(QStringLiteral("orphan-")));
}

// A picture of width × height pixels saved at path.
void writePicture(const std::string& path, int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // A failed ASSERT leaves only this helper, so the calling test goes on and fails later at its
    // own checks.
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
}

TEST_F(OrphanImagesWindowTest, PersonsPicturesAndHomeFolderCoversStayAndThumbnailsAreDecodedOnce) {
    const std::string home = folder_.file("home");
    const std::string covers = home + "/Covers";
    fs::create_directories(covers);
    fs::create_directories(folder_.file("data"));
    // Set before the collection is opened, so that "~/Covers" in the values below means the folder
    // made here.
    ScopedEnvironment homeFolder("HOME", home);
    ScopedEnvironment dataHome("XDG_DATA_HOME", folder_.file("data"));
    ASSERT_NO_FATAL_FAILURE(open("InUse.tqbx"));
    for (const char* name : {"front.png", "actor.png", "owner.png", "crew.png"})
        writePicture(covers + "/" + name, 40, 30);
    // The one picture that no record names. At 1200 × 900 it is larger than a thumbnail, so the
    // decoded size shows whether it was scaled down.
    writePicture(covers + "/holiday.png", 1200, 900);
    // A cover in the home-folder form, and persons' pictures kept in their name rows, one by a roundabout path.
    movie("Echoes")->setValueForKey(platform::Value("~/Covers/front.png"), "FrontCover");
    named("Actor", "Ada Stone")->setValueForKey(platform::Value(covers + "/actor.png"), "Image");
    named("Owner", "Sam")->setValueForKey(platform::Value(home + "/./Covers//owner.png"), "TemplateImage");
    named("CreditPerson", "Kit Lane")->setValueForKey(platform::Value("~/Covers/crew.png"), "Image");
    ASSERT_TRUE(document_->saveDocument());
    // The stored text is read back to make sure that the full path was kept as given; the line
    // break at the end belongs to the query's output.
    ASSERT_EQ(storedNameValue("Actor", "Ada Stone", "Image"), covers + "/actor.png\n");
    // Together the two settings make the Covers folder the one whose pictures are examined, in
    // place of the database's own.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(platform::Value(int64_t{2}), "kPreferencesSaveImageIn"));
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(platform::Value(covers), "kPreferencesSaveImageFolder"));

    command(QStringLiteral("Remove Orphan Images…"))->trigger();
    CBOrphanImagesWindow* orphans = CBOrphanImagesWindow::openInstance();
    ASSERT_NE(orphans, nullptr);
    auto* table = orphans->findChild<QTableWidget*>(QStringLiteral("imagesTableView"));
    auto* browser = orphans->findChild<QListWidget*>(QStringLiteral("imagesBrowserView"));
    // Five pictures lie in the folder and four are referred to, by full path, by "~" or by a path
    // with "/./" and "//" in it, so one row is left.
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("holiday.png"));

    // The thumbnail arrives from a worker, decoded once at its shown size.
    ASSERT_TRUE(uitest::pumpUntil([&] { return !browser->item(0)->icon().isNull(); }));
    auto decodings = orphans->thumbnails().decodings();
    ASSERT_EQ(decodings.size(), 1u);
    EXPECT_FALSE(decodings[0].onMainThread);
    // The proportions are kept: 1200 × 900 brought to a width of 128 gives a height of 900 × 128 /
    // 1200 = 96.
    EXPECT_EQ(decodings[0].size, QSize(128, 96));
    // Checking, unchecking, Select All and the change of view each give the window a reason to
    // draw the row again. The short wait lets a late second decoding show up in the count, which
    // must stay at one.
    table->item(0, 0)->setCheckState(Qt::Checked);
    table->item(0, 0)->setCheckState(Qt::Unchecked);
    auto* selectAll = orphans->findChild<QCheckBox*>(QStringLiteral("selectAllButton"));
    // The row was just unchecked, so this click checks it, and the deletion further down depends
    // on that.
    selectAll->click();
    orphans->findChild<QPushButton*>(QStringLiteral("thumbnailViewButton"))->click();
    uitest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(orphans->thumbnails().decodings().size(), 1u);
    EXPECT_FALSE(browser->item(0)->icon().isNull());
    uitest::saveScreenshot(orphans, "orphan-images-in-use");

    // Select All, then Delete: only the picture nobody uses goes to the trash.
    messages_.answerAlert(0);
    orphans->findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
    EXPECT_TRUE(fs::exists(folder_.file("data") + "/Trash/files/holiday.png"));
    for (const char* name : {"front.png", "actor.png", "owner.png", "crew.png"})
        EXPECT_TRUE(fs::exists(covers + "/" + name)) << name;
    EXPECT_EQ(table->rowCount(), 0);
}

}  // namespace
}  // namespace trovex::ui
