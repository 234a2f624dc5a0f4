// Covers copied onto a disk that fills part-way, as a person meets it: Edit > Duplicate of a movie whose database lies
// on a nearly full disk, and File > Move Images… into a folder on a disk that fills after the first picture. Every
// file left on the disk is read back byte by byte and the store through sqlite3: a copy that failed leaves nothing
// behind, its item keeps what it had, and the person is told why.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/UserDefaults.h"
#include "support/SmallDisk.h"
#include "ui/MediaWindowsFixture.h"
#include "ui/browse/CBItemListModel.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// A picture's bytes: size bytes that differ from every other picture's.
std::string pictureBytes(char seed, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + static_cast<char>(i % 251));
    return bytes;
}

// The names of the files in folder (the small disk's filler left out).
std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename() != ".filler") names.insert(entry.path().filename().string());
    return names;
}

class MediaFullDiskTest : public MediaWindowsTest {
protected:
    // File > Move Images…: the folder chosen with Choose… (which selects "In this folder"), then Start.
    void moveImagesInto(const std::string& folder) {
        bool started = false;
        uitest::answerNextModal<QDialog>([&started, folder](QDialog* mover) {
            if (mover->objectName() != QStringLiteral("moveImagesWindow")) return;
            uitest::answerNextModal<QFileDialog>([folder](QFileDialog* panel) {
                panel->setDirectory(QString::fromStdString(folder));
                static_cast<QDialog*>(panel)->accept();
            });
            mover->findChild<QPushButton*>(QStringLiteral("browseForFolderButton"))->click();
            started = mover->findChild<QRadioButton*>(QStringLiteral("inFolderButton"))->isChecked();
            mover->findChild<QPushButton*>(QStringLiteral("startMoveButton"))->click();
        });
        messages_.answerAlert(0);
        command(QStringLiteral("Move Images…"))->trigger();
        EXPECT_TRUE(started);
    }
};

TEST_F(MediaFullDiskTest, DuplicateOnAFullDiskLeavesNoPartialCopyAndSaysWhy) {
    testsupport::SmallDisk disk(8 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    fs::create_directory_symlink(disk.path(), folder_.file("disk"));
    ASSERT_NO_FATAL_FAILURE(open("disk/Duplicate.tqbx"));
    const std::string images = document_->internalCoverDirectory();
    fs::create_directories(images);
    const std::string cover = pictureBytes('a', 1'000'000);
    ASSERT_TRUE(testsupport::writeFile(images + "/front.jpg", cover));
    const std::set<std::string> before = filesIn(images);
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    auto movie = std::dynamic_pointer_cast<CBMovie>(window_->listModel()->objectAt(window_->listModel()->index(0, 0)));
    ASSERT_TRUE(movie);
    const std::string title = movie->title();
    movie->setValueForKey(Value("front.jpg"), "FrontCover");
    ASSERT_TRUE(document_->saveDocument());
    // Room for the store's next save, not for a second copy of the picture.
    disk.fillLeaving(600'000);

    messages_.answerAlert(0);
    command(QStringLiteral("Duplicate"))->trigger();
    uitest::pumpFor(std::chrono::milliseconds(50));

    ASSERT_EQ(messages_.alerts().size(), 1u);
    const CBAlert told = messages_.alerts().front();
    EXPECT_EQ(told.message, "The duplicate was made without some of its pictures.");
    EXPECT_NE(told.informativeText.find(images + "/front.jpg"), std::string::npos) << told.informativeText;
    EXPECT_NE(told.informativeText.find("No space left on device"), std::string::npos) << told.informativeText;
    // One picture, whole, and no copy of it, whole or cut.
    EXPECT_EQ(filesIn(images), before);
    EXPECT_TRUE(testsupport::readFile(images + "/front.jpg") == cover);
    // The duplicate was saved without a cover; the original keeps its own.
    EXPECT_EQ(stored("SELECT FrontCover FROM Item WHERE Title = '" + title + "' ORDER BY _pk"), "front.jpg\n\n");
    // The collection is on the small disk, which goes with this test: it closes first, its settings written.
    window_.reset();
    document_->close();
}

TEST_F(MediaFullDiskTest, MovingImagesOntoADiskThatFillsLeavesNoCutFilesAndALaterRunUsesTheRealNames) {
    testsupport::SmallDisk disk(8 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    ASSERT_NO_FATAL_FAILURE(open("MoveFull.tqbx"));
    const std::string images = document_->internalCoverDirectory();
    fs::create_directories(images);
    const std::string covers = disk.file("Covers");
    fs::create_directories(covers);
    // Three movies with a picture each inside the database, and no other picture.
    forgetFixturePictures();
    std::map<std::string, std::string> pictures;  // file name -> bytes
    std::map<std::string, std::string> owners;    // file name -> the movie's row
    char seed = 'a';
    for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie")) {
        auto* each = dynamic_cast<CBMovie*>(object.get());
        // Titles the store holds once, so the store is read back by title.
        if (!each || pictures.size() == 3 || each->title() == "Return" || each->title().find('\'') != std::string::npos)
            continue;
        const std::string name = std::string(1, seed) + ".jpg";
        pictures[name] = pictureBytes(seed++, 300'000);
        owners[name] = each->title();
        ASSERT_TRUE(testsupport::writeFile(images + "/" + name, pictures[name]));
        each->setValueForKey(Value(name), "FrontCover");
    }
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kPreferencesSaveImageIn"));
    // The first picture fits; the second fills the disk part-way through its copy.
    disk.fillLeaving(450'000);

    moveImagesInto(covers);
    ASSERT_EQ(messages_.alerts().size(), 1u);
    const CBAlert first = messages_.alerts().front();
    EXPECT_EQ(first.title, "Move Images");
    EXPECT_EQ(first.message, "Some Images Were Not Moved");
    EXPECT_EQ(first.informativeText.rfind("1 image moved successfully.", 0), 0u) << first.informativeText;
    EXPECT_NE(first.informativeText.find("No space left on device"), std::string::npos) << first.informativeText;

    const std::set<std::string> moved = filesIn(covers);
    ASSERT_EQ(moved.size(), 1u);
    for (const auto& [name, bytes] : pictures) {
        SCOPED_TRACE(name);
        const std::string value = stored("SELECT FrontCover FROM Item WHERE Title = '" + owners[name] + "'");
        if (moved.contains(name)) {
            EXPECT_TRUE(testsupport::readFile(covers + "/" + name) == bytes);
            EXPECT_EQ(value, covers + "/" + name + "\n");
            EXPECT_FALSE(fs::exists(images + "/" + name));
        } else {
            // Not moved: the item still names its picture, which is whole where it was.
            EXPECT_EQ(value, name + "\n");
            EXPECT_TRUE(testsupport::readFile(images + "/" + name) == bytes);
        }
    }

    // With room again the rest go under their own names, not beside broken ones.
    disk.freeFiller();
    moveImagesInto(covers);
    ASSERT_EQ(messages_.alerts().size(), 2u);
    EXPECT_EQ(messages_.alerts().back().message, "Images Moved");
    EXPECT_EQ(messages_.alerts().back().informativeText, "2 images moved successfully.");
    EXPECT_EQ(filesIn(covers), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    for (const auto& [name, bytes] : pictures) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(testsupport::readFile(covers + "/" + name) == bytes);
        EXPECT_EQ(stored("SELECT FrontCover FROM Item WHERE Title = '" + owners[name] + "'"),
                  covers + "/" + name + "\n");
    }
}

}  // namespace
}  // namespace trovex::ui
